// "errorlog.txt" is opened once per process: this program holds only these cases.
#include "transport/ErrorLog.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qalvo;
using qalvo::test::ReadFile;
using qalvo::test::TempDir;
using qalvo::test::WriteFile;

TEST(ErrorLog, FirstWriteEmptiesTheFileAndWritesTheBanner)
{
    TempDir dir;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    WriteFile(dir / "errorlog.txt", "left over from the last run\r\n");

    EXPECT_EQ(Write_errorlog("Put_line called: ATZ\r\n"), 22);
    ErrorLogSink sink;
    sink.Write("second\n");

    const std::string banner = "Qalvo OBD-II, J1939, & DAQ J2534 support DLL version 1.3.0\n";
    EXPECT_EQ(banner.size(), 59u);
    // Lines end with LF alone; the carriage return of a command stays as sent.
    EXPECT_EQ(ReadFile(dir / "errorlog.txt"), banner + "Put_line called: ATZ\r\nsecond\n");

    // Still the same file after leaving the folder: opened once per process.
    ASSERT_EQ(chdir(old), 0);
    Write_errorlog("third\n");
    EXPECT_EQ(ReadFile(dir / "errorlog.txt"), banner + "Put_line called: ATZ\r\nsecond\nthird\n");
}
