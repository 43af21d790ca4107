/*
 * Tests ConvertAccFile under each locale of the locale suite. Each test writes an ACC input into a
 * temporary folder, converts it to CSV and compares the result with text built independently of
 * the converter. Inputs are text lines followed by AccBlock blocks, and expectedLines recomputes
 * each block's 100 rows with a "C"-locale stream, so a converter that used the locale's decimal
 * separator would fail. Further cases cover damaged, cut and missing input, quoting, long lines
 * and very large times, and check that a failed conversion leaves the target file as it was.
 */
#include "conversion/AccelerometerFile.h"
#include "tests/conversion/AccWriter.h"
#include "tests/conversion/StrictCsv.h"
#include "tests/parameters/LocaleFixture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace qalvo {
namespace {

using test::AccBlock;

// The lines the converter must write for one block, made with a "C"-locale stream.
std::string expectedLines(long long stamp0, long long k, const std::string& blockBytes)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << std::fixed << std::setprecision(3);
    for (int j = 0; j < 100; ++j) {
        // Block k ends at stamp0 + 1000k ms, with its 100 samples 10 ms apart. So with stamp0 5000
        // and k 0, sample 0 is at 4010 ms (4.010) and sample 99 at 5000 ms (5.000).
        os << "0.010," << double(stamp0 + 1000 * k - 990 + 10 * j) / 1000;
        for (int a = 1; a <= 3; ++a)
            os << "," << double(float(int8_t(blockBytes[size_t(j * 4 + a)]) * 0.018));
        os << "\r\n";
    }
    return os.str();
}

const std::string kHead = "Interval Time (s),Total Time(s),X Accel (g),Y Accel (g),Z Accel(g)\r\n";

class AccelerometerFileTest : public test::LocaleTest {
protected:
    std::string convert(const std::string& input)
    {
        test::WriteFile(dir / "x.ACC", input);
        ConversionReport report;
        // Checks both that the conversion succeeds and that the output parses as strict CSV, then
        // returns the text as written.
        EXPECT_TRUE(ConvertAccFile(dir / "x.ACC", dir / "xACC.csv", &report)) << report.problem;
        const std::string csv = test::ReadFile(dir / "xACC.csv");
        test::CsvRows rows;
        std::string error;
        EXPECT_TRUE(test::ReadStrictCsv(csv, rows, error)) << error;
        return csv;
    }
    test::TempDir dir;
};

TEST_P(AccelerometerFileTest, BlocksFollowTheFirstStampSecondBySecond)
{
    const std::string b1 = AccBlock("5000"), b2 = AccBlock("123456");
    // Each text line's "\n" is expected back as "\r\n".
    const std::string csv = convert("QALVO ACC\r\nRate 100\n" + b1 + b2);
    EXPECT_EQ(csv, "QALVO ACC\r\nRate 100\r\n" + kHead + expectedLines(5000, 0, b1) + expectedLines(5000, 1, b2));
    // Spot checks written out by hand.
    EXPECT_NE(csv.find(kHead + "0.010,4.010,0.000,0.000,0.000\r\n0.010,4.020,0.018,-0.018,0.054\r\n"),
              std::string::npos);
    EXPECT_NE(csv.find("0.010,5.000,"), std::string::npos);
    EXPECT_NE(csv.find("0.010,5.010,"), std::string::npos);
    EXPECT_NE(csv.find("0.010,6.000,"), std::string::npos);
    // Only the first stamp sets the time, so 123456 never appears.
    EXPECT_EQ(csv.find("123."), std::string::npos) << "later stamps are not used";
}

TEST_P(AccelerometerFileTest, SampleCountsAreSignedBytes)
{
    // 0x0001FF80 holds the counts 1, -1 and -128, giving 0.018, -0.018 and -2.304; 0x7F is 127,
    // giving 2.286.
    const std::string csv = convert("a\nb\n" + AccBlock("1000", {0x0001FF80, 0x007F7F7F}));
    EXPECT_NE(csv.find(kHead + "0.010,0.010,0.018,-0.018,-2.304\r\n0.010,0.020,2.286,2.286,2.286\r\n"),
              std::string::npos);
}

TEST_P(AccelerometerFileTest, FirstStampZeroWaitsForANonZeroOne)
{
    const std::string b1 = AccBlock("0"), b2 = AccBlock("3000"), b3 = AccBlock("99999");
    const std::string csv = convert("a\nb\n" + b1 + b2 + b3);
    // Block 0 is timed from 0, starting at -0.990. Block 1 then takes 3000 as stamp0 with k 1,
    // starting at 3000 + 1000 - 990, which is 3.010.
    EXPECT_EQ(csv, "a\r\nb\r\n" + kHead + expectedLines(0, 0, b1) + expectedLines(3000, 1, b2) +
                       expectedLines(3000, 2, b3));
    EXPECT_NE(csv.find(kHead + "0.010,-0.990,"), std::string::npos);
    EXPECT_NE(csv.find("0.010,3.010,"), std::string::npos);

    // Stamps read as atoi reads them.
    const std::string b4 = AccBlock(" +2000ms");
    // Leading space and sign are accepted and the trailing "ms" is ignored, so the stamp reads as
    // 2000.
    EXPECT_EQ(convert("a\nb\n" + b4), "a\r\nb\r\n" + kHead + expectedLines(2000, 0, b4));
}

TEST_P(AccelerometerFileTest, DamagedBlocksEndTheOutput)
{
    const std::string good = AccBlock("2000");
    const std::string head = "a\r\nb\r\n" + kHead + expectedLines(2000, 0, good);
    // Each case follows a good block with damaged bytes, and the output must stop after the good
    // block's rows.
    struct Case {
        const char* what;
        std::string tail;
    } cases[] = {
        {"cut samples", good.substr(0, 399)},
        {"no opening mark", good.substr(0, 400) + "x2000>"},
        {"stamp never closed", good.substr(0, 400) + "<" + std::string(100, '7') + ">"},
        {"stamp cut off", good.substr(0, 400) + "<30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert("a\nb\n" + good + c.tail), head);
    }
    // 99 stamp characters still close.
    const std::string longStamp = AccBlock(std::string(95, '0') + "3000");
    // 95 zeros and "3000" make 99 characters between the marks, while the 100 sevens above never
    // close.
    EXPECT_EQ(convert("a\nb\n" + longStamp), "a\r\nb\r\n" + kHead + expectedLines(3000, 0, longStamp));
}

TEST_P(AccelerometerFileTest, LongTextLinesAreCopiedWhole)
{
    const std::string line(250, 'L');
    const std::string b = AccBlock("1000");
    EXPECT_EQ(convert(line + "\n" + line + "\r\n" + b),
              line + "\r\n" + line + "\r\n" + kHead + expectedLines(1000, 0, b));
    // An existing empty file gives only the column header, whereas text lines without samples fail
    // below.
    EXPECT_EQ(convert(""), kHead);  // nothing recorded: converted as it is
}

TEST_P(AccelerometerFileTest, TimesStayExactOnLongRecordings)
{
    // Five hours in: single precision would step by about 1 ms.
    const std::string b = AccBlock("18000000");
    // 18000000 ms is 5 hours, so block 0 starts at 17999.010.
    const std::string csv = convert("a\nb\n" + b + b);
    EXPECT_EQ(csv, "a\r\nb\r\n" + kHead + expectedLines(18000000, 0, b) + expectedLines(18000000, 1, b));
    EXPECT_NE(csv.find(kHead + "0.010,17999.010,0.000,0.000,0.000\r\n0.010,17999.020,0.018,-0.018,0.054\r\n"
                               "0.010,17999.030,"),
              std::string::npos);
    EXPECT_NE(csv.find("\r\n0.010,18000.000,"), std::string::npos);
    EXPECT_NE(csv.find("\r\n0.010,18001.000,"), std::string::npos);
    std::string text;
    AccelerometerFile::AppendSeconds(text, -990);
    AccelerometerFile::AppendSeconds(text, 5);
    AccelerometerFile::AppendSeconds(text, 9007199254740993LL);
    // Whole milliseconds are written as seconds with three decimals. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so the digits must come from integer arithmetic.
    EXPECT_EQ(text, "-0.9900.0059007199254740.993");
}

TEST_P(AccelerometerFileTest, TextLinesAreCsvFields)
{
    const std::string b = AccBlock("1000");
    // A line containing a quote and a comma is wrapped in quotes, with its inner quotes doubled.
    EXPECT_EQ(convert("Logger \"A\", v2\nplain\r\n" + b),
              "\"Logger \"\"A\"\", v2\"\r\nplain\r\n" + kHead + expectedLines(1000, 0, b));
}

TEST_P(AccelerometerFileTest, InputsWithoutSamplesAreNotConverted)
{
    struct Case {
        const char* what;
        std::string input;
        const char* problem;
    } cases[] = {
        {"missing", "", "cannot open"},
        {"text lines only", "a\nb\n", "no accelerometer samples"},
        {"cut block", "a\nb\n" + AccBlock("1000").substr(0, 300), "no accelerometer samples"},
        {"random bytes", std::string("\x13\x88\xFE\x00\x7F\x01<9>", 10) + std::string(900, '\xA5'),
         "no accelerometer samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target file is filled first so the test can check that a failed conversion leaves it
        // untouched.
        test::WriteFile(dir / "old.csv", "earlier");
        if (std::string(c.what) != "missing")
            test::WriteFile(dir / "in.ACC", c.input);
        ConversionReport report;
        EXPECT_FALSE(ConvertAccFile(dir / (std::string(c.what) == "missing" ? "none.ACC" : "in.ACC"), dir / "old.csv",
                                    &report));
        EXPECT_NE(report.problem.find(c.problem), std::string::npos) << report.problem;
        EXPECT_EQ(test::ReadFile(dir / "old.csv"), "earlier");
    }
    // An output folder that does not exist also fails, here without a report.
    EXPECT_FALSE(ConvertAccFile(dir / "in.ACC", dir / "no/such/folder/out.csv"));
}

QALVO_LOCALE_SUITE(AccelerometerFileTest);

} // namespace
} // namespace qalvo
