/*
 * Checks the PID formatting table. formatAs sets the global metricUnits flag, finds a PID's row
 * with findPidRow and calls that row's formatter on a reply line, and UnitsGuard restores the flag
 * afterwards. Each reply in kCases is formatted in both unit systems under every parameter of the
 * locale fixture. Further tests cover rejected or foreign lines, loose spacing, reading the flag
 * on each call, the table's order and terminator, the supported-PIDs check, splitting raw replies
 * into lines, and make names.
 */
#include "parameters/PidFormatTable.h"

#include "tests/parameters/LocaleFixture.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

// Expected text carries the degree sign as the single byte 0xB0, which DegreeSignIsTheByteB0
// checks, so the expected strings are built from this constant.
const std::string kDeg = "\xB0";

// Saves the global metricUnits on construction and writes it back on destruction. A test that
// changes the flag therefore leaves it as it found it, even when an expectation fails part way
// through.
struct UnitsGuard {
    UnitsGuard() : saved(metricUnits) {}
    ~UnitsGuard() { metricUnits = saved; }
    uint8_t saved;
};

// Formats one reply in the chosen unit system. A PID with no row is recorded as a failure, with
// the PID shown, and yields an empty string instead of indexing row -1. Because empty output is
// also a real expectation (PID 0x13 with no sensors), only the EXPECT_GE line tells the two apart.
std::string formatAs(bool metricText, int pid, const std::string& line)
{
    UnitsGuard g;
    metricUnits = metricText ? 1 : 0;
    int row = findPidRow(pid);
    EXPECT_GE(row, 0) << pid;
    if (row < 0)
        return "";
    return pidFormatTable[row].formatter(pid, line);
}

struct Case {
    int pid;
    const char* reply;
    std::string metric;
    std::string imperial; // empty: same as metric
};

// Values worked out by hand from the SAE J1979 scalings.
const Case kCases[] = {
    // monitor status
    {0x01, "41 01 83 07 65 04", "MIL ON, 3", ""},
    {0x01, "41 01 00 07 65 04", "MIL OFF, 0", ""},
    // freeze-frame trouble code
    {0x02, "41 02 01 33", "P0133", ""},
    {0x02, "41 02 41 23", "C0123", ""},
    {0x02, "41 02 81 23", "B0123", ""},
    {0x02, "41 02 C1 23", "U0123", ""},
    {0x02, "41 02 00 00", "None", ""},
    // fuel system status
    {0x03, "41 03 02 00", "CL, INVALID", ""},
    {0x03, "41 03 01 0C", "OL, OL-Drive", ""},
    {0x03, "41 03 10 08", "CL-Fault, OL-Fault", ""},
    // percent of 255, one and two bytes
    {0x04, "41 04 80", "50.2 %", ""},
    {0x04, "41 04 FF", "100.0 %", ""},
    {0x11, "41 11 00", "0.0 %", ""},
    {0x43, "41 43 01 00", "100.4 %", ""},
    // temperature
    {0x05, "41 05 7B", "83.0 " + kDeg + "C", "181.4 " + kDeg + "F"},
    {0x0F, "41 0F 28", "0.0 " + kDeg + "C", "32.0 " + kDeg + "F"},
    {0x46, "41 46 00", "-40.0 " + kDeg + "C", "-40.0 " + kDeg + "F"},
    // signed percent: 100/128 per count (18.75 shows 18.8, not 18.7)
    {0x06, "41 06 00", "-100.0 %", ""},
    {0x06, "41 06 80", "0.0 %", ""},
    {0x07, "41 07 98", "18.8 %", ""},
    {0x08, "41 08 08", "-93.8 %", ""},
    {0x2D, "41 2D 90", "12.5 %", ""},
    // fuel pressure (3 kPa per count)
    {0x0A, "41 0A 64", "300 kPa", "43.5 psi"},
    // absolute pressure
    {0x0B, "41 0B 65", "101 kPa", "14.6 psi"},
    {0x33, "41 33 64", "100 kPa", "14.5 psi"},
    // engine speed
    {0x0C, "41 0C 1A F8", "1726.0 rpm", ""},
    {0x0C, "41 0c 1a f8", "1726.0 rpm", ""},
    // vehicle speed
    {0x0D, "41 0D 64", "100.0 kph", "62.1 MPH"},
    // timing advance
    {0x0E, "41 0E 94", "10.0 " + kDeg, ""},
    {0x0E, "41 0E 00", "-64.0 " + kDeg, ""},
    // air flow
    {0x10, "41 10 01 F4", "5.00 gm/s", "0.01102 lb/s"},
    // secondary air status
    {0x12, "41 12 01", "UPS", ""},
    {0x12, "41 12 02", "DNS", ""},
    {0x12, "41 12 04", "OFF", ""},
    {0x12, "41 12 08", "INVALID", ""},
    // oxygen sensors present
    {0x13, "41 13 03", "O2S11+O2S12", ""},
    {0x13, "41 13 81", "O2S11+O2S24", ""},
    {0x13, "41 13 00", "", ""},
    {0x1D, "41 1D 90", "O2S31+O2S42", ""},
    // oxygen sensor voltage (1/200 V) and trim (100/128 %)
    {0x14, "41 14 B4 80", "0.900 V, 0.0 %", ""},
    {0x1B, "41 1B 5A 70", "0.450 V, -12.5 %", ""},
    // OBD standard
    {0x1C, "41 1C 01", "OBD II (California ARB)", ""},
    {0x1C, "41 1C 0D", "JOBD, EOBD, and OBD II", ""},
    {0x1C, "41 1C 0E", "INVALID", ""},
    {0x1C, "41 1C 00", "INVALID", ""},
    // PTO status
    {0x1E, "41 1E 01", "ON", ""},
    {0x1E, "41 1E 02", "OFF", ""},
    // run time
    {0x1F, "41 1F 0E 10", "60 min, 0 sec", ""},
    {0x1F, "41 1F 00 3D", "1 min, 1 sec", ""},
    // distance
    {0x21, "41 21 00 64", "100.0 km", "62.1 mi"},
    {0x31, "41 31 03 E8", "1000.0 km", "621.4 mi"},
    // fuel rail pressure against manifold vacuum (0.079 kPa per count)
    {0x22, "41 22 03 E8", "79.00 kPa", "11.46 psi"},
    // fuel rail gauge pressure (10 kPa per count)
    {0x23, "41 23 00 0A", "100 kPa", "14.5 psi"},
    // wide-range sensor: ratio 2/65536, voltage 8/65536
    {0x24, "41 24 80 00 40 00", "1.00000, 2.0000 V", ""},
    {0x2B, "41 2B FF FF FF FF", "1.99997, 7.9999 V", ""},
    // count
    {0x30, "41 30 FF", "255", ""},
    // evaporative vapour pressure: signed, 0.25 Pa per count
    {0x32, "41 32 01 00", "64.0 Pa", "0.00928 psi"},
    {0x32, "41 32 FF FC", "-1.0 Pa", "-0.00015 psi"},
    {0x32, "41 32 81 00", "-8128.0 Pa", "-1.17887 psi"},
    // wide-range sensor: ratio 2/65536, current 1/256 mA offset by -128 mA
    {0x34, "41 34 80 00 81 00", "1.00000, 1.000 mA", ""},
    {0x34, "41 34 80 00 7F 00", "1.00000, -1.000 mA", ""},
    {0x3B, "41 3B 40 00 00 00", "0.50000, -128.000 mA", ""},
    // catalyst temperature
    {0x3C, "41 3C 10 00", "369.6 " + kDeg + "C", "697.3 " + kDeg + "F"},
    {0x3F, "41 3F 00 00", "-40.0 " + kDeg + "C", "-40.0 " + kDeg + "F"},
    // control module voltage
    {0x42, "41 42 30 D4", "12.500 V", ""},
    // commanded equivalence ratio: lambda 1.0 shows 1.00000
    {0x44, "41 44 80 00", "1.00000", ""},
    {0x44, "41 44 40 00", "0.50000", ""},
    // minutes
    {0x4D, "41 4D 00 5A", "1 hr, 30 min", ""},
    {0x4E, "41 4E 01 00", "4 hr, 16 min", ""},
};

// Formats every case twice, metric then imperial, and streams the reply so that a failing case can
// be found among the many that share a PID.
void checkCases()
{
    for (const Case& c : kCases) {
        // For the 0x13 case with no sensors, the fallback gives an empty expectation in both
        // systems.
        const std::string imperial = c.imperial.empty() ? c.metric : c.imperial;
        EXPECT_EQ(formatAs(true, c.pid, c.reply), c.metric) << c.reply;
        EXPECT_EQ(formatAs(false, c.pid, c.reply), imperial) << c.reply;
    }
}

} // namespace

class PidFormatLocales : public test::LocaleTest {};

// Runs the whole case list once per fixture parameter and expects the same text each time, so
// formatter output must not vary with anything the fixture sets.
TEST_P(PidFormatLocales, FormatsEveryKindInBothUnitSystems)
{
    checkCases();
}

QALVO_LOCALE_SUITE(PidFormatLocales);

// 0x7B is 123 and 123 - 40 gives 83. "83.0 " is five bytes, the degree byte sits at index 5 and
// 'C' follows, seven bytes in all. A multi-byte degree sign would fail the size check.
TEST(PidFormatTable, DegreeSignIsTheByteB0)
{
    std::string s = formatAs(true, 0x05, "41 05 7B");
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(static_cast<unsigned char>(s[5]), 0xB0);
}

// There are two outcomes. A line headed "41" and this PID whose data has the wrong byte count, or
// holds a token that is not bare hex digits (a sign or a 0x prefix counts as invalid), gives an
// "Error:" text. Any other line comes back unchanged: another PID, another service byte, tokens
// run together, a three-digit PID token, or an empty line.
TEST(PidFormatTable, RejectsWhatIsNoReplyOrMalformed)
{
    struct Reject {
        int pid;
        const char* line;
        const char* result;
    };
    const Reject rejects[] = {
        {0x0C, "41 0C 1A", "Error: 1 bytes (2 expected)"},
        {0x0C, "41 0C 1A F8 00", "Error: 3 bytes (2 expected)"},
        {0x0C, "41 0C", "Error: 0 bytes (2 expected)"},
        {0x0C, "41 0C 1A ZZ", "Error: Invalid hex ZZ"},
        {0x0C, "41 0C 1AZZ F8", "Error: Invalid hex 1AZZ"},
        {0x0C, "41 0C 1A -1", "Error: Invalid hex -1"},
        {0x0C, "41 0C 1A 0x", "Error: Invalid hex 0x"},
        // not a reply for this PID: comes back as the logger sent it
        {0x0C, "41 0D 64", "41 0D 64"},
        {0x0C, "NO DATA", "NO DATA"},
        {0x0C, "7F 01 12", "7F 01 12"},
        {0x0C, "42 0C 1A F8", "42 0C 1A F8"},
        {0x0C, "410C1AF8", "410C1AF8"},
        {0x0C, "41 10C 1A F8", "41 10C 1A F8"},
        {0x0C, "41", "41"},
        {0x0C, "", ""},
        {0x0C, "SEARCHING...", "SEARCHING..."},
    };
    for (const Reject& r : rejects)
        EXPECT_EQ(formatAs(true, r.pid, r.line), r.result) << r.line;
}

// A leading newline and repeated spaces are skipped. A long data token is cut to its low byte, so
// 0x164 keeps 0x64 = 100 and gives 100.0 kph.
TEST(PidFormatTable, ToleratesExtraWhiteSpaceAndLongHexTokens)
{
    EXPECT_EQ(formatAs(true, 0x0C, "\n41  0C 1A   F8 "), "1726.0 rpm");
    // only the low 8 bits of a data token count
    EXPECT_EQ(formatAs(true, 0x0D, "41 0D 164"), "100.0 kph");
}

// Calls the row's formatter directly while switching the flag back and forth. The output follows
// each change, so formatters must read metricUnits on every call and not keep a value from an
// earlier one.
TEST(PidFormatTable, ReadsTheUnitsFlagAtEveryCall)
{
    UnitsGuard g;
    const int row = findPidRow(0x0D);
    metricUnits = 0;
    EXPECT_EQ(pidFormatTable[row].formatter(0x0D, "41 0D 64"), "62.1 MPH");
    metricUnits = 1;
    EXPECT_EQ(pidFormatTable[row].formatter(0x0D, "41 0D 64"), "100.0 kph");
    metricUnits = 0;
    EXPECT_EQ(pidFormatTable[row].formatter(0x0D, "41 0D 64"), "62.1 MPH");
}

// Walks rows until the pid 0 terminator. Each row must have a larger PID than the row before, be
// found by findPidRow at its own index, take 1, 2 or 4 data bytes, and format an all-zero reply of
// that length without an "Error" prefix. Adding a row shifts the counts and indexes checked below.
TEST(PidFormatTable, TableRowsAreAscendingWithTerminator)
{
    int previous = 0;
    int rows = 0;
    for (; pidFormatTable[rows].pid != 0; ++rows) {
        const PidFormatEntry& e = pidFormatTable[rows];
        EXPECT_GT(e.pid, previous);
        previous = e.pid;
        EXPECT_EQ(findPidRow(e.pid), rows);
        EXPECT_TRUE(e.dataBytes == 1 || e.dataBytes == 2 || e.dataBytes == 4) << e.pid;
        // every row accepts a reply of its own length
        std::string line = "41 ";
        // The rows end at 0x4E, so two hex digits and the terminating NUL fit.
        char pid[4];
        snprintf(pid, sizeof pid, "%02X", e.pid);
        line += pid;
        for (int i = 0; i < e.dataBytes; ++i)
            line += " 00";
        // rfind at position 0 matches only at the start of the string, so this checks for an
        // "Error" prefix.
        EXPECT_EQ(e.formatter(e.pid, line).rfind("Error", 0), std::string::npos) << line;
    }
    EXPECT_EQ(rows, 75);
    EXPECT_EQ(pidFormatTable[75].dataBytes, 0);
    EXPECT_STREQ(pidFormatTable[75].mnemonic, "");
    // The terminator still has a formatter, which reports that no function was found.
    EXPECT_EQ(pidFormatTable[75].formatter(0, "41 00 00"), "Error: no processing function found");

    EXPECT_EQ(findPidRow(0x0C), 11);
    EXPECT_STREQ(pidFormatTable[11].mnemonic, "ENGSPD");
    EXPECT_EQ(findPidRow(0x4E), 74);
    for (int pid : {0x00, 0x20, 0x40, 0x41, 0x4F, -1, 0x10C})
        EXPECT_EQ(findPidRow(pid), -1) << pid;
}

// The supported-PIDs reply needs exactly four data bytes after "41 00". A well-formed reply gives
// "OK", and a line with another head comes back unchanged, as with the formatters.
TEST(PidFormatTable, ChecksTheSupportedPidsReply)
{
    EXPECT_EQ(checkSupportedPids("41 00 BE 1F A8 13"), "OK");
    EXPECT_EQ(checkSupportedPids("41 00 BE 1F A8"), "Error: 3 bytes (4 expected)");
    EXPECT_EQ(checkSupportedPids("41 00 BE 1F A8 13 00"), "Error: 5 bytes (4 expected)");
    EXPECT_EQ(checkSupportedPids("41 00 BE 1F G8 13"), "Error: Invalid hex G8");
    EXPECT_EQ(checkSupportedPids("41 01 00 00 00 00"), "41 01 00 00 00 00");
    EXPECT_EQ(checkSupportedPids("NO DATA"), "NO DATA");
}

// Splits on carriage returns only and drops pieces that are empty or exactly ">". A "\n" stays at
// the front of the next piece, and "> " with a space is kept. For "41 0C 1A F8\r\r>" the pieces
// are the reply, an empty piece and ">", which leaves one line.
TEST(PidFormatTable, SplitsRepliesIntoLines)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(splitResponseLines("41 0C 1A F8\r\r>"), Lines{"41 0C 1A F8"});
    EXPECT_EQ(splitResponseLines("41 0C 1A F8\r>\r>\r41 0D 64\r"), (Lines{"41 0C 1A F8", "41 0D 64"}));
    EXPECT_EQ(splitResponseLines("41 0C 1A F8\r\n41 0D 64\r\n>"), (Lines{"41 0C 1A F8", "\n41 0D 64", "\n>"}));
    EXPECT_EQ(splitResponseLines(""), Lines{});
    EXPECT_EQ(splitResponseLines("\r\r>\r"), Lines{});
    EXPECT_EQ(splitResponseLines("> \rNO DATA"), (Lines{"> ", "NO DATA"}));
}

// Indexes 0 through 26 have names, 26 being "None". Any larger value, up to the largest 32-bit
// value, gives "Unknown".
TEST(PidFormatTable, NamesVehicleMakes)
{
    EXPECT_EQ(MakeName(0), "Generic");
    EXPECT_EQ(MakeName(6), "Ford");
    EXPECT_EQ(MakeName(15), "Mazda");
    EXPECT_EQ(MakeName(17), "Nissan/Infiniti");
    EXPECT_EQ(MakeName(21), "Suzuki");
    EXPECT_EQ(MakeName(22), "Toyota/Lexus");
    EXPECT_EQ(MakeName(25), "Volkswagen/Audi");
    EXPECT_EQ(MakeName(26), "None");
    EXPECT_EQ(MakeName(27), "Unknown");
    EXPECT_EQ(MakeName(40), "Unknown");
    EXPECT_EQ(MakeName(0xFFFFFFFFu), "Unknown");
}
