// The decode engine PidData::processData and the unit converters, under both locales.
#include "parameters/PidData.h"
#include "parameters/TableFile.h"
#include "platform/DebugLog.h"
#include "tests/parameters/LocaleFixture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qalvo;
using Positions = std::vector<int32_t>;

namespace {

// Runs each test under every locale. run passes index 0 and the reply as hex text; flags default
// to 0, which shows no units.
class DecodeEngineTest : public test::LocaleTest {
protected:
    std::string run(const std::string& reply, const Positions& positions, uint64_t mask, const std::string& spec,
                    DecodeFlags flags = 0)
    {
        return table.processData(0, reply, positions, mask, spec, flags);
    }
    // run never appends a record, so processData works here on an empty table.
    PidData table;
};
QALVO_LOCALE_SUITE(DecodeEngineTest);

TEST_P(DecodeEngineTest, ValueSpecScalesCutsAndAppendsUnits)
{
    const std::string reply = "410C1AF8";
    // Positions 2 and 3 of "410C1AF8" give 0x1AF8 = 6904, and scale 1/4 makes 1726. Flag 4 appends
    // the unit. Decimals -2 zero the last two integer digits (1700), and 8 is held to six places.
    EXPECT_EQ(run(reply, {2, 3}, 0xFFFF, "V\\rpm\\1/4\\0\\0", 4), "1726 rpm");
    EXPECT_EQ(run(reply, {2, 3}, 0xFFFF, "V\\rpm\\1/4\\0\\2", 4), "1726.00 rpm");
    EXPECT_EQ(run(reply, {2, 3}, 0xFFFF, "V\\rpm\\1/4\\0\\-2", 4), "1700 rpm");
    EXPECT_EQ(run(reply, {2, 3}, 0xFFFF, "V\\rpm\\1/4\\0\\8", 4), "1726.000000 rpm");
    EXPECT_EQ(run(reply, {2, 3}, 0xFFFF, "V\\rpm\\1/4\\0\\0", 0), "1726");
    // 0xA0 = 160, plus offset -40.5 gives 119.5, shown with one decimal.
    EXPECT_EQ(run("4105A0", {2}, 0xFF, "V\\C\\1\\-40.5\\1", 4), "119.5 C");
}

TEST_P(DecodeEngineTest, SelectsBytesAndChecksTheReplyLength)
{
    // Seven hex characters hold only three whole bytes, so position 3 is out of range. The X spec
    // writes in lower-case hex.
    EXPECT_EQ(run("410C1AF", {3}, 0xFF, "X"), "Insufficient Data");
    EXPECT_EQ(run("410C1AF", {2}, 0xFF, "X"), "1a");
    EXPECT_EQ(run("410C1AF8", {-1}, 0xFF, "X"), "Insufficient Data");
    // Only a mask is passed, yet 0xF0 yields 5, so the shift comes from the mask's low zero bits.
    // A zero mask yields 0, and so does an empty position list.
    EXPECT_EQ(run("5A", {0}, 0xF0, "X"), "5");
    EXPECT_EQ(run("5A", {0}, 0x0F, "X"), "a");
    EXPECT_EQ(run("5A", {0}, 0, "X"), "0");
    EXPECT_EQ(run("", {}, 0xFF, "X"), "0");
    // Only the low 32 bits are shown.
    EXPECT_EQ(run("0102030405", {0, 1, 2, 3, 4}, 0xFFFFFFFFFFull, "X"), "2030405");
}

TEST_P(DecodeEngineTest, UnitConversion)
{
    // v = 100 (0x64), scale 1, offset 0, one decimal.
    const char* kph = "V\\kph\\1\\0\\1";
    // Flags 6 give imperial with the unit and 2 gives imperial without it. 7 keeps metric, so kph
    // stays put. kph to MPH adds one decimal: 100 kph becomes 62.13.
    EXPECT_EQ(run("64", {0}, 0xFF, kph, 6), "62.13 MPH");
    EXPECT_EQ(run("64", {0}, 0xFF, kph, 7), "100.0 kph");
    EXPECT_EQ(run("64", {0}, 0xFF, kph, 2), "62.13");
    EXPECT_EQ(run("64", {0}, 0xFF, kph, 0), "100.0");
    // The metric direction clamps its decimal count at 0 as the imperial one does.
    EXPECT_EQ(run("64", {0}, 0xFF, "V\\MPH\\1\\0\\0", 7), "160 kph");
    EXPECT_EQ(run("64", {0}, 0xFF, "V\\C\\1\\0\\0", 6), "212 F");
    EXPECT_EQ(run("64", {0}, 0xFF, "V\\F\\1\\0\\0", 7), "37.7 C");
}

TEST_P(DecodeEngineTest, DecimalCountsAtTheIntLimitsConvertLikeAnyOther)
{
    // A table record may carry any decimal count; a conversion moves it by
    // up to 3, which must neither overflow nor wrap to the other extreme.
    const struct {
        const char* units;
        const char* decimals;
        const char* reply;
        DecodeFlags flags;
        const char* expected;
    } cases[] = {
        {"C", "-2147483648", "410510", 6, "-11 F"},
        {"C", "-2147483648", "410538", 6, "60 F"},
        {"C", "-99999999999", "410538", 6, "60 F"},
        {"C", "2147483647", "410538", 6, "60.800000 F"},
        {"F", "2147483647", "410538", 7, "-8.888889 C"},
        {"F", "-2147483648", "410538", 7, "-8 C"},
        // C is metric already: the count stays as read, and a negative one
        // zeroes the integer digits.
        {"C", "-2147483648", "410538", 7, "00 C"},
    };
    for (const auto& c : cases) {
        // The record's spec is V with scale 1 and offset -40. Reply byte 0x38 = 56 gives 16 C =
        // 60.8 F, and 0x10 gives -24 C = -11.2 F. Decimal strings below the int range act like
        // INT_MIN, and INT_MAX is held to six places.
        const PidRecord r = parseTableLine(std::string("01\\05\\2\\FF\\Engine Coolant Temperature\\V\\") + c.units +
                                               "\\1\\-40\\" + c.decimals + "\\ALL",
                                           true);
        EXPECT_EQ(table.processData(0, c.reply, r.positions, r.mask, r.decodeSpec, c.flags), c.expected)
            << c.units << " " << c.decimals << " " << c.flags;
    }
}

TEST(UnitConverters, ConvertEveryKnownUnitAndLeaveOthers)
{
    struct Case {
        const char* from;
        double x;
        int decimals;
        const char* to;
        double expected;
        int expectedDecimals;
        bool metric;
    } cases[] = {
        {"kph", 160.9344, 1, "MPH", 100.0, 2, false},
        {"C", 100, 1, "F", 212, 0, false},
        {"C", 100, 0, "F", 212, 0, false},
        {"g/s", 1000, 0, "lb/s", 2.20462262, 3, false},
        {"km", 1.609344, 0, "mi", 1.0, 1, false},
        {"kPa", 100, 0, "psi", 14.5037738, 1, false},
        {"rpm", 5, 2, "rpm", 5, 2, false},
        {"MPH", 100, 2, "kph", 160.934400061, 1, true},
        {"F", 212, 0, "C", 100, 1, true},
        {"lb/s", 2.20462262, 1, "g/s", 1000, 0, true},
        {"mi", 1, 0, "km", 1.60934400061, 0, true},
        {"psi", 14.5037738, 3, "kPa", 100, 2, true},
        {"mph", 5, 2, "mph", 5, 2, true},
    };
    for (const Case& c : cases) {
        std::string units = c.from;
        int decimals = c.decimals;
        // Both converters rewrite units and decimals in place and return the value. A unit they do
        // not know (rpm, mph) stays as it was with the same decimals.
        double x = c.metric ? toMetric(units, c.x, decimals) : toImperial(units, c.x, decimals);
        EXPECT_EQ(units, c.to) << c.from;
        EXPECT_NEAR(x, c.expected, 1e-6) << c.from;
        EXPECT_EQ(decimals, c.expectedDecimals) << c.from;
    }
}

TEST_P(DecodeEngineTest, J1939IndicatorsAndOtherwiseValue)
{
    const char* spec = "J\\%\\1\\0\\0";
    // The top byte of the masked field picks the J1939 indicator: FE, FF, FB, FD. Lower-case reply
    // text works too. FA is not an indicator, so 0xFA12 = 64018 is shown as a value.
    EXPECT_EQ(run("FE12", {0, 1}, 0xFFFF, spec), "Error indicator");
    EXPECT_EQ(run("fe12", {0, 1}, 0xFFFF, spec), "Error indicator");
    EXPECT_EQ(run("FF00", {0, 1}, 0xFFFF, spec), "Not available");
    EXPECT_EQ(run("FB00", {0, 1}, 0xFFFF, spec), "Parameter-specific indicator");
    EXPECT_EQ(run("FD00", {0, 1}, 0xFFFF, spec), "Reserved indicator");
    EXPECT_EQ(run("FA12", {0, 1}, 0xFFFF, spec, 4), "64018 %");
    // The field decides: FE outside the mask is a value byte.
    EXPECT_EQ(run("FE12", {0, 1}, 0x00FF, spec), "18");
}

TEST_P(DecodeEngineTest, TestSpecs)
{
    // A "T" spec lists value-text pairs split by '^'; a range is low-high, and a range written
    // high first (0F-00) still matches. Through processData, a value with no entry and an empty
    // list both give "Bad Data".
    EXPECT_EQ(run("01", {0}, 0xFF, "T\\00Off^01On"), "On");
    EXPECT_EQ(run("02", {0}, 0xFF, "T\\00Off^01On"), "Bad Data");
    EXPECT_EQ(run("20", {0}, 0xFF, "T\\00-0FLow^10-FFHigh"), "High");
    EXPECT_EQ(run("05", {0}, 0xFF, "T\\0F-00Low^10-FFHigh"), "Low");
    EXPECT_EQ(run("01", {0}, 0xFF, "T\\"), "Bad Data");
    // Ranges above 0x7FFFFFFF compare as unsigned 32-bit values.
    EXPECT_EQ(run("90000000", {0, 1, 2, 3}, 0xFFFFFFFF, "T\\00000000-7FFFFFFFLow^80000000-FFFFFFFFHigh"), "High");
    // A truncated entry ends the list; the entries before it still serve.
    EXPECT_EQ(run("00", {0}, 0xFF, "T\\00Off^0"), "Off");
    EXPECT_EQ(run("01", {0}, 0xFF, "T\\00Off^0"), "Bad Data");
}

TEST_P(DecodeEngineTest, AsciiAndBcd)
{
    // "B" reads BCD: a trailing C nibble is dropped, and D or B marks a negative value. "A" stops
    // at the first zero byte.
    EXPECT_EQ(run("1234", {0, 1}, 0xFFFF, "B"), "1234");
    EXPECT_EQ(run("123C", {0, 1}, 0xFFFF, "B"), "123");
    EXPECT_EQ(run("123D", {0, 1}, 0xFFFF, "B"), "-123");
    EXPECT_EQ(run("123B", {0, 1}, 0xFFFF, "B"), "-123");
    EXPECT_EQ(run("", {}, 0xFF, "B"), "");
    EXPECT_EQ(run("414243", {0, 1, 2}, 0xFF, "A"), "ABC");
    EXPECT_EQ(run("41004300", {0, 1, 2}, 0xFF, "A"), "A");
}

TEST_P(DecodeEngineTest, CompareSpecs)
{
    // "C" spec is C\flags\maskA\maskB\true\false. For 0x5A, A = 5 and B = 10; flag 4 (less) holds,
    // while 2 (greater) and 1 (equal) do not.
    EXPECT_EQ(run("5A", {0}, 0xFF, "C\\4\\F0\\0F\\Low\\High"), "Low");
    EXPECT_EQ(run("5A", {0}, 0xFF, "C\\2\\F0\\0F\\Low\\High"), "High");
    EXPECT_EQ(run("5A", {0}, 0xFF, "C\\1\\F0\\0F\\Low\\High"), "High");
    EXPECT_EQ(run("55", {0}, 0xFF, "C\\1\\F0\\0F\\Same\\V\\x\\1\\0\\0"), "Same");
    // The other branch is returned as written, not decoded further.
    EXPECT_EQ(run("56", {0}, 0xFF, "C\\1\\F0\\0F\\Same\\V\\x\\1\\0\\0"), "V\\x\\1\\0\\0");
}

// Mask F0 picks the entry: 0-3 leads to byte 1 with V\V\0.1\0\1, and 4-F to bytes 2^3 under mask
// FFFF with spec X. Each quoted part is a nested record: mode, pid, positions, mask, name, spec.
const char* const kDependSpec = "D\\F0\\0-3\"0\\0\\1\\FF\\Low\\V\\V\\0.1\\0\\1\"^4-F\"0\\0\\2^3\\FFFF\\High\\X\"";

TEST_P(DecodeEngineTest, DependantSpecsDecodeTheChosenDefinition)
{
    // 0x25 has upper nibble 2, so byte 1 = 0x64 = 100 times 0.1 gives "10.0 V". 0x5A has nibble 5,
    // so bytes 2 and 3 are read, and "5A00" is too short for them.
    EXPECT_EQ(run("2564", {0}, 0xFF, kDependSpec, 4), "10.0 V");
    EXPECT_EQ(run("5A00ABCD", {0}, 0xFF, kDependSpec), "abcd");
    EXPECT_EQ(run("5A00", {0}, 0xFF, kDependSpec), "Insufficient Data");
    EXPECT_EQ(run("2564", {0}, 0xFF, "D\\F0\\4-F\"0\\0\\1\\FF\\N\\X\""), "Bad Data");
    // The sub-mask is written in the record's own bit positions, before the shift.
    EXPECT_EQ(run("5A12", {0}, 0xF0, "D\\F0\\5\"0\\0\\1\\FF\\N\\X\""), "12");
    // Ranges above 0x7FFFFFFF match.
    EXPECT_EQ(run("90000042", {0, 1, 2, 3}, 0xFFFFFFFF, "D\\FFFFFFFF\\80000000-FFFFFFFF\"0\\0\\3\\FF\\N\\X\""),
              "42");
}

// The nested decode goes through the virtual slot, so a subclass sees it.
class CountingTable : public PidData {
public:
    // Records every spec before delegating, so nested decodes show up in specs.
    std::string processData(int64_t index, const std::string& reply, const std::vector<int32_t>& positions,
                            uint64_t mask, const std::string& spec, DecodeFlags flags) const override
    {
        specs.push_back(spec);
        return PidData::processData(index, reply, positions, mask, spec, flags);
    }
    // mutable because processData is const.
    mutable std::vector<std::string> specs;
};

TEST_P(DecodeEngineTest, NestedDecodeGoesThroughTheVirtualSlot)
{
    CountingTable t;
    EXPECT_EQ(t.processData(0, "5A00ABCD", {0}, 0xFF, kDependSpec, 0), "abcd");
    // The outer spec comes first, then only the chosen entry's "X"; the nested call went through
    // the override.
    EXPECT_EQ(t.specs, (std::vector<std::string>{kDependSpec, "X"}));
}

TEST_P(DecodeEngineTest, MalformedAndUnknownSpecs)
{
    // The engine has no "S" branch, unlike the decoder factory. Empty and unknown letters also
    // give "Not implemented", while short fields or a division by zero give "Bad Data".
    EXPECT_EQ(run("12", {0}, 0xFF, "S\\deg\\0.1\\-40\\1"), "Not implemented");
    EXPECT_EQ(run("12", {0}, 0xFF, ""), "Not implemented");
    EXPECT_EQ(run("12", {0}, 0xFF, "Z"), "Not implemented");
    EXPECT_EQ(run("12", {0}, 0xFF, "V\\rpm\\1"), "Bad Data");
    EXPECT_EQ(run("12", {0}, 0xFF, "V"), "Bad Data");
    EXPECT_EQ(run("12", {0}, 0xFF, "V\\x\\1/0\\0\\0"), "Bad Data");
    EXPECT_EQ(run("12", {0}, 0xFF, "C\\4\\F0\\0F\\Low"), "Bad Data");
    EXPECT_EQ(run("12", {0}, 0xFF, "D\\F0"), "Bad Data");
    EXPECT_EQ(run("12", {0}, 0xFF, "D\\F0\\0-F\"0\\0\\0\\FF\\N\\X"), "Bad Data");
    EXPECT_EQ(run("12", {0}, 0xFF, "D\\F0\\0-F\"0\\0\\0\\FF\\N\\D\\F0\\\""), "Bad Data");
}

TEST_P(DecodeEngineTest, DecodeValueUsesTheRecord)
{
    // decodeValue uses the record's positions, mask and spec with the given flags; decodePlain
    // shows no unit. Any index outside the records, negative ones too, throws std::out_of_range.
    PidRecord r;
    r.mode = 1;
    r.pid = 0x0C;
    r.positions = {2, 3};
    r.mask = 0xFFFF;
    r.name = "Engine RPM";
    r.decodeSpec = "V\\rpm\\1/4\\0\\0";
    table.appendRecord(r);
    EXPECT_EQ(table.decodeValue(0, "410C1AF8", 6), "1726 rpm");
    EXPECT_EQ(table.decodePlain(0, "410C1AF8"), "1726");
    EXPECT_THROW(table.decodePlain(1, "410C1AF8"), std::out_of_range);
    EXPECT_THROW(table.decodeValue(-1, "410C1AF8", 0), std::out_of_range);
}

TEST(DecodeEngineLog, WritesItsSectionAndClosesItAroundNestedCalls)
{
    test::TestSettings settings;
    DebugLog log(5, 5);
    DebugLog* previous = debugLog;
    // Swaps the global log for this test and puts the old one back after Close, so other tests
    // keep their log.
    debugLog = &log;
    PidData table;
    EXPECT_EQ(table.processData(0, "5A00ABCD", {0}, 0xFF, kDependSpec, 0), "abcd");
    EXPECT_EQ(table.processData(0, "41", {3}, 0xFF, "X", 0), "Insufficient Data");
    // Depth 0 shows that each section processData opened was closed, the nested one and the early
    // out-of-bounds return included.
    EXPECT_EQ(log.depth(), 0u);
    log.Close();
    debugLog = previous;
    const std::string text = test::ReadFile(settings.savePath() + "/debuglog.txt");
    EXPECT_NE(text.find("-Start-1-- PidData::processData ----"), std::string::npos);
    EXPECT_NE(text.find("Dependant Decode"), std::string::npos);
    EXPECT_NE(text.find("Hexadecimal Decode"), std::string::npos);
    EXPECT_NE(text.find("Out of Bounds Error"), std::string::npos);
    // The out-of-bounds line names position 3 against the two-character reply "41".
    EXPECT_NE(text.find("Byt.at(i) = 3  Datain.Len() = 2 (1)"), std::string::npos);
    EXPECT_EQ(text.find("Irregular"), std::string::npos);
    EXPECT_EQ(text.find("No open scope"), std::string::npos);
}

} // namespace
