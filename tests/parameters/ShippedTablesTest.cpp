// The table files the build makes from data/tables, loaded as the program loads them.
#include "parameters/Decode.h"
#include "parameters/PidData.h"
#include "parameters/TableFile.h"

#include "tools/tablegen/TableGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

using namespace qalvo;

namespace {

// A shipped file, the table type it must be opened with, and how many records it holds.
struct ShippedTable {
    const char* file;
    int tableType;
    size_t records;
};

// MakerTablesAreMarkedSamplesOfModes21And22 reads the first five entries by position. It expects
// mode 21 for the first two and mode 22 for the next three, so keep the maker files first and in
// this order.
const ShippedTable kTables[] = {
    {"toyotaENC.dat", 22, 5}, {"suzukiENC.dat", 21, 3}, {"fordENC.dat", 6, 3},
    {"nissanENC.dat", 17, 3}, {"mazdaENC.dat", 15, 3},  {"mode01ENC.dat", 0, 51},
    {"j1939ENC.dat", 0, 22},  {"mode06ENC.dat", 0, 30}, {"qalvoENC.dat", 0, 10},
};

// Every test opens files through this one call with the same third argument that the PidData
// constructions below pass.
std::vector<PidRecord> load(const char* file, int tableType)
{
    return readTableFile(file, tableType, true);
}

const PidRecord* findByName(const std::vector<PidRecord>& records, const std::string& name)
{
    for (const PidRecord& r : records)
        if (r.name == name)
            return &r;
    return nullptr;
}

size_t countPid(const std::vector<PidRecord>& records, int32_t pid)
{
    return std::count_if(records.begin(), records.end(), [&](const PidRecord& r) { return r.pid == pid; });
}

} // namespace

// Checks each file for its record count, keys unique within the file, at least one position, a
// nonzero mask, as many year entries as model entries, models without line breaks, and no problem
// reported by findTableKeyProblem.
TEST(ShippedTables, EveryFileLoadsWithUniqueKeys)
{
    for (const auto& t : kTables) {
        SCOPED_TRACE(t.file);
        std::vector<PidRecord> records;
        ASSERT_NO_THROW(records = load(t.file, t.tableType));
        EXPECT_EQ(records.size(), t.records);
        std::set<uint64_t> keys;
        for (const PidRecord& r : records) {
            EXPECT_TRUE(keys.insert(r.key).second) << r.name;
            EXPECT_FALSE(r.positions.empty()) << r.name;
            EXPECT_NE(r.mask, 0u) << r.name;
            EXPECT_EQ(r.name.find(','), std::string::npos) << r.name; // names become CSV headers
            ASSERT_EQ(r.years.size(), r.models.size());
            for (const std::string& m : r.models)
                EXPECT_EQ(m.find_first_of("\r\n"), std::string::npos) << r.name;
        }
        EXPECT_EQ(findTableKeyProblem(records), "");
    }
}

// Opening a file with another file's table type throws an int.
TEST(ShippedTables, TablesOnlyOpenWithTheirOwnKey)
{
    EXPECT_THROW(load("mode01ENC.dat", 22), int);
    EXPECT_THROW(load("toyotaENC.dat", 0), int);
}

TEST(ShippedTables, ModeOneHasTheTripValueHeadersAndEngineSpeedFirstOfItsRun)
{
    const auto records = load("mode01ENC.dat", 0);
    for (const PidRecord& r : records)
        EXPECT_EQ(r.mode, 1);
    const auto rpm = std::find_if(records.begin(), records.end(), [](const PidRecord& r) { return r.pid == 0x0C; });
    ASSERT_NE(rpm, records.end());
    EXPECT_EQ(rpm->key, 0xFF0000000098C560ull);
    EXPECT_EQ(rpm->name, "Engine RPM");
    // These are the bytes after the mode echo and PID. The spec scales them by 1/4, so 0x1AF8 =
    // 6904 gives 1726.
    EXPECT_EQ(rpm->positions, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(rpm->decodeSpec, "V\\rpm\\1/4\\0\\0");
    // Headers are name and units: "VSS (MPH)" and "MAF (g/s)".
    const PidRecord* vss = findByName(records, "VSS");
    const PidRecord* maf = findByName(records, "MAF");
    ASSERT_TRUE(vss && maf);
    EXPECT_EQ(vss->pid, 0x0D);
    // The spec's unit field is what csvHeader puts in brackets, as ModeOneHandCheckedReplies
    // checks.
    EXPECT_EQ(vss->decodeSpec.substr(0, 6), "V\\MPH\\");
    EXPECT_EQ(maf->pid, 0x10);
    EXPECT_EQ(maf->decodeSpec.substr(0, 6), "V\\g/s\\");
}

// Tests 1 to 5 each have six records: the header first, then records with mask 0x7F, mask 0x80,
// first position 1, first position 3, and a "Test Passed" record at position 0 with yet another
// mask.
TEST(ShippedTables, ModeSixTestsHaveTheirSelectableRecords)
{
    const auto records = load("mode06ENC.dat", 0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].mode, 6);
    EXPECT_EQ(records[0].pid, 1);
    EXPECT_EQ(records[0].key, 0xFF00000003938AE8ull);
    for (int32_t tid = 1; tid <= 5; ++tid) {
        SCOPED_TRACE(tid);
        std::vector<const PidRecord*> test;
        for (const PidRecord& r : records)
            if (r.pid == tid)
                test.push_back(&r);
        ASSERT_EQ(test.size(), 6u);
        // The header (position 0, mask 01) comes first; then what each check box selects.
        EXPECT_EQ(test[0]->positions[0], 0);
        EXPECT_EQ(test[0]->mask, 0x01u);
        auto has = [&](auto pred) { return std::any_of(test.begin(), test.end(), pred); };
        EXPECT_TRUE(has([](const PidRecord* r) { return r->mask == 0x7F; }));
        EXPECT_TRUE(has([](const PidRecord* r) { return r->mask == 0x80; }));
        EXPECT_TRUE(has([](const PidRecord* r) { return r->positions[0] == 1; }));
        EXPECT_TRUE(has([](const PidRecord* r) { return r->positions[0] == 3; }));
        EXPECT_TRUE(has([](const PidRecord* r) {
            return r->name == "Test Passed" && r->positions[0] == 0 && r->mask != 0x7F && r->mask != 0x01 &&
                   r->mask != 0x80;
        }));
    }
}

// J1939 records use mode -3 and hold the parameter group number as their PID, with at least two
// parameters in each of three groups.
TEST(ShippedTables, J1939HasSeveralParametersOfTheMainGroups)
{
    const auto records = load("j1939ENC.dat", 0);
    for (const PidRecord& r : records)
        EXPECT_EQ(r.mode, -3);
    EXPECT_GE(records.size(), 12u);
    for (int32_t pgn : {0xF004, 0xFEF1, 0xFEEE})
        EXPECT_GE(countPid(records, pgn), 2u) << std::hex << pgn;
    const PidRecord* speed = findByName(records, "Engine Speed");
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->pid, 0xF004);
    EXPECT_EQ(speed->decodeSpec, "J\\rpm\\0.125\\0\\1");
}

// The file uses mode -1 and lists the same ten PIDs in the same order as QalvoPidData's records.
TEST(ShippedTables, BuiltInSensorsAreTheLoggersTenRecords)
{
    const auto records = load("qalvoENC.dat", 0);
    const int32_t pids[] = {0x00, 0x01, 0x02, 0x03, 0x11, 0x21, 0x22, 0x23, 0x24, 0x25};
    ASSERT_EQ(records.size(), std::size(pids));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].mode, -1);
        EXPECT_EQ(records[i].pid, pids[i]);
    }
    EXPECT_EQ(records[0].name, "Cabin Temperature");
    EXPECT_EQ(records[4].name, "Set Physical Address to ECU#1");
    EXPECT_EQ(records[9].name, "Wireless DAQ Module #5");
}

TEST(ShippedTables, MakerTablesAreMarkedSamplesOfModes21And22)
{
    bool wide = false;
    const ShippedTable* makers = kTables;
    // wide becomes true once any maker record has a PID above one byte, so at least one two-byte
    // PID must exist across the five files.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(makers[i].file);
        const auto records = load(makers[i].file, makers[i].tableType);
        const int32_t mode = i < 2 ? 21 : 22;
        for (const PidRecord& r : records) {
            EXPECT_EQ(r.mode, mode);
            EXPECT_EQ(r.name.rfind("Sample ", 0), 0u) << r.name;
            wide = wide || r.pid > 0xFF;
        }
    }
    EXPECT_TRUE(wide) << "no 16-bit PID";
}

namespace {

// Reads the first n characters of s as hex, to take a value out of a T or D spec.
uint64_t hexPrefix(const std::string& s, size_t n)
{
    return std::stoull(s.substr(0, n), nullptr, 16);
}

// Reply bytes that a unit would plausibly send for a record: the reply's own
// head (mode echo and PID), then a value at the record's positions that its
// decode spec knows: the first entry of a T or D spec, text for A, digits for
// B, a mid-range number otherwise. Unused J1939 bytes are FF (not available).
std::vector<uint8_t> plausibleReply(const PidRecord& r)
{
    const int32_t last = *std::max_element(r.positions.begin(), r.positions.end());
    // The reply runs up to the highest position. Unset bytes are 0x00, or 0xFF for J1939 records.
    std::vector<uint8_t> bytes(static_cast<size_t>(last) + 1, r.mode == -3 ? 0xFF : 0x00);
    const uint32_t pid = static_cast<uint32_t>(r.pid);
    // Only modes 1, 21 and 22 get a head. A mode 22 record with PID 0x1234 starts 62 12 34, and
    // other modes hold data bytes only.
    if (r.mode == 1 || r.mode == 21) {
        bytes[0] = r.mode == 1 ? 0x41 : 0x61;
        bytes[1] = static_cast<uint8_t>(pid);
    } else if (r.mode == 22) {
        bytes[0] = 0x62;
        bytes[1] = static_cast<uint8_t>(pid >> 8);
        bytes[2] = static_cast<uint8_t>(pid);
    }
    const int shift = trailingZeroBits(r.mask);
    const std::string& spec = r.decodeSpec;
    // 0x2A is moved up to the mask's lowest set bit and cut to the mask. With mask 0xFF00 the
    // shift is 8 and raw becomes 0x2A00.
    uint64_t raw = (0x2Aull << shift) & r.mask;
    if (spec[0] == 'T') {
        // Reads two hex digits per position from the text after the spec's first two characters,
        // and places them under the mask the same way.
        raw = (hexPrefix(spec.substr(2), 2 * r.positions.size()) << shift) & r.mask;
    } else if (spec[0] == 'D') {
        // A D spec holds a sub-mask between its first two backslashes, then the entry. The entry's
        // digits run up to the first '-' or '"' and are shifted under the sub-mask instead of the
        // record mask.
        const size_t sep = spec.find('\\', 2);
        const uint64_t subMask = PidData::parseHex64(spec.substr(2, sep - 2));
        raw = (hexPrefix(spec.substr(sep + 1), spec.find_first_of("-\"", sep + 1) - sep - 1)
               << trailingZeroBits(subMask)) & subMask;
    }
    // Bytes of raw go out most significant first: positions {2, 3} with raw 0x2A00 set byte 2 to
    // 0x2A and byte 3 to 0x00. A specs get letters counting up from 'S', and B specs get 0x12,
    // 0x34, 0x56 and so on.
    for (size_t k = 0; k < r.positions.size(); ++k) {
        uint8_t b = static_cast<uint8_t>(raw >> (8 * (r.positions.size() - 1 - k)));
        if (spec[0] == 'A')
            b = static_cast<uint8_t>('S' + k);
        if (spec[0] == 'B')
            b = static_cast<uint8_t>(0x12 + 0x22 * k);
        bytes[static_cast<size_t>(r.positions[k])] = b;
    }
    return bytes;
}

// Two uppercase hex digits per byte and no spaces, the form decodeValue takes in these tests, as
// in "410C1AF8".
std::string hexText(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// A result counts as failed when it is empty or contains any of these phrases anywhere.
bool isFailure(const std::string& text)
{
    for (const char* bad : {"Not implemented", "Bad Data", "Insufficient Data", "Error Indicated",
                            "Not Available", "Processing Error"})
        if (text.find(bad) != std::string::npos)
            return true;
    return text.empty();
}

} // namespace

// Every record of every file must decode its plausible reply under flags 0, 4, 6 and 7, and
// through its own decoder, which must not be raw. The failing text is streamed with each check.
TEST(ShippedTables, EveryRecordDecodesAPlausibleReply)
{
    for (const auto& t : kTables) {
        SCOPED_TRACE(t.file);
        const PidData table(t.file, t.tableType, true);
        for (int64_t i = 0; i < table.recordCount(); ++i) {
            const PidRecord& r = table.recordAt(i);
            const std::vector<uint8_t> bytes = plausibleReply(r);
            const std::string reply = hexText(bytes);
            SCOPED_TRACE(r.name + " " + reply);
            for (DecodeFlags flags : {0, 4, 6, 7})
                EXPECT_FALSE(isFailure(table.decodeValue(i, reply, flags))) << table.decodeValue(i, reply, flags);
            const auto decoder = table.makeDecoder(i);
            EXPECT_FALSE(decoder->isRaw());
            EXPECT_FALSE(isFailure(decoder->decode(bytes))) << decoder->decode(bytes);
        }
    }
}

TEST(ShippedTables, ModeOneHandCheckedReplies)
{
    const PidData table("mode01ENC.dat", 0, true);
    // Index of the first record with this PID, or -1.
    auto index = [&](int32_t pid) {
        for (int64_t i = 0; i < table.recordCount(); ++i)
            if (table.recordAt(i).pid == pid)
                return i;
        return int64_t(-1);
    };
    EXPECT_EQ(table.csvHeader(index(0x0D)), "VSS (MPH)");
    EXPECT_EQ(table.csvHeader(index(0x10)), "MAF (g/s)");
    EXPECT_EQ(table.csvHeader(index(0x0C)), "Engine RPM (rpm)");
    // With flags 0 a bare number comes back and 4 adds the unit. Speed shows MPH under 4 and kph
    // under 7, while air flow and coolant temperature convert under 6.
    const struct {
        int32_t pid;
        const char* reply;
        DecodeFlags flags;
        const char* value;
    } cases[] = {
        {0x0C, "410C1AF8", 0, "1726"},
        {0x0C, "410C1AF8", 4, "1726 rpm"},
        {0x0D, "410D64", 4, "62.1 MPH"},   // 100 km/h
        {0x0D, "410D64", 7, "100 kph"},
        {0x10, "41101F40", 4, "80.00 g/s"},
        {0x10, "41101F40", 6, "0.17637 lb/s"},
        {0x05, "41051E", 4, "-10 C"},
        {0x05, "41051E", 6, "14 F"},
        {0x04, "4104FF", 0, "100.0"},
        {0x06, "410680", 0, "0.0"},
        {0x0E, "410E00", 0, "-64.0"},
        {0x01, "410183", 0, "On"},          // MIL on, 3 trouble codes
        {0x03, "41030200", 0, "Closed loop"},
        {0x1C, "411C06", 0, "EOBD"},
        {0x42, "414230D4", 4, "12.500 V"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.decodeValue(index(c.pid), c.reply, c.flags), c.value) << c.pid << " " << c.reply;
    // The record after the monitor-status record decodes the same reply to the trouble code count,
    // so this relies on the file's record order.
    EXPECT_EQ(table.decodeValue(index(0x01) + 1, "410183", 0), "3");
}

TEST(ShippedTables, ModeSixTestPassedFollowsTheLimitType)
{
    const PidData table("mode06ENC.dat", 0, true);
    int64_t passed = -1;
    for (int64_t i = 0; i < table.recordCount() && passed < 0; ++i)
        if (table.recordAt(i).name == "Test Passed")
            passed = i;
    ASSERT_GE(passed, 0);
    const auto decoder = table.makeDecoder(passed);
    const struct {
        const char* reply; // limit type and component, value, limit
        const char* result;
    } cases[] = {
        {"0101000200", "Passed"}, // maximum limit, value below it
        {"0103000200", "Failed"},
        {"0102000200", "Passed"},
        {"8101000200", "Failed"}, // minimum limit, value below it
        {"8103000200", "Passed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.decodePlain(passed, c.reply), c.result) << c.reply;
        // Parses the ten hex characters into five bytes, so the record's decoder must agree with
        // decodePlain on the text.
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < 10; i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(c.reply + i, 2), nullptr, 16)));
        EXPECT_EQ(decoder->decode(bytes), c.result) << c.reply;
    }
}

// The shipped file must give the same values as the built-in table in QalvoPidDataTest, even
// though these replies are written with four digits ("0080" against "80").
TEST(ShippedTables, BuiltInSensorsScaleAsTheLoggerReports)
{
    const PidData table("qalvoENC.dat", 0, true);
    EXPECT_EQ(table.displayNameUnits(0), "Cabin Temperature (F)");
    EXPECT_EQ(table.displayNameUnits(1), "Battery Voltage (V)");
    EXPECT_EQ(table.displayNameUnits(2), "X acceleration (g)");
    EXPECT_EQ(table.deviceCode(5), "G00000021");
    EXPECT_EQ(table.decodePlain(0, "0080"), "54.5");
    EXPECT_EQ(table.decodePlain(1, "01C8"), "12.99");
    EXPECT_EQ(table.decodePlain(2, "0200"), "0.000");
    EXPECT_EQ(table.decodePlain(3, "0000"), "-3.333");
}

TEST(ShippedTables, J1939IndicatorsAndScaling)
{
    const PidData table("j1939ENC.dat", 0, true);
    int64_t speed = -1;
    for (int64_t i = 0; i < table.recordCount(); ++i)
        if (table.recordAt(i).name == "Engine Speed")
            speed = i;
    ASSERT_GE(speed, 0);
    // Bytes 4 and 5 (least significant first): 0x1AF8 * 0.125 rpm.
    EXPECT_EQ(table.decodePlain(speed, "FFFFFFF81AFFFFFF"), "863.0");
    // With every byte 0xFF, the speed field decodes to "Not available".
    EXPECT_EQ(table.decodePlain(speed, "FFFFFFFFFFFFFFFF"), "Not available");
}
