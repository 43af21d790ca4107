// The window's runs without its controls, with the real converters.
#include "conversion/PostProcessRun.h"
#include "parameters/OBDData.h"
#include "platform/Registry.h"
#include "tests/conversion/AccWriter.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace qalvo;
using qalvo::test::FileExists;
using qalvo::test::ReadFile;
using qalvo::test::WriteFile;

namespace {

// Records the dialog's steps (an update only when its text changes) and
// every value; answers cancel from the update `cancelAt` on.
struct FakeView : PostProcessView {
    std::vector<std::string> steps;
    std::vector<int> values;
    size_t cancelAt = SIZE_MAX;
    void beginProgress() override { steps.push_back("begin"); }
    bool updateProgress(int value, const std::string& message) override
    {
        values.push_back(value);
        if (message != lastMessage)
            steps.push_back(std::to_string(value) + " " + message);
        lastMessage = message;
        return values.size() < cancelAt;
    }
    void endProgress(bool pause) override { steps.push_back(pause ? "end+pause" : "end"); }
    void busy(bool on) override { steps.push_back(on ? "busy" : "idle"); }
    std::string lastMessage;
};

size_t entries(const std::string& folder)
{
    return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// Good inputs of the three kinds, and how their outputs begin.
std::string recordFile()
{
    qalvo::test::RecordWriter w;
    w.text(0x02, 0, 0, "C0100000000000007DF");
    w.record(0xE0, 10000, 0x7DF, {0x02, 0x01, 0x0C});
    return w.str();
}
// Frames of an identifier the configuration does not ask for: no row.
std::string recordFileWithoutRows()
{
    qalvo::test::RecordWriter w;
    w.text(0x02, 0, 0, "C0100000000000007DF");
    w.record(0xE0, 10000, 0x7E0, {0x02, 0x01, 0x0C});
    return w.str();
}
const std::string kRecordCsv = "Time (s),CAN Packet: ID 0x7df,\r\n1.0000,02010C,\r\n";
const std::string kAccFile = "ACC 1\nRate\n" + qalvo::test::AccBlock("1000");
const std::string kAccCsvHead = "ACC 1\r\nRate\r\nInterval Time (s),";
const std::string kLogFile = "1.5 18FFCD00 01 02\n";
const std::string kLogCsv = "Time (s),Raw Data For PGN 0FFCD,\r\n1.5,0102FFFFFFFFFFFF,\r\n";

class PostProcess : public ::testing::Test {
protected:
    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    OBDData obd{false};
    qalvo::test::TempDir in, out, tmp;
    qalvo::test::ScopedEnv tmpEnv{"TMP", tmp.path().c_str()};
    FakeView view;
    PostProcessRun run{PostProcessConverters::Make(obd, nullptr, [] { return std::string("0"); }), view};
};

} // namespace

TEST_F(PostProcess, NamesAndTemporaryFolder)
{
    EXPECT_EQ(PostProcessRun::OutputName("a", "qrd"), "a.csv");
    EXPECT_EQ(PostProcessRun::OutputName("a", "QrD"), "a.csv");
    EXPECT_EQ(PostProcessRun::OutputName("b", "acc"), "bACC.csv");
    EXPECT_EQ(PostProcessRun::OutputName("c", "LOG"), "cLOG.csv");
    EXPECT_EQ(PostProcessRun::OutputName("d", "csv"), "");
    EXPECT_EQ(PostProcessRun::TempFolder(), tmp.path() + "/");
    {
        qalvo::test::ScopedEnv noTmp("TMP", nullptr), temp("TEMP", "/var/x");
        EXPECT_EQ(PostProcessRun::TempFolder(), "/var/x/");
        qalvo::test::ScopedEnv noTemp("TEMP", nullptr);
        EXPECT_EQ(PostProcessRun::TempFolder(), Get_registry_value("Path") + "/");
    }
}

TEST_F(PostProcess, FolderRunIntoThePickerFolder)
{
    qalvo::test::MakeDirs(in / "sub");
    WriteFile(in / "a.qrd", recordFile());
    WriteFile(in / "b.ACC", kAccFile);
    WriteFile(in / "sub/c.log", kLogFile);
    WriteFile(in / "notes.txt", "N");
    PostProcessOptions options;
    options.sameLocation = false;
    options.outputFolder = out.path();
    run.ProcessFolder(in.path(), options);

    EXPECT_EQ(ReadFile(out / "a.csv"), kRecordCsv);
    EXPECT_EQ(ReadFile(out / "bACC.csv").rfind(kAccCsvHead, 0), 0u);
    EXPECT_EQ(ReadFile(out / "cLOG.csv"), kLogCsv);
    EXPECT_EQ(entries(out.path()), 3u);
    EXPECT_EQ(Get_registry_value("SavePath"), out.path());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Processed 3 files."});
    EXPECT_EQ(view.steps, (std::vector<std::string>{"begin", "0 a.qrd", "busy", "idle", "33 b.ACC", "busy", "idle",
                                                    "66 sub/c.log", "busy", "idle", "99 Done!", "end+pause"}));
    EXPECT_TRUE(std::is_sorted(view.values.begin(), view.values.end()));
    // The copies the converters read are gone; the inputs stay.
    EXPECT_EQ(entries(tmp.path()), 0u);
    EXPECT_EQ(ReadFile(in / "a.qrd"), recordFile());
    EXPECT_EQ(entries(in.path()), 4u);
}

TEST_F(PostProcess, SameLocationAndBothCases)
{
    qalvo::test::MakeDirs(in / "u");
    WriteFile(in / "x.qrd", recordFile());
    WriteFile(in / "u/X.QRD", recordFile());
    PostProcessOptions options;
    EXPECT_TRUE(run.ProcessSingleFile(in / "x.qrd", options));
    EXPECT_TRUE(run.ProcessSingleFile(in / "u/X.QRD", options));
    EXPECT_EQ(ReadFile(in / "x.csv"), kRecordCsv);
    EXPECT_EQ(ReadFile(in / "u/X.csv"), kRecordCsv);
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Processing complete.", "Processing complete."}));
    EXPECT_EQ(dialogs.records[0].caption, "Complete");
}

TEST_F(PostProcess, DecliningTheOverwriteKeepsEverything)
{
    WriteFile(in / "a.qrd", recordFile());
    WriteFile(in / "a.csv", "old");
    PostProcessOptions options;
    options.deleteInput = true;
    dialogs.answers = {false};
    EXPECT_FALSE(run.ProcessSingleFile(in / "a.qrd", options));
    EXPECT_EQ(dialogs.records[0].text, "Output file " + in.path() + "/a.csv exists, are you sure you want to overwrite it?");
    EXPECT_EQ(dialogs.records[0].caption, "Confirm Overwrite");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Processing Aborted."});
    EXPECT_EQ(ReadFile(in / "a.csv"), "old");
    EXPECT_EQ(ReadFile(in / "a.qrd"), recordFile());

    dialogs.answers = {true};
    EXPECT_TRUE(run.ProcessSingleFile(in / "a.qrd", options));
    EXPECT_EQ(ReadFile(in / "a.csv"), kRecordCsv);
    EXPECT_FALSE(FileExists(in / "a.qrd"));  // deleted after its output was in place
}

TEST_F(PostProcess, InputsThatGiveNothingAreKeptAndOlderOutputsStay)
{
    // Each input is not converted; asked to delete inputs, the run keeps them
    // and leaves the older output and no temporary file behind.
    const struct {
        const char* name;
        const char* output;
        std::string bytes;
    } cases[] = {
        {"noise.ACC", "noiseACC.csv", std::string(1000, '\x9B')},
        {"noise.LOG", "noiseLOG.csv", std::string("\x01\x02\xFF\x00\x10", 5) + std::string(700, '\xEE')},
        {"letter.LOG", "letterLOG.csv", "Dear user,\nthis is a letter, not a log.\n"},
        {"header.ACC", "headerACC.csv", "ACC 1\nRate\n"},
        {"nothing.qrd", "nothing.csv", recordFileWithoutRows()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(in / c.name, c.bytes);
        WriteFile(in / c.output, "older");
        dialogs.answers = {true};
        PostProcessOptions options;
        options.deleteInput = true;
        EXPECT_FALSE(run.ProcessSingleFile(in / c.name, options));
        EXPECT_EQ(dialogs.messages().back(), "Processing Aborted.");
        EXPECT_EQ(ReadFile(in / c.name), c.bytes);
        EXPECT_EQ(ReadFile(in / c.output), "older");
        EXPECT_EQ(entries(tmp.path()), 0u);
    }
    EXPECT_EQ(entries(in.path()), 2 * std::size(cases));
}

TEST_F(PostProcess, AnUnwritableOutputKeepsTheInput)
{
    WriteFile(in / "b.ACC", kAccFile);
    PostProcessOptions options;
    options.sameLocation = false;
    options.outputFolder = out / "gone";
    options.deleteInput = true;
    EXPECT_FALSE(run.ProcessSingleFile(in / "b.ACC", options));
    EXPECT_EQ(ReadFile(in / "b.ACC"), kAccFile);
    EXPECT_EQ(entries(tmp.path()), 0u);
}

TEST_F(PostProcess, AnOutputThatIsTheInputIsRefused)
{
    // The output name links to the recording itself.
    WriteFile(in / "r.qrd", recordFile());
    ASSERT_EQ(::symlink("r.qrd", (in / "r.csv").c_str()), 0);
    PostProcessOptions options;
    options.deleteInput = true;
    dialogs.answers = {true, true};
    EXPECT_FALSE(run.ProcessSingleFile(in / "r.qrd", options));
    EXPECT_EQ(dialogs.messages().front(),
              "Output file " + in / "r.csv" + " is the input file itself; it is not converted.");
    EXPECT_EQ(dialogs.count("question"), 0u);
    EXPECT_EQ(ReadFile(in / "r.qrd"), recordFile());
}

TEST_F(PostProcess, ProgressGoesForwardAndCancelLeavesNothingBehind)
{
    // Enough records for the converter to tell its progress on the way.
    qalvo::test::RecordWriter w;
    w.text(0x02, 0, 0, "C0100000000000007DF");
    for (int i = 0; i < 20000; ++i)
        w.record(0xE0, 10, 0x7DF, {0x02, 0x01, uint8_t(i)});
    WriteFile(in / "long.qrd", w.str());
    WriteFile(in / "long.csv", "older");
    PostProcessOptions options;
    options.deleteInput = true;
    dialogs.answers = {true};
    EXPECT_TRUE(run.ProcessSingleFile(in / "long.qrd", options));
    EXPECT_GT(view.values.size(), 3u);  // the copy, both passes, the end
    EXPECT_TRUE(std::is_sorted(view.values.begin(), view.values.end()));
    EXPECT_EQ(view.values.back(), 99);
    EXPECT_NE(ReadFile(in / "long.csv"), "older");

    // Cancelled while copying the input, then while converting it.
    for (size_t at : {1u, 2u}) {
        SCOPED_TRACE(at);
        WriteFile(in / "long.qrd", w.str());
        WriteFile(in / "long.csv", "older");
        dialogs.answers = {true};
        view.values.clear();
        view.cancelAt = at;
        EXPECT_FALSE(run.ProcessSingleFile(in / "long.qrd", options));
        EXPECT_EQ(dialogs.messages().back(), "Processing Aborted.");
        EXPECT_EQ(ReadFile(in / "long.csv"), "older");
        EXPECT_EQ(ReadFile(in / "long.qrd"), w.str());
        EXPECT_EQ(entries(in.path()), 2u);
        EXPECT_EQ(entries(tmp.path()), 0u);
    }

    // A cancelled folder run stops at the file it was on.
    WriteFile(in / "b.ACC", kAccFile);
    view.cancelAt = 2;
    view.values.clear();
    dialogs.answers = {true};
    run.ProcessFolder(in.path(), options);
    EXPECT_EQ(dialogs.messages().back(), "Processing Aborted.");
    EXPECT_FALSE(FileExists(in / "bACC.csv"));
    EXPECT_EQ(ReadFile(in / "long.csv"), "older");
}

TEST_F(PostProcess, WrongSelectionsAreReported)
{
    WriteFile(in / "a.qrd", "A");
    PostProcessOptions options;
    EXPECT_FALSE(run.ProcessSingleFile(in.path(), options));
    run.ProcessFolder(in / "a.qrd", options);
    run.ProcessFolder(out.path(), options);
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{
                                      in.path() + " is not a file.", in.path() + "/a.qrd is not a directory.",
                                      "No *.qrd, *.ACC or *.LOG files found in selected directory."}));
    for (const auto& r : dialogs.records)
        EXPECT_EQ(r.caption, "Error");
    EXPECT_TRUE(view.steps.empty());
}
