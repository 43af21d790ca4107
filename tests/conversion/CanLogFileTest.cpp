/*
 * Checks ConvertLogFile and the CanLogFile line parser on text logs whose lines hold a time, a hex
 * identifier and up to eight data bytes. Conversion writes a CSV with a Time column and one column
 * per decoded signal or raw parameter group. It then writes one row per frame, repeating the last
 * values of every other group. Each TEST_P runs once per locale that LocaleTest sets up, and every
 * converted file must also pass a strict RFC 4180 read. Failing inputs must leave an existing
 * output untouched and state why in the report.
 */
#include "conversion/CanLogFile.h"
#include "tests/conversion/StrictCsv.h"
#include "parameters/OBDData.h"
#include "tests/parameters/LocaleFixture.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace qalvo {
namespace {

// Columns appear in the order their groups are first seen: group 0FEF1, then 0F004, then the raw
// group 0FFCD. The header, like every row, ends in a comma and CRLF.
const std::string kHeader =
    "Time (s),Parking Brake Switch,Wheel-Based Vehicle Speed (kph),Cruise Control Active,Brake Switch,"
    "Cruise Control Set Speed (kph),Engine Torque Mode,Driver's Demand Engine Percent Torque (%),"
    "Actual Engine Percent Torque (%),Engine Speed (rpm),Source Address of Controlling Device,"
    "Raw Data For PGN 0FFCD,\r\n";

class CanLogFileTest : public test::LocaleTest {
protected:
    // Writes the input, requires a successful conversion and a strictly valid CSV, and returns the
    // CSV text so that tests can compare it exactly.
    std::string convert(const std::string& input)
    {
        test::WriteFile(dir / "x.LOG", input);
        ConversionReport report;
        EXPECT_TRUE(ConvertLogFile(dir / "x.LOG", dir / "xLOG.csv", obd, &report)) << report.problem;
        const std::string csv = test::ReadFile(dir / "xLOG.csv");
        test::CsvRows rows;
        std::string error;
        EXPECT_TRUE(test::ReadStrictCsv(csv, rows, error)) << error;
        return csv;
    }

    test::TestSettings settings;
    test::RecordingDialogs dialogs;
    OBDData obd{false};
    test::TempDir dir;
};

TEST_P(CanLogFileTest, GroupsInOrderAndCellsKeepTheirLastValues)
{
    // Lines may end in CRLF, LF or a lone CR. Blank lines and lines starting with ; are skipped,
    // including the last one, which has no line end.
    const std::string csv = convert(
        "; logger 1.2\r\n"
        "12.345 18FEF100 01 02 03 04 05 06 07 08\r\n"
        "12.400 0CF00400 F0 7D 82 40 1F FF FF FF\n"
        "\n"
        "13.000 18FEF100 00 00 33 00 00 50 FF FF\r"
        "13.5 18FFCD00 0102030405060708\n"
        ";end");
    // The first row shows NODATA for groups not seen yet; later rows keep earlier values, and the
    // time 13.5 is copied as written.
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
    const std::string csv = convert("1 18FFCD00 11 22 33 44 55 66 77 88\n2 18FFCD00 AA BB C\n3 18FFCD00\n");
    // Data digits are read in pairs across spaces, so AA BB C gives AA, BB and C0, and missing
    // bytes become FF.
    EXPECT_EQ(csv, "Time (s),Raw Data For PGN 0FFCD,\r\n"
                   "1,1122334455667788,\r\n"
                   "2,AABBC0FFFFFFFFFF,\r\n"
                   "3,FFFFFFFFFFFFFFFF,\r\n");
}

TEST(CanLogFileLineTest, Lines)
{
    CanLogFile::Line line;
    // Spaces inside the data are ignored, and reading stops at eight bytes, so 99 is dropped.
    ASSERT_TRUE(CanLogFile::ParseLine("12.345 18fef100 0102 03  04 05060708 99", line));
    EXPECT_EQ(line.time, "12.345");
    EXPECT_EQ(line.identifier, 0x18FEF100u);
    EXPECT_EQ(line.length, 8u);
    EXPECT_EQ(line.data[0], 0x01);
    EXPECT_EQ(line.data[7], 0x08);
    // The group is bits 8 to 25 of the identifier: for 0x18FEF100 that is data page 0, format FE
    // and specific F1, giving 0FEF1.
    EXPECT_EQ(CanLogFile::GroupText(line.identifier), "0FEF1");
    // The data page belongs to the group; the destination of a PDU1 group does not.
    EXPECT_EQ(CanLogFile::GroupText(0x19F00401), "1F004");
    // Format EC is below F0, so its low byte is a destination and is cleared: 0x1CECFF00 gives
    // 0EC00.
    EXPECT_EQ(CanLogFile::GroupText(0x1CECFF00), "0EC00");
    EXPECT_EQ(CanLogFile::GroupText(0x18EA17F9), "0EA00");
    // Only the 18 group bits are kept, so an all-ones identifier gives 3FFFF.
    EXPECT_EQ(CanLogFile::GroupText(0xFFFFFFFF), "3FFFF");

    // A leading space leaves the time empty; zz ends the data after one byte, and the byte after
    // it reads as FF.
    ASSERT_TRUE(CanLogFile::ParseLine(" 0CF00400 12 zz", line));
    EXPECT_EQ(line.time, "");
    EXPECT_EQ(line.length, 1u);
    EXPECT_EQ(line.data[1], 0xFF);

    // These are refused: an empty line, a comment line, a missing or six-digit identifier, a
    // non-hex digit, and two spaces after the time.
    for (const char* bad : {"", ";12.3 18FEF100 01", "12.3", "12.3 18FEF1", "12.3 18FEG100 01", "12.3  18FEF100"})
        EXPECT_FALSE(CanLogFile::ParseLine(bad, line)) << bad;
}

TEST_P(CanLogFileTest, DamagedLinesAreSkipped)
{
    // Unparsable lines are skipped without failing the conversion.
    EXPECT_EQ(convert("1 18FFCD00 01\nrubbish\n2 18AB\n3 18FFCD00 02"),
              "Time (s),Raw Data For PGN 0FFCD,\r\n1,01FFFFFFFFFFFFFF,\r\n3,02FFFFFFFFFFFFFF,\r\n");
    // A last line without its line end is that line alone, however short.
    EXPECT_EQ(convert("1 18FFCD00 01\n2 18FF"), "Time (s),Raw Data For PGN 0FFCD,\r\n1,01FFFFFFFFFFFFFF,\r\n");
    // An empty file gives only the Time header, whereas a file of comments only is refused in a
    // later test.
    EXPECT_EQ(convert(""), "Time (s),\r\n");  // nothing recorded: converted as it is
}

TEST_P(CanLogFileTest, DataPageAndDestinationFollowJ1939)
{
    // Engine speed is PGN F004 on data page 0; the same group on page 1 is another group.
    const std::string csv = convert("1 0CF00400 F0 7D 82 40 1F FF FF FF\n2 0DF00400 F0 7D 82 40 1F FF FF FF\n"
                                    "3 18EA00F9 00 EE 00\n4 18EAFFF9 00 EE 00\n");
    // Time 2 differs from time 1 only in the data page bit, so its group is 1F004 and shows up as
    // a raw column.
    const std::string header = csv.substr(0, csv.find("\r\n"));
    EXPECT_NE(header.find("Engine Speed (rpm),"), std::string::npos) << header;
    EXPECT_NE(header.find("Raw Data For PGN 1F004,"), std::string::npos) << header;
    // Requests to node 00 and to everyone share the group EA00 and its column.
    EXPECT_EQ(header.find("0EAFF"), std::string::npos) << header;
    // The row for time 4 exists, written under the shared column.
    EXPECT_NE(csv.find("\r\n4,"), std::string::npos);
}

TEST_P(CanLogFileTest, TimeFieldsAreCsvFields)
{
    // 12,5 holds a comma and "t" holds quotes, so both are quoted and the inner quotes are
    // doubled.
    EXPECT_EQ(convert("12,5 18FFCD00 01\n\"t\" 18FFCD00 02\n"),
              "Time (s),Raw Data For PGN 0FFCD,\r\n\"12,5\",01FFFFFFFFFFFFFF,\r\n\"\"\"t\"\"\",02FFFFFFFFFFFFFF,\r\n");
}

TEST_P(CanLogFileTest, InputsWithoutFrameLinesAreNotConverted)
{
    // Each case names the file passed in, the input written beforehand and a phrase that the
    // report must contain.
    const struct {
        const char* what;
        const char* file;
        std::string input;
        const char* problem;
    } cases[] = {
        {"missing", "none.LOG", "", "cannot open"},
        {"comments only", "in.LOG", "; logger 1.2\r\n; end\r\n", "no CAN frame lines"},
        {"a text file", "in.LOG", "Dear user,\nthis is not a log.\n", "no CAN frame lines"},
        {"random bytes", "in.LOG", std::string("\x9C\x01\xFF\x20\x00\x41", 6) + std::string(500, '\xC3'),
         "no CAN frame lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This is a previous output that a failed conversion must leave as it is.
        test::WriteFile(dir / "old.csv", "earlier");
        // The missing case writes nothing and names none.LOG, which never exists.
        if (!c.input.empty())
            test::WriteFile(dir / "in.LOG", c.input);
        ConversionReport report;
        EXPECT_FALSE(ConvertLogFile(dir / c.file, dir / "old.csv", obd, &report));
        EXPECT_NE(report.problem.find(c.problem), std::string::npos) << report.problem;
        EXPECT_EQ(test::ReadFile(dir / "old.csv"), "earlier");
    }
    test::WriteFile(dir / "x.LOG", "1 18FFCD00 01\n");
    // A good input still fails when the folder for the output does not exist.
    EXPECT_FALSE(ConvertLogFile(dir / "x.LOG", dir / "no/such/folder/out.csv", obd));
}

// Instantiates the TEST_P cases of this fixture through the locale suite macro.
QALVO_LOCALE_SUITE(CanLogFileTest);

} // namespace
} // namespace qalvo
