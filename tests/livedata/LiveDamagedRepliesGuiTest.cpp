// The live scan window when the answers come damaged, as real adapters send
// them: the trouble codes and the values are right, or name the line that
// could not be read; a stray byte never stalls the values. Also what an
// idle window does when the logger is unplugged, the raw CAN page on a bus
// of 4,000 frames a second, and the texts that follow the state.
#include "tests/livedata/LiveWindowFixture.h"

#include "platform/ui/ViewText.h"
#include "tools/logger-sim/LoggerFrame.h"
#include "tools/logger-sim/ReplyDamage.h"

#include <cstdint>
#include <random>

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows rowsOf(wxListCtrl* list)
{
    Rows out;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        std::vector<std::string> cells;
        for (int c = 0; c < list->GetColumnCount(); ++c)
            cells.push_back(toBytes(list->GetItemText(row, c)));
        out.push_back(cells);
    }
    return out;
}

std::string damagedFrame()
{
    std::string f = sim::LoggerFrame{0xE0, 0x0102, 2, 0x1A0, {0x01, 0xE8, 0x0D, 0x3E}, {}}.encode();
    f[8] = static_cast<char>(f[8] ^ 0x44);
    return f;
}

const std::vector<std::string> kPending = {"Pending", "P0300", "Powertrain, ISO/SAE, Ignition System or Misfire", "7E8"};
const std::vector<std::string> kNoPending = {"Pending", "No DTCs", "", "7E9"};

std::vector<std::string> active(const char* code, const char* type, const char* ecu)
{
    return {"Active", code, type, ecu};
}

std::vector<std::string> unreadable(const std::string& line, const char* ecu)
{
    return {"Active", "Error reading DTCs", "Unreadable reply line: " + line, ecu};
}

const char* const kP0133 = "Powertrain, ISO/SAE, Fuel and Air Metering";
const char* const kP0700 = "Powertrain, ISO/SAE, Transmission";

} // namespace

// Each reply to "Read DTCs", with the rows the list must show.
TEST_F(LiveWindow, EachDamagedReplyGivesItsRows)
{
    reset();
    showPage(LiveDataFrame::kDtcPage);
    wxListCtrl* dtcs = frame->list(LiveDataFrame::kDtcPage);
    struct Case {
        std::string reply;
        Rows rows;
    } cases[] = {
        {"7E8 06 43 02 01 33 01 AB <DATA ERROR\r7E9 04 43 01 07 00\r\r",
         {unreadable("7E8 06 43 02 01 33 01 AB <DATA ERROR", "7E8"), active("P0700", kP0700, "7E9")}},
        {"7E8 06 43 02 01 33 01 AB\r7E9 04 43 01 07 00 <RX ERROR\r\r",
         {active("P0133", kP0133, "7E8"), active("P01AB", kP0133, "7E8"),
          unreadable("7E9 04 43 01 07 00 <RX ERROR", "7E9")}},
        {"7E8 06 43 02Y 01 33 01 AB\r7E9 04 43 01 07 00\r\r",
         {unreadable("7E8 06 43 02Y 01 33 01 AB", "7E8"), active("P0700", kP0700, "7E9")}},
        {"7E8 06 43 02 01 33 012 AB\r7E9 04 43 01 07 00\r\r",
         {unreadable("7E8 06 43 02 01 33 012 AB", "7E8"), active("P0700", kP0700, "7E9")}},
        {"7E8 06 43 02 01 33 01\r7E9 04 43 01 07 00\r\r",
         {unreadable("7E8 06 43 02 01 33 01", "7E8"), active("P0700", kP0700, "7E9")}},
        // A stray byte, and a damaged frame of the stream, inside a line: the
        // line itself is whole.
        {"7E8 06 43 02 01 33 01 \xFF" "AB\r7E9 04 43 01 07 00\r\r",
         {active("P0133", kP0133, "7E8"), active("P01AB", kP0133, "7E8"), active("P0700", kP0700, "7E9")}},
        {"7E8 06 43 02 " + damagedFrame() + "01 33 01 AB\r7E9 04 43 " + damagedFrame() + "01 07 00\r\r",
         {active("P0133", kP0133, "7E8"), active("P01AB", kP0133, "7E8"), active("P0700", kP0700, "7E9")}},
    };
    sim::Vehicle car = sim->vehicle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        car.replies["03"] = c.reply;
        sim->setVehicle(car);
        press(LiveDataFrame::ID_READ_DTCS);
        Rows expected = c.rows;
        expected.push_back(kPending);
        expected.push_back(kNoPending);
        EXPECT_EQ(rowsOf(dtcs), expected);
    }
    EXPECT_TRUE(dialogs->messages().empty()) << dialogs->messages().front();

    // Clear names the ECU whose answer could not be read.
    car.replies["04"] = "7E8 01 44\r7E9 01 4\r\r";
    sim->setVehicle(car);
    dialogs->answers.push_back(true);
    press(LiveDataFrame::ID_CLEAR_DTCS);
    ASSERT_FALSE(dialogs->messages().empty());
    EXPECT_EQ(dialogs->messages().back(), "The answer to the clear request could not be read:\nECU 7E9: 7E9 01 4\n"
                                          "The codes may not have been cleared; read them to see.");
}

// Random bytes in every answer to "03" (as a bad link adds them), and
// damaged stream frames inside the lines on a busy bus: every read lists the
// ECUs' codes, or names the line it could not read; none shows a code that
// no ECU holds.
TEST_F(LiveWindow, ReadsWithRandomDamageAreRightOrNameTheLine)
{
    sim::Vehicle car = movingCar();
    car.busyBus = true;
    car.busFrames.push_back({0x1A0, false, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 0, 4});
    restart(car);
    reset();
    showPage(LiveDataFrame::kDtcPage);
    wxListCtrl* dtcs = frame->list(LiveDataFrame::kDtcPage);
    const Rows right = {active("P0133", kP0133, "7E8"), active("P01AB", kP0133, "7E8"),
                        active("P0700", kP0700, "7E9"), kPending, kNoPending};
    for (int kind = 0; kind < 2; ++kind) {
        sim::ReplyDamage damage;
        damage.requests = {"03"};
        (kind == 0 ? damage.randomBytes : damage.damagedFrames) = kind == 0 ? 4 : 3;
        damage.seed = 11;
        sim->setReplyDamage(damage);
        int named = 0;
        for (int read = 0; read < 60; ++read) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " read " << read);
            press(LiveDataFrame::ID_READ_DTCS);
            const Rows rows = rowsOf(dtcs);
            if (rows == right)
                continue;
            // Each ECU's rows are its codes, or an error row that names a line.
            bool error = false;
            for (const auto& row : rows) {
                if (row[1] == "Error reading DTCs") {
                    // A line split in two may leave a part that is no answer.
                    EXPECT_TRUE(row[2].rfind("Unreadable reply line: ", 0) == 0 ||
                                row[2].rfind("Unexpected reply line: ", 0) == 0)
                        << row[2];
                    error = true;
                    continue;
                }
                EXPECT_NE(std::find(right.begin(), right.end(), row), right.end()) << row[1] << " " << row[3];
            }
            EXPECT_TRUE(error) << testing::PrintToString(rows);
            ++named;
        }
        // Damaged frames spoil a line only by a rare chance (their bytes and
        // the text's making a whole frame); random bytes mostly do.
        if (kind == 1)
            EXPECT_LE(named, 2);
        else
            EXPECT_GT(named, 0);
    }
    EXPECT_TRUE(dialogs->messages().empty()) << dialogs->messages().front();
}

// A stray byte in the polled answer costs a moment, never the values: each
// value in its own row, and the rows keep coming.
TEST_F(LiveWindow, AStrayByteNeverStallsTheValues)
{
    reset();
    sim::ReplyDamage damage;
    damage.requests = {"010C"};
    damage.stray = "\xF0";
    sim->setReplyDamage(damage);
    wxListCtrl* mode01 = frame->list(LiveDataFrame::kMode01Page);
    const long rpm = findPidRow(0x0C);
    const long speed = findPidRow(0x0D);
    press(LiveDataFrame::ID_PAUSE);
    // Engine speed and vehicle speed both count up in the simulator.
    const std::set<wxString> rpms = valuesSeen(mode01, rpm, 3, 4);
    const std::set<wxString> speeds = valuesSeen(mode01, speed, 3, 4);
    press(LiveDataFrame::ID_PAUSE);
    EXPECT_EQ(rpms.size(), 4u);
    for (const wxString& v : rpms)
        EXPECT_TRUE(v.EndsWith(" rpm")) << v;
    EXPECT_EQ(speeds.size(), 4u);
    for (const wxString& v : speeds)
        EXPECT_TRUE(v.EndsWith(" MPH")) << v;
}

// The window notices an unplug while it does nothing at all.
TEST_F(LiveWindow, AnIdleWindowNoticesAnUnplug)
{
    reset();
    ASSERT_EQ(frame->GetStatusBar()->GetStatusText(1), "ISO 15765-4 (CAN 11/500)");
    sim->hangUp();
    const auto unplugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return frame->loggerLost(); }, 10s));
    // Within a watch's period; generous for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged, 5s);
    EXPECT_EQ(dialogs->messages(), std::vector<std::string>{kLoggerDisconnected});
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Logger disconnected");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "") << "no protocol of a logger that is gone";
}

// A bus of 4,000 frames a second: the page shows the bus's rate, not its
// own reading speed, and keeps up with it.
TEST_F(LiveWindow, TheRawCanPageKeepsUpWithABusyBus)
{
    sim::Vehicle car = sim::Vehicle::standard();
    car.busFrames = {{0x0C9, false, {0, 0x1A, 0xF8, 0, 0x32, 0, 0, 0}, 1, 0, 4},
                     {0x3E9, false, {0x7B, 0x44, 0x80}, 1, 0, 2},
                     {0x1A0, false, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 0, 4},
                     {0x18FEF100, true, {0xFF, 0, 0x32, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 1, 4}};
    restart(car);
    showPage(LiveDataFrame::kRawCanPage);
    press(LiveDataFrame::ID_PAUSE);  // "Scan"
    const sim::StreamCounts before = sim->streamCounts();
    waitFor([] { return false; }, 3s);
    const sim::StreamCounts after = sim->streamCounts();
    const std::string rate = frame->GetStatusBar()->GetStatusText(2).ToStdString();
    press(LiveDataFrame::ID_PAUSE);
    // A loaded machine's sanitizer build falls behind now and then (13 % of
    // the frames dropped at load 30); reading one frame per idle event lost
    // half of them on an idle machine.
    const std::uint64_t sent = after.sent - before.sent, dropped = after.dropped - before.dropped;
    EXPECT_LE(dropped * 3, sent + dropped) << dropped << " of " << sent + dropped << " frames dropped: nobody read them";
    EXPECT_NEAR(std::stod(rate), 4000.0, 200.0) << rate;
    // Every row its own identifier and data, whatever came in one run.
    EXPECT_EQ(rowsOf(frame->list(LiveDataFrame::kRawCanPage)),
              (Rows{{"E0 0x0C9", "00 1A F8 00 32 00 00 00"},
                    {"E0 0x1A0", "01 02 03 04 05 06 07 08"},
                    {"E0 0x3E9", "7B 44 80"},
                    {"E3 0x18FEF100", "FF 00 32 FF FF FF FF FF"}}));
}

TEST_F(LiveWindow, DroppedFramesAreShownBesideTheRate)
{
    sim::Faults faults;
    faults.badChecks = true;
    showPage(LiveDataFrame::kRawCanPage);
    press(LiveDataFrame::ID_PAUSE);
    ASSERT_TRUE(waitFor([&] { return frame->list(LiveDataFrame::kRawCanPage)->GetItemCount() > 0; }));
    sim->setFaults(faults);
    ASSERT_TRUE(waitFor([&] { return frame->GetStatusBar()->GetStatusText(2).Contains(" dropped"); }));
    press(LiveDataFrame::ID_PAUSE);
}

// Status field 0 takes the room a long value needs; the protocol and the
// rate take what theirs need.
TEST_F(LiveWindow, TheStatusBarGivesTheLastValueTheRoom)
{
    reset();
    wxStatusBar* bar = frame->GetStatusBar();
    wxRect field[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(bar->GetFieldRect(i, field[i]));
    EXPECT_GT(field[0].width, field[1].width + field[2].width);
    EXPECT_GE(field[1].width, bar->GetTextExtent(bar->GetStatusText(1)).x);
    EXPECT_GE(field[2].width, bar->GetTextExtent("4000.00 Hz, 12 dropped").x);
}
