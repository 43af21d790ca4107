#include "conversion/CanLogFile.h"
#include "parameters/OBDData.h"
#include "tests/parameters/LocaleFixture.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace qalvo {
namespace {

const std::string kHeader =
    "Time (s),Parking Brake Switch,Wheel-Based Vehicle Speed (kph),Cruise Control Active,Brake Switch,"
    "Cruise Control Set Speed (kph),Engine Torque Mode,Driver's Demand Engine Percent Torque (%),"
    "Actual Engine Percent Torque (%),Engine Speed (rpm),Source Address of Controlling Device,"
    "Raw Data For PGN 0ABCD,\r\n";

class CanLogFileTest : public test::LocaleTest {
protected:
    std::string convert(const std::string& input)
    {
        test::WriteFile(dir / "x.LOG", input);
        EXPECT_TRUE(ConvertLogFile(dir / "x.LOG", dir / "xLOG.csv", obd));
        return test::ReadFile(dir / "xLOG.csv");
    }

    test::TestSettings settings;
    test::RecordingDialogs dialogs;
    OBDData obd{false};
    test::TempDir dir;
};

TEST_P(CanLogFileTest, GroupsInOrderAndCellsKeepTheirLastValues)
{
    const std::string csv = convert(
        "; logger 1.2\r\n"
        "12.345 18FEF100 01 02 03 04 05 06 07 08\r\n"
        "12.400 0CF00400 F0 7D 82 40 1F FF FF FF\n"
        "\n"
        "13.000 18FEF100 00 00 33 00 00 50 FF FF\r"
        "13.5 18ABCD00 0102030405060708\n"
        ";end");
    EXPECT_EQ(csv, kHeader +
                       "12.345,Not set,3.00,Off,Pedal released,6,NODATA,NODATA,NODATA,NODATA,NODATA,NODATA,\r\n"
                       "12.400,Not set,3.00,Off,Pedal released,6,Low idle governor,0,5,1000.0,FF,NODATA,\r\n"
                       "13.000,Not set,51.00,Off,Pedal released,80,Low idle governor,0,5,1000.0,FF,NODATA,\r\n"
                       "13.5,Not set,51.00,Off,Pedal released,80,Low idle governor,0,5,1000.0,FF,"
                       "0102030405060708,\r\n");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_P(CanLogFileTest, ShortFramesAreFilledAsJ1939SendsThem)
{
    // Three bytes: the bytes after them count as not sent (0xFF), whatever
    // an earlier line carried there.
    const std::string csv = convert("1 18ABCD00 11 22 33 44 55 66 77 88\n2 18ABCD00 AA BB C\n3 18ABCD00\n");
    EXPECT_EQ(csv, "Time (s),Raw Data For PGN 0ABCD,\r\n"
                   "1,1122334455667788,\r\n"
                   "2,AABBC0FFFFFFFFFF,\r\n"
                   "3,FFFFFFFFFFFFFFFF,\r\n");
}

TEST(CanLogFileLineTest, Lines)
{
    CanLogFile::Line line;
    ASSERT_TRUE(CanLogFile::ParseLine("12.345 18fef100 0102 03  04 05060708 99", line));
    EXPECT_EQ(line.time, "12.345");
    EXPECT_EQ(line.identifier, 0x18FEF100u);
    EXPECT_EQ(line.length, 8u);
    EXPECT_EQ(line.data[0], 0x01);
    EXPECT_EQ(line.data[7], 0x08);
    EXPECT_EQ(CanLogFile::GroupText(line.identifier), "0FEF1");
    EXPECT_EQ(CanLogFile::GroupText(0x1CECFF00), "0ECFF");
    EXPECT_EQ(CanLogFile::GroupText(0xFFFFFFFF), "3FFFF");

    ASSERT_TRUE(CanLogFile::ParseLine(" 0CF00400 12 zz", line));
    EXPECT_EQ(line.time, "");
    EXPECT_EQ(line.length, 1u);
    EXPECT_EQ(line.data[1], 0xFF);

    for (const char* bad : {"", ";12.3 18FEF100 01", "12.3", "12.3 18FEF1", "12.3 18FEG100 01", "12.3  18FEF100"})
        EXPECT_FALSE(CanLogFile::ParseLine(bad, line)) << bad;
}

TEST_P(CanLogFileTest, DamagedLinesAreSkipped)
{
    EXPECT_EQ(convert("1 18ABCD00 01\nrubbish\n2 18AB\n3 18ABCD00 02"),
              "Time (s),Raw Data For PGN 0ABCD,\r\n1,01FFFFFFFFFFFFFF,\r\n3,02FFFFFFFFFFFFFF,\r\n");
    EXPECT_EQ(convert("; only a comment\r\n"), "Time (s),\r\n");
}

TEST_P(CanLogFileTest, FilesThatCannotBeOpened)
{
    EXPECT_FALSE(ConvertLogFile(dir / "missing.LOG", dir / "out.csv", obd));
    EXPECT_EQ(test::ReadFile(dir / "out.csv"), "") << "the output is created first";
    test::WriteFile(dir / "x.LOG", "1 18ABCD00 01\n");
    EXPECT_FALSE(ConvertLogFile(dir / "x.LOG", dir / "no/such/folder/out.csv", obd));
}

QALVO_LOCALE_SUITE(CanLogFileTest);

} // namespace
} // namespace qalvo
