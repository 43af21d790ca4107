// The batch command line as a user runs it: the program converts each file
// by its kind, never over its input, names every file it could not convert,
// counts them in its last line and says so in its exit status.
#include "tests/conversion/AccWriter.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/conversion/StrictCsv.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/DriveRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using qalvo::test::FileExists;
using qalvo::test::ReadFile;
using qalvo::test::RecordWriter;
using qalvo::test::ShellQuoted;
using qalvo::test::WriteFile;

namespace {

// Fixture for the batch-run tests. Each test gets a settings folder that is both the program's
// working folder and the place for inputs and outputs, and a runtime folder passed as
// XDG_RUNTIME_DIR. `acc` is a small accelerometer file that several tests write under different
// names.
class BatchProgram : public ::testing::Test {
protected:
    // Runs the program in the settings folder with `args` and no display.
    qalvo::test::ShellRun run(const std::string& args, const std::string& env = "")
    {
        // The display variables are emptied so the program has no display to reach. `env` sits
        // before `timeout` so it applies to the program. `timeout 60` stops a hung run instead of
        // blocking the suite. `args` reach the shell unquoted, so callers must quote paths
        // themselves.
        return qalvo::test::RunShell("cd " + ShellQuoted(settings / "") +
                                     " && QALVO_DIALOGS=stderr DISPLAY= WAYLAND_DISPLAY= XDG_RUNTIME_DIR=" +
                                     ShellQuoted(runtime.path()) + " " + env + " timeout 60 " +
                                     ShellQuoted(QALVO_SUITE_PROGRAM) + " " + args);
    }
    static std::string lastLine(const std::string& text)
    {
        // Trailing newlines are skipped before the previous newline is searched for. For "a\nb\n",
        // end is 2 and start is 1, which gives "b". Text with no newline, such as "abc", is
        // returned whole.
        const size_t end = text.find_last_not_of('\n');
        const size_t start = text.rfind('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
    }

    qalvo::test::TestSettings settings;
    qalvo::test::TempDir runtime;
    // The first header line ends in CRLF and the second in LF. The converted ACC output checked
    // later starts with both lines in CRLF, so mixed line ends in the input are accepted.
    const std::string acc = "QALVO ACC\r\nRate 100\n" + qalvo::test::AccBlock("5000");
};

} // namespace

// A batch run converts what it can and reports the rest. A recording that would need the
// interactive chooser is skipped rather than failed.
TEST_F(BatchProgram, ConvertsRecordFilesAndSkipsThoseNeedingTheChooser)
{
    // Raw CAN 0x7DF frames on bus 1 are configured: no chooser is needed.
    RecordWriter configured;
    configured.text(0x02, 0, 0, "C0100000000000007DF");
    // The second argument is a time step, and the CSV shows 10000 of it per second. The step 10000
    // here becomes the row time 1.0000.
    configured.record(0xE0, 10000, 0x7DF, {0x02, 0x01, 0x0C});
    WriteFile(settings / "a.QRD", configured.str());
    // No configuration: the chooser would be needed, which a batch run cannot show.
    RecordWriter bare;
    bare.record(0xE0, 10, 0x100, {1});
    WriteFile(settings / "b.qrd", bare.str());

    // The two extensions differ only in case, and both are taken as recordings. The output a.csv
    // drops the extension.
    const qalvo::test::ShellRun r = run("-r0 a.QRD b.qrd");
    EXPECT_EQ(r.status, 254) << r.err;  // one file skipped
    ASSERT_TRUE(FileExists(settings / "a.csv")) << r.err;
    const std::string csv = ReadFile(settings / "a.csv");
    // Everything after the first CRLF, which ends the header row, must be the single record's row:
    // its time and its data bytes in hex.
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), "1.0000,02010C,\r\n") << csv;
    EXPECT_NE(r.err.find("qalvosuite: b.qrd: skipped: This file needs the CAN messages to process chosen"),
              std::string::npos) << r.err;
    EXPECT_EQ(lastLine(r.err), "1 converted, 0 failed, 1 skipped");
    // The input must be left byte for byte as written.
    EXPECT_EQ(ReadFile(settings / "a.QRD"), configured.str());
    EXPECT_FALSE(FileExists(settings / "b.csv"));  // nothing half-made
}

// The same drive is recorded raw and bit-packed. Both recordings must convert to values that match
// the scripted drive.
TEST_F(BatchProgram, ConvertsTheSimulatorsRecordedDriveToTheScriptedValues)
{
    const qalvo::sim::Drive drive = qalvo::sim::Drive::standard();
    // About 1.609 km/h per mph; it is used to turn the mph columns back into km/h.
    constexpr double kmhPerMph = 1 / 0.6213712;
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "bit-packed" : "raw");
        qalvo::sim::RecordingOptions options;
        options.packed = packed;
        std::string error;
        // Each round of the loop overwrites drive.qrd, and the run then overwrites drive.csv.
        ASSERT_TRUE(qalvo::sim::DriveRecorder(qalvo::sim::Vehicle::standard(), drive, options)
                        .writeFile(settings / "drive.qrd", &error))
            << error;
        const qalvo::test::ShellRun r = run("drive.qrd");
        ASSERT_EQ(r.status, 0) << r.err;

        qalvo::test::CsvRows lines;
        ASSERT_TRUE(qalvo::test::ReadStrictCsv(ReadFile(settings / "drive.csv"), lines, error)) << error;
        // The CSV needs at least the VIN row, the header row and one data row.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], (std::vector<std::string>{"VIN:", "1QSIM00000A123456"}));
        const std::vector<std::string>& header = lines[1];
        // Returns the first header whose name starts with `begin` and ends with `end`; an empty
        // `end` matches any ending. On a miss the test fails and column 0, the time column, is
        // returned, so the checks below still run instead of indexing out of range.
        auto column = [&](const std::string& begin, const std::string& end) {
            for (size_t i = 0; i < header.size(); ++i)
                if (header[i].rfind(begin, 0) == 0 && header[i].size() >= end.size() &&
                    header[i].compare(header[i].size() - end.size(), end.size(), end) == 0)
                    return i;
            ADD_FAILURE() << "no column " << begin << "..." << end;
            return size_t(0);
        };
        const size_t rpm = column("Engine RPM", "(7E8)");
        // Two speed columns, one for each replying id.
        const size_t speeds[] = {column("VSS", "(7E8)"), column("VSS", "(7E9)")};
        const size_t frame = column("CAN Packet: ID 0x0c9", "");

        // Each reply gives a row at its own time, so where a value changes
        // the row's time is the time the drive was sampled. The reply holds
        // whole km/h; the column shows mph with one decimal, cut off.
        auto value = [](const std::string& cell) { return cell == "No Data" ? NAN : std::stod(cell); };
        // Counting changes makes sure the comparisons ran on many rows. A CSV whose values never
        // change would otherwise pass. "No Data" cells become NaN, and any EXPECT_NEAR fails on
        // NaN.
        int rpmChanges = 0, speedChanges = 0;
        // Row 0 is the VIN, row 1 the header, and row 2 the first data row. Starting at 3 gives
        // every checked row an earlier data row to compare against.
        for (size_t i = 3; i < lines.size(); ++i) {
            const std::vector<std::string>& row = lines[i];
            const std::vector<std::string>& before = lines[i - 1];
            ASSERT_EQ(row.size(), header.size()) << i;
            const double t = std::stod(row[0]);
            const qalvo::sim::DriveState state = drive.at(t);
            if (row[rpm] != before[rpm]) {
                ++rpmChanges;
                EXPECT_NEAR(value(row[rpm]), state.rpm, 1.0) << "at " << row[0];
            }
            for (size_t speed : speeds) {
                if (row[speed] != before[speed]) {
                    ++speedChanges;
                    // The tolerance is 0.5 km/h for the whole-km/h reply, plus the 0.1 mph (about
                    // 0.16 km/h) that the cut-off decimal can lose. That comes to about 0.66 km/h.
                    EXPECT_NEAR(value(row[speed]) * kmhPerMph, state.speedKmh, 0.5 + 0.1 * kmhPerMph) << "at " << row[0];
                }
            }
        }
        EXPECT_GT(rpmChanges, 100);
        // Two speed columns change, so the speed threshold is higher than the rpm threshold.
        EXPECT_GT(speedChanges, 200);

        // Standing, in town, on the road, stopped again.
        for (double t : {2.0, 40.0, 110.0, 175.0}) {
            // Finds the last row whose time is at or before t. If no row is that early, the first
            // data row, row 2, is used.
            size_t last = 2;
            while (last + 1 < lines.size() && std::stod(lines[last + 1][0]) <= t)
                ++last;
            EXPECT_NEAR(value(lines[last][rpm]), drive.at(t).rpm, 1.0) << "at " << t;
            for (size_t speed : speeds)
                EXPECT_NEAR(value(lines[last][speed]) * kmhPerMph, drive.at(t).speedKmh, 0.1 * kmhPerMph) << "at " << t;
            EXPECT_EQ(lines[last][frame], "001AF80032000000");
        }
        // The recording must end before the scripted drive does.
        EXPECT_LT(std::stod(lines.back()[0]), drive.seconds());
    }
}

// --help and --version succeed even when the settings file is missing. The help lists every exit
// status that the README's table lists.
TEST_F(BatchProgram, HelpAndVersionNeedNothingElse)
{
    // Not even the settings file.
    const std::string noSettings = "QALVO_SUITE_CONFIG=" + ShellQuoted(settings / "absent.ini");
    const qalvo::test::ShellRun help = run("--help", noSettings);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: qalvosuite [-r<rate>] [-d1 <can1.dbc>] [-d2 <can2.dbc>] [--] file.qrd", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("(254) a file failed or was skipped"), std::string::npos) << help.out;
    // Every status the README lists, as a shell sees it, is in the help too.
    const char* source = std::getenv("QALVO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string readme = ReadFile(std::string(source) + "/README.md");
    const size_t table = readme.find("## Exit statuses");
    ASSERT_NE(table, std::string::npos);
    // Takes the README section from its "## Exit statuses" heading to the next "## " heading. If
    // there is no later heading, find gives npos and substr takes the rest of the file.
    std::istringstream rows(readme.substr(table, readme.find("\n## ", table + 1) - table));
    int listed = 0;
    for (std::string row; std::getline(rows, row);) {
        int status = 0, seen = 0;
        // Only rows that parse as two numbers count. Headers, separator rows and rows whose second
        // number is 0 are skipped. A row whose second cell is 254 needs "(254)" in the help, as
        // checked above.
        if (std::sscanf(row.c_str(), "| %d | %d |", &status, &seen) != 2 || seen == 0)
            continue;
        ++listed;
        EXPECT_NE(help.out.find("(" + std::to_string(seen) + ")"), std::string::npos) << row;
    }
    // At least ten rows must match, so a moved or reformatted table cannot pass with no checks at
    // all.
    EXPECT_GE(listed, 10);
    const qalvo::test::ShellRun version = run("--version", noSettings);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("qalvosuite ", 0), 0u) << version.out;
    // The version output is exactly one line: its only newline is the last character.
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
}

// An output that resolves to its own input is refused, whether it is named directly or reached
// through a link. Such a file counts as failed, while a file of the wrong kind counts as skipped.
TEST_F(BatchProgram, AnOutputThatIsTheInputIsRefused)
{
    WriteFile(settings / "self.ACC", acc);
    WriteFile(settings / "b.ACC", acc);
    WriteFile(settings / "x.csv", "a,b\r\n");
    // The link target is relative, so bl.csv resolves to b.ACC in the same folder.
    ASSERT_EQ(::symlink("b.ACC", (settings / "bl.csv").c_str()), 0);
    // "in}out" names an explicit output for one input. x.csv is given as an input.
    const qalvo::test::ShellRun r = run("self.ACC}self.ACC b.ACC}bl.csv x.csv");
    EXPECT_EQ(r.status, 254);
    // The whole of standard error is compared. Each file is named once, in argument order, and the
    // summary comes last.
    EXPECT_EQ(r.err, "qalvosuite: self.ACC: the output self.ACC is the input file itself\n"
                     "qalvosuite: b.ACC: the output bl.csv is the input file itself\n"
                     "qalvosuite: x.csv: skipped: not a recorded file (.qrd, .ACC or .LOG)\n"
                     "0 converted, 2 failed, 1 skipped\n");
    EXPECT_EQ(ReadFile(settings / "self.ACC"), acc);
    EXPECT_EQ(ReadFile(settings / "b.ACC"), acc);
    EXPECT_EQ(ReadFile(settings / "x.csv"), "a,b\r\n");
}

// Writing into a fifo or a character device named as output must not replace that node.
TEST_F(BatchProgram, AFifoOrADeviceNamedAsOutputStaysWhatItWas)
{
    RecordWriter configured;
    configured.text(0x02, 0, 0, "C0100000000000007DF");
    configured.record(0xE0, 10000, 0x7DF, {0x02, 0x01, 0x0C});
    WriteFile(settings / "a.qrd", configured.str());
    ASSERT_EQ(::mkfifo((settings / "fifo.csv").c_str(), 0600), 0);
    qalvo::test::TempDir nodes;
    const std::string device = qalvo::test::CharacterDevice(nodes);
    // The reader is made before the run starts. Its text is read after the run and must hold
    // exactly one file's rows.
    qalvo::test::FifoReader reader(settings / "fifo.csv");
    // A device takes the rows of every file that names it.
    const qalvo::test::ShellRun r =
        run("a.qrd}fifo.csv a.qrd}" + ShellQuoted(device) + " a.qrd}" + ShellQuoted(device));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "3 converted, 0 failed, 0 skipped\n");
    EXPECT_EQ(reader.text(), "Time (s),CAN Packet: ID 0x7df,\r\n1.0000,02010C,\r\n");
    struct stat st;
    // lstat is used so that a node replaced by a link or a regular file would be noticed.
    ASSERT_EQ(::lstat((settings / "fifo.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Each input kind goes to its own converter. Qrd outputs drop the extension, while ACC and LOG
// outputs keep it in the name, as in driveLOG.csv and goodACC.csv.
TEST_F(BatchProgram, EachFileByItsKindWithItsOwnStatus)
{
    WriteFile(settings / "drive.LOG", "12.5 0CF00400 F0 7D 82 40 1F FF FF FF\n");
    WriteFile(settings / "good.ACC", acc);
    // 2000 copies of one byte, which the converter finds no samples in.
    WriteFile(settings / "noise.ACC", std::string(2000, '\xA7'));
    WriteFile(settings / "old.csv", "keep me");
    // noise.ACC fails while writing to an existing old.csv. missing.qrd does not exist.
    const qalvo::test::ShellRun r = run("drive.LOG good.ACC noise.ACC}old.csv missing.qrd");
    EXPECT_EQ(r.status, 254);
    // The log went through the text-log converter.
    const std::string log = ReadFile(settings / "driveLOG.csv");
    EXPECT_EQ(log.rfind("Time (s),", 0), 0u) << log;
    EXPECT_NE(log.find("Engine Speed (rpm)"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\n12.5,"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(settings / "goodACC.csv").rfind("QALVO ACC\r\nRate 100\r\nInterval Time (s)", 0), 0u);
    // A failed file leaves an older output alone and is named once.
    EXPECT_EQ(ReadFile(settings / "old.csv"), "keep me");
    EXPECT_NE(r.err.find("qalvosuite: noise.ACC: no accelerometer samples in noise.ACC\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qalvosuite: missing.qrd: cannot open missing.qrd: No such file or directory\n"),
              std::string::npos) << r.err;
    // The log and good.ACC convert, while noise.ACC and missing.qrd fail.
    EXPECT_EQ(lastLine(r.err), "2 converted, 2 failed, 0 skipped");

    // Converted with a warning, a database that does not load, an unusable argument.
    RecordWriter newer;
    // The leading record makes the program warn that the file version is newer. The file still
    // converts.
    newer.record(0x05, 0, 0, {3}).text(0x02, 0, 0, "C0100000000000007DF").record(0xE0, 10, 0x7DF, {1});
    WriteFile(settings / "newer.qrd", newer.str());
    const qalvo::test::ShellRun warned = run("newer.qrd");
    // Status 253 means converted with a warning, apart from 254 for failed or skipped files.
    EXPECT_EQ(warned.status, 253) << warned.err;
    EXPECT_NE(warned.err.find("qalvosuite: newer.qrd: warning: File version newer than postprocesser."), std::string::npos)
        << warned.err;
    EXPECT_EQ(lastLine(warned.err), "1 converted, 0 failed, 0 skipped");

    // A database that does not load ends the run with its own status, although good.ACC on its own
    // would convert.
    const qalvo::test::ShellRun database = run("-d1 none.dbc good.ACC");
    EXPECT_EQ(database.status, 46);
    EXPECT_NE(database.err.find("qalvosuite: none.dbc: the CAN database did not load"), std::string::npos)
        << database.err;

    // An unknown option, even after a file, ends the run with 255. The message quotes the argument
    // and shows the usage.
    const qalvo::test::ShellRun unusable = run("good.ACC --helpme");
    EXPECT_EQ(unusable.status, 255);
    EXPECT_NE(unusable.err.find("\"--helpme\""), std::string::npos) << unusable.err;
    EXPECT_NE(unusable.err.find("usage: qalvosuite"), std::string::npos) << unusable.err;
}

TEST_F(BatchProgram, ProgressLineWhenStandardErrorIsATerminal)
{
    RecordWriter w;
    w.text(0x02, 0, 0, "C0100000000000007DF");
    // 20000 records make the conversion long enough for progress to be drawn.
    for (int i = 0; i < 20000; ++i)
        w.record(0xE0, 10, 0x7DF, {0x02, 0x01, uint8_t(i)});
    WriteFile(settings / "long.qrd", w.str());
    qalvo::test::PtyPair terminal;
    const std::string command = "cd " + ShellQuoted(settings / "") + " && QALVO_DIALOGS=stderr DISPLAY= XDG_RUNTIME_DIR=" +
                                ShellQuoted(runtime.path()) + " timeout 60 " + ShellQuoted(QALVO_SUITE_PROGRAM) +
                                " long.qrd 2>" + ShellQuoted(terminal.slavePath()) + " </dev/null";
    // std::system returns a wait status, so the exit code is read through WIFEXITED and
    // WEXITSTATUS.
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const std::string shown = terminal.readAvailable(std::chrono::milliseconds(500));
    // Progress is drawn after a carriage return, so each update overwrites the one before.
    EXPECT_NE(shown.find("\rqalvosuite: long.qrd: 100%"), std::string::npos) << shown;
    // The line is wiped before the summary.
    EXPECT_NE(shown.find("\r1 converted, 0 failed, 0 skipped\n"), std::string::npos) << shown;
    EXPECT_TRUE(FileExists(settings / "long.csv"));
}

// Each signal stops a conversion mid-way. No new name may appear in the folder, and an existing
// output must keep its contents.
TEST_F(BatchProgram, EndedByAnySignalItLeavesNoHalfMadeFile)
{
    RecordWriter w;
    w.text(0x02, 0, 0, "C0100000000000007DF");
    // 1.5 million records keep the conversion running long enough to be caught.
    for (int i = 0; i < 1500000; ++i)
        w.record(0xE0, 10, 0x7DF, {0x02, 0x01, uint8_t(i), uint8_t(i >> 8)});
    WriteFile(settings / "long.qrd", w.str());
    // Returns a sorted listing, so the listings before and after can be compared as a whole.
    auto names = [this] {
        std::vector<std::string> list;
        for (const auto& entry : std::filesystem::directory_iterator(settings / ""))
            list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    };
    // The output being made: a file of the folder that has no name there.
    auto making = [this](pid_t child) {
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", ec)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            if (target.rfind(settings / "", 0) == 0 && target.find(".csv") == std::string::npos &&
                target.find("long.qrd") == std::string::npos && target.find('#') != std::string::npos)
                return true;
        }
        return false;
    };

    // SIGKILL cannot be handled, so passing with it means the output has no name until it is
    // complete.
    for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGXFSZ, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        // Reset every round, so each signal is checked against the same older output.
        WriteFile(settings / "long.csv", "older");
        const std::vector<std::string> before = names();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // In the child, 126 and 127 mark a failed chdir or exec instead of a conversion
            // result.
            if (::chdir((settings / "").c_str()) != 0)
                ::_exit(126);
            ::setenv("QALVO_DIALOGS", "stderr", 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            ::unsetenv("DISPLAY");
            ::execl(QALVO_SUITE_PROGRAM, QALVO_SUITE_PROGRAM, "long.qrd", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls every 2 ms for up to 20 seconds until the output is being made.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!making(child) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Whether the output was seen is recorded before the kill, and asserted only after
        // waitpid. A failed check therefore still reaps the child.
        const bool caught = making(child);
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(caught) << "the conversion ended before it could be interrupted";
        // The program must end by the same signal, not by a normal exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(names(), before);
        EXPECT_EQ(ReadFile(settings / "long.csv"), "older");
    }
}

// Outputs, argument rules and damaged or empty inputs are checked.
TEST_F(BatchProgram, OneTripsFilesKeepTheirOwnOutputsAndNothingIsSaidFalsely)
{
    RecordWriter trip;
    trip.text(0x02, 0, 0, "C0100000000000007DF");
    for (int i = 0; i < 300; ++i)
        trip.record(0xE0, 100, 0x7DF, {0x02, 0x01, uint8_t(i)});
    WriteFile(settings / "trip.qrd", trip.str());
    WriteFile(settings / "trip.ACC", acc);
    WriteFile(settings / "trip.LOG", "12.5 0CF00400 F0 7D 82 40 1F FF FF FF\n");
    // Given after "--", "-r5.qrd" is a file name and not a rate.
    WriteFile(settings / "-r5.qrd", trip.str());
    const qalvo::test::ShellRun r = run("trip.qrd trip.ACC trip.LOG -- -r5.qrd");
    EXPECT_EQ(r.status, 0) << r.err;
    // The first row is at 0.0100, from the step 100 at 10000 per second, with data byte 0.
    EXPECT_EQ(ReadFile(settings / "trip.csv").rfind("Time (s),CAN Packet: ID 0x7df,\r\n0.0100,020100,\r\n", 0), 0u);
    EXPECT_EQ(ReadFile(settings / "tripACC.csv").rfind("QALVO ACC\r\n", 0), 0u);
    EXPECT_EQ(ReadFile(settings / "tripLOG.csv").rfind("Time (s),", 0), 0u);
    // Identical to trip.csv, which shows that "-r5.qrd" was converted as a plain recording.
    EXPECT_EQ(ReadFile(settings / "-r5.csv"), ReadFile(settings / "trip.csv"));
    EXPECT_EQ(r.err, "4 converted, 0 failed, 0 skipped\n");

    // An output an earlier file of the run wrote is not written over.
    const qalvo::test::ShellRun clash = run("trip.qrd trip.ACC}trip.csv");
    EXPECT_EQ(clash.status, 254);
    EXPECT_EQ(clash.err, "qalvosuite: trip.ACC: not converted: its output trip.csv was written by an earlier file of "
                         "this run\n1 converted, 1 failed, 0 skipped\n");
    // trip.csv still holds the recording's rows and not the ACC output.
    EXPECT_EQ(ReadFile(settings / "trip.csv").rfind("Time (s),CAN", 0), 0u);

    // A rate that is no number, and a run without a file.
    const qalvo::test::ShellRun rate = run("-r5.qrd");
    EXPECT_EQ(rate.status, 255);
    EXPECT_NE(rate.err.find("the rate of -r5.qrd is no number of milliseconds"), std::string::npos) << rate.err;
    // -r100 is a valid rate, but no file is given.
    const qalvo::test::ShellRun none = run("-r100");
    EXPECT_EQ(none.status, 255);
    EXPECT_NE(none.err.find("no file to convert"), std::string::npos) << none.err;

    // A damaged record: the run warns with its offset, and the times after it stay right.
    std::string damaged = trip.str();
    // Records of 9 bytes after the configuration; the 151st loses its type byte.
    const size_t at = RecordWriter().text(0x02, 0, 0, "C0100000000000007DF").str().size() + 150 * 9;
    ASSERT_EQ(uint8_t(damaged[at]), 0xE0);
    // Only the type byte is changed, so the run must skip the record by its length and report that
    // offset.
    damaged[at] = char(0x9A);
    WriteFile(settings / "damaged.qrd", damaged);
    const qalvo::test::ShellRun warned = run("damaged.qrd");
    EXPECT_EQ(warned.status, 253) << warned.err;
    EXPECT_NE(warned.err.find("qalvosuite: damaged.qrd: warning: Damaged data in damaged.qrd was skipped at byte "
                              "offset " + std::to_string(at) + " (9 bytes)"),
              std::string::npos) << warned.err;
    qalvo::test::CsvRows rows;
    std::string error;
    ASSERT_TRUE(qalvo::test::ReadStrictCsv(ReadFile(settings / "damaged.csv"), rows, error)) << error;
    ASSERT_EQ(rows.size(), 300u);  // the header, every record but the damaged one
    // Row 150 is the 150th record: 150 × 100 / 10000 = 1.5000.
    EXPECT_EQ(rows[150][0], "1.5000");
    // The next surviving record would show 1.5100 if the skipped record's step were lost.
    EXPECT_EQ(rows[151][0], "1.5200");  // the damaged record's own time step still counts
    // 300 steps of 100 give 30000, which is 3.0000 s.
    EXPECT_EQ(rows.back()[0], "3.0000");

    // Files that are no recording, or hold none, are failures.
    std::filesystem::create_directory(settings / "d.qrd");
    WriteFile(settings / "empty.qrd", "");
    WriteFile(settings / "zero.qrd", std::string(1000, '\0'));
    const qalvo::test::ShellRun bad = run("d.qrd empty.qrd zero.qrd");
    EXPECT_EQ(bad.status, 254);
    // Each failure is named in argument order, with the reason the program found.
    EXPECT_EQ(bad.err, "qalvosuite: d.qrd: cannot read d.qrd: Is a directory\n"
                       "qalvosuite: empty.qrd: no records in empty.qrd\n"
                       "qalvosuite: zero.qrd: no records in zero.qrd\n"
                       "0 converted, 3 failed, 0 skipped\n");
}
