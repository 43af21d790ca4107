// The window's runs without its controls, with the real converters.
#include "conversion/PostProcessRun.h"
#include "conversion/CollectedMessages.h"
#include "conversion/FileKind.h"
#include "parameters/OBDData.h"
#include "platform/Registry.h"
#include "tests/conversion/AccWriter.h"
#include "tests/conversion/AcceptAllChooser.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ctime>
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
// As a recording that was finished a while ago.
void settled(const std::string& path)
{
    const struct timespec past[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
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
    EXPECT_EQ(OutputNameOf("a", "qrd"), "a.csv");
    EXPECT_EQ(OutputNameOf("a", "QrD"), "a.csv");
    EXPECT_EQ(OutputNameOf("b", "acc"), "bACC.csv");
    EXPECT_EQ(OutputNameOf("c", "LOG"), "cLOG.csv");
    EXPECT_EQ(OutputNameOf("d", "csv"), "");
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
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Processed 3 files: 3 converted, 0 failed."});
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

TEST_F(PostProcess, ARateThatIsNoNumberIsRefusedBeforeAnythingRuns)
{
    // As the command line refuses -r1,000: read as a number it would be 1 ms.
    WriteFile(in / "a.qrd", recordFile());
    for (const char* rate : {"1,000", "1e3", "-5", "1 000", "fast"}) {
        SCOPED_TRACE(rate);
        PostProcessOptions options;
        options.rate = rate;
        dialogs.records.clear();
        view.steps.clear();
        EXPECT_FALSE(run.ProcessSingleFile(in / "a.qrd", options));
        run.ProcessFolder(in.path(), options);
        const std::string said = std::string("The output rate \"") + rate +
                                 "\" is no number of milliseconds: write it with digits only (0: every record).";
        EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{said, said}));
        EXPECT_EQ(dialogs.records[0].caption, "Error");
        EXPECT_TRUE(view.steps.empty());
        EXPECT_FALSE(FileExists(in / "a.csv"));
    }
    for (const char* rate : {"", " 250 ", "0"}) {
        SCOPED_TRACE(rate);
        PostProcessOptions options;
        options.rate = rate;
        dialogs.answers = {true};
        EXPECT_TRUE(run.ProcessSingleFile(in / "a.qrd", options));
        EXPECT_EQ(ReadFile(in / "a.csv"), kRecordCsv);
    }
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
    settled(in / "a.qrd");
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
        // The user's file is named with the reason, never the copy the converter read.
        const std::string shown = dialogs.messages().back();
        EXPECT_EQ(shown.rfind("Processing Aborted.\n\n", 0), 0u) << shown;
        EXPECT_NE(shown.find(in / c.name), std::string::npos) << shown;
        EXPECT_EQ(shown.find(tmp.path()), std::string::npos) << shown;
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
    EXPECT_EQ(dialogs.messages().front(), "Processing Aborted.\n\n" + in / "r.qrd" + ": the output " + in / "r.csv" +
                                              " is the input file itself; it is not converted");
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
    EXPECT_EQ(dialogs.messages().back(), "Processing Aborted. 0 converted, 0 failed.");
    EXPECT_FALSE(FileExists(in / "bACC.csv"));
    EXPECT_EQ(ReadFile(in / "long.csv"), "older");
}

TEST_F(PostProcess, AFolderRunCountsAndNamesItsFailures)
{
    WriteFile(in / "a.qrd", recordFile());
    WriteFile(in / "empty.qrd", "");
    WriteFile(in / "noise.ACC", std::string(1000, '\x9B'));
    WriteFile(in / "letter.LOG", "Dear user,\nthis is a letter, not a log.\n");
    PostProcessOptions options;
    run.ProcessFolder(in.path(), options);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.records[0].caption, "Complete");
    EXPECT_EQ(dialogs.messages()[0], "Processed 4 files: 1 converted, 3 failed.\n\n"
                                     "no records in " + in / "empty.qrd" + "\n"
                                     "no CAN frame lines in " + in / "letter.LOG" + "\n"
                                     "no accelerometer samples in " + in / "noise.ACC");
}

TEST_F(PostProcess, DeleteInputKeepsARecordingThatChangedOrWarned)
{
    // A recording that a card reader or the logger is still writing: more
    // records arrive while the copy is converted.
    qalvo::test::RecordWriter more;
    more.record(0xE0, 10000, 0x7DF, {0x02, 0x01, 0x0D});
    PostProcessConverters growing = PostProcessConverters::Make(obd, nullptr, [] { return std::string("0"); });
    const auto convert = growing.record;
    growing.record = [&](const std::string& copy, const std::string& output, ConversionReport& report) {
        std::FILE* f = std::fopen((in / "grow.qrd").c_str(), "ab");
        std::fwrite(more.str().data(), 1, more.str().size(), f);
        std::fclose(f);
        return convert(copy, output, report);
    };
    PostProcessRun growingRun(growing, view);
    WriteFile(in / "grow.qrd", recordFile());
    PostProcessOptions options;
    options.deleteInput = true;
    EXPECT_TRUE(growingRun.ProcessSingleFile(in / "grow.qrd", options));
    EXPECT_EQ(ReadFile(in / "grow.qrd"), recordFile() + more.str());
    EXPECT_EQ(ReadFile(in / "grow.csv"), kRecordCsv);
    EXPECT_EQ(dialogs.messages().back(), "Processing complete.\n\n" + in / "grow.qrd" +
                                             " was not deleted: it changed while it was converted (it may still be "
                                             "being written); convert it again once it is complete.");

    // A conversion that warned (a damaged stretch skipped) keeps its input too.
    qalvo::test::RecordWriter damaged;
    damaged.text(0x02, 0, 0, "C0100000000000007DF").record(0xE0, 10000, 0x7DF, {2, 1, 0x0C}).bytes({0x9A});
    damaged.record(0xE0, 10000, 0x7DF, {2, 1, 0x0D});
    WriteFile(in / "damaged.qrd", damaged.str());
    EXPECT_TRUE(run.ProcessSingleFile(in / "damaged.qrd", options));
    EXPECT_EQ(ReadFile(in / "damaged.qrd"), damaged.str());
    const std::string shown = dialogs.messages().back();
    EXPECT_NE(shown.find("Damaged data in " + in / "damaged.qrd" + " was skipped at byte offset"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find(in / "damaged.qrd" + " was not deleted: its conversion drew a warning."), std::string::npos)
        << shown;

    // One that cannot be deleted says so.
    WriteFile(in / "kept.qrd", recordFile());
    settled(in / "kept.qrd");
    const int fd = ::open((in / "kept.qrd").c_str(), O_RDONLY);
    int flags = 0;
    const bool immutable = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (immutable) {
        EXPECT_TRUE(run.ProcessSingleFile(in / "kept.qrd", options));
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        EXPECT_EQ(dialogs.messages().back(), "Processing complete.\n\n" + in / "kept.qrd" +
                                                 " could not be deleted: Operation not permitted.");
        EXPECT_TRUE(FileExists(in / "kept.qrd"));
    }
    if (fd >= 0)
        ::close(fd);
    if (!immutable)
        GTEST_SKIP() << "this file system or user cannot make a file undeletable";
}

TEST_F(PostProcess, DeleteInputKeepsARecordingThatIsStillBeingWritten)
{
    // Another program holds the recording open for writing, as a logger or a
    // capture tool that appends a record now and then does; it has not
    // written for a minute.
    WriteFile(in / "open.qrd", recordFile());
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const std::string openPath = in / "open.qrd";
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(release[1]);
        const int fd = ::open(openPath.c_str(), O_WRONLY | O_APPEND);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);  // until the test lets it go
        ::_exit(0);
    }
    ::close(release[0]);
    char opened = 0;
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'y');
    settled(in / "open.qrd");
    // Another was written to a moment ago, by a writer that has closed it.
    WriteFile(in / "recent.qrd", recordFile());
    WriteFile(in / "done.qrd", recordFile());
    settled(in / "done.qrd");

    PostProcessOptions options;
    options.deleteInput = true;
    const struct {
        const char* name;
        const char* kept;  // the reason named, or null: deleted
    } cases[] = {
        {"open.qrd", "another program has it open for writing (it may still be being recorded)"},
        {"recent.qrd", "it changed less than 5 seconds ago (it may still be being written)"},
        {"done.qrd", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(run.ProcessSingleFile(in / c.name, options));
        const std::string why = c.kept ? "\n\n" + in / c.name + " was not deleted: " + c.kept +
                                             "; convert it again once it is complete."
                                       : "";
        EXPECT_EQ(dialogs.messages().back(), "Processing complete." + why);
        EXPECT_EQ(FileExists(in / c.name), c.kept != nullptr);
    }
    ::close(release[1]);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Once its writer has gone, it goes.
    settled(in / "open.qrd");
    dialogs.answers = {true};  // over its earlier output
    EXPECT_TRUE(run.ProcessSingleFile(in / "open.qrd", options));
    EXPECT_FALSE(FileExists(in / "open.qrd"));
}

TEST_F(PostProcess, WhatAskedTheUserDuringARunSpeaksAtOnceAndWarningsComeAtTheEnd)
{
    // Recorded with another CAN database: the run asks for the file, which
    // the user does not choose.
    qalvo::test::AcceptAllChooser chooser(obd);
    PostProcessRun windowRun(PostProcessConverters::Make(obd, &chooser, [] { return std::string("0"); }), view);
    qalvo::test::RecordWriter w;
    w.text(0x02, 0, 0, "DBC1234|C0100000000000007DF").record(0xE0, 10000, 0x7DF, {2, 1, 0x0C});
    WriteFile(in / "other.qrd", w.str());
    PostProcessOptions options;
    options.deleteInput = true;
    EXPECT_TRUE(windowRun.ProcessSingleFile(in / "other.qrd", options));
    ASSERT_EQ(dialogs.records.size(), 3u);
    EXPECT_EQ(dialogs.records[0].kind, "file");
    EXPECT_EQ(dialogs.records[1].text, "No File Selected");
    EXPECT_EQ(dialogs.records[2].text, "Processing complete.\n\n" + in / "other.qrd" +
                                           ": Warning: data file does not match loaded DB++ file Some rows may not be "
                                           "processed\n" + in / "other.qrd" +
                                           " was not deleted: its conversion drew a warning.");
    EXPECT_TRUE(FileExists(in / "other.qrd"));

    // Collected messages stay collected in a run without a window.
    CollectedMessages batch(false);
    {
        DirectMessages direct;
        qalvo::dialogs().Message("inside", "Message");
    }
    EXPECT_EQ(batch.text(), "inside");
    EXPECT_EQ(dialogs.records.size(), 3u);
}

TEST_F(PostProcess, ATemporaryFolderThatTakesNothingIsNamed)
{
    WriteFile(in / "a.qrd", recordFile());
    PostProcessOptions options;
    {
        // A file size limit below the recording's size fails the copy as a full disk does.
        struct rlimit before;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit small = before;
        small.rlim_cur = 16;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool result = run.ProcessSingleFile(in / "a.qrd", options);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(result);
    }
    std::string shown = dialogs.messages().back();
    EXPECT_EQ(shown.rfind("Processing Aborted.\n\n" + in / "a.qrd" + ": unable to write its temporary copy " +
                              tmp.path(), 0),
              0u) << shown;
    EXPECT_NE(shown.find("/a-temp.qrd: File too large"), std::string::npos) << shown;

    // A temporary folder that is no folder.
    WriteFile(tmp / "file", "");
    qalvo::test::ScopedEnv noFolder{"TMP", (tmp / "file").c_str()};
    EXPECT_FALSE(run.ProcessSingleFile(in / "a.qrd", options));
    shown = dialogs.messages().back();
    EXPECT_EQ(shown, "Processing Aborted.\n\n" + in / "a.qrd" + ": unable to create a temporary folder in " +
                         tmp / "file" + "/: Not a directory") << shown;
    EXPECT_EQ(ReadFile(in / "a.qrd"), recordFile());
    EXPECT_FALSE(FileExists(in / "a.csv"));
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
