#include "parameters/Decode.h"
#include "parameters/J1939PidData.h"
#include "parameters/OBDData.h"
#include "parameters/RawObdData.h"
#include "platform/DebugLog.h"
#include "tests/parameters/LocaleFixture.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace qalvo;
using qalvo::test::RecordingDialogs;

namespace {

// The three row-aligned lists of the device-setup window.
struct Lists : ParameterLists {
    std::vector<std::string> devices, names, codes;
    void insertRow(long position, const std::string& deviceCode, const std::string& name,
                   const std::string& pcode) override
    {
        devices.insert(devices.begin() + position, deviceCode + "|" + name);
        names.insert(names.begin() + position, name);
        codes.insert(codes.begin() + position, pcode);
    }
    void append(const std::string& tag)
    {
        insertRow(long(codes.size()), tag, tag, tag);
    }
};

class Registry : public ::testing::Test {
protected:
    qalvo::test::TestSettings settings;
    RecordingDialogs dialogs;
    OBDData obd{false};

    int entry(const std::string& mcode) { return obd.findEntry(mcode); }
    // The parameter code of the first record of a mode $01 PID.
    std::string m01(const char* pid) { return obd.codesForPid("M01", pid).at(0); }
};

} // namespace

TEST_F(Registry, TwentyEntriesInOrder)
{
    struct Expected {
        const char* mcode;
        const char* name;
        int kind;
    } expected[] = {
        {"TYT", "Toyota", 2},
        {"SZK", "Suzuki", 2},
        {"FRD", "Ford", 2},
        {"NSN", "Nissan", 2},
        {"MAZ", "Mazda", 2},
        {"M01", "Mode $01 Sensors", 1},
        {"JLG", "J1939", 1},
        {"M06", "Mode $06 Sensors", 1},
        {"QV6", "Qalvo Built-in Sensors", 1},
        {"C01", "CAN#1 Raw by ID", 1},
        {"C02", "CAN#2 Raw by ID", 1},
        {"C03", "CAN#3 Raw byID", 1},
        {"CDB", "CAN#1 db++ database", 1},
        {"CD2", "CAN#2 db++ database", 1},
        {"MTP", "Enforce minimum time (previous parameter) (1 = 1ms)", 3},
        {"MTG", "Enforce minimum time (entire group) (1 = 1ms)", 3},
        {"RQI", "Set OBD Request ID", 3},
        {"RSI", "Set OBD Response ID", 3},
        {"RSM", "Set OBD Response Mask", 3},
        {"ORW", "Create Raw OBD request", 1},
    };
    ASSERT_EQ(obd.entryCount(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        const DataTableEntry& e = obd.entryAt(i);
        EXPECT_EQ(e.mcode, expected[i].mcode);
        EXPECT_EQ(e.name, expected[i].name);
        EXPECT_EQ(e.kind, expected[i].kind);
        EXPECT_EQ(e.table->name(), expected[i].mcode);  // the table knows its code
    }
    EXPECT_NE(dynamic_cast<J1939PidData*>(obd.entryAt(6).table.get()), nullptr);
    EXPECT_NE(dynamic_cast<rawObdData*>(obd.entryAt(19).table.get()), nullptr);
    // The file tables are loaded.
    for (const char* m : {"TYT", "SZK", "FRD", "NSN", "MAZ", "M01", "JLG", "M06", "QV6"})
        EXPECT_FALSE(obd.table(m)->records().empty()) << m;

    EXPECT_EQ(obd.tableNames(),
              (std::vector<std::string>{"Mode $01 Sensors", "J1939", "Mode $06 Sensors", "Qalvo Built-in Sensors",
                                        "CAN#1 Raw by ID", "CAN#2 Raw by ID", "CAN#3 Raw byID",
                                        "CAN#1 db++ database", "CAN#2 db++ database",
                                        "Enforce minimum time (previous parameter) (1 = 1ms)",
                                        "Enforce minimum time (entire group) (1 = 1ms)", "Set OBD Request ID",
                                        "Set OBD Response ID", "Set OBD Response Mask", "Create Raw OBD request",
                                        "Manufacturer-specific"}));
    EXPECT_EQ(obd.manufacturerLabels(), (std::vector<std::string>{"00 - Toyota", "01 - Suzuki", "02 - Ford",
                                                                  "03 - Nissan", "04 - Mazda"}));
    EXPECT_EQ(obd.findListedEntry("Set OBD Request ID"), 16);
    EXPECT_EQ(obd.findListedEntry("Toyota"), -1);  // manufacturer tables are not listed by name
    EXPECT_EQ(obd.findEntryStartingWith("CD"), 12);
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(Registry, ConstructionIsLogged)
{
    DebugLog log(5, 5);
    debugLog = &log;
    {
        OBDData second(true);
    }
    debugLog = nullptr;
    log.Close();
    std::string text = qalvo::test::ReadFile(settings.savePath() + "/debuglog.txt");
    size_t at = 0;
    for (const char* line : {"OBDData Constructor", "Toyota Data Table Created", "J1939 Data Table Created",
                             "Qalvo Data Table Created", "CAN3 Data Table Created", "CANDB Data Table Created",
                             "Min Param Time Object Created", "OBD Response Mask Object Created",
                             "Raw OBDk Object Created"}) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
}

TEST_F(Registry, MissingTableFileEndsConstruction)
{
    qalvo::test::TempDir empty;
    qalvo::test::ScopedEnv dir("QALVO_DATA_DIR", empty.path().c_str());
    try {
        OBDData broken(true);
        FAIL() << "constructed without table files";
    } catch (int code) {
        EXPECT_EQ(code, -3003);
    }
}

TEST_F(Registry, CursorAndCodes)
{
    std::string rpm = m01("0c");
    ASSERT_EQ(rpm.substr(0, 3), "M01");
    ASSERT_TRUE(obd.selectCode(rpm));
    EXPECT_EQ(obd.currentMcode(), "M01");
    EXPECT_EQ(obd.currentDeviceCode(), "B0000010C");
    EXPECT_EQ(obd.currentDisplayNameUnits(), "Engine RPM (rpm)");
    EXPECT_EQ(obd.currentDisplayName(0), "Engine RPM");
    EXPECT_EQ(obd.currentCode(0), rpm);
    EXPECT_EQ(obd.currentKeyCode(), rpm);
    EXPECT_EQ(obd.currentYears(), std::vector<int>{0});

    // A code whose table exists but whose record does not: false, cursor kept.
    EXPECT_FALSE(obd.selectCode("M01FF00000000000001"));
    EXPECT_FALSE(obd.selectCode("XYZ0000000000000001"));
    EXPECT_FALSE(obd.selectCode(""));
    EXPECT_EQ(obd.currentCode(0), rpm);

    // Setting objects and raw tables: the record is the value.
    ASSERT_TRUE(obd.selectCode("RSM000000001FFFFFFF"));
    EXPECT_EQ(obd.currentDeviceCode(), "Y1FFFFFFF");
    EXPECT_EQ(obd.currentDisplayNameUnits(), "OBD Response Mask: 0x1fffffff");
    ASSERT_TRUE(obd.selectCode("C0200000000000007DF"));
    EXPECT_EQ(obd.currentDeviceCode(), "F000007DF");
    ASSERT_TRUE(obd.selectCode("ORW2200000000001234"));
    EXPECT_EQ(obd.currentDeviceCode(), "C00221234");
    ASSERT_TRUE(obd.selectCode("ORWA000000000000012"));
    EXPECT_EQ(obd.currentDeviceCode(), "A0000012");
    EXPECT_EQ(obd.currentCode(0), "ORWA000000000000012");
    EXPECT_FALSE(obd.selectCode("C010000000020000000"));

    EXPECT_TRUE(obd.setCurrent(5, 9));
    EXPECT_EQ(obd.currentMcode(), "C01");
    EXPECT_EQ(obd.currentRecord(), 5);
    EXPECT_TRUE(obd.setCurrent(7));
    EXPECT_EQ(obd.currentMcode(), "C01");
    EXPECT_FALSE(obd.setCurrent(0, 20));
    EXPECT_EQ(obd.currentRecord(), 7);

    // The manufacturer chooser.
    EXPECT_TRUE(obd.selectManufacturer("02 - Ford"));
    EXPECT_EQ(obd.currentMcode(), "FRD");
    EXPECT_FALSE(obd.selectManufacturer("05 - Ford"));
    EXPECT_EQ(obd.currentMcode(), "FRD");
    // The readout chooser opens for listed tables only.
    EXPECT_TRUE(obd.selectListedTable(5));
    EXPECT_EQ(obd.currentMcode(), "M01");
    EXPECT_FALSE(obd.selectListedTable(16));
    EXPECT_FALSE(obd.selectListedTable(0));
    EXPECT_FALSE(obd.selectListedTable(-1));
    EXPECT_FALSE(obd.selectListedTable(20));
    EXPECT_EQ(obd.currentMcode(), "M01");
    EXPECT_FALSE(obd.currentIndexes().empty());
    EXPECT_EQ(obd.allYears().at(0), "ALL");
}

TEST_F(Registry, SettingTokens)
{
    for (const char* yes : {"L0000000A", "J00000064", "W18DB33F1", "X000007E8", "Y1FFFFFFF", "K00000001"})
        EXPECT_TRUE(obd.isSettingCode(yes)) << yes;
    for (const char* no : {"B0000010C", "P00F00400", "E000007DF", "", "C00221234"})
        EXPECT_FALSE(obd.isSettingCode(no)) << no;
    EXPECT_TRUE(obd.containsSettingCode("|RQI00000000000007DF|"));
    EXPECT_FALSE(obd.containsSettingCode("M01FF0000000098C560"));
}

TEST_F(Registry, InsertionIntoTheThreeLists)
{
    Lists lists;
    for (const char* tag : {"a", "b", "c", "d"})
        lists.append(tag);
    // Rows of one call all go to the same position: they end up reversed.
    ASSERT_TRUE(obd.insertParameters(entry("C01"), {3, 7}, 2, lists));
    EXPECT_EQ(lists.codes, (std::vector<std::string>{"a", "b", "C010000000000000007", "C010000000000000003", "c",
                                                     "d"}));
    EXPECT_EQ(lists.devices[2], "E00000007|CAN Packet: ID 0x007");
    EXPECT_EQ(lists.names[3], "CAN Packet: ID 0x003");

    struct Case {
        const char* mcode;
        int64_t index;
        const char* device;
        const char* name;
        const char* pcode;
    } cases[] = {
        {"C01", 0x7DF, "E000007DF", "CAN Packet: ID 0x7df", "C0100000000000007DF"},
        {"C03", 0x18DB33F1, "H18DB33F1", "CAN Packet: ID 0x18db33f1", "C030000000018DB33F1"},
        {"RQI", 0x7DF, "W000007DF", "OBD Request ID: 0x7df", "RQI00000000000007DF"},
        {"RSM", 0x1FFFFFFF, "Y1FFFFFFF", "OBD Response Mask: 0x1fffffff", "RSM000000001FFFFFFF"},
        {"MTG", 1000, "J000003E8", "Enforce min time (group): 1.000 sec", "MTG00000000000003E8"},
        {"MTP", 0, "L00000000", "Enforce min time (param): 0.000 sec", "MTP0000000000000000"},
        {"ORW", rawObdData::requestIndex(0x22, 0x1234), "C00221234", "Raw decode for Mode 22 Pid 1234",
         "ORW2200000000001234"},
        // A mode of 80 or more makes a negative index: its code is found through its device code.
        {"ORW", rawObdData::requestIndex(0xA0, 0x12), "A0000012", "Raw decode for Mode A0 Pid 12",
         "ORWA000000000000012"},
        {"JLG", 0xFF000000 | 3, "PFF00F004", "Engine Speed (rpm)", "JLGFE0000-"},
        {"JLG", 0x1C000000 | 3, "P1C00F004", "Engine Speed (rpm)", "JLG1B0000-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        Lists l;
        ASSERT_TRUE(obd.insertParameters(entry(c.mcode), {c.index}, 0, l));
        ASSERT_EQ(l.codes.size(), 1u);
        EXPECT_EQ(l.devices[0], std::string(c.device) + "|" + c.name);
        EXPECT_EQ(l.names[0], c.name);
        std::string expected = c.pcode;
        if (expected.back() == '-') {
            // J1939: the record's file key below the source byte.
            ASSERT_EQ(l.codes[0].size(), 19u);
            EXPECT_EQ(l.codes[0].substr(0, 9), expected.substr(0, 9));
        } else {
            EXPECT_EQ(l.codes[0], expected);
        }
        // Every inserted code reloads to the same row.
        ASSERT_TRUE(obd.selectCode(l.codes[0]));
        EXPECT_EQ(obd.currentDeviceCode(), c.device);
        EXPECT_EQ(obd.currentDisplayNameUnits(), c.name);
    }
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(Registry, InsertionRefusals)
{
    Lists lists;
    EXPECT_FALSE(obd.insertParameters(entry("C01"), {}, 0, lists));
    EXPECT_FALSE(obd.insertParameters(-1, {1}, 0, lists));
    EXPECT_FALSE(obd.insertAllParameters("No such table", 0, lists));
    EXPECT_FALSE(obd.insertAllParameters("Manufacturer-specific", 0, lists));
    EXPECT_FALSE(obd.insertAllParameters("CAN#1 Raw by ID", 0, lists));  // nothing to list
    EXPECT_TRUE(dialogs.records.empty());
    // An index outside the table's range is never inserted, and nothing says "InvalidData".
    EXPECT_FALSE(obd.insertParameters(entry("C01"), {0x20000000, -1}, 0, lists));
    EXPECT_TRUE(lists.codes.empty());
    EXPECT_EQ(dialogs.count("message"), 1u);
    ASSERT_TRUE(obd.insertParameters(entry("RQI"), {0x20000000, 0x7E0}, 0, lists));
    EXPECT_EQ(lists.codes, std::vector<std::string>{"RQI00000000000007E0"});
    EXPECT_EQ(dialogs.count("message"), 2u);

    EXPECT_EQ(obd.pcodeFor("ZZZ", "", "", 1), "Invalid Mcode");
    EXPECT_EQ(obd.pcodeFor("RQI", "X000007DF", "", -1), "InvalidData");
    EXPECT_EQ(obd.pcodeFor("RQI", "W000007DF", "", -1), "RQI00000000000007DF");
    EXPECT_EQ(obd.pcodeForNamed("RQI", "W000007DF", "OBD Request ID: 0x7df"), "RQI00000000000007DF");
    EXPECT_EQ(obd.pcodeForNamed("M01", "B0000010C", "Engine RPM"), m01("0C"));
}

TEST_F(Registry, Lookups)
{
    auto codes = obd.codesForPid("M01", "01");
    ASSERT_EQ(codes.size(), 2u);  // MIL status and DTC count share PID 01
    EXPECT_EQ(codes[0], "M01FF00000000989A68");  // (1 x 10000 + 1) x 1000 with the top byte set
    EXPECT_EQ(codes[1], "M01FF00000000989A69");
    EXPECT_EQ(obd.codesForPid("ZZZ", "01"), std::vector<std::string>{"0000000000000000000"});
    EXPECT_EQ(obd.codesForPid("M01", "7F"), std::vector<std::string>{"0000000000000000000"});

    EXPECT_EQ(obd.definitionForCode("RQI00000000000007DF"), "RQI\\#OBD Request ID=2015");
    EXPECT_EQ(obd.definitionForCode("MTP000000000000000A"), "MTP\\#MinTimeParam=10");
    EXPECT_EQ(obd.definitionForCode("C0100000000000007DF"), "C01\\-2\\2015\\-1\\FF\\CAN Packet: ID 0x7df\\X");
    EXPECT_EQ(obd.definitionForCode(m01("0C")), "M01\\01\\0C\\2^3\\FFFF\\Engine RPM\\V\\rpm\\1/4\\0\\0");
    EXPECT_EQ(obd.definitionForCode("XYZ0000000000000001"), "Bad MCode");
    EXPECT_EQ(obd.definitionForCode("M01FF00000000000001"), "Bad PCode");

    EXPECT_EQ(obd.deviceCodeForPair("M01", 1, 0x0C), "B0000010C");
    EXPECT_EQ(obd.deviceCodeForPair("ORW", 0x10, 0x05), "10000005");
    EXPECT_EQ(obd.deviceCodeForPair("XYZ", 1, 1), "Invalid Mcode");
    EXPECT_FALSE(obd.chooserItemsFor("M01").empty());
    EXPECT_TRUE(dialogs.records.empty());
    EXPECT_EQ(obd.chooserItemsFor("XYZ"), std::vector<std::string>{"XYZ"});
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"XYZ is invalid"});
}

TEST_F(Registry, NamesAndDecodersOfCodes)
{
    struct Case {
        const char* pcode;
        const char* name;
    } names[] = {
        {"DT00000000000000001", "Interval Time (s)"},
        {"DT00000000000000002", "Total Time (s)"},
        {"DT00000000000000003", "Interval Time (s)"},
        {"DT00000000000000004", "Total Time (s)"},
        {"DD00000000000000001", "Interval Distance (mi)"},
        {"DD00000000000000002", "Total Distance (mi)"},
        {"DF00000000000000001", "Interval Fuel Consumption (gal)"},
        {"DF00000000000000002", "Total Fuel Consumption (gal)"},
        {"DE00000000000000001", "Instantaneous Economy (MPG)"},
        {"DE00000000000000002", "Total Economy (MPG)"},
        {"TS00000000000000001", "Time Stamp (s)"},
        {"0000000000000000000", "No PidCode for this Pid"},
        {"RQI00000000000007DF", "OBD Request ID: 0x7df"},
        {"ORW010000000000000C", "Raw decode for Mode 01 Pid 0C"},
    };
    for (const auto& c : names) {
        EXPECT_EQ(obd.nameForCode(c.pcode, true), c.name);
        EXPECT_EQ(obd.nameForCode(c.pcode, false), c.name);
    }
    EXPECT_EQ(obd.nameForCode(m01("0D"), true), "VSS (MPH)");
    EXPECT_EQ(obd.displayNameForPcode("DT00000000000000003"), "Interval Time (ms)");
    EXPECT_EQ(obd.displayNameForPcode("DT00000000000000004"), "Total Time (ms)");
    EXPECT_EQ(obd.displayNameForPcode("DT00000000000000001"), "Interval Time (s)");
    EXPECT_EQ(obd.displayNameForPcode(m01("0D")), "VSS (MPH)");
    EXPECT_EQ(obd.displayNameForPcode("M01FF00000000000001"), "Invalid Param Code");
    EXPECT_TRUE(dialogs.records.empty());

    // Unknown codes: thrown in quiet mode, else one message each.
    for (const char* unknown : {"M01FF00000000000001", "XYZ0000000000000001"}) {
        try {
            obd.nameForCode(unknown, true);
            ADD_FAILURE() << "no throw";
        } catch (int code) {
            EXPECT_EQ(code, -3101);
        }
        EXPECT_THROW(obd.decoderForCode(unknown, true), int);
    }
    EXPECT_TRUE(dialogs.records.empty());
    EXPECT_EQ(obd.nameForCode("M01FF00000000000001", false), "Invalid Param Code");
    EXPECT_EQ(dialogs.count("message"), 1u);
    auto raw = obd.decoderForCode("XYZ0000000000000001", false);
    EXPECT_TRUE(raw->isRaw());
    EXPECT_EQ(dialogs.count("message"), 2u);
    EXPECT_NE(dialogs.messages()[1].find("Invalid Decode"), std::string::npos);

    auto rpm = obd.decoderForCode(m01("0C"), true);
    const uint8_t reply[] = {0x41, 0x0C, 0x1A, 0xF8};
    EXPECT_EQ(rpm->decode(reply, 4), "1726");
}

TEST_F(Registry, RawRecordRouting)
{
    struct Case {
        uint8_t type;
        uint64_t address;
        const char* tableName;
        const char* mcode;  // "" for no table
    } cases[] = {
        {0xFF, 0x620C10, "", "FRD"},
        {0xFF, 0x6105, "", "TYT"},
        {0xFF, 0x6105, "SZK", "SZK"},         // the recording names the maker table
        {0xFF, 0x6105, "NSN", "NSN"},
        {0xFF, 0x6105, "M01", "TYT"},         // not a maker table: the usual order
        {0xFF, 0x6105, "XYZ", "TYT"},
        {0xFF, 0x621234, "MAZ", "MAZ"},
        {0xFF, 0x460A, "", "M06"},
        {0xFF, 0x410C, "", "M01"},
        {0xFF, 0x410C, "TYT", "M01"},         // a mode $01 reply stays with mode $01
        {0xFF, 0x7E800000410Cull, "", "M01"}, // the responder address above the reply key
        {0xFF, 0x10, "", ""},
        {0xFF, 0xE70000, "", ""},             // bits of 62 and more: not a 62 reply
        {0xFF, 0x6341, "", ""},               // mode byte 63 with two key bytes
        {0xFF, 0x63123456, "", ""},           // mode $23 replies: no table
        {0xFF, 0x4741, "", ""},               // carries the bits of 41 but is no 41 reply
        {0xD1, 0x18FEF100, "", "JLG"},
        {0xD3, 0x18FEF100, "", "JLG"},
        {0xE0, 0x123, "", "CDB"},
        {0xE1, 0x123, "", "CDB"},
        {0xE2, 0x123, "", "CD2"},
        {0xE3, 0x123, "", "CD2"},
        {0xD2, 0x123, "", ""},
        {0x20, 0x123, "", ""},
    };
    for (const auto& c : cases) {
        int routed = obd.routeRecord(c.type, c.address, c.tableName);
        std::string got = routed < 0 ? "" : obd.entryAt(size_t(routed)).mcode;
        EXPECT_EQ(got, c.mcode) << std::hex << int(c.type) << " " << c.address << " " << c.tableName;
    }
    // J1939 records get the decoders of their parameter group.
    DecodeList j = obd.decodersForRecord(0xD1, 0x18FEF100, true);
    EXPECT_EQ(j.count(), 5u);
    EXPECT_EQ(obd.rawRecordHeader(0xD1, 0x18FEF100, true),
              "Parking Brake Switch,Wheel-Based Vehicle Speed (kph),Cruise Control Active,Brake Switch,"
              "Cruise Control Set Speed (kph),");
    // Wheel speed bytes 2 and 1: 0x1234 / 256 = 18.20 kph.
    const uint8_t frame[] = {0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(j.decodeAll(frame, 8).substr(0, 14), "Not set,18.20,");
    // Unrouted records: one raw column under one header cell.
    EXPECT_EQ(obd.rawRecordHeader(0x20, 0x123, true), "Raw Data for Bus(20) Address(123),");
    EXPECT_EQ(obd.rawRecordHeader(0xFF, 0x7E800000010ull, true), "Raw Data for Bus(FF) Address(10),");
    DecodeList raw = obd.decodersForRecord(0xD2, 0x123, true);
    ASSERT_EQ(raw.count(), 1u);
    EXPECT_TRUE(raw.at(0)->isRaw());
}

TEST_F(Registry, TripCodesOfTokens)
{
    obd.trips().intervalTime = 9;
    obd.trips().totalTime = 9;
    EXPECT_EQ(obd.tripCodes("dT", {}), (std::vector<std::string>{"DT00000000000000001", "DT00000000000000002"}));
    EXPECT_EQ(obd.trips().intervalTime, 0);
    EXPECT_EQ(obd.trips().totalTime, 0);
    EXPECT_EQ(obd.tripCodes("T", {}), std::vector<std::string>{"TS00000000000000001"});

    std::string rpm = m01("0C");
    std::string m06 = obd.entryAt(size_t(entry("M06"))).mcode + "FF00000003938AE8";
    EXPECT_EQ(obd.tripCodes("B0000010C", {rpm, m06}), std::vector<std::string>{rpm});
    EXPECT_EQ(obd.tripCodes("B0000010C", {m06, "XYZ0000000000000001"}),
              std::vector<std::string>{"0000000000000000000"});
    // "dt" is no trip token: it is looked for as a device code.
    EXPECT_EQ(obd.tripCodes("dt", {rpm}), std::vector<std::string>{"0000000000000000000"});
    EXPECT_EQ(obd.tripCodes("W000007DF", {"RQI00000000000007DF", rpm}),
              std::vector<std::string>{"RQI00000000000007DF"});
}

TEST_F(Registry, FormatValuesOfTripsAndParameters)
{
    std::vector<std::string> time = obd.tripCodes("dT", {});
    EXPECT_EQ(obd.formatValues("0000150", time, ',', 4), "1.50 s,1.50 s,");
    EXPECT_EQ(obd.trips().totalTime, 150);
    EXPECT_EQ(obd.formatValues("0000150", time, ',', 4), "1.50 s,3.00 s,");
    EXPECT_EQ(obd.formatValuesCsv("0000150", time), "1.50,4.50,");
    EXPECT_EQ(obd.formatValuesWithSeparator("0000150", time, '='), "1.50=6.00=");
    EXPECT_EQ(obd.formatValues("x", {"DE00000000000000001"}, ',', 4), "1000.00 mpg,");

    // A reply that carries no value is passed on for every code.
    std::vector<std::string> mixed = {time[0], m01("0C"), "0000000000000000000"};
    EXPECT_EQ(obd.formatValues("NO DATA", mixed, ',', 7), "NO DATA,NO DATA,NO DATA,");
    EXPECT_EQ(obd.formatValues("pid error", mixed, '=', 7), "pid error=pid error=pid error=");
    EXPECT_EQ(obd.trips().totalTime, 600);

    // Parameters decode the reply with the caller's flags.
    EXPECT_EQ(obd.formatValues("410C1AF8", {m01("0C")}, ',', 4), "1726 rpm,");
    EXPECT_EQ(obd.formatValues("410C1AF8", {m01("0C")}, ',', 0), "1726,");
    EXPECT_EQ(obd.formatValues("ABCD", {"0000000000000000000"}, ';', 0), "ABCD;");
    EXPECT_EQ(obd.formatValues("ABCD", {"C0100000000000007DF"}, ';', 0), "ABCD;");
    EXPECT_TRUE(dialogs.records.empty());

    // An unknown code is answered with the reply, and reported once however often it is polled.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(obd.formatValues("1234", {"M01FF00000000000001"}, ',', 0), "1234,");
    EXPECT_EQ(dialogs.count("message"), 1u);
}

// A drive scripted by hand, polled through the registry as the live scan
// tool polls it (each reading with its whole reply, mode and PID first):
// every 2 s the interval time, the speed 0x64 = 100 km/h and the air flow
// 0x0BB8 = 30.00 g/s.
TEST_F(Registry, ScriptedSpeedAndAirFlowRun)
{
    std::vector<std::string> time = obd.tripCodes("dT", {});
    std::vector<std::string> dist = obd.tripCodes("dD", {});
    std::vector<std::string> fuel = obd.tripCodes("dF", {});
    std::vector<std::string> econ = obd.tripCodes("dE", {});
    std::string vss = m01("0D"), maf = m01("10");
    // 100 km/h = 62.137 mph over 2 s: 62.137 x 200 / 3600 = 3.45206 hundredths of a mile.
    // 3000 x 0.0014308881 x 0.01 x 200 / 60 = 0.143089 hundredths of a gallon; 3.45206 / 0.143089 = 24.13 mpg.
    const char* totalsMi[] = {"0.03452 mi,", "0.06904 mi,", "0.10356 mi,"};
    const char* totalsGal[] = {"0.00143 gal,", "0.00286 gal,", "0.00429 gal,"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        obd.formatValues("0000200", time, ',', 4);
        obd.formatValues("410D64", {vss}, ',', 4);
        obd.formatValues("41100BB8", {maf}, ',', 4);
        EXPECT_EQ(obd.formatValues("", dist, ',', 4), std::string("0.03452 mi,") + totalsMi[i]);
        EXPECT_EQ(obd.formatValues("", fuel, ',', 4), std::string("0.00143 gal,") + totalsGal[i]);
        EXPECT_EQ(obd.formatValues("", econ, ',', 4), "24.13 mpg,24.13 mpg,");
    }
    // Idling: no distance while the fuel still flows. Totals 10.35617 / 0.57236 = 18.09 mpg.
    obd.formatValues("0000200", time, ',', 0);
    obd.formatValues("410D00", {vss}, ',', 0);
    obd.formatValues("41100BB8", {maf}, ',', 0);
    EXPECT_EQ(obd.formatValues("", dist, ',', 0), "0.00000,0.10356,");
    EXPECT_EQ(obd.formatValues("", fuel, ',', 0), "0.00143,0.00572,");
    EXPECT_EQ(obd.formatValues("", econ, ',', 0), "0.00,18.09,");
}

// One second of a reading: the speed and flow are the reading's own field,
// not the reply read as one number.
TEST_F(Registry, TripValuesFromTheReadingsField)
{
    std::vector<std::string> time = obd.tripCodes("dT", {});
    std::vector<std::string> dist = obd.tripCodes("dD", {});
    std::vector<std::string> fuel = obd.tripCodes("dF", {});
    obd.formatValues("0000100", time, ',', 4);
    std::vector<std::string> speedAndDistance{m01("0D")};
    speedAndDistance.insert(speedAndDistance.end(), dist.begin(), dist.end());
    // 100 km/h for one second: 62.137 x 100 / 3600 = 1.72603 hundredths of a mile.
    EXPECT_EQ(obd.formatValues("410D64", speedAndDistance, ',', 4), "62.1 MPH,0.01726 mi,0.01726 mi,");
    std::vector<std::string> flowAndFuel{m01("10")};
    flowAndFuel.insert(flowAndFuel.end(), fuel.begin(), fuel.end());
    // 40.00 g/s for one second: 4000 x 0.0014308881 x 0.01 x 100 / 60 = 0.09539 hundredths of a gallon.
    const std::string flow = obd.formatValues("41100FA0", flowAndFuel, ',', 4);
    EXPECT_NE(flow.find(",0.00095 gal,0.00095 gal,"), std::string::npos) << flow;
    // A reply too short for the field counts as standing still.
    const std::string still = obd.formatValues("410D", speedAndDistance, ',', 4);
    EXPECT_EQ(still.substr(still.find(',')), ",0.00000 mi,0.01726 mi,");
}

TEST_F(Registry, CanDatabaseEntries)
{
    EXPECT_EQ(obd.can1DatabaseChecksum(), 0u);
    EXPECT_EQ(obd.can2DatabaseChecksum(), 0u);
    EXPECT_EQ(obd.table("CDB")->deviceCodeFor(0, 0x123), "E00000123");
    EXPECT_EQ(obd.table("CD2")->deviceCodeFor(0, 0x123), "F00000123");

    qalvo::test::TempDir dir;
    qalvo::test::WriteFile(dir / "bus2.dbc", "VERSION \"\"\n\n"
                                             "BO_ 1110 Engine: 8 ECU\n"
                                             " SG_ Speed : 7|16@0+ (0.01,0) [0|655.35] \"kph\" Vector__XXX\n"
                                             " SG_ Gear : 16|4@1+ (1,0) [0|15] \"\" Vector__XXX\n");
    ASSERT_EQ(obd.loadCan2Database(dir / "bus2.dbc", true), 0);
    uint64_t fingerprint = obd.can2DatabaseChecksum();
    EXPECT_NE(fingerprint, 0u);
    EXPECT_EQ(obd.can1DatabaseChecksum(), 0u);  // bus 1 is not touched

    // Recorded frames of bus 2 decode by the database; bus 1 has none.
    DecodeList bus2 = obd.decodersForRecord(0xE2, 0x456, true);
    ASSERT_EQ(bus2.count(), 2u);
    const uint8_t frame[] = {0x12, 0x34, 0x03, 0, 0, 0, 0, 0};
    EXPECT_EQ(bus2.decodeAll(frame, 8), "46.60,3,");
    EXPECT_EQ(obd.rawRecordHeader(0xE3, 0x456, true), "Speed (kph),Gear,");
    EXPECT_TRUE(obd.decodersForRecord(0xE0, 0x456, true).at(0)->isRaw());

    // Signals are parameters like any other.
    Lists lists;
    ASSERT_TRUE(obd.insertAllParameters("CAN#2 db++ database", 0, lists));
    ASSERT_EQ(lists.codes.size(), 2u);
    EXPECT_EQ(lists.devices[1], "F00000456|Speed (kph)");
    ASSERT_TRUE(obd.selectCode(lists.codes[1]));
    EXPECT_EQ(obd.currentDeviceCode(), "F00000456");

    // A new registry loads the remembered file of each bus.
    OBDData next(true);
    EXPECT_EQ(next.can2DatabaseChecksum(), fingerprint);
    EXPECT_EQ(next.can1DatabaseChecksum(), 0u);
    EXPECT_EQ(obd.loadCan1Database(dir / "missing.dbc", true), -2000);
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(Registry, CanSignalsReadTheSameLiveAsInTheCsv)
{
    qalvo::test::TempDir dir;
    qalvo::test::WriteFile(dir / "bus1.dbc", "BO_ 1110 Engine: 8 ECU\n"
                                             " SG_ Dist : 0|16@1+ (0.01,0) [0|655.35] \"km\" X\n"
                                             " SG_ Odo : 16|32@1+ (0.1,0) [0|0] \"km\" X\n"
                                             " SG_ Level : 48|16@1+ (0.0001,-3) [0|0] \"\" X\n"
                                             "BO_ 1111 Fuel: 8 ECU\n"
                                             " SG_ Rate : 0|32@1- (1,0) [0|0] \"l/h\" X\n"
                                             "SIG_VALTYPE_ 1111 Rate : 1;\n");
    ASSERT_EQ(obd.loadCan1Database(dir / "bus1.dbc", true), 0);
    Lists lists;
    ASSERT_TRUE(obd.insertAllParameters("CAN#1 db++ database", 0, lists));
    ASSERT_EQ(lists.codes.size(), 4u);
    auto codeOf = [&](const std::string& name) {
        const auto at = std::find(lists.names.begin(), lists.names.end(), name);
        return at == lists.names.end() ? std::string() : lists.codes[size_t(at - lists.names.begin())];
    };
    const std::vector<std::string> engine{codeOf("Dist (km)"), codeOf("Odo (km)"), codeOf("Level")};
    const uint8_t frame[] = {0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0x39, 0x30};
    EXPECT_EQ(obd.decodersForRecord(0xE0, 1110, true).decodeAll(frame, 8), "163.83,429496729.5,-1.7655,");
    EXPECT_EQ(obd.formatValues("FF3FFFFFFFFF3930", engine, ',', 0), "163.83,429496729.5,-1.7655,");
    EXPECT_EQ(obd.formatValues("FF3FFFFFFFFF3930", engine, ',', 4), "163.83 km,429496729.5 km,-1.7655 ,");
    const uint8_t rate[] = {0x00, 0x00, 0x4C, 0x41};
    EXPECT_EQ(obd.decodersForRecord(0xE0, 1111, true).decodeAll(rate, 4), "12.75,");
    EXPECT_EQ(obd.formatValues("00004C41", {codeOf("Rate (l/h)")}, ',', 0), "12.75,");
}

class RegistryLocales : public qalvo::test::LocaleTest {};

TEST_P(RegistryLocales, ValuesUseAPoint)
{
    qalvo::test::TestSettings settings;
    RecordingDialogs dialogs;
    OBDData obd(true);
    std::vector<std::string> time = obd.tripCodes("dT2", {});
    EXPECT_EQ(obd.formatValues("1500", time, ',', 4), "1.500 s,1.500 s,");
    EXPECT_EQ(obd.table("MTG")->displayName(1500, 0), "Enforce min time (group): 1.500 sec");
    EXPECT_EQ(obd.formatValues("410C1AF9", {obd.codesForPid("M01", "0C").at(0)}, ',', 4), "1726 rpm,");
}
QALVO_LOCALE_SUITE(RegistryLocales);
