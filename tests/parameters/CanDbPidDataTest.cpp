#include "parameters/CanDbPidData.h"
#include "platform/CsvField.h"

#include "parameters/Decode.h"
#include "platform/Registry.h"
#include "tests/fixtures/DbcFixtures.h"
#include "tests/parameters/LocaleFixture.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

using namespace qalvo;

namespace {

struct Tables {
    // A table named `code` holding the database text.
    std::unique_ptr<CanDbPidData> table(const std::string& text, const std::string& code = "CDB")
    {
        auto t = std::make_unique<CanDbPidData>();
        t->setName(code, 1);
        const std::string path = settings / ("db" + std::to_string(++files) + ".dbc");
        test::WriteFile(path, text);
        EXPECT_EQ(t->loadDatabase(path, 1), 0);
        return t;
    }
    // A table of bus 1 loaded from the file at `path`.
    std::unique_ptr<CanDbPidData> loaded(const std::string& path)
    {
        auto t = std::make_unique<CanDbPidData>();
        t->setName("CDB", 1);
        EXPECT_EQ(t->loadDatabase(path, 1), 0) << path;
        return t;
    }
    std::unique_ptr<CanDbPidData> realTable(const std::string& file) { return loaded(test::RealDbcDir() + "/" + file); }

    test::TestSettings settings;
    test::RecordingDialogs dialogs;
    int files = 0;
};

class CanDbTable : public ::testing::Test, protected Tables {};
class CanDbTableLocales : public test::LocaleTest, protected Tables {};
QALVO_LOCALE_SUITE(CanDbTableLocales);

// Message 1 with three signals, message 2 with two.
const std::string kTwoMessages = "BO_ 1 First: 8 X\n"
                                 " SG_ Speed : 0|8@1+ (1,0) [0|0] \"km/h\" X\n"
                                 " SG_ Temp : 8|8@1- (1,-40) [0|0] \"C\" X\n"
                                 " SG_ Gear : 16|4@1+ (1,0) [0|0] \"\" X\n"
                                 "BO_ 2 Second: 8 X\n"
                                 " SG_ Rpm : 7|16@0+ (0.25,0) [0|0] \"rpm\" X\n"
                                 " SG_ Speed : 23|8@0+ (1,0) [0|0] \"km/h\" X\n";

std::string hexKey(uint64_t key, bool upper)
{
    char buf[20];
    std::snprintf(buf, sizeof buf, upper ? "%016llX" : "%016llx", static_cast<unsigned long long>(key));
    return buf;
}

std::string decodeFrame(CanDbPidData& t, uint64_t address, const std::vector<uint8_t>& frame)
{
    return t.decodersForAddress(address).decodeAll(frame.data(), unsigned(frame.size()));
}

} // namespace

TEST_F(CanDbTable, IndexesMessagesTimes64PlusSignals)
{
    auto t = table(kTwoMessages);
    const std::vector<int64_t> all{0, 1, 2, 64, 65};
    EXPECT_EQ(t->selectAllIndexes(), all);
    EXPECT_EQ(t->indexes(), all);
    EXPECT_EQ(t->recordCount(), 65);
    EXPECT_THROW(t->signalAt(3), std::out_of_range);
    EXPECT_THROW(t->signalAt(66), std::out_of_range);
    EXPECT_THROW(t->signalAt(-1), std::out_of_range);
    EXPECT_THROW(t->deviceCode(63), std::out_of_range);
    EXPECT_THROW(t->definitionLine(128), std::out_of_range);
    EXPECT_EQ(t->displayNameUnits(63), "");
    EXPECT_EQ(t->displayNameUnits(-1), "");
    EXPECT_EQ(t->displayNameUnits(66), "");

    // a new table holds the NoData placeholder, which decodes to nothing
    CanDbPidData fresh;
    EXPECT_EQ(fresh.recordCount(), 0);
    EXPECT_EQ(fresh.selectAllIndexes(), std::vector<int64_t>{0});
    EXPECT_EQ(fresh.displayNameUnits(0), "NoData");
    EXPECT_EQ(fresh.makeDecoder(0)->decode(std::vector<uint8_t>(8, 0)), "Insufficient Data");
}

TEST_F(CanDbTable, IndexesOnlyWhatTheSchemeCanAddress)
{
    // a last message without signals does not count
    auto t = table(kTwoMessages + "BO_ 3 Empty: 8 X\n");
    EXPECT_EQ(t->recordCount(), 65);
    EXPECT_EQ(t->selectAllIndexes().size(), 5u);
    EXPECT_EQ(t->rawHeader(3), "Raw Data For High Speed Can Address 3,");

    // signals past the 64th of a message have no index: the load names them
    std::string big = "BO_ 7 Big: 8 X\n";
    for (int i = 0; i < 66; ++i)
        big += " SG_ S" + std::to_string(i) + " : " + std::to_string(i % 64) + "|1@1+ (1,0) [0|0] \"\" X\n";
    const std::string path = settings / "big.dbc";
    test::WriteFile(path, big);
    CanDbPidData b;
    b.setName("CDB", 0);
    ASSERT_EQ(b.loadDatabase(path, 0), 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("Big.S64, Big.S65"), std::string::npos) << dialogs.messages()[0];
    EXPECT_EQ(b.database().messagesById()[0].signals.size(), 64u);
    EXPECT_EQ(b.selectAllIndexes().size(), 64u);
    EXPECT_EQ(b.recordCount(), 63);
    EXPECT_EQ(b.decodersForAddress(7).count(), 64u);
    EXPECT_THROW(b.signalAt(64), std::out_of_range);
    // quietly, nothing is said
    ASSERT_EQ(b.loadDatabase(path, 1), 0);
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(CanDbTable, NamesAndCodesOfSignals)
{
    auto t = table(kTwoMessages);
    struct Row {
        int64_t index;
        uint64_t key;
        const char* deviceCode;
        const char* shortName;
        const char* name;
        const char* definitionLine;
    };
    const Row rows[] = {
        {0, 1 * 64 + 0, "E00000001", "First", "Speed (km/h)", "-2\\0001\\0\\FF\\Speed\\V\\km/h\\1.000000\\0.000000\\0"},
        // a one-letter unit is not shown
        {1, 1 * 64 + 8, "E00000001", "First", "Temp", "-2\\0001\\1\\FF\\Temp\\V\\C\\1.000000\\-40.000000\\0"},
        {2, 1 * 64 + 16, "E00000001", "First", "Gear", "-2\\0001\\2\\0F\\Gear\\V\\\\1.000000\\0.000000\\0"},
        {64, 2 * 64 + 7, "E00000002", "Second", "Rpm (rpm)", "-2\\0002\\0^1\\FFFF\\Rpm\\V\\rpm\\0.250000\\0.000000\\1"},
        {65, 2 * 64 + 23, "E00000002", "Second", "Speed (km/h)", "-2\\0002\\2\\FF\\Speed\\V\\km/h\\1.000000\\0.000000\\0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(t->codeAt(r.index, "", ""), r.key);
        EXPECT_EQ(t->deviceCode(r.index), r.deviceCode);
        EXPECT_EQ(t->shortName(r.index), r.shortName);
        EXPECT_EQ(t->displayName(r.index, 0), r.name);
        EXPECT_EQ(t->displayNameUnits(r.index), r.name);
        EXPECT_EQ(t->csvHeader(r.index), r.name);
        EXPECT_EQ(t->definitionLine(r.index), r.definitionLine);
        EXPECT_EQ(t->yearsOf(r.index), std::vector<int>{0});
        EXPECT_EQ(t->modelsOf(r.index), std::vector<std::string>{"ALL"});
        // reload from the code, in either case
        EXPECT_EQ(t->indexOfCode(hexKey(r.key, true)), r.index);
        EXPECT_EQ(t->indexOfCode(hexKey(r.key, false)), r.index);
        EXPECT_EQ(t->definitionLineForCode(hexKey(r.key, true)), r.definitionLine);
        // and from the device code and the name
        EXPECT_EQ(t->codeAt(-1, r.deviceCode, r.name), r.key);
    }
    EXPECT_EQ(t->indexOfCode(hexKey(1 * 64 + 9, true)), -1);
    EXPECT_EQ(t->indexOfCode("zz"), -1);
    EXPECT_EQ(t->codeAt(-1, "E00000001", "Rpm (rpm)"), ~uint64_t(0));
    EXPECT_EQ(t->codeAt(1000, "E00000002", "Rpm (rpm)"), uint64_t(2 * 64 + 7));
    EXPECT_THROW(t->definitionLineForCode("0000000000000000"), std::out_of_range);
    EXPECT_EQ(t->deviceCodeFor(0, 0x123), "E00000123");
    EXPECT_EQ(t->databaseChecksum(), t->database().fingerprint());
}

TEST_F(CanDbTable, CodesOnTheSecondBus)
{
    auto t = table("BO_ 2566844672 EEC1: 8 X\n SG_ Torque : 16|8@1+ (1,-125) [0|0] \"%\" X\n", "CD2");
    EXPECT_EQ(t->deviceLetter(), 'F');
    EXPECT_EQ(t->deviceCode(0), "F18FEF100");
    EXPECT_EQ(t->deviceCodeFor(0, 0x18FEF100), "F18FEF100");
    EXPECT_EQ(t->codeAt(0, "", ""), 0x18FEF100ull * 64 + 16);
    EXPECT_EQ(t->indexOfCode("000000063FBC4010"), 0);
    EXPECT_EQ(t->rawHeader(0x123), "Raw Data For Medium Speed Can Address 123,");
}

TEST_F(CanDbTable, DefinitionLineOfTheExampleSignal)
{
    auto t = table("BO_ 291 M: 8 X\n SG_ S : 7|12@0+ (1,0) [0|0] \"rpm\" X\n");
    EXPECT_EQ(t->definitionLine(0), "-2\\0123\\0^1\\FFF0\\S\\V\\rpm\\1.000000\\0.000000\\0");
}

TEST_P(CanDbTableLocales, DefinitionLinesKeepScalesExact)
{
    auto t = table("BO_ 1 M: 8 X\n"
                   " SG_ A : 0|16@1+ (3.0517578125E-005,-1.5) [0|0] \"V\" X\n"
                   " SG_ B : 16|8@1+ (0.0000001,0) [0|0] \"\" X\n");
    EXPECT_EQ(t->definitionLine(0), "-2\\0001\\1^0\\FFFF\\A\\V\\V\\0.000030517578125\\-1.500000\\5");
    EXPECT_EQ(t->definitionLine(1), "-2\\0001\\2\\FF\\B\\V\\\\0.0000001\\0.000000\\7");
}

TEST_F(CanDbTable, ValueTablesDecodeToTextsOnlyWithoutARangeOnEveryPath)
{
    auto t = table("BO_ 1 M: 8 X\n"
                   " SG_ Plain : 0|2@1+ (1,0) [0|0] \"\" X\n"
                   " SG_ Ranged : 8|2@1+ (1,0) [0|3] \"\" X\n"
                   "VAL_ 1 Plain 1 \"On\" 0 \"Off\" ;\n"
                   "VAL_ 1 Ranged 1 \"On\" 0 \"Off\" ;\n");
    const std::vector<uint8_t> frame{0x01, 0x01};
    EXPECT_EQ(t->makeDecoder(0)->decode(frame), "On");
    EXPECT_EQ(t->makeDecoder(1)->decode(frame), "1");
    EXPECT_EQ(t->definitionLine(1), "-2\\0001\\1\\03\\Ranged\\T\\01On^00Off");
    // the live window reads a frame as the CSV does
    EXPECT_EQ(t->decodeValue(0, "0101", kDecodeAppendUnits), "On");
    EXPECT_EQ(t->decodeValue(1, "0101", 0), "1");
    EXPECT_EQ(t->decodeValue(0, "0302", 0), t->makeDecoder(0)->decode(std::vector<uint8_t>{0x03, 0x02}));
}

TEST_F(CanDbTable, SignedSignalsAreSignedOnEveryPath)
{
    auto t = table("BO_ 1 M: 8 X\n"
                   " SG_ Motor : 32|16@1- (1,0) [0|0] \"RPM\" X\n"
                   " SG_ Angle : 7|12@0- (0.5,-10) [0|0] \"deg\" X\n"
                   " SG_ Small : 12|4@1- (1,0) [0|0] \"\" X\n"
                   " SG_ Code : 16|8@1- (1,0) [0|0] \"\" X\n"
                   "VAL_ 1 Code -1 \"Error\" 0 \"Zero\" ;\n");
    // Motor -1000 (18 FC); Angle 0xFFF = -1 -> -10.5; Small 0xF -> -1; Code FF
    const std::vector<uint8_t> frame{0xFF, 0xF0, 0xFF, 0x00, 0x18, 0xFC, 0x00, 0x00};
    const std::string reply = "FFF0FF0018FC0000";
    EXPECT_EQ(decodeFrame(*t, 1, frame), "-1000,-10.5,-1,Error,");
    EXPECT_EQ(t->decodeValue(0, reply, kDecodeAppendUnits), "-1000 RPM");
    EXPECT_EQ(t->decodePlain(0, reply), "-1000");
    EXPECT_EQ(t->decodePlain(1, reply), "-10.5");
    EXPECT_EQ(t->decodePlain(2, reply), "-1");
    EXPECT_EQ(t->decodePlain(3, reply), "Error");
    EXPECT_EQ(t->decodePlain(0, "FFF0FF0018"), "Insufficient Data");
}

TEST_F(CanDbTable, DecodeValueConvertsUnits)
{
    auto t = table("BO_ 1 M: 8 X\n SG_ Speed : 0|12@1+ (0.1,0) [0|0] \"kph\" X\n"
                   " SG_ Drop : 16|8@1- (1,0) [0|0] \"kPa\" X\n");
    EXPECT_EQ(t->decodeValue(0, "E803", kDecodeAppendUnits), "100.0 kph");
    EXPECT_EQ(t->decodeValue(0, "E803", kDecodeAppendUnits | kDecodeConvertUnits), "62.14 MPH");
    EXPECT_EQ(t->decodeValue(1, "E803F6", kDecodeAppendUnits | kDecodeConvertUnits), "-1.5 psi");
}

TEST_F(CanDbTable, RawHeaderKeepsNamesThatHoldCommasWhole)
{
    auto t = table("BO_ 5 M: 8 X\n SG_ Flow : 0|8@1+ (1,0) [0|0] \"l,min\" X\n"
                   " SG_ Say : 8|8@1+ (1,0) [0|0] \"\" X\n");
    const std::string header = t->rawHeader(5);
    EXPECT_EQ(splitCsvCells(header), (std::vector<std::string>{"Flow (l,min)", "Say"}));
}

TEST_F(CanDbTable, FindsMessagesOfExtendedIdentifiers)
{
    auto t = table("BO_ 2364539904 EEC1: 8 X\n"
                   " SG_ Torque : 16|8@1+ (1,-125) [0|0] \"%\" X\n"
                   " SG_ Speed : 24|16@1+ (0.125,0) [0|0] \"rpm\" X\n");
    const std::vector<uint8_t> frame{0, 0, 0xAF, 0x40, 0x1F, 0, 0, 0};
    EXPECT_EQ(decodeFrame(*t, 0x8CF00400, frame), "50,1000.000,");
    EXPECT_EQ(decodeFrame(*t, 0x0CF00400, frame), "50,1000.000,");
    EXPECT_EQ(t->rawHeader(0x8CF00400), "Torque,Speed (rpm),");
    // an unknown identifier: one raw decoder
    DecodeList raw = t->decodersForAddress(0x123);
    ASSERT_EQ(raw.count(), 1u);
    EXPECT_TRUE(raw.at(0)->isRaw());
    EXPECT_EQ(t->rawHeader(0x80000123), "Raw Data For High Speed Can Address 123,");
}

TEST_F(CanDbTable, DecoderListsOutliveALaterLoad)
{
    auto t = table(kTwoMessages);
    DecodeList list = t->decodersForAddress(1);
    const std::string path = settings / "other.dbc";
    test::WriteFile(path, "BO_ 1 Other: 8 X\n SG_ X : 0|8@1+ (2,0) [0|0] \"\" X\n");
    ASSERT_EQ(t->loadDatabase(path, 1), 0);
    const std::vector<uint8_t> frame{0x05, 0x2D, 0x03};
    EXPECT_EQ(list.decodeAll(frame.data(), 3), "5,5,3,");
    EXPECT_EQ(decodeFrame(*t, 1, frame), "10,");
}

TEST_F(CanDbTable, DecodesFramesOfOurOwnFiles)
{
    struct Frame {
        std::string file;
        uint64_t address;
        std::vector<uint8_t> data;
        const char* values;
    };
    // Worked out by hand from the signal lines of each file.
    const std::string chassis = test::OwnDbc("chassis.dbc"), powertrain = test::OwnDbc("powertrain.dbc");
    const Frame frames[] = {
        // Intel, 16-bit scaled
        {chassis, 160, {0xE8, 0x03, 0x10, 0x27, 0x00, 0x00, 0xFF, 0xFF}, "10.00,100.00,0.00,655.35,"},
        // Motorola: signed 16 and 12 bits, nibbles, a value table
        {chassis, 162, {0xFC, 0x18, 0x80, 0x0A, 0, 0, 0, 0x5C}, "-100.0,-2048,Service,5,12,"},
        // a two-byte message with value tables
        {chassis, 288, {0x13, 0x01}, "Drive,Reverse,1,"},
        // Intel signed, offsets, a value text with a comma
        {chassis, 320, {0x10, 0x0E, 0x19, 0xFB, 0xB4, 0x7F, 0x3C, 0x7F},
         "360.0,-125.5,90.0,Not available,20,Fault; isolation,7,"},
        // a negative value-table entry of a signed signal
        {chassis, 320, {0, 0, 0, 0, 0, 0xD8, 0, 0}, "0.0,0.0,0.0,Sensor fault,-40,Init,0,"},
        {chassis, 400, {0x11}, "Open,Closed,Closed,Closed,Open,"},
        // Motorola 24 bits across three bytes, an offset
        {chassis, 512, {0x1F, 0x40, 0x01, 0xE2, 0x40, 0x64, 0x0B, 0}, "80.00,12345.6,10.0,11,"},
        {chassis, 768, {0xE4, 0x2C, 0x01, 0, 0, 0, 0, 0}, "100,1,300,"},
        // 29-bit identifiers, with and without the extended flag
        {powertrain, 0x0CF004FE, {0x03, 0x7D, 0xAF, 0x40, 0x1F, 0x00, 0x02, 0x00}, "PTO governor,0,50,4000.0,0,2,-125,"},
        {powertrain, 0x80000000 | 0x18FEEEFE, {0x82, 0x28, 0x4C, 0x1D, 0x70, 0x17, 0x3C, 0}, "90,0,102.00,27.00,20,"},
        // Motorola in a 29-bit message: two-bit fields sharing a byte
        {powertrain, 0x18F00503, {0x80, 0x09, 0xC4, 0x80, 0x44, 0x31, 0x90, 0}, "3,2.500,3,17457,Error,1,"},
        {powertrain, 0x18FEBF0B, {0x10, 0x27, 0xFF, 0x01, 0x80, 0x7F, 0, 0}, "100.00,-0.1,0.1,-12.8,12.7,"},
    };
    for (const Frame& f : frames) {
        auto t = loaded(f.file);
        EXPECT_EQ(decodeFrame(*t, f.address, f.data), f.values) << f.file << " " << f.address;
    }
}

TEST_F(CanDbTable, DecodesFramesOfTheRealFiles)
{
    QALVO_SKIP_WITHOUT_REAL_DBC_DIR();
    struct Frame {
        const char* file;
        uint64_t address;
        std::vector<uint8_t> data;
        const char* values;
    };
    // Worked out by hand from the signal lines of each file; as many decimals as the factor has.
    const Frame frames[] = {
        // Motorola, 11-bit: LONG_DIST, NEW_TRACK, LAT_DIST (signed), REL_SPEED (signed)
        {"acura_ilx_2016_nidec.dbc", 1072, {0x10, 0x0B, 0xF0, 0x80, 0x00, 0, 0, 0}, "16.0000,1,-1.0000,-64.00000,"},
        {"acura_ilx_2016_nidec.dbc", 1024, {0x79, 0, 0, 0, 0, 0, 0, 0}, "121,"},
        // Motorola, 29-bit: signed angle, value tables, 16-bit speeds
        {"gm_global_a_lowspeed.dbc", 0x10240000, {0, 0, 0, 0, 0xFF, 0xF0, 0, 0}, "-1.0000,"},
        {"gm_global_a_lowspeed.dbc", 0x80000000 | 0x10240000, {0, 0, 0, 0, 0x01, 0x00, 0, 0}, "16.0000,"},
        {"gm_global_a_lowspeed.dbc", 274923520, {0x01}, "Opened,"},
        {"gm_global_a_lowspeed.dbc", 274923520, {0xFE}, "Closed,"},
        {"gm_global_a_lowspeed.dbc", 270581760, {0x80, 0, 0, 0x02, 0}, "Inactive,Active,Active,"},
        {"gm_global_a_lowspeed.dbc", 271368192, {0, 0, 0x03, 0, 0, 0, 0, 0}, "3,"},
        {"gm_global_a_lowspeed.dbc", 275480576, {0x03, 0xE8, 0x00, 0x64, 0xFF, 0xFF, 0x00, 0x01},
         "10.00,655.35,1.00,0.01,"},
        // Intel with signed and value-table signals
        {"tesla_can.dbc", 264, {0x00, 0x70, 0x64, 0x60, 0x18, 0xFC, 0xFA, 0x5A},
         "-1024.00,3,25.00,SOPT_TEST_PASSED,-1000,100.0,90,"},
        {"tesla_can.dbc", 257, {0xF9, 0x9A, 0x5A}, "90,10,2,1,1,15,1,"},
        // Motorola signed fields sharing bytes with flags
        {"toyota_2017_ref_pt.dbc", 37, {0xAF, 0xFE, 0xD8, 0x00, 0x87, 0xFF, 0x08, 0x5A},
         "1,0,1,0,-3.0,1,5,-3072.0,-0.8,2047,1,90,"},
    };
    for (const Frame& f : frames) {
        auto t = realTable(f.file);
        EXPECT_EQ(decodeFrame(*t, f.address, f.data), f.values) << f.file << " " << f.address;
    }
    // a short frame: every signal says so
    auto t = realTable("acura_ilx_2016_nidec.dbc");
    const std::vector<uint8_t> shortFrame{0x10};
    EXPECT_EQ(decodeFrame(*t, 1072, shortFrame),
              "Insufficient Data,Insufficient Data,Insufficient Data,Insufficient Data,");
}

namespace {

const char* const kRealFiles[] = {"acura_ilx_2016_nidec.dbc", "gm_global_a_lowspeed.dbc", "tesla_can.dbc",
                                  "toyota_2017_ref_pt.dbc"};

std::vector<std::string> ownFiles()
{
    return {test::OwnDbc("chassis.dbc"), test::OwnDbc("powertrain.dbc"), test::GeneratedDbcPath()};
}

void expectEverySignalHasALineAndDecodes(const CanDbPidData& t, const std::string& file)
{
    const std::vector<uint8_t> zeros(8, 0);
    for (int64_t i : t.selectAllIndexes()) {
        const std::string line = t.definitionLine(i);
        ASSERT_EQ(line.rfind("-2\\", 0), 0u) << line;
        EXPECT_EQ(t.indexOfCode(hexKey(t.codeAt(i, "", ""), true)) >= 0, true) << line;
        const std::string value = t.makeDecoder(i)->decode(zeros);
        EXPECT_EQ(value.find("Insufficient"), std::string::npos) << file << " " << line;
    }
}

} // namespace

TEST_F(CanDbTable, EverySignalOfOurOwnFilesHasALineAndDecodes)
{
    for (const std::string& file : ownFiles())
        expectEverySignalHasALineAndDecodes(*loaded(file), file);
}

TEST_F(CanDbTable, EverySignalOfTheRealFilesHasALineAndDecodes)
{
    QALVO_SKIP_WITHOUT_REAL_DBC_DIR();
    for (const char* file : kRealFiles)
        expectEverySignalHasALineAndDecodes(*realTable(file), file);
}

TEST_F(CanDbTable, LoadsTheRememberedFileWhenNamed)
{
    const std::string bus1 = settings / "bus1.dbc", bus2 = settings / "bus2.dbc";
    test::WriteFile(bus1, "BO_ 1 One: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n");
    test::WriteFile(bus2, "BO_ 2 Two: 8 X\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n");
    ASSERT_TRUE(Set_registry_value("LastCanDbFile", bus1));
    ASSERT_TRUE(Set_registry_value("LastCanDbFileCan2", bus2));

    CanDbPidData can1, can2, fresh;
    can1.setName("CDB", 0);
    can2.setName("CD2", 0);
    EXPECT_EQ(can1.shortName(0), "One");
    EXPECT_EQ(can2.shortName(0), "Two");
    EXPECT_NE(can1.databaseChecksum(), 0u);
    EXPECT_EQ(fresh.databaseChecksum(), 0u);
    EXPECT_EQ(fresh.shortName(0), "NoData");

    // a remembered file that is gone loads nothing and says nothing
    ASSERT_TRUE(Set_registry_value("LastCanDbFile", settings / "gone.dbc"));
    CanDbPidData missing;
    missing.setName("CDB", 0);
    EXPECT_EQ(missing.databaseChecksum(), 0u);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(CanDbTable, LoadingRemembersThePathAndReportsFailures)
{
    CanDbPidData t;
    t.setName("CD2", 0);
    const std::string good = settings / "good.dbc", empty = settings / "empty.dbc";
    test::WriteFile(good, "BO_ 1 One: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n");
    test::WriteFile(empty, "VERSION \"\"\n");

    EXPECT_EQ(t.loadDatabase(good, 1), 0);
    EXPECT_EQ(Get_registry_value("LastCanDbFileCan2"), good);
    EXPECT_EQ(Get_registry_value("LastCanDbFile"), "");
    const uint64_t fingerprint = t.databaseChecksum();

    EXPECT_EQ(t.loadDatabase(settings / "missing.dbc", 1), -2000);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(t.loadDatabase(settings / "missing.dbc", 0), -1);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Could not open file"});
    EXPECT_EQ(t.loadDatabase(empty, 0), -1);
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(t.loadDatabase(empty, 1), -2000);
    EXPECT_EQ(dialogs.messages().size(), 2u);

    EXPECT_EQ(t.databaseChecksum(), fingerprint);
    EXPECT_EQ(t.shortName(0), "One");
    EXPECT_EQ(Get_registry_value("LastCanDbFileCan2"), good);
}

namespace {

// The reply text of a frame: the raw decoder's hexadecimal.
std::string hexOf(const std::vector<uint8_t>& frame)
{
    return Decode().decode(frame);
}

// What the live window shows for each signal of the frame's message, joined
// as the CSV cells are.
std::string decodeLive(const CanDbPidData& t, uint64_t address, const std::vector<uint8_t>& frame)
{
    std::string cells;
    for (int64_t i : t.selectAllIndexes())
        if (t.signalAt(i).messageId == (address & 0x1FFFFFFF))
            cells += t.decodeValue(i, hexOf(frame), 0) + ",";
    return cells;
}

std::vector<uint8_t> bytesOf(const void* value, size_t size, bool bigEndian)
{
    std::vector<uint8_t> b(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    if (bigEndian)
        std::reverse(b.begin(), b.end());
    return b;
}

} // namespace

TEST_F(CanDbTable, FloatAnd64BitSignalsDecodeExactlyOnEveryPath)
{
    auto t = table("BO_ 256 Floats: 8 X\n"
                   " SG_ Single : 0|32@1- (1,0) [0|0] \"\" X\n"
                   " SG_ Big : 39|32@0- (2,1) [0|0] \"bar\" X\n"
                   "BO_ 257 Double: 8 X\n"
                   " SG_ D : 0|64@1- (1,0) [0|0] \"\" X\n"
                   "BO_ 258 Unsigned: 8 X\n"
                   " SG_ U : 0|64@1+ (1,0) [0|0] \"\" X\n"
                   "BO_ 259 Signed: 8 X\n"
                   " SG_ S : 7|64@0- (1,0) [0|0] \"\" X\n"
                   "BO_ 260 Scaled: 8 X\n"
                   " SG_ Dist : 0|16@1+ (0.01,0) [0|0] \"km\" X\n"
                   " SG_ Odo : 16|32@1+ (0.1,0) [0|0] \"km\" X\n"
                   "SIG_VALTYPE_ 256 Single : 1;\n"
                   "SIG_VALTYPE_ 256 Big : 1;\n"
                   "SIG_VALTYPE_ 257 D : 2;\n");
    const float f = 12.75f, g = -0.1f, nan = std::numeric_limits<float>::quiet_NaN();
    const double d = -1234.5678, tiny = 1e-300;
    auto floats = [&](float a, float b) {
        std::vector<uint8_t> frame = bytesOf(&a, 4, false);
        const std::vector<uint8_t> second = bytesOf(&b, 4, true);
        frame.insert(frame.end(), second.begin(), second.end());
        return frame;
    };
    struct Frame {
        uint64_t address;
        std::vector<uint8_t> data;
        const char* values;
    };
    const Frame frames[] = {
        // -0.1f * 2 + 1 in double precision
        {256, floats(f, g), "12.75,0.7999999970197678,"},
        {256, floats(nan, f), "nan,26.5,"},
        {257, bytesOf(&d, 8, false), "-1234.5678,"},
        {257, bytesOf(&tiny, 8, false), "1e-300,"},
        {258, std::vector<uint8_t>(8, 0xFF), "18446744073709551615,"},
        {258, {0x01, 0, 0, 0, 0, 0, 0x20, 0}, "9007199254740993,"}, // 2^53 + 1
        {259, std::vector<uint8_t>(8, 0xFF), "-1,"},
        {259, {0x80, 0, 0, 0, 0, 0, 0, 0}, "-9223372036854775808,"},
        {259, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "9223372036854775807,"},
        {260, {0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF}, "163.83,429496729.5,"},
        {256, {0, 0, 0x4C}, "Insufficient Data,Insufficient Data,"},
    };
    for (const Frame& fr : frames) {
        SCOPED_TRACE(fr.values);
        EXPECT_EQ(decodeFrame(*t, fr.address, fr.data), fr.values);
        EXPECT_EQ(decodeLive(*t, fr.address, fr.data), fr.values);
    }
    EXPECT_EQ(t->decodeValue(64 * 4, "FF3F", kDecodeAppendUnits), "163.83 km");
    EXPECT_EQ(t->decodeValue(1, hexOf(floats(f, g)), kDecodeAppendUnits), "0.7999999970197678 bar");
}

TEST_F(CanDbTable, ValuesShowAsRecorded)
{
    // Each signal alone in message 1; the raw value in the first bytes, Intel.
    struct Case {
        const char* signal;
        const char* table;  // VAL_ entries of the signal, or ""
        uint64_t raw;
        const char* text;
    };
    const Case cases[] = {
        // A table without a range names what it lists; any other raw value is its number.
        {"51|13@1+ (2,0) [0|0] \"Nm\"", "8191 \"SNA\"", uint64_t(3937) << 51, "7874"},
        {"51|13@1+ (2,0) [0|0] \"Nm\"", "8191 \"SNA\"", uint64_t(8191) << 51, "SNA"},
        {"0|4@1- (1,0) [0|0] \"\"", "-1 \"Minus\" 7 \"Top\"", 3, "3"},
        {"0|4@1- (1,0) [0|0] \"\"", "-1 \"Minus\" 7 \"Top\"", 2, "2"},
        {"0|4@1- (1,0) [0|0] \"\"", "-1 \"Minus\" 7 \"Top\"", 0xF, "Minus"},
        {"0|4@1- (0.5,0) [0|0] \"\"", "-1 \"Minus\"", 0xE, "-1.0"},
        // Decimals that show the factor and the offset, rounded.
        {"0|16@1- (0.0625,0) [0|0] \"\"", "", uint64_t(-4790) & 0xFFFF, "-299.3750"},
        {"0|16@1+ (0.125,0) [0|0] \"\"", "", 65535, "8191.875"},
        {"0|8@1+ (5.08,0) [0|0] \"\"", "", 1, "5.08"},
        {"0|8@1+ (0.1,-40) [0|0] \"\"", "", 3, "-39.7"},
        {"0|8@1+ (1,0.25) [0|0] \"\"", "", 3, "3.25"},
        {"0|8@1+ (2,-1) [0|0] \"\"", "", 3, "5"},
        {"0|8@1+ (0.1,0) [0|0] \"\"", "", 0, "0.0"},
        {"0|8@1- (0.001,0) [0|0] \"\"", "", 0xFF, "-0.001"},
        {"0|8@1+ (0.3333333333333333,0) [0|0] \"\"", "", 2, "0.666666667"},
        {"0|8@1+ (1E-012,0) [0|0] \"\"", "", 200, "0.000000000"},
    };
    for (const Case& c : cases) {
        std::string text = std::string("BO_ 1 M: 8 X\n SG_ S : ") + c.signal + " X\n";
        if (*c.table)
            text += std::string("VAL_ 1 S ") + c.table + " ;\n";
        auto t = table(text);
        std::vector<uint8_t> frame(8);
        for (size_t i = 0; i < 8; ++i)
            frame[i] = uint8_t(c.raw >> (8 * i));
        SCOPED_TRACE(std::string(c.signal) + " " + c.table);
        EXPECT_EQ(decodeFrame(*t, 1, frame), std::string(c.text) + ",");
        EXPECT_EQ(t->decodePlain(0, hexOf(frame)), c.text);
    }

    // A float shows the shortest text that reads back as itself.
    auto t = table("BO_ 1 M: 8 X\n SG_ F : 0|32@1- (1,0) [0|0] \"\" X\n SG_ G : 32|32@1- (1,0) [0|0] \"\" X\n"
                   "SIG_VALTYPE_ 1 F : 1;\nBO_ 2 N: 8 X\n SG_ D : 0|64@1- (1,0) [0|0] \"\" X\n"
                   "SIG_VALTYPE_ 2 D : 2;\n");
    const float small = 3.454e-12f;
    std::vector<uint8_t> frame = bytesOf(&small, 4, false);
    frame.resize(8);
    EXPECT_EQ(decodeFrame(*t, 1, frame), "3.454e-12,0,");
    for (double d : {1e284, -std::numeric_limits<double>::infinity(), 0.1}) {
        const std::string text = decodeFrame(*t, 2, bytesOf(&d, 8, false));
        EXPECT_EQ(std::stod(text.substr(0, text.size() - 1)), d) << text;
        EXPECT_LT(text.size(), 25u) << text;
    }
}

namespace {

// Zeros, ones and random frames of every message decode alike live and recorded.
void expectEverySignalReadsTheSameLiveAsRecorded(CanDbPidData& t, const std::string& file)
{
    uint32_t seed = 12345;
    for (const CanDbMessage& m : t.database().messagesById())
        for (int n = 0; n < 4 && !m.signals.empty(); ++n) {
            std::vector<uint8_t> frame(8, n == 1 ? 0xFF : 0);
            if (n >= 2)
                for (uint8_t& b : frame)
                    b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            EXPECT_EQ(decodeLive(t, m.id, frame), decodeFrame(t, m.id, frame)) << file << " " << m.name;
        }
}

} // namespace

TEST_F(CanDbTable, EverySignalOfOurOwnFilesReadsTheSameLiveAsRecorded)
{
    for (const std::string& file : ownFiles())
        expectEverySignalReadsTheSameLiveAsRecorded(*loaded(file), file);
}

TEST_F(CanDbTable, EverySignalOfTheRealFilesReadsTheSameLiveAsRecorded)
{
    QALVO_SKIP_WITHOUT_REAL_DBC_DIR();
    for (const char* file : kRealFiles)
        expectEverySignalReadsTheSameLiveAsRecorded(*realTable(file), file);
}

TEST_F(CanDbTable, CanFdSignalsAreNamedAtLoadAndNeverOffered)
{
    // Far's key (0x10 * 64 + 500) is also the key of Near in message 0x17.
    const std::string path = settings / "fd.dbc";
    test::WriteFile(path, "BO_ 16 FdMsg: 64 X\n"
                          " SG_ Head : 0|8@1+ (1,0) [0|0] \"\" X\n"
                          " SG_ Far : 500|8@1+ (1,0) [0|0] \"\" X\n"
                          "BO_ 23 Other: 8 X\n"
                          " SG_ Near : 52|8@1+ (1,0) [0|0] \"\" X\n");
    CanDbPidData t;
    t.setName("CDB", 0);
    ASSERT_EQ(t.loadDatabase(path, 0), 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("FdMsg.Far"), std::string::npos) << dialogs.messages()[0];
    EXPECT_EQ(t.selectAllIndexes(), (std::vector<int64_t>{0, 64}));
    EXPECT_EQ(t.indexOfCode(hexKey(16 * 64 + 500, true)), 64);
    EXPECT_EQ(t.displayNameUnits(64), "Near");
    EXPECT_EQ(t.rawHeader(16), "Head,");
}

TEST_F(CanDbTable, ARememberedFileIsReadOnlyWhenAskedFor)
{
    // Reading this file would name its FD signal in a message.
    const std::string remembered = settings / "remembered.dbc", other = settings / "other.dbc";
    test::WriteFile(remembered, "BO_ 1 Old: 64 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                " SG_ Far : 300|8@1+ (1,0) [0|0] \"\" X\n");
    test::WriteFile(other, "BO_ 2 New: 8 X\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n");

    ASSERT_TRUE(Set_registry_value("LastCanDbFile", remembered));
    CanDbPidData replaced;
    replaced.setName("CDB", 0);
    ASSERT_EQ(replaced.loadDatabase(other, 0), 0);
    EXPECT_EQ(replaced.shortName(0), "New");
    EXPECT_EQ(replaced.viewChoices().back(), "DB: other.dbc");
    EXPECT_TRUE(dialogs.messages().empty()); // the remembered file was never read

    ASSERT_TRUE(Set_registry_value("LastCanDbFile", remembered));
    CanDbPidData asked;
    asked.setName("CDB", 0);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_NE(asked.databaseChecksum(), 0u);
    EXPECT_EQ(asked.shortName(0), "Old");
    EXPECT_EQ(asked.viewChoices().back(), "DB: remembered.dbc");
    EXPECT_EQ(dialogs.messages().size(), 1u); // read once

    // A failed load keeps the remembered database.
    CanDbPidData kept;
    kept.setName("CDB", 1);
    EXPECT_EQ(kept.loadDatabase(settings / "missing.dbc", 1), -2000);
    EXPECT_EQ(kept.shortName(0), "Old");
    EXPECT_EQ(Get_registry_value("LastCanDbFile"), remembered);

    // Nothing loaded: no file entry.
    ASSERT_TRUE(Set_registry_value("LastCanDbFile", ""));
    CanDbPidData none;
    none.setName("CDB", 0);
    EXPECT_EQ(none.viewChoices().size(), 5u);
}
