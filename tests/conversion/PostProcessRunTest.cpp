#include "conversion/PostProcessRun.h"
#include "platform/Registry.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qalvo;
using qalvo::test::FileExists;
using qalvo::test::ReadFile;
using qalvo::test::WriteFile;

namespace {

struct FakeView : PostProcessView {
    std::vector<std::string> steps;
    void beginProgress() override { steps.push_back("begin"); }
    void updateProgress(int value, const std::string& message) override
    {
        steps.push_back(std::to_string(value) + " " + message);
    }
    void endProgress(bool pause) override { steps.push_back(pause ? "end+pause" : "end"); }
    void busy(bool on) override { steps.push_back(on ? "busy" : "idle"); }
};

class PostProcess : public ::testing::Test {
protected:
    PostProcessConverters makeConverters()
    {
        // Each converter writes its kind and the bytes it was given.
        PostProcessConverters converters;
        auto make = [this](const std::string& kind) {
            return [this, kind](const std::string& in, const std::string& out) {
                seenInputs.push_back(in);
                if (fail)
                    return false;
                WriteFile(out, kind + ":" + ReadFile(in));
                return true;
            };
        };
        converters.record = make("qrd");
        converters.acc = make("acc");
        converters.log = make("log");
        return converters;
    }
    size_t tempEntries() const
    {
        return size_t(std::distance(std::filesystem::directory_iterator(tmp.path()),
                                    std::filesystem::directory_iterator()));
    }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    qalvo::test::TempDir in, out, tmp;
    qalvo::test::ScopedEnv tmpEnv{"TMP", tmp.path().c_str()};
    std::vector<std::string> seenInputs;
    bool fail = false;
    FakeView view;
    PostProcessRun run{makeConverters(), view};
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
    WriteFile(in / "a.qrd", "A");
    WriteFile(in / "b.ACC", "B");
    WriteFile(in / "sub/c.log", "C");
    WriteFile(in / "notes.txt", "N");
    PostProcessOptions options;
    options.sameLocation = false;
    options.outputFolder = out.path();
    run.ProcessFolder(in.path(), options);

    EXPECT_EQ(ReadFile(out / "a.csv"), "qrd:A");
    EXPECT_EQ(ReadFile(out / "bACC.csv"), "acc:B");
    EXPECT_EQ(ReadFile(out / "cLOG.csv"), "log:C");
    EXPECT_EQ(Get_registry_value("SavePath"), out.path());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Processed 3 files."});
    EXPECT_EQ(view.steps, (std::vector<std::string>{"begin", "0 a.qrd", "busy", "idle", "33 b.ACC", "busy", "idle",
                                                    "66 sub/c.log", "busy", "idle", "99 Done!", "end+pause"}));
    // The converters worked on copies, and the copies are gone.
    for (const auto& s : seenInputs)
        EXPECT_EQ(s.rfind(tmp.path(), 0), 0u) << s;
    EXPECT_EQ(tempEntries(), 0u);
    EXPECT_TRUE(FileExists(in / "a.qrd"));
}

TEST_F(PostProcess, SameLocationAndBothCases)
{
    qalvo::test::MakeDirs(in / "u");
    WriteFile(in / "x.qrd", "x");
    WriteFile(in / "u/X.QRD", "X");
    PostProcessOptions options;
    EXPECT_TRUE(run.ProcessSingleFile(in / "x.qrd", options));
    EXPECT_TRUE(run.ProcessSingleFile(in / "u/X.QRD", options));
    EXPECT_EQ(ReadFile(in / "x.csv"), "qrd:x");
    EXPECT_EQ(ReadFile(in / "u/X.csv"), "qrd:X");
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Processing complete.", "Processing complete."}));
    EXPECT_EQ(dialogs.records[0].caption, "Complete");
}

TEST_F(PostProcess, DecliningTheOverwriteKeepsEverything)
{
    WriteFile(in / "a.qrd", "new");
    WriteFile(in / "a.csv", "old");
    PostProcessOptions options;
    options.deleteInput = true;
    dialogs.answers = {false};
    EXPECT_FALSE(run.ProcessSingleFile(in / "a.qrd", options));
    EXPECT_EQ(dialogs.records[0].text, "Output file " + in.path() + "/a.csv exists, are you sure you want to overwrite it?");
    EXPECT_EQ(dialogs.records[0].caption, "Confirm Overwrite");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Processing Aborted."});
    EXPECT_EQ(ReadFile(in / "a.csv"), "old");
    EXPECT_EQ(ReadFile(in / "a.qrd"), "new");

    dialogs.answers = {true};
    EXPECT_TRUE(run.ProcessSingleFile(in / "a.qrd", options));
    EXPECT_EQ(ReadFile(in / "a.csv"), "qrd:new");
    EXPECT_FALSE(FileExists(in / "a.qrd"));  // deleted after its output was written
}

TEST_F(PostProcess, FailedConversionLeavesNothingAndKeepsTheInput)
{
    for (const char* name : {"a.qrd", "b.acc", "c.LOG"}) {
        SCOPED_TRACE(name);
        WriteFile(in / name, "data");
        fail = true;
        PostProcessOptions options;
        options.deleteInput = true;
        EXPECT_FALSE(run.ProcessSingleFile(in / name, options));
        EXPECT_EQ(dialogs.messages().back(), "Processing Aborted.");
        EXPECT_EQ(ReadFile(in / name), "data");
        EXPECT_EQ(tempEntries(), 0u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(in.path()), std::filesystem::directory_iterator()), 3);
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
