// The program's batch mode converts record files through the record converter.
#include "tests/conversion/RecordWriter.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/DriveRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sys/wait.h>

using qalvo::test::ReadFile;
using qalvo::test::RecordWriter;
using qalvo::test::ShellQuoted;

namespace {

int runBatch(const qalvo::test::TestSettings& settings, const std::string& args)
{
    qalvo::test::TempDir runtime;
    const std::string command = "QALVO_DIALOGS=stderr DISPLAY= WAYLAND_DISPLAY= XDG_RUNTIME_DIR=" +
                                ShellQuoted(runtime.path()) + " timeout 60 " + ShellQuoted(QALVO_SUITE_PROGRAM) + " " + args +
                                " 2>" + ShellQuoted(settings / "stderr.txt") + " </dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The fields of one CSV line; quoted fields may hold commas and doubled quotes.
std::vector<std::string> csvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

} // namespace

TEST(RecordBatchProcess, ConvertsRecordFilesAndSkipsThoseNeedingTheChooser)
{
    qalvo::test::TestSettings settings;
    // Raw CAN 0x7DF frames on bus 1 are configured: no chooser is needed.
    RecordWriter configured;
    configured.text(0x02, 0, 0, "C0100000000000007DF");
    configured.record(0xE0, 10000, 0x7DF, {0x02, 0x01, 0x0C});
    qalvo::test::WriteFile(settings / "a.QRD", configured.str());
    // No configuration: the chooser would be needed, which a batch run cannot show.
    RecordWriter bare;
    bare.record(0xE0, 10, 0x100, {1});
    qalvo::test::WriteFile(settings / "b.qrd", bare.str());

    const int status = runBatch(settings, "-r0 " + ShellQuoted(settings / "a.QRD") + " " + ShellQuoted(settings / "b.qrd"));
    EXPECT_EQ(status, 0) << ReadFile(settings / "stderr.txt");
    ASSERT_TRUE(qalvo::test::FileExists(settings / "a.csv")) << ReadFile(settings / "stderr.txt");
    const std::string csv = ReadFile(settings / "a.csv");
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), "1.0000,02010C,\r\n") << csv;
    EXPECT_NE(ReadFile(settings / "stderr.txt").find("cannot ask for"), std::string::npos);
    EXPECT_EQ(ReadFile(settings / "a.QRD"), configured.str());
    EXPECT_FALSE(qalvo::test::FileExists(settings / "b.csv"));  // nothing half-made
}

TEST(RecordBatchProcess, ConvertsTheSimulatorsRecordedDriveToTheScriptedValues)
{
    const qalvo::sim::Drive drive = qalvo::sim::Drive::standard();
    constexpr double kmhPerMph = 1 / 0.6213712;
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "bit-packed" : "raw");
        qalvo::test::TestSettings settings;
        qalvo::sim::RecordingOptions options;
        options.packed = packed;
        std::string error;
        ASSERT_TRUE(qalvo::sim::DriveRecorder(qalvo::sim::Vehicle::standard(), drive, options)
                        .writeFile(settings / "drive.qrd", &error))
            << error;
        ASSERT_EQ(runBatch(settings, ShellQuoted(settings / "drive.qrd")), 0) << ReadFile(settings / "stderr.txt");

        std::vector<std::vector<std::string>> lines;
        const std::string csv = ReadFile(settings / "drive.csv");
        for (size_t at = 0, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(csvFields(csv.substr(at, end - at)));
        ASSERT_GE(lines.size(), 3u) << csv;
        EXPECT_EQ(lines[0], (std::vector<std::string>{"VIN:", "1QSIM00000A123456"}));
        const std::vector<std::string>& header = lines[1];
        auto column = [&](const std::string& begin, const std::string& end) {
            for (size_t i = 0; i < header.size(); ++i)
                if (header[i].rfind(begin, 0) == 0 && header[i].size() >= end.size() &&
                    header[i].compare(header[i].size() - end.size(), end.size(), end) == 0)
                    return i;
            ADD_FAILURE() << "no column " << begin << "..." << end;
            return size_t(0);
        };
        const size_t rpm = column("Engine RPM", "(7E8)");
        const size_t speeds[] = {column("VSS", "(7E8)"), column("VSS", "(7E9)")};
        const size_t frame = column("CAN Packet: ID 0x0c9", "");

        // Each reply gives a row at its own time, so where a value changes
        // the row's time is the time the drive was sampled. The reply holds
        // whole km/h; the column shows mph with one decimal, cut off.
        auto value = [](const std::string& cell) { return cell == "No Data" ? NAN : std::stod(cell); };
        int rpmChanges = 0, speedChanges = 0;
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
                    EXPECT_NEAR(value(row[speed]) * kmhPerMph, state.speedKmh, 0.5 + 0.1 * kmhPerMph) << "at " << row[0];
                }
            }
        }
        EXPECT_GT(rpmChanges, 100);
        EXPECT_GT(speedChanges, 200);

        // Standing, in town, on the road, stopped again.
        for (double t : {2.0, 40.0, 110.0, 175.0}) {
            size_t last = 2;
            while (last + 1 < lines.size() && std::stod(lines[last + 1][0]) <= t)
                ++last;
            EXPECT_NEAR(value(lines[last][rpm]), drive.at(t).rpm, 1.0) << "at " << t;
            for (size_t speed : speeds)
                EXPECT_NEAR(value(lines[last][speed]) * kmhPerMph, drive.at(t).speedKmh, 0.1 * kmhPerMph) << "at " << t;
            EXPECT_EQ(lines[last][frame], "001AF80032000000");
        }
        EXPECT_LT(std::stod(lines.back()[0]), drive.seconds());
    }
}
