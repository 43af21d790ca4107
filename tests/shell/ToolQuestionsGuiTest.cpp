// The tray program's questions answered as a person answers them (keys, the
// window's close), each with what it guards: the memory card is erased, the
// vehicle's trouble codes are cleared, a CSV file is overwritten only on Yes.
#include "conversion/DriveTools.h"
#include "conversion/ui/PostProcessFrame.h"
#include "livedata/TroubleCodes.h"
#include "livedata/ui/LiveDataFrame.h"
#include "parameters/OBDData.h"
#include "platform/TraceLog.h"
#include "tests/conversion/AccWriter.h"
#include "tests/gui/GuiHarness.h"
#include "tests/gui/KeyAnswers.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/LoggerSim.h"
#include "transport/IO_Module.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>

using namespace qalvo;
using qalvo::test::Answer;
using qalvo::test::AnswerName;
using qalvo::test::PumpEvents;
using qalvo::test::ReadFile;
using qalvo::test::WriteFile;

namespace {

void click(wxWindow* window, int id)
{
    // The button event is sent straight to the window's handler with the given id, as a press
    // would send it, so the button does not need to be visible; whether a handler took the event
    // is not checked.
    wxCommandEvent e(wxEVT_BUTTON, id);
    e.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(e);
}

class ToolQuestions : public ::testing::Test {
protected:
    qalvo::test::TestSettings settings;
    qalvo::test::QuestionsOnScreen dialogs;
};

} // namespace

// The card stands in a fake device tree; its "formatter" erases a scratch
// image that stands for it, so no device is ever touched.
TEST_F(ToolQuestions, EraseTheCardOnlyOnYes)
{
    // A fake tree: partition sdb1 of a disk marked removable, linked from sys/class/block, and
    // listed in proc/self/mounts as mounted at `card`.
    qalvo::test::TempDir root;
    for (const char* d : {"proc/self", "sys/class/block", "sys/devices/x/block/sdb/sdb1", "card"})
        qalvo::test::MakeDirs(root / d);
    WriteFile(root / "sys/devices/x/block/sdb/removable", "1\n");
    WriteFile(root / "sys/devices/x/block/sdb/sdb1/partition", "1\n");
    ASSERT_EQ(::symlink((root / "sys/devices/x/block/sdb/sdb1").c_str(), (root / "sys/class/block/sdb1").c_str()), 0);
    const std::string card = root / "card";
    WriteFile(root / "proc/self/mounts", "/dev/sdb1 " + card + " vfat ro 0 0\n");
    // Drive lookups read from `root`, and the formatter is a script that only writes "erased" into
    // `image`, so the test can see whether it ran.
    DriveToolSystem sys;
    sys.drives.root = root.path();
    const std::string image = root / "card.img";
    sys.formatter = root / "mkfs";
    // The script is made executable on the next line; without that, no answer could ever reach the
    // erase.
    WriteFile(sys.formatter, "#!/bin/sh\nprintf erased > " + qalvo::test::ShellQuoted(image) + "\n");
    ::chmod(sys.formatter.c_str(), 0755);

    for (Answer answer : test::kEveryAnswer) {
        // The image is reset every round, so an erase in the Yes round cannot show up in a later
        // round.
        WriteFile(image, "recordings");
        test::KeyAnswerer person(answer);
        // FormatCard returns true only when the answer is Yes, and each call asks exactly one
        // question.
        EXPECT_EQ(DriveTools::FormatCard(card, "Qalvo", sys), answer == Answer::Yes) << AnswerName(answer);
        EXPECT_EQ(person.asked, 1) << AnswerName(answer);
        EXPECT_EQ(person.forced, 0) << AnswerName(answer);
        EXPECT_EQ(person.caption, "Confirm Format");
        EXPECT_EQ(person.text.rfind("Are you certain you want to completely and irreversibly erase drive " + card, 0),
                  0u);
        EXPECT_EQ(ReadFile(image), answer == Answer::Yes ? "erased" : "recordings") << AnswerName(answer);
    }
}

// Against the simulated logger: nothing at all is sent unless the answer is
// Yes, and then the clear request (mode 04) once.
TEST_F(ToolQuestions, ClearTheTroubleCodesOnlyOnYes)
{
    Close_tracelog();
    sim::LoggerSim sim;
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    IO_Module io(sim.slavePath());
    ASSERT_TRUE(io.Open_port());
    LiveDataFrame* frame = OpenLiveDataFrame(io);
    ASSERT_NE(frame, nullptr);
    PumpEvents();
    frame->notebook()->SetSelection(LiveDataFrame::kMode01Page);
    // ID_RESET on the mode 01 page has to leave protocol 6 in place before the trouble codes can
    // be read.
    click(frame->notebook()->GetCurrentPage(), LiveDataFrame::ID_RESET);
    ASSERT_EQ(frame->protocolNumber(), 6);
    frame->notebook()->SetSelection(LiveDataFrame::kDtcPage);
    wxWindow* page = frame->notebook()->GetCurrentPage();
    click(page, LiveDataFrame::ID_READ_DTCS);
    // The simulator reports five stored codes, so a refused clear can be checked against an
    // unchanged row count.
    ASSERT_EQ(frame->list(LiveDataFrame::kDtcPage)->GetItemCount(), 5);

    for (Answer answer : test::kEveryAnswer) {
        // The command count is taken before each round, so only what this round sent is compared.
        const size_t before = sim.commands().size();
        const int rows = frame->list(LiveDataFrame::kDtcPage)->GetItemCount();
        test::KeyAnswerer person(answer);
        click(page, LiveDataFrame::ID_CLEAR_DTCS);
        EXPECT_EQ(person.asked, 1) << AnswerName(answer);
        EXPECT_EQ(person.forced, 0) << AnswerName(answer);
        EXPECT_EQ(person.caption, "Confirm Action");
        EXPECT_EQ(person.text, kClearDtcQuestion);
        const std::vector<std::string> all = sim.commands();
        const std::vector<std::string> sent(all.begin() + static_cast<long>(before), all.end());
        if (answer == Answer::Yes) {
            EXPECT_EQ(std::count(sent.begin(), sent.end(), "04"), 1);
        } else {
            EXPECT_TRUE(sent.empty()) << AnswerName(answer) << ": " << sent.front();
            EXPECT_EQ(frame->list(LiveDataFrame::kDtcPage)->GetItemCount(), rows) << AnswerName(answer);
        }
    }
    const std::vector<std::string> all = sim.commands();
    // Across all rounds exactly one "04" was sent, which means only the Yes round sent it.
    EXPECT_EQ(std::count(all.begin(), all.end(), "04"), 1);
    frame->Close(true);
    PumpEvents();
    EXPECT_EQ(openLiveDataFrame, nullptr);
    sim.stop();
    Close_tracelog();
}

// A CSV file that exists is overwritten only on Yes.
TEST_F(ToolQuestions, OverwriteAnOutputOnlyOnYes)
{
    OBDData registry(true);
    // `obdData` points at this local registry and is cleared at the end of the test, before the
    // registry goes out of scope.
    obdData = &registry;
    qalvo::test::TempDir data, tmp;
    // TMP is pointed at a scratch folder for this test only.
    qalvo::test::ScopedEnv tmpEnv("TMP", tmp.path().c_str());
    const std::string recording = "QALVO ACC\r\nRate 100\n" + qalvo::test::AccBlock("5000");
    WriteFile(data / "trip.ACC", recording);
    PostProcessFrame* frame = OpenPostProcessFrame();
    ASSERT_NE(frame, nullptr);
    // Converting "trip.ACC" writes "tripACC.csv" beside it, as the question text shows: the name,
    // then the extension, then ".csv".
    frame->Tree()->SetPath(data / "trip.ACC");
    ASSERT_EQ(frame->Tree()->GetPath(), data / "trip.ACC");

    for (Answer answer : test::kEveryAnswer) {
        // The old output is written again every round, so the overwrite question is asked each
        // time.
        WriteFile(data / "tripACC.csv", "kept\r\n");
        test::KeyAnswerer person(answer);
        click(frame, PostProcessFrame::ID_PROCESS_SINGLE_FILE);
        EXPECT_EQ(person.asked, 1) << AnswerName(answer);
        EXPECT_EQ(person.forced, 0) << AnswerName(answer);
        EXPECT_EQ(person.caption, "Confirm Overwrite");
        EXPECT_EQ(person.text, "Output file " + data / "tripACC.csv" + " exists, are you sure you want to overwrite it?");
        const std::string csv = ReadFile(data / "tripACC.csv");
        if (answer == Answer::Yes)
            EXPECT_EQ(csv.rfind("QALVO ACC\r\nRate 100\r\n", 0), 0u) << csv.substr(0, 60);
        else
            EXPECT_TRUE(csv == "kept\r\n") << AnswerName(answer) << ": " << csv.substr(0, 60);
        EXPECT_EQ(ReadFile(data / "trip.ACC"), recording) << "the input stays";
    }
    frame->Close(true);
    PumpEvents();
    obdData = nullptr;
}
