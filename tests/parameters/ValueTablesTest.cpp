// The tables whose index is the value itself: raw CAN identifiers, the OBD
// address settings and the minimum sampling times.
#include "parameters/CanPidData.h"
#include "parameters/Decode.h"
#include "parameters/MinTimePData.h"
#include "parameters/PhysicalAddressData.h"
#include "tests/parameters/CodeText.h"
#include "tests/support/RecordingDialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

using namespace qalvo;
using qalvo::test::hex16;
using qalvo::test::RecordingDialogs;

namespace {

ChooserChoice typed(const std::string& text)
{
    ChooserChoice c;
    c.text = text;
    return c;
}

} // namespace

TEST(CanPidData, CodesNamesLinesAndReload)
{
    struct Case {
        char letter;
        uint64_t id;
        const char* deviceCode;
        const char* name;
        const char* line;
    } cases[] = {
        {'F', 0x7DF, "F000007DF", "CAN Packet: ID 0x7df", "-2\\2015\\-1\\FF\\CAN Packet: ID 0x7df\\X"},
        {'E', 0x7DF, "E000007DF", "CAN Packet: ID 0x7df", "-2\\2015\\-1\\FF\\CAN Packet: ID 0x7df\\X"},
        {'E', 0x10, "E00000010", "CAN Packet: ID 0x010", "-2\\16\\-1\\FF\\CAN Packet: ID 0x010\\X"},
        {'E', 0x0, "E00000000", "CAN Packet: ID 0x000", "-2\\0\\-1\\FF\\CAN Packet: ID 0x000\\X"},
        {'H', 0x7FF, "H000007FF", "CAN Packet: ID 0x7ff", "-2\\2047\\-1\\FF\\CAN Packet: ID 0x7ff\\X"},
        {'H', 0x800, "H00000800", "CAN Packet: ID 0x00000800", "-2\\2048\\-1\\FF\\CAN Packet: ID 0x00000800\\X"},
        {'E', 0x18DB33F1, "E18DB33F1", "CAN Packet: ID 0x18db33f1",
         "-2\\417018865\\-1\\FF\\CAN Packet: ID 0x18db33f1\\X"},
        {'F', 0x1FFFFFFF, "F1FFFFFFF", "CAN Packet: ID 0x1fffffff",
         "-2\\536870911\\-1\\FF\\CAN Packet: ID 0x1fffffff\\X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceCode);
        CanPidData t(c.letter, false);
        int64_t id = int64_t(c.id);
        EXPECT_EQ(t.deviceCode(id), c.deviceCode);
        EXPECT_EQ(t.displayName(id, 1), c.name);
        EXPECT_EQ(t.displayNameUnits(id), c.name);
        EXPECT_EQ(t.definitionLine(id), c.line);
        EXPECT_EQ(t.codeAt(id, "", ""), c.id);
        // The parameter code's digits and the device code both lead back to the identifier.
        EXPECT_EQ(t.indexOfCode(hex16(c.id)), id);
        EXPECT_EQ(t.codeAt(-1, c.deviceCode, ""), c.id);
        EXPECT_EQ(t.deviceCodeFor(0, int(c.id)), c.deviceCode);
    }
}

TEST(CanPidData, RangeAndRefusals)
{
    CanPidData t('E', false);
    EXPECT_TRUE(t.indexes().empty());  // the value range is never listed
    EXPECT_TRUE(t.selectAllIndexes().empty());
    EXPECT_EQ(t.recordCount(), 0x20000000);
    EXPECT_EQ(t.indexOfCode("0000000020000000"), -1);
    EXPECT_EQ(t.indexOfCode("0000000100000000"), -1);
    EXPECT_EQ(t.indexOfCode("zz"), -1);
    EXPECT_THROW(t.deviceCode(0x20000000), std::out_of_range);
    EXPECT_THROW(t.displayName(-5, 0), std::out_of_range);
    EXPECT_EQ(t.codeAt(-1, "Ezz", ""), ~uint64_t(0));
    EXPECT_EQ(t.codeAt(-1, "E20000000", ""), ~uint64_t(0));

    EXPECT_EQ(t.decodeValue(0x7DF, "0102030405060708", 7), "0102030405060708");
    EXPECT_EQ(t.decodePlain(0x7DF, "01"), "01");
    auto d = t.makeDecoder(0x7DF);
    EXPECT_TRUE(d->isRaw());
}

TEST(CanPidData, TypedIdentifiers)
{
    CanPidData t('E', false);
    struct Ok {
        const char* text;
        int64_t id;
    } ok[] = {{"7df", 0x7DF}, {"0x7DF", 0x7DF}, {" 7DF ", 0x7DF}, {"1FFFFFFF", 0x1FFFFFFF}, {"0", 0}};
    for (const auto& c : ok) {
        RecordingDialogs dialogs;
        EXPECT_EQ(t.selectedIndexes(typed(c.text)), std::vector<int64_t>{c.id}) << c.text;
        EXPECT_TRUE(dialogs.records.empty()) << c.text;
    }
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"xyz", "Could not interpret: xyz"},
        {"", "Could not interpret: "},
        {"7dfz", "Could not interpret: 7dfz"},
        {"-1", "Could not interpret: -1"},
        {"20000000", "The CAN identifier must lie between 0 and 1FFFFFFF: 20000000"},
        {"FFFFFFFFFF", "The CAN identifier must lie between 0 and 1FFFFFFF: FFFFFFFFFF"},
    };
    for (const auto& c : bad) {
        RecordingDialogs dialogs;
        EXPECT_TRUE(t.selectedIndexes(typed(c.text)).empty()) << c.text;
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(dialogs.records.at(0).caption, "Message");
    }
}

TEST(PhysicalAddressData, CodesNamesLinesAndReload)
{
    PhysicalAddressData rqi('W', "OBD Request ID", false);
    PhysicalAddressData rsi('X', "OBD Response ID", false);
    PhysicalAddressData rsm('Y', "OBD Response Mask", false);
    struct Case {
        PhysicalAddressData* t;
        uint64_t v;
        const char* deviceCode;
        const char* name;
        const char* line;
    } cases[] = {
        {&rqi, 0x7DF, "W000007DF", "OBD Request ID: 0x7df", "#OBD Request ID=2015"},
        {&rqi, 0x18DB33F1, "W18DB33F1", "OBD Request ID: 0x18db33f1", "#OBD Request ID=417018865"},
        {&rsi, 0x7E8, "X000007E8", "OBD Response ID: 0x7e8", "#OBD Response ID=2024"},
        {&rsm, 0x1FFFFFFF, "Y1FFFFFFF", "OBD Response Mask: 0x1fffffff", "#OBD Response Mask=536870911"},
        {&rsm, 0, "Y00000000", "OBD Response Mask: 0x000", "#OBD Response Mask=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceCode);
        int64_t v = int64_t(c.v);
        EXPECT_EQ(c.t->deviceCode(v), c.deviceCode);
        EXPECT_EQ(c.t->displayName(v, 1), c.name);
        EXPECT_EQ(c.t->displayNameUnits(v), c.name);
        EXPECT_EQ(c.t->definitionLine(v), c.line);
        EXPECT_EQ(c.t->indexOfCode(hex16(c.v)), v);
        EXPECT_EQ(c.t->codeAt(-1, c.deviceCode, ""), c.v);
        EXPECT_EQ(c.t->codeAt(-1, c.deviceCode, c.name), c.v);
        EXPECT_EQ(c.t->codeAt(-1, c.deviceCode, "another name"), ~uint64_t(0));
        EXPECT_EQ(c.t->selectedIndexes(typed(c.deviceCode + 1)), std::vector<int64_t>{v});
    }
    // The letter belongs to the object.
    EXPECT_EQ(rqi.codeAt(-1, "X000007DF", ""), ~uint64_t(0));
    EXPECT_EQ(rqi.codeAt(-1, "W000007df", ""), ~uint64_t(0));
    EXPECT_EQ(rqi.indexOfCode("0000000100000000"), -1);
    EXPECT_EQ(rqi.indexOfCode("00000000FFFFFFFF"), -1);
    EXPECT_EQ(rqi.indexOfCode("0000000020000000"), -1);
    EXPECT_EQ(rqi.recordCount(), 0x20000000);
    EXPECT_TRUE(rqi.indexes().empty());
    EXPECT_EQ(rqi.label(), "OBD Request ID");
    EXPECT_EQ(rqi.bitWidth(), 29);
}

TEST(PhysicalAddressData, TypedValuesAndDecoding)
{
    PhysicalAddressData rqi('W', "OBD Request ID", false);
    for (const char* bad : {"", "xyz", "7 df", "20000000"}) {
        RecordingDialogs dialogs;
        EXPECT_TRUE(rqi.selectedIndexes(typed(bad)).empty()) << bad;
        EXPECT_EQ(dialogs.count("message"), 1u) << bad;
    }
    RecordingDialogs dialogs;
    EXPECT_EQ(rqi.decodeValue(0x7DF, "0102", 7), "Invalid Request");
    EXPECT_EQ(rqi.decodePlain(0x7DF, "0102"), "Invalid Request");
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"This Object Does not support processing data",
                                                            "This Object Does not support processing data"}));
}

TEST(MinTimePData, CodesNamesLinesAndReload)
{
    MinTimePData mtp('L', "param", false);
    MinTimePData mtg('J', "group", false);
    struct Case {
        MinTimePData* t;
        uint64_t v;
        const char* deviceCode;
        const char* name;
        const char* line;
    } cases[] = {
        {&mtp, 10, "L0000000A", "Enforce min time (param): 0.010 sec", "#MinTimeParam=10"},
        {&mtg, 1000, "J000003E8", "Enforce min time (group): 1.000 sec", "#MinTimeGroup=1000"},
        {&mtg, 0, "J00000000", "Enforce min time (group): 0.000 sec", "#MinTimeGroup=0"},
        {&mtp, 0xFFFFFFFF, "LFFFFFFFF", "Enforce min time (param): 4294967.295 sec", "#MinTimeParam=4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceCode);
        int64_t v = int64_t(c.v);
        EXPECT_EQ(c.t->deviceCode(v), c.deviceCode);
        EXPECT_EQ(c.t->displayName(v, 0), c.name);
        EXPECT_EQ(c.t->definitionLine(v), c.line);
        EXPECT_EQ(c.t->indexOfCode(hex16(c.v)), v);
        EXPECT_EQ(c.t->codeAt(-1, c.deviceCode, c.name), c.v);
    }
    EXPECT_EQ(mtp.indexOfCode("0000000100000000"), -1);
    EXPECT_EQ(mtp.recordCount(), int64_t(1) << 32);
    EXPECT_EQ(mtp.bitWidth(), 32);
    EXPECT_TRUE(mtp.indexes().empty());
    EXPECT_EQ(mtp.codeAt(-1, "J0000000A", ""), ~uint64_t(0));
}

TEST(MinTimePData, TypedAndChosenTimes)
{
    MinTimePData mtg('J', "group", false);
    struct Ok {
        const char* text;
        int64_t v;
    } ok[] = {{"0 (Full speed)", 0},  {"   10 (10ms)", 10},     {"  100 (100ms)", 100}, {" 1000 (1s)", 1000},
              {"60000 (60s)", 60000}, {"250", 250},            {"+7", 7},              {"4294967295", 4294967295}};
    for (const auto& c : ok) {
        RecordingDialogs dialogs;
        EXPECT_EQ(mtg.selectedIndexes(typed(c.text)), std::vector<int64_t>{c.v}) << c.text;
        EXPECT_TRUE(dialogs.records.empty()) << c.text;
    }
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"", "Could not interpret: "},
        {"fast", "Could not interpret: fast"},
        {"10ms", "Could not interpret: 10ms"},
        {"1.5", "Could not interpret: 1.5"},
        {"-5", "The minimum time must lie between 0 and 4294967295 ms: -5"},
        {"4294967296", "The minimum time must lie between 0 and 4294967295 ms: 4294967296"},
        {"99999999999999999999999", "The minimum time must lie between 0 and 4294967295 ms: 99999999999999999999999"},
    };
    for (const auto& c : bad) {
        RecordingDialogs dialogs;
        EXPECT_TRUE(mtg.selectedIndexes(typed(c.text)).empty()) << c.text;
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{c.message});
    }
}
