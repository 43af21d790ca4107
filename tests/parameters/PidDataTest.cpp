// Parameter tables: codes, keys, names, definition lines, year and model
// lists, chooser items and choices, and loading a table file.
#include "parameters/Decode.h"
#include "parameters/PidData.h"
#include "parameters/TableFile.h"
#include "tests/parameters/RecordFixtures.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qalvo;

namespace {

using test::makeRecord;
// Records appended in order, then keyed as a loaded table is.
struct Table : PidData {
    // Keys are assigned over the local list before any record is appended, so each record already
    // carries its key when it enters the table. The key expectations below rely on this order.
    explicit Table(std::vector<PidRecord> rs)
    {
        assignRecordKeys(rs);
        for (auto& r : rs)
            appendRecord(r);
    }
};

// Records 0 and 3 differ only in their spec, and they get equal keys. Record 1 differs from them
// only in its name, and its key is one higher than theirs.
Table rpmTable()
{
    return Table({
        makeRecord(1, 0x0C, {2, 3}, 0xFFFF, "Engine RPM", "V\\rpm\\1/4\\0\\0"),
        makeRecord(1, 0x0C, {2, 3}, 0xFFFF, "Engine RPM B", "V\\rpm\\1\\0\\0"),
        makeRecord(1, 0x0D, {2}, 0xFF, "Vehicle Speed", "V\\kph\\1\\0\\0"),
        makeRecord(1, 0x0C, {2, 3}, 0xFFFF, "Engine RPM", "X"),
    });
}

// A device code is a prefix letter chosen by the mode (B for 1, 6 and 21, C for 22, G for -1, P
// for -3, none for 9 and -2) followed by mode and PID digits in upper-case hex. For example,
// 0xab12 appears as AB12, and PIDs wider than usual, such as 0x12345 and 0x1ab, are written out in
// full, which makes the code longer.
TEST(PidData, DeviceCodesByMode)
{
    struct Case {
        int mode;
        int pid;
        const char* code;
    } cases[] = {
        {21, 0x12, "B00002112"},  {22, 0x1234, "C00221234"}, {22, 0xab12, "C0022AB12"}, {1, 0x0C, "B0000010C"},
        {6, 0x01, "B00000601"},   {6, 0x0b, "B0000060B"},    {-1, 0x10, "G00000010"},   {-3, 0xF004, "P0000F004"},
        {9, 0x0C, "0900000C"},    {-2, 0x0C, "-200000C"},    {22, 0x12345, "C002212345"}, {1, 0x1ab, "B0000011AB"},
    };
    for (const Case& c : cases) {
        Table t({makeRecord(c.mode, c.pid, {0}, 0xFF, "x", "X")});
        EXPECT_EQ(t.deviceCode(0), c.code) << c.mode << "/" << c.pid;
        EXPECT_EQ(t.deviceCodeFor(c.mode, c.pid), c.code);
    }
}

// Values with the top bit set, such as sixteen F digits, must come back unchanged in the unsigned
// result.
TEST(PidData, ParseHex64)
{
    struct Case {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"FFFFFFFFFFFFFFFF", ~0ull},
        {"1FFFFFFFF", 0x1FFFFFFFFull},
        {"ff", 0xFF},
        {"", 0},
        {"0", 0},
        {"80000000", 0x80000000ull},
        {"123456789ABCDEF0", 0x123456789ABCDEF0ull},
        // More than 16 digits: the last 16 count.
        {"1FFFFFFFFFFFFFFFF", ~0ull},
        {"ABCDEF0123456789AB", 0xCDEF0123456789ABull},
        // A non-hexadecimal character ends its part; the part keeps its width.
        {"12345678ZZ", 0x1234567800ull},
        {"FFFFFFFF12Z4", 0xFFFFFFFF0012ull},
        {"7Fx", 0x7F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PidData::parseHex64(c.text), c.value) << c.text;
}

// indexOfCode returns the first record holding a key, so the key shared by records 0 and 3 maps to
// 0, and a key that no record holds gives -1. codesForPid matches the PID in either case ("0c")
// and puts the first argument before each matching key. An unknown or non-hex PID gives the single
// fixed entry shown.
TEST(PidData, KeysCodesAndLookups)
{
    Table t = rpmTable();
    const uint64_t keys[] = {0xFF0000000098C560ull, 0xFF0000000098C561ull, 0xFF0000000098C948ull,
                             0xFF0000000098C560ull};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t.codeAt(i, "", ""), keys[i]);
    EXPECT_EQ(t.indexOfCode("FF0000000098C560"), 0);
    EXPECT_EQ(t.indexOfCode("FF0000000098C948"), 2);
    EXPECT_EQ(t.indexOfCode("FF0000000098C999"), -1);
    EXPECT_EQ(t.codesForPid("M01", "0c"),
              (std::vector<std::string>{"M01FF0000000098C560", "M01FF0000000098C561", "M01FF0000000098C560"}));
    EXPECT_EQ(t.codesForPid("M01", "7F"), (std::vector<std::string>{"0000000000000000000"}));
    EXPECT_EQ(t.codesForPid("M01", "zz"), (std::vector<std::string>{"0000000000000000000"}));

    // The ForCode lookups each take a 16-digit key string, find its record and return that
    // record's definition line, device code or name.
    Table keyed({makeRecord(22, 0x1234, {0}, 0xFF, "x", "X"), makeRecord(-1, 0x10, {0}, 0xFF, "y", "X")});
    EXPECT_EQ(keyed.codeAt(0, "", ""), 0xFF0000000D640A20ull);
    EXPECT_EQ(keyed.codeAt(1, "", ""), 0xFFFFFFFFFF67A800ull);
    EXPECT_EQ(keyed.definitionLineForCode("FFFFFFFFFF67A800"), "-1\\10\\0\\FF\\y\\X");
    EXPECT_EQ(keyed.deviceCodeForCode("FF0000000D640A20"), "C00221234");
    EXPECT_EQ(keyed.displayNameForCode("FF0000000D640A20"), "x");
}

// With index -1, codeAt searches the records. An empty device code lets any record match, and a
// name must equal the record's name exactly, so "Engine RPM" finds record 0 and not record 1. With
// both arguments empty, the first record's key comes back. A device code paired with the wrong
// name gives all ones, as does an empty table. An index past the end throws out_of_range.
TEST(PidData, CodeAtFindsByDeviceCodeAndName)
{
    Table t = rpmTable();
    EXPECT_EQ(t.codeAt(-1, "", "Engine RPM B"), 0xFF0000000098C561ull);
    EXPECT_EQ(t.codeAt(-1, "", "Engine RPM"), 0xFF0000000098C560ull);
    EXPECT_EQ(t.codeAt(-1, "", ""), 0xFF0000000098C560ull);
    EXPECT_EQ(t.codeAt(-1, "B0000010D", ""), 0xFF0000000098C948ull);
    EXPECT_EQ(t.codeAt(-1, "B0000010D", "Engine RPM"), ~0ull);
    EXPECT_EQ(t.codeAtWithSource(7, 1, "", ""), 0xFF0000000098C561ull);
    EXPECT_EQ(t.adjustCode(7, 42), 42u);
    EXPECT_EQ(PidData().codeAt(-1, "", ""), ~0ull);
    EXPECT_THROW(t.codeAt(4, "", ""), std::out_of_range);
}

TEST(PidData, IndexOperationsRejectIndexesWithoutRecords)
{
    Table t = rpmTable();
    // 0x80000000 is positive as an int64 but has no record, so it throws. 0x100000002 keeps only
    // its low bits 2 and reaches record 2, whose PID is 0x0D.
    for (int64_t bad : {int64_t{4}, int64_t{-1}, int64_t{0x80000000}}) {
        EXPECT_THROW(t.deviceCode(bad), std::out_of_range);
        EXPECT_THROW(t.pidNumber(bad), std::out_of_range);
        EXPECT_THROW(t.displayName(bad, 1), std::out_of_range);
        EXPECT_THROW(t.makeDecoder(bad), std::out_of_range);
        EXPECT_THROW(t.definitionLine(bad), std::out_of_range);
        EXPECT_THROW(t.yearsOf(bad), std::out_of_range);
        EXPECT_THROW(t.shortName(bad), std::out_of_range);
    }
    EXPECT_THROW(t.definitionLineForCode("FF00000000000000"), std::out_of_range);
    // Only the low 32 bits select a record.
    EXPECT_EQ(t.pidNumber(0x100000002ll), 0x0D);
    EXPECT_EQ(t.pidAt(2), 0x0D);
}

// In the base table, shortName and rawHeader are empty, decodersForAddress and selectAllIndexes
// return nothing, the checksum is 0, and loadDatabase on a missing path returns 0. A record given
// no year or model list reports year 0 and model "ALL".
TEST(PidData, BaseOperations)
{
    Table t = rpmTable();
    EXPECT_EQ(t.recordCount(), 4);
    EXPECT_EQ(t.indexes(), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(t.shortName(0), "");
    EXPECT_EQ(t.csvHeader(2), "Vehicle Speed (kph)");
    EXPECT_EQ(t.rawHeader(0x7E8), "");
    EXPECT_EQ(t.decodersForAddress(0x7E8).count(), 0u);
    EXPECT_TRUE(t.selectAllIndexes().empty());
    EXPECT_EQ(t.databaseChecksum(), 0u);
    EXPECT_EQ(t.loadDatabase("/nonexistent", 1), 0);
    t.setName("M01", 0);
    EXPECT_EQ(t.name(), "M01");
    EXPECT_EQ(t.yearsOf(0), (std::vector<int>{0}));
    EXPECT_EQ(t.modelsOf(0), (std::vector<std::string>{"ALL"}));
    // The decoder is independent of the table.
    std::unique_ptr<Decode> d = t.makeDecoder(0);
    const uint8_t reply[] = {0x41, 0x0C, 0x1A, 0xF8};
    // The reply's data bytes 1A F8 give 6904, which the "1/4" spec scales to 1726. Record 3's spec
    // "X" leaves the same bytes as the hex text "1AF8".
    EXPECT_EQ(d->decode(reply, 4), "1726");
    EXPECT_EQ(t.makeDecoder(3)->decode(reply, 4), "1AF8");
}

// When the second field of a V, J or S spec is non-empty, flag 1 appends it in parentheses. An
// empty field, a spec with no such field ("X", or "V" alone) and a T spec all give the bare name,
// and flag 0 always gives the bare name.
TEST(PidData, DisplayNameTakesUnitsFromTheSpec)
{
    struct Case {
        const char* spec;
        const char* withUnits;
    } cases[] = {
        {"V\\rpm\\1\\0\\0", "Engine RPM (rpm)"}, {"V\\\\1\\0\\0", "Engine RPM"}, {"X", "Engine RPM"},
        {"J\\%\\0.4\\0\\1", "Engine RPM (%)"},   {"S\\deg\\1\\0\\0", "Engine RPM (deg)"},
        {"T\\00Off", "Engine RPM"},              {"V", "Engine RPM"},
    };
    for (const Case& c : cases) {
        Table t({makeRecord(1, 0x0C, {2, 3}, 0xFFFF, "Engine RPM", c.spec)});
        EXPECT_EQ(t.displayName(0, 1), c.withUnits) << c.spec;
        EXPECT_EQ(t.displayNameUnits(0), c.withUnits) << c.spec;
        EXPECT_EQ(t.displayName(0, 0), "Engine RPM") << c.spec;
    }
}

// The definition line rebuilds the source text. The mode is written with at least two characters
// ("01", "06", "-3"), the PID in upper-case hex with at least two digits, and the positions joined
// by "^". The mask is padded to two hex digits per position, so 0xF over two positions becomes
// "000F". A record with no positions throws.
TEST(PidData, DefinitionLines)
{
    struct Case {
        PidRecord r;
        const char* line;
    } cases[] = {
        {makeRecord(1, 0x0C, {2, 3}, 0xFFFF, "Engine RPM", "V\\rpm\\1/4\\0\\0"),
         "01\\0C\\2^3\\FFFF\\Engine RPM\\V\\rpm\\1/4\\0\\0"},
        {makeRecord(1, 0x0C, {2, 3}, 0xF, "Low", "X"), "01\\0C\\2^3\\000F\\Low\\X"},
        {makeRecord(22, 0x1234, {3, 4, 5}, 0xFFFFFF, "Wide", "X"), "22\\1234\\3^4^5\\FFFFFF\\Wide\\X"},
        {makeRecord(21, 0x12, {3}, 0xff, "Maker", "A"), "21\\12\\3\\FF\\Maker\\A"},
        {makeRecord(6, 0x1, {0}, 0x1, "Test", "X"), "06\\01\\0\\01\\Test\\X"},
        {makeRecord(-3, 0xf004, {3}, 0xFF, "Torque", "J\\%\\1\\-125\\0"), "-3\\F004\\3\\FF\\Torque\\J\\%\\1\\-125\\0"},
    };
    for (const Case& c : cases) {
        Table t({c.r});
        EXPECT_EQ(t.definitionLine(0), c.line);
    }
    Table noPositions({makeRecord(1, 0x0C, {}, 0xFF, "None", "X")});
    EXPECT_THROW(noPositions.definitionLine(0), std::out_of_range);
}

// Both lists start with "ALL" and contain each value only once, as the repeated 2004 and Camry
// entries show. Neither year 0 nor the model "ALLX" adds an entry.
TEST(PidData, YearAndModelLists)
{
    PidRecord a = makeRecord(1, 1, {0}, 0xFF, "a", "X");
    PidRecord b = makeRecord(1, 2, {0}, 0xFF, "b", "X");
    b.years = {2004, 2004};
    b.models = {"Camry", "Camry"};
    PidRecord c = makeRecord(1, 3, {0}, 0xFF, "c", "X");
    c.years = {2005, 0};
    c.models = {"Corolla", "ALLX"};
    Table t({a, b, c});
    EXPECT_EQ(t.allYears(), (std::vector<std::string>{"ALL", "2004", "2005"}));
    EXPECT_EQ(t.allModels(), (std::vector<std::string>{"ALL", "Camry", "Corolla"}));
    EXPECT_EQ(PidData().allYears(), (std::vector<std::string>{"ALL"}));
}

// Record 6 belongs to test 02, which has no header record. Record 7 is a second type record for
// test 01 that comes after another test's record.
Table mode06Table()
{
    return Table({
        makeRecord(6, 0x01, {0}, 0x01, "Catalyst B1", "X"),   // 0 header
        makeRecord(6, 0x01, {0}, 0x7F, "Component", "X"),     // 1
        makeRecord(6, 0x01, {0}, 0x80, "Type", "X"),          // 2
        makeRecord(6, 0x01, {1}, 0xFFFF, "Result", "X"),      // 3
        makeRecord(6, 0x01, {3}, 0xFFFF, "Limit", "X"),       // 4
        makeRecord(6, 0x01, {0}, 0x02, "Test Passed", "X"),   // 5
        makeRecord(6, 0x02, {1}, 0xFFFF, "No header", "X"),   // 6
        makeRecord(6, 0x01, {0}, 0x80, "Type again", "X"),    // 7
        makeRecord(6, 0x03, {0}, 0x01, "EGR", "X"),           // 8 header
        makeRecord(6, 0x03, {1}, 0xFFFF, "EGR Result", "X"),  // 9
    });
}

// For mode $06, only the mask 01 records at position 0 become items, so "03 - EGR" keeps record
// index 8. The mode -3 PID appears as the five digits "0F004", while mode 22's 0x1234 appears as
// four. An empty table gives one placeholder entry with index -1.
TEST(PidData, ChooserEntriesKeepTheRecordIndex)
{
    Table t = rpmTable();
    std::vector<ChooserEntry> e = t.chooserEntries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[1].text, "0C - Engine RPM B");
    EXPECT_EQ(e[1].index, 1);
    EXPECT_EQ(t.chooserItems()[2], "0D - Vehicle Speed");
    EXPECT_FALSE(t.usesTestBoxes());

    Table m6 = mode06Table();
    e = m6.chooserEntries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].text, "01 - Catalyst B1");
    EXPECT_EQ(e[1].text, "03 - EGR");
    EXPECT_EQ(e[1].index, 8);
    EXPECT_TRUE(m6.usesTestBoxes());

    Table j({makeRecord(-3, 0xF004, {3}, 0xFF, "Torque", "X"), makeRecord(22, 0x1234, {3}, 0xFF, "Wide", "X")});
    EXPECT_EQ(j.chooserItems(), (std::vector<std::string>{"0F004 - Torque", "1234 - Wide"}));

    PidData empty;
    e = empty.chooserEntries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].text, "00 - No Matching Descrips");
    EXPECT_EQ(e[0].index, -1);
    EXPECT_FALSE(empty.usesTestBoxes());
}

// For a table outside mode $06, the choice's index alone picks the record. An index of -1 or past
// the end selects nothing and shows "Could not interpret: " plus the item text in a dialog
// captioned "Message".
TEST(PidData, SelectedIndexesOfAChoice)
{
    test::RecordingDialogs dialogs;
    Table t = rpmTable();
    EXPECT_EQ(t.selectedIndexes({0, "0C - Engine RPM", {}}), (std::vector<int64_t>{0}));
    EXPECT_EQ(t.selectedIndexes({1, "0C - Engine RPM B", {}}), (std::vector<int64_t>{1}));
    EXPECT_EQ(t.selectedIndexes({3, "0C - Engine RPM", {}}), (std::vector<int64_t>{3}));
    EXPECT_TRUE(dialogs.records.empty());

    EXPECT_TRUE(t.selectedIndexes({-1, "junk", {}}).empty());
    EXPECT_TRUE(t.selectedIndexes({9, "gone", {}}).empty());
    ASSERT_EQ(dialogs.records.size(), 2u);
    EXPECT_EQ(dialogs.records[0].text, "Could not interpret: junk");
    EXPECT_EQ(dialogs.records[0].caption, "Message");
}

// Starting from a test's header, each box adds that test's records of one kind: type records have
// mask 80 and component records mask 7F. Pass records are the mask 02 and 0F records at position
// 0, result records sit at position 1 and limit records at position 3. Type picks both 2 and 7,
// while record 6, which belongs to test 02, is never picked from test 01.
TEST(PidData, Mode06BoxesSelectTheTestsRecords)
{
    test::RecordingDialogs dialogs;
    Table t = mode06Table();
    auto select = [&](int64_t index, TestBoxes boxes) { return t.selectedIndexes({index, "", boxes}); };
    TestBoxes none;
    EXPECT_TRUE(select(0, none).empty());
    TestBoxes type;
    type.testType = true;
    EXPECT_EQ(select(0, type), (std::vector<int64_t>{2, 7}));
    TestBoxes component;
    component.componentId = true;
    EXPECT_EQ(select(0, component), (std::vector<int64_t>{1}));
    TestBoxes passed;
    passed.testPassed = true;
    EXPECT_EQ(select(0, passed), (std::vector<int64_t>{5}));
    TestBoxes values;
    values.resultValue = true;
    values.testLimit = true;
    EXPECT_EQ(select(0, values), (std::vector<int64_t>{3, 4}));
    // From test 03's header at index 8, the result box picks record 9 and the limit box finds
    // nothing.
    EXPECT_EQ(select(8, values), (std::vector<int64_t>{9}));
    // Box order decides the order; a record two boxes select is listed once.
    TestBoxes all{true, true, true, true, true};
    EXPECT_EQ(select(0, all), (std::vector<int64_t>{1, 5, 2, 7, 3, 4}));
    TestBoxes overlap;
    overlap.testPassed = true;
    overlap.resultValue = true;
    Table twice({makeRecord(6, 0x05, {0}, 0x01, "H", "X"), makeRecord(6, 0x05, {1}, 0xFF, "R", "X")});
    TestBoxes both;
    both.resultValue = true;
    both.testLimit = false;
    // The header is at 0 and the result record at position 1 is record 1, so the result box alone
    // yields {1}.
    EXPECT_EQ(twice.selectedIndexes({0, "", both}), (std::vector<int64_t>{1}));
    Table shared({makeRecord(6, 0x05, {0}, 0x01, "H", "X"), makeRecord(6, 0x05, {0}, 0x0F, "P", "X")});
    TestBoxes passedOnly;
    passedOnly.testPassed = true;
    // The header (mask 1) is not a pass record; the mask 0F record at position 0 is.
    EXPECT_EQ(shared.selectedIndexes({0, "", passedOnly}), (std::vector<int64_t>{1}));
    EXPECT_TRUE(dialogs.records.empty());
}

// ---- the file constructor ----

const char* const kSourceLines[] = {
    "01\\0C\\2^3\\FFFF\\Engine RPM\\V\\rpm\\1/4\\0\\0",
    "01\\0C\\2^3\\FFFF\\Engine RPM Raw\\X",
    "01\\0D\\2\\FF\\VSS (MPH)\\V\\kph\\1\\0\\0",
    "22\\1234\\3^4\\FFFF\\Maker Value\\S\\deg\\0.1\\-40\\1",
    "21\\12\\2\\F0\\Maker Flag\\T\\00Off^01On",
    "01\\03\\2\\FF\\Fuel System\\D\\F0\\0-3\"0\\0\\3\\FF\\Low\\V\\V\\0.1\\0\\1\"^4-F\"0\\0\\3\\FF\\High\\X\"",
    "-3\\F004\\3\\FF\\Engine Torque\\J\\%\\1\\-125\\0",
    "06\\01\\0\\01\\Catalyst\\X",
    "01\\20\\2^3^4^5\\FFFFFFFF\\VIN part\\A",
    "01\\21\\2\\FF\\BCD\\B",
};

// Each source line gets the field "ALL^2005Camry" and a CRLF, goes through cipherTableText with
// the same 22 later passed to the constructor, and is loaded from the file. definitionLine must
// return the line without that field. "ALL" in that field becomes year 0 alongside 2005.
TEST(PidDataFile, DefinitionLinesRoundTripToTheSourceLines)
{
    test::TempDir dir;
    std::string plain;
    for (const char* line : kSourceLines)
        plain += std::string(line) + "\\ALL^2005Camry\r\n";
    test::WriteFile(dir / "sampleENC.dat", cipherTableText(plain, 22));

    PidData t(dir / "sampleENC.dat", 22, true);
    ASSERT_EQ(t.recordCount(), static_cast<int64_t>(std::size(kSourceLines)));
    for (size_t i = 0; i < std::size(kSourceLines); ++i) {
        EXPECT_EQ(t.definitionLine(static_cast<int64_t>(i)), kSourceLines[i]);
        EXPECT_EQ(t.modelsOf(static_cast<int64_t>(i)), (std::vector<std::string>{"ALL", "Camry"}));
        EXPECT_EQ(t.yearsOf(static_cast<int64_t>(i)), (std::vector<int>{0, 2005}));
    }
    EXPECT_EQ(t.allModels(), (std::vector<std::string>{"ALL", "Camry"}));
    EXPECT_EQ(t.name(), "");
    EXPECT_EQ(t.codeAt(1, "", ""), 0xFF0000000098C561ull);
    // Every record decodes a plausible reply (the engine leaves S specs to the decoder objects).
    for (int64_t i = 0; i < t.recordCount(); ++i) {
        if (t.records()[static_cast<size_t>(i)].decodeSpec[0] == 'S')
            continue;
        // Every record is fed the same six-byte reply, which is long enough for the widest record,
        // whose positions reach byte 5.
        std::string value = t.decodePlain(i, "410C1AF82233");
        EXPECT_NE(value, "Not implemented") << i;
        EXPECT_NE(value, "Bad Data") << i;
    }
}

// A failed load throws a plain int. A missing file gives -3003. A file enciphered with 0 but
// opened with 22 gives -3000 and records one "Error decoding file: " message naming the path.
TEST(PidDataFile, FailedLoadsThrowTheLoadersCode)
{
    test::TempDir dir;
    try {
        PidData t(dir / "missingENC.dat", 0, true);
        FAIL() << "no exception";
    } catch (int code) {
        EXPECT_EQ(code, -3003);
    }
    test::WriteFile(dir / "wrongENC.dat", cipherTableText("01\\0C\\2\\FF\\x\\X\\ALL\n", 0));
    test::RecordingDialogs dialogs;
    try {
        PidData t(dir / "wrongENC.dat", 22, false);
        FAIL() << "no exception";
    } catch (int code) {
        EXPECT_EQ(code, -3000);
    }
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "Error decoding file: " + (dir / "wrongENC.dat"));
}

} // namespace
