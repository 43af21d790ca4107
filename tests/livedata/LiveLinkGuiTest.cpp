// The live scan window when the logger is not a quiet partner: a bus so busy
// that frames arrive between a request and its answer, a logger unplugged
// while the window polls, and the logger left as the window found it.
#include "tests/livedata/LiveWindowFixture.h"

#include "parameters/OBDData.h"
#include "tools/logger-sim/LoggerFrame.h"

#include <algorithm>

namespace {

// The standard vehicle's ECUs with four frames every 4 ms on its bus (a
// heavily loaded bus), which keep coming while the adapter answers. A bus
// faster than a loaded machine's reader takes would only test its speed: the
// answers would wait behind an ever full queue until their time-out.
sim::Vehicle busyCar()
{
    sim::Vehicle car = movingCar();
    car.busyBus = true;
    car.busFrames.push_back({0x1A0, false, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 0, 4});
    for (auto& f : car.busFrames)
        f.periodMs = 4;
    return car;
}

std::vector<std::string> column(wxListCtrl* list, int c)
{
    std::vector<std::string> out;
    for (long row = 0; row < list->GetItemCount(); ++row)
        out.push_back(list->GetItemText(row, c).ToStdString());
    return out;
}

} // namespace

TEST_F(LiveWindow, EveryReadOnABusyBusListsEveryStoredCode)
{
    restart(busyCar());
    reset();
    showPage(LiveDataFrame::kDtcPage);
    wxListCtrl* dtcs = frame->list(LiveDataFrame::kDtcPage);
    const std::vector<std::string> codes = {"P0133", "P01AB", "P0700", "P0300", "No DTCs"};
    const std::vector<std::string> ecus = {"7E8", "7E8", "7E9", "7E8", "7E9"};
    for (int read = 0; read < 25; ++read) {
        SCOPED_TRACE(read);
        // Frames pile up between two presses, as they do while a person
        // reads; now and then until the port's queue is full and the last
        // frame in it is cut off.
        std::this_thread::sleep_for(read % 6 == 0 ? 1500ms : 20ms);
        press(LiveDataFrame::ID_READ_DTCS);
        EXPECT_EQ(column(dtcs, 1), codes);
        EXPECT_EQ(column(dtcs, 3), ecus);
    }
    EXPECT_EQ(sim->mode(), sim::SessionMode::Passthru);
    EXPECT_TRUE(dialogs->messages().empty()) << dialogs->messages().front();
    // The frames did arrive amid the answers, and were read past.
    EXPECT_NE(qalvo::test::ReadFile(settings.savePath() + "/tracelog.txt").find(" frames>"), std::string::npos);
}

TEST_F(LiveWindow, AnUnpluggedLoggerStopsTheWindowAndIsSaidOnce)
{
    reset();
    press(LiveDataFrame::ID_PAUSE);
    wxListCtrl* mode01 = frame->list(LiveDataFrame::kMode01Page);
    const long rpm = findPidRow(0x0C);
    ASSERT_TRUE(waitFor([&] { return !cell(mode01, rpm, 3).empty(); }));

    sim->hangUp();
    const auto unplugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return frame->loggerLost(); }, 10s));
    // Said at once, not after the requests' time-outs (generous for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged, 5s);
    ASSERT_EQ(dialogs->messages(), std::vector<std::string>{kLoggerDisconnected});
    EXPECT_TRUE(frame->paused());
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kMode01Page)->GetLabel(), "Resume");
    EXPECT_EQ(cell(mode01, rpm, 3), "") << "no value stays as if it were current";
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Logger disconnected");
    for (int i = 0; i < 20; ++i)
        qalvo::test::PumpEvents();
    EXPECT_EQ(dialogs->messages().size(), 1u);

    // Whatever is pressed now says so at once; nothing blames the vehicle.
    const auto pressed = std::chrono::steady_clock::now();
    press(LiveDataFrame::ID_RESET);
    showPage(LiveDataFrame::kDtcPage);
    press(LiveDataFrame::ID_READ_DTCS);
    showPage(LiveDataFrame::kMode01Page);
    press(LiveDataFrame::ID_PAUSE);
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 5s);
    EXPECT_EQ(dialogs->messages(), std::vector<std::string>(4, kLoggerDisconnected));
    EXPECT_TRUE(frame->paused());
}

TEST_F(LiveWindow, TheRawCanMonitorNoticesAnUnplugToo)
{
    showPage(LiveDataFrame::kRawCanPage);
    press(LiveDataFrame::ID_PAUSE);  // "Scan"
    ASSERT_TRUE(waitFor([&] { return frame->list(LiveDataFrame::kRawCanPage)->GetItemCount() > 0; }));
    sim->hangUp();
    ASSERT_TRUE(waitFor([&] { return frame->loggerLost(); }, 10s));
    EXPECT_TRUE(frame->paused());
    EXPECT_EQ(frame->pauseButton(LiveDataFrame::kRawCanPage)->GetLabel(), "Scan");
    EXPECT_EQ(dialogs->messages(), std::vector<std::string>{kLoggerDisconnected});
}

TEST_F(LiveWindow, ClosingEndsTheStreamItStarted)
{
    EXPECT_EQ(sim->mode(), sim::SessionMode::Passthru);
    closeWindow();
    EXPECT_EQ(sim->mode(), sim::SessionMode::Text);
    EXPECT_EQ(sim->commands().back(), "\x1A");
    // What a terminal opened next reads is text again.
    sim->clearTranscript();
    {
        IO_Module next(sim->slavePath());
        ASSERT_TRUE(next.Open_port());
        std::this_thread::sleep_for(300ms);
        next.Put_line("ATI\r");
        EXPECT_NE(next.Get_line(kReplyCapacity, 1000).find("ELM327"), std::string::npos);
    }
    for (const auto& e : sim->transcript()) {
        if (e.direction == sim::Direction::ToHost) {
            EXPECT_LT(static_cast<uint8_t>(e.bytes[0]), 0x80) << "a frame after the window closed";
        }
    }
    openWindow();
}

TEST_F(LiveWindow, ScanCountsOnlyTheFramesThatCameAfterIt)
{
    // The bus sends 16 frames a second; frames wait while the page is paused.
    showPage(LiveDataFrame::kRawCanPage);
    std::this_thread::sleep_for(2s);
    press(LiveDataFrame::ID_PAUSE);
    ASSERT_TRUE(waitFor([&] { return frame->canMonitor().frameCount() >= 25; }, 10s));
    const std::string rate = frame->GetStatusBar()->GetStatusText(2).ToStdString();
    EXPECT_LT(std::stod(rate), 24.0) << rate;
    EXPECT_GT(std::stod(rate), 10.0) << rate;
}

TEST_F(LiveWindow, TripValuesAreComputedNotAskedFor)
{
    OBDData obd(false);
    obdData = &obd;
    reset();
    const std::string file = settings / "config.txt";
    qalvo::test::WriteFile(file, "dT|B0000010D|dD\nDBC1|" + obd.codesForPid("M01", "0D").at(0) + "\n");
    showPage(LiveDataFrame::kConfigPage);
    frame->configFilePicker()->SetPath(file);
    press(LiveDataFrame::ID_USE_CONFIG);
    wxListCtrl* config = frame->list(LiveDataFrame::kConfigPage);
    ASSERT_EQ(config->GetItemCount(), 5);
    EXPECT_EQ(cell(config, 1, 0), "dT");
    EXPECT_EQ(cell(config, 1, 1), "Interval Time (s)");
    EXPECT_EQ(cell(config, 4, 1), "Total Distance (mi)");
    const size_t before = sim->commands().size();
    press(LiveDataFrame::ID_PAUSE);
    // The total time and distance grow as the polls go by.
    auto number = [&](long row) {
        const wxString text = cell(config, row, 2);
        return text.empty() ? 0.0 : std::stod(text.ToStdString());
    };
    ASSERT_TRUE(waitFor([&] { return number(2) > 0.0 && number(4) > 0.0; }));
    EXPECT_TRUE(cell(config, 2, 2).EndsWith(" s")) << cell(config, 2, 2);
    EXPECT_TRUE(cell(config, 4, 2).EndsWith(" mi")) << cell(config, 4, 2);
    press(LiveDataFrame::ID_PAUSE);
    const std::vector<std::string> commands = sim->commands();
    for (size_t i = before; i < commands.size(); ++i)
        EXPECT_EQ(commands[i], "010D") << "only the speed is asked for";
    obdData = nullptr;
}
