/*
 * Checks ConfigFile's text building, parsing, saving and loading against the fixture's parameter
 * registry `obd`, its temporary folder `dir` and its recording `dialogs`. The ConfigText tests
 * call the static configText and parse directly. The fixture tests go through real files: they
 * write with save or loadBytes and read back with ReadFile or load. Each refusal is checked
 * through the exact messages that dialogs recorded, compared in full and in order. A load that
 * resolves no row reports `changed` false and leaves the caller's list as it was.
 */
#include "setup/ConfigFile.h"

#include "tests/setup/SetupFixture.h"

#include <cstdio>

using namespace qalvo;
using qalvo::test::ReadFile;
using qalvo::test::WriteFile;

namespace {

// Builds rows from (device code, pcode) pairs with a placeholder description and name; the
// expected texts below contain only the two codes.
ConfigList rowsOf(std::vector<std::pair<std::string, std::string>> codes)
{
    ConfigList list;
    for (auto& [device, pcode] : codes)
        list.append(ConfigRow{device, "d", "d", pcode});
    return list;
}

// Formats a checksum as upper-case hex with no leading zeros, the form that follows "DBC" in saved
// text: 0x5 gives "5", as in the "DBC5" expected below. 24 bytes hold the 16 digits of any 64-bit
// value plus the terminator.
std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

class ConfigFileTest : public qalvo::test::SetupFixture {
protected:
    // Writes `bytes` as a file and loads it.
    ConfigLoad loadBytes(const std::string& bytes)
    {
        // Every call overwrites the same config.txt, so each load in a test sees only its own
        // bytes.
        WriteFile(dir / "config.txt", bytes);
        return ConfigFile::load(dir / "config.txt", obd);
    }
};

} // namespace

TEST(ConfigText, OptionsDeviceCodesFingerprintsAndCodes)
{
    ConfigList rows = rowsOf({{"B0000010C", "M01FF0000000098C560"}, {"P00000123", "CDB0000000000000040"}});
    EXPECT_EQ(ConfigFile::configText(rows, true, 0x0ABCDEF012345678ull, 0),
              "K00000001|B0000010C|P00000123\nDBCABCDEF012345678|M01FF0000000098C560|CDB0000000000000040\n");
    EXPECT_EQ(ConfigFile::configText(rows, false, 0x5, 0), "B0000010C|P00000123\nDBC5|M01FF0000000098C560|CDB0000000000000040\n");
}

TEST(ConfigText, RepeatedCodesAndDatabaseItems)
{
    struct Case {
        const char* what;
        ConfigList rows;
        std::string expected;
    } cases[] = {
        {"minimum times are kept, other repeats dropped",
         rowsOf({{"B0000010C", "A1"}, {"L00000005", "A2"}, {"B0000010C", "A3"}, {"L00000005", "A4"}}),
         "B0000010C|L00000005|L00000005\nA1|A2|A3|A4\n"},
        {"an 8-character code inside a longer one is still written",
         rowsOf({{"B09000002", "A1"}, {"09000002", "A2"}, {"J00000064", "A3"}, {"J00000064", "A4"}}),
         "B09000002|09000002|J00000064|J00000064\nA1|A2|A3|A4\n"},
        {"one DBC item for two rows, then D2C",
         rowsOf({{"F00000002", "CD2000000000000008F"}, {"E00000001", "CDB0000000000000040"},
                 {"E00000001", "CDB0000000000000041"}}),
         "F00000002|E00000001\nDBC0|D2C1F|CD2000000000000008F|CDB0000000000000040|CDB0000000000000041\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(ConfigFile::configText(c.rows, false, 0, 0x1F), c.expected) << c.what;
}

TEST(ConfigText, ParseOptionsAndItems)
{
    struct Case {
        const char* text;
        bool engine;
        int radio;
        std::vector<std::string> devices, items;
    } cases[] = {
        {"K00000001|B0000010C\nM01A|M01B\n", true, -1, {"B0000010C"}, {"M01A", "M01B"}},
        {"K00020005|K00000001\nX\n", true, 5, {}, {"X"}},
        {"B0000010C\nM01A", false, -1, {"B0000010C"}, {"M01A"}},  // no final line feed
        {"\nM01A|M01B\n", false, -1, {}, {"M01A", "M01B"}},       // empty line 1
        {"09000002|B0000010C\nM01A\n", false, -1, {"09000002", "B0000010C"}, {"M01A"}},
        {"B0000010C\r\nM01A\r\n", false, -1, {"B0000010C"}, {"M01A"}},
        // A carriage return ends no item: a saved item keeps none to lose at the line end.
        {"K00000001\r|B0000010C\r\nM01A\r|M01B\r\r\n", true, -1, {"B0000010C"}, {"M01A", "M01B"}},
        {"K\nM01A\n", false, -1, {"K"}, {"M01A"}},
        {"KZZZZZZZZ|K0000000\nM01A\n", false, -1, {"KZZZZZZZZ", "K0000000"}, {"M01A"}},
        {"B0000010C", false, -1, {"B0000010C"}, {}},
    };
    for (const auto& c : cases) {
        ConfigContent content = ConfigFile::parse(c.text);
        EXPECT_EQ(content.engineSpeed, c.engine) << c.text;
        EXPECT_EQ(content.radioChannel, c.radio) << c.text;
        EXPECT_EQ(content.deviceCodes, c.devices) << c.text;
        EXPECT_EQ(content.items, c.items) << c.text;
    }
}

TEST_F(ConfigFileTest, EveryKindOfCodeRoundTripsByteExact)
{
    ConfigList rows = everyKind();
    // The fixture's everyKind gives seven rows, one for each code kind in the expected text.
    ASSERT_EQ(rows.count(), 7);
    ASSERT_TRUE(ConfigFile::save(dir.path(), ConfigFormat::Text, rows, true, obd));
    const std::string expected =
        "K00000001|B0000010C|P1C00F004|E000007DF|L0000000A|W000007DF|C00221234|E00000001\n"
        "DBC" + hex(obd.can1DatabaseChecksum()) +
        "|M01FF0000000098C560|JLG1B00000001DFCC23|C0100000000000007DF|MTP000000000000000A"
        "|RQI00000000000007DF|ORW2200000000001234|CDB0000000000000040\n";
    EXPECT_EQ(ReadFile(dir / "config.txt"), expected);

    ConfigLoad loaded = ConfigFile::load(dir / "config.txt", obd);
    // changed is set because rows resolved. engineSpeed comes back from the K item, and the rows
    // equal the saved ones field by field, with no dialog shown.
    EXPECT_TRUE(loaded.changed);
    EXPECT_TRUE(loaded.engineSpeed);
    EXPECT_EQ(loaded.rows.rows(), rows.rows());
    EXPECT_TRUE(dialogs.records.empty());

    // Saved again without the option: the same rows, no options item.
    ASSERT_TRUE(ConfigFile::save(dir.path(), ConfigFormat::Text, loaded.rows, false, obd));
    // substr(10) drops exactly "K00000001|" (nine characters plus the separator); nothing else in
    // the text changes.
    EXPECT_EQ(ReadFile(dir / "config.txt"), expected.substr(10));
    loaded = ConfigFile::load(dir / "config.txt", obd);
    EXPECT_FALSE(loaded.engineSpeed);
    EXPECT_EQ(loaded.rows.rows(), rows.rows());
}

TEST_F(ConfigFileTest, ObdFormatWritesDefinitionLines)
{
    ConfigList rows;
    // In the Obd format each row becomes one backslash-separated definition line, and a row whose
    // pcode names no table entry is written as "Bad MCode".
    add(rows, "C01", 0x7DF);
    add(rows, "MTG", 1000);
    rows.append(ConfigRow{"X", "x", "x", "ZZZ0000000000000001"});
    ASSERT_TRUE(ConfigFile::save(dir.path(), ConfigFormat::Obd, rows, true, obd));
    EXPECT_EQ(ReadFile(dir / "config.obd"),
              "C01\\-2\\2015\\-1\\FF\\CAN Packet: ID 0x7df\\X\n"
              "MTG\\#MinTimeGroup=1000\n"
              "Bad MCode\n");
    // The Obd format writes only config.obd.
    EXPECT_FALSE(qalvo::test::FileExists(dir / "config.txt"));

    dialogs.records.clear();
    // Loading an .obd file is refused with "Not Yet Implemented", and changed stays false.
    ConfigLoad loaded = ConfigFile::load(dir / "config.obd", obd);
    EXPECT_FALSE(loaded.changed);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Not Yet Implemented"});
}

TEST_F(ConfigFileTest, SaveRefusals)
{
    ConfigList rows = everyKind();
    // Three refusals, in order: an empty folder path, an empty list, and a folder that does not
    // exist. The empty list gets its own message, and none of the three leaves a config.txt
    // behind.
    EXPECT_FALSE(ConfigFile::save("", ConfigFormat::Text, rows, false, obd));
    EXPECT_FALSE(ConfigFile::save(dir.path(), ConfigFormat::Text, ConfigList(), false, obd));
    EXPECT_FALSE(ConfigFile::save(dir / "no/such/folder", ConfigFormat::Text, rows, false, obd));
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{"Error writing file.", "Error, no items selected!", "Error writing file."}));
    EXPECT_FALSE(qalvo::test::FileExists(dir / "config.txt"));
}

TEST_F(ConfigFileTest, SizeLimitAndRefusedFiles)
{
    // A file of exactly kMaxBytes is refused as too large. One byte less is read, but with no line
    // end it is refused for its missing parameter line. Anything longer is refused by size again.
    std::string big(ConfigFile::kMaxBytes, 'A');
    EXPECT_FALSE(loadBytes(big).changed);
    EXPECT_FALSE(loadBytes(big.substr(1)).changed);  // one byte less is read, and gives no row
    EXPECT_FALSE(loadBytes(big + "\nmore").changed);
    // An empty path, a missing file and a folder each give "Error opening file.".
    EXPECT_FALSE(ConfigFile::load("", obd).changed);
    EXPECT_FALSE(ConfigFile::load(dir / "missing.txt", obd).changed);
    EXPECT_FALSE(ConfigFile::load(dir.path(), obd).changed);  // a folder
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{
                  "Config file exceeds 200kB file size limit",
                  "Config file not loaded: it has no line end, so its parameter line is missing.\n"
                  "The list was left as it was.",
                  "Config file exceeds 200kB file size limit", "Error opening file.", "Error opening file.",
                  "Error opening file."}));
}

TEST_F(ConfigFileTest, ShortAndMalformedFiles)
{
    // A file without a usable row leaves the list as it was, and says why.
    ConfigLoad loaded = loadBytes("K0000\n");
    EXPECT_FALSE(loaded.changed);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Empty input file: K0000\n"});

    // Whatever the bytes, loading ends with the rows it could resolve and no crash.
    const std::string m01 = "M01FF0000000098C560";
    const std::string kept = "\nThe list was left as it was.";
    // Each valid M01 item loads even among NUL bytes, empty items, or unknown and malformed codes.
    // A file with valid codes is still refused when it has no line end, and binary bytes get their
    // own refusal.
    struct Case {
        std::string bytes;
        long rows;
        std::string refusal;  // the message when no row resolves
    } cases[] = {
        {std::string("\0\0\0\0\0\0\0\0\0\0\n\0|", 13) + m01, 1, ""},
        {"||||||||||\n||||" + m01 + "||\n", 1, ""},
        {"B0000010C|" + m01 + "|" + m01, 0, "Config file not loaded: it has no line end, so its parameter line is missing."},
        {"09000002\n" + m01 + "|NOTACODE0000000000|M01\n", 1, ""},
        {"B0000010C\nDBC|" + m01 + "|DBC0\n", 1, ""},
        {"B0000010C\nM01FFFFFFFFFFFFFFFFFFFFFFFF|M01|" + m01 + "\n", 1, ""},
        {std::string(300, '|') + "\n" + std::string(5000, 'K'), 0,
         "Config file not loaded: none of its parameter codes is known to the loaded tables and databases."},
        {"B0000010C\nNOTACODE0000000000|M01FF00000000DEADBEEF\n", 0,
         "Config file not loaded: none of its parameter codes is known to the loaded tables and databases."},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0, "Config file not loaded: it holds bytes that are not text."},
    };
    // Records are cleared for each case so every refusal is compared alone; the message is
    // compared only for cases that load no row.
    for (const auto& c : cases) {
        dialogs.records.clear();
        loaded = loadBytes(c.bytes);
        EXPECT_EQ(loaded.changed, c.rows > 0) << c.bytes;
        EXPECT_EQ(loaded.rows.count(), c.rows) << c.bytes;
        if (c.rows == 0) {
            EXPECT_EQ(dialogs.messages(), std::vector<std::string>{c.refusal + kept}) << c.bytes;
        }
    }
}

TEST_F(ConfigFileTest, DatabaseFingerprintsAreChecked)
{
    const std::string m01 = "M01FF0000000098C560";
    const std::string cdb = "CDB0000000000000040";
    // This is the fingerprint that matches the registry's loaded database.
    const std::string fp = "DBC" + hex(obd.can1DatabaseChecksum());

    // The loaded database, written in lower case or with leading zeros: no warning.
    for (const std::string& item : std::vector<std::string>{fp, "DBC000" + hex(obd.can1DatabaseChecksum()), "D2C0"}) {
        ConfigLoad loaded = loadBytes("E00000001\n" + item + "|" + cdb + "\n");
        EXPECT_EQ(loaded.rows.count(), 1) << item;
    }
    EXPECT_TRUE(dialogs.records.empty());

    // Another database: a warning for each differing item; the rows that still resolve load.
    ConfigLoad loaded = loadBytes("E00000001\nDBC1234|D2CFFFF|DBCNOTHEX|" + cdb + "|CDB0000000000000FC0|" + m01 + "\n");
    EXPECT_EQ(loaded.rows.count(), 2);
    EXPECT_EQ(dialogs.count("message"), 3u);
    EXPECT_EQ(dialogs.messages().at(0),
              "Warning: Config file does not match loaded DB++ file\nsome rows will not be loaded");

    // A fingerprint after the first row is looked up as a code and skipped.
    dialogs.records.clear();
    // DBC1234 after m01 is not read as a fingerprint; it is an unknown code and is skipped without
    // a warning.
    loaded = loadBytes("B0000010C\n" + m01 + "|DBC1234\n");
    EXPECT_EQ(loaded.rows.count(), 1);
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(ConfigFileTest, LoadedRowsComeFromTheRegistry)
{
    // Line 1 is not read back: the rows take the registry's device codes and names.
    ConfigLoad loaded = loadBytes("K00000001|XXXXXXXXX\nM01FF0000000098C560|MTP000000000000000A\n");
    ASSERT_EQ(loaded.rows.count(), 2);
    EXPECT_EQ(loaded.rows.at(0).deviceCode, "B0000010C");
    EXPECT_EQ(loaded.rows.at(0).description, "Engine RPM (rpm)");
    EXPECT_EQ(loaded.rows.at(0).name, loaded.rows.at(0).description);
    EXPECT_EQ(loaded.rows.at(1).deviceCode, "L0000000A");
    EXPECT_EQ(loaded.rows.at(1).description, "Enforce min time (param): 0.010 sec");
    EXPECT_TRUE(loaded.engineSpeed);
}
