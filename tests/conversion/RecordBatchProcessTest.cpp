// The program's batch mode converts record files through the record converter.
#include "tests/conversion/RecordWriter.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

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
