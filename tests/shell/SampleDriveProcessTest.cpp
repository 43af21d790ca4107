// What the first command does on a machine without a display, once built:
// the simulated logger records its drive, the batch conversion makes the
// CSV, and the script shows where both are and how the CSV begins.
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

using qalvo::test::ReadFile;
using qalvo::test::ShellQuoted;
using qalvo::test::TestSettings;

namespace {

// The script's headless part, its messages merged into `out` as a person sees them.
qalvo::test::ShellRun runSampleDrive(const TestSettings&)
{
    return qalvo::test::RunShell(std::string("DISPLAY= WAYLAND_DISPLAY= QALVO_BUILD_DIR=") +
                                 ShellQuoted(std::getenv("QALVO_BINARY_DIR")) + " timeout 120 " +
                                 ShellQuoted(std::string(std::getenv("QALVO_SOURCE_DIR")) + "/scripts/sample-drive.sh") +
                                 " 2>&1");
}

std::vector<std::string> split(const std::string& text, const std::string& end)
{
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
        lines.push_back(text.substr(at, next - at));
    return lines;
}

} // namespace

TEST(SampleDriveProcess, LeavesTheRecordingAndItsCsvInTheSaveFolderAndShowsThem)
{
    TestSettings settings;
    const qalvo::test::ShellRun run = runSampleDrive(settings);
    ASSERT_EQ(run.status, 0) << run.out;

    const std::string recording = settings.savePath() + "/sample-drive.qrd";
    const std::string csvPath = settings.savePath() + "/sample-drive.csv";
    ASSERT_TRUE(qalvo::test::FileExists(recording)) << run.out;
    const std::vector<std::string> csv = split(ReadFile(csvPath), "\r\n");
    ASSERT_GE(csv.size(), 12u) << run.out;
    // One row a second over the three minutes of the drive.
    EXPECT_EQ(csv[2].substr(0, 7), "1.0000,");
    EXPECT_EQ(csv.size() - 2, 179u);

    // The batch's own last line comes first.
    const std::vector<std::string> printed = split(run.out, "\n");
    ASSERT_EQ(printed.size(), 1u + 3u + 12u) << run.out;
    EXPECT_EQ(printed[0], "1 converted, 0 failed, 0 skipped");
    EXPECT_EQ(printed[1].rfind("recording: " + recording + " (", 0), 0u) << run.out;
    EXPECT_EQ(printed[2], "CSV:       " + csvPath + " (179 rows, 10 columns)");
    EXPECT_EQ(printed[3], "first rows:");
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(printed[4 + i], "  " + csv[i]);
}

TEST(SampleDriveProcess, EndsWithAMessageWhenTheSaveFolderIsMissing)
{
    TestSettings settings;
    qalvo::test::WriteFile(settings.file(), "[Qalvo Suite]\nSavePath = " + settings.savePath() + "/gone\nPath=/tmp\n");
    const qalvo::test::ShellRun run = runSampleDrive(settings);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no SavePath folder"), std::string::npos) << run.out;
}
