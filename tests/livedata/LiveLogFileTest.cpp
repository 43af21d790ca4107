// The live log's name and bytes, and "compat.txt".
#include "livedata/LiveLogFile.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qalvo;
using qalvo::test::ReadFile;

namespace {
std::tm at(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}
} // namespace

TEST(LiveLogFile, GeneratedNameIsRaisedUntilFree)
{
    qalvo::test::TempDir dir;
    const std::tm t = at(2026, 12, 10, 20, 25, 7);
    EXPECT_EQ(generatedLogName(t, dir.path()), "6L102025.qrd");
    qalvo::test::WriteFile(dir / "6L102025.qrd", "");
    EXPECT_EQ(generatedLogName(t, dir.path()), "6L102026.qrd");
    EXPECT_EQ(generatedLogName(at(2030, 1, 5, 0, 7, 0), dir.path()), "0A050007.qrd");
}

TEST(LiveLogFile, RawCanLogIsByteExact)
{
    qalvo::test::TempDir dir;
    SupportWords sup{};
    sup[0] = 0xBE3EB811;
    sup[1] = 0x80000000;
    LiveLogFile log;
    ASSERT_TRUE(log.open(dir / "6L102025.qrd"));
    log.write(liveLogHeader(rawCanLogColumns(), at(2026, 12, 10, 20, 25, 7), "ISO 15765-4 (CAN 11/500)", sup));
    log.write("250,E0 0x0C9,00 1A\r");
    log.close();
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(ReadFile(dir / "6L102025.qrd"),
              "dT,CANID,CANMSG\r\n"
              "TIME: 12/10/2026 20:25:07\r\n"
              "PROT: ISO 15765-4 (CAN 11/500)\r\n"
              "SUP 00: 3191781393\r\n"
              "SUP 20: 2147483648\r\n"
              "SUP 40: 0\r\nSUP 60: 0\r\nSUP 80: 0\r\nSUP A0: 0\r\nSUP C0: 0\r\nSUP E0: 0\r\n"
              "250,E0 0x0C9,00 1A\r");
}

TEST(LiveLogFile, DataLinesCountFromTheStartAndAreUtf8)
{
    qalvo::test::TempDir dir;
    LiveLogFile log;
    ASSERT_TRUE(log.open(dir / "a.qrd", 5000));
    EXPECT_EQ(log.sinceStart(5000), 0);
    EXPECT_EQ(log.sinceStart(6250), 1250);
    log.write(std::to_string(log.sinceStart(6250)) + ",83 \xB0" "C | 12.6 V\r");
    log.close();
    // A degree sign reads as one on this desktop, not as a byte of its own.
    EXPECT_EQ(ReadFile(dir / "a.qrd"), "1250,83 \xC2\xB0" "C | 12.6 V\r");
}

TEST(LiveLogFile, PageColumns)
{
    EXPECT_EQ(mode01LogColumns({0x05, 0x0C}), ",0005,000C");
    EXPECT_EQ(configLogColumns({"B0000010C", "B0000010D", "P00000123"}, {0, 10, -1}), ",B0000010C,P00000123");
    EXPECT_EQ(liveLogHeader(mode01LogColumns({0x05, 0x0C}), at(2026, 1, 2, 3, 4, 5), "", SupportWords{})
                  .substr(0, 41),
              "dT,0005,000C\r\nTIME: 1/2/2026 3:04:05\r\nPRO");
}

TEST(LiveLogFile, ExistingLogChosenAgainIsEmptiedFirst)
{
    qalvo::test::TempDir dir;
    qalvo::test::WriteFile(dir / "a.qrd", "an older and longer log text");
    LiveLogFile log;
    ASSERT_TRUE(log.open(dir / "a.qrd"));
    log.write("dT\r\n");
    log.close();
    EXPECT_EQ(ReadFile(dir / "a.qrd"), "dT\r\n");
    EXPECT_FALSE(log.open(dir / "missing-folder/b.qrd"));
}

TEST(CompatReport, ByteExact)
{
    qalvo::test::TempDir dir;
    ASSERT_TRUE(writeCompatReport(dir / "compat.txt", {"1,c,410C1AF8", "22,f190,62F19041"}));
    EXPECT_EQ(ReadFile(dir / "compat.txt"), "1,c,410C1AF8\r22,f190,62F19041\r");
    EXPECT_FALSE(writeCompatReport(dir / "no/compat.txt", {"1,0,4100"}));
}
