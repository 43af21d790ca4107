// Trouble-code texts, categories, detail rows and the rows of the DTC page.
#include "livedata/TroubleCodes.h"

#include "livedata/VehicleRequests.h"
#include "tests/livedata/FakeLineLink.h"

#include <gtest/gtest.h>

using namespace qalvo;

TEST(TroubleCodes, TextAndCategory)
{
    struct Case {
        uint16_t code;
        const char* text;
        const char* type;
    } cases[] = {
        {0x0133, "P0133", "Powertrain, ISO/SAE, Fuel and Air Metering"},
        {0x1133, "P1133", "Powertrain, Manufacturer, Fuel and Air Metering"},
        {0xC100, "U0100", "Network, ISO/SAE, Network Communication"},
        {0x0300, "P0300", "Powertrain, ISO/SAE, Ignition System or Misfire"},
        {0x0A00, "P0A00", "Powertrain, ISO/SAE, Hybrid Propulsion"},
        {0x2500, "P2500", "Powertrain, ISO/SAE, Aux Inputs"},
        {0x33FF, "P33FF", "Powertrain, Manufacturer, Ignition System or Misfire"},
        {0x3400, "P3400", "Powertrain, ISO/SAE, Cylinder Deactivation"},
        {0x4123, "C0123", "Chassis, ISO/SAE, Unknown"},
        {0x9123, "B1123", "Body, Manufacturer, Unknown"},
        {0xD100, "U1100", "Network, Manufacturer, Unknown"},
        {0x0B00, "P0B00", "Powertrain, ISO/SAE, Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeDTC(c.code), c.text);
        EXPECT_EQ(describeDTC(c.code), c.type) << c.text;
    }
}

TEST(TroubleCodes, DetailsByClassAndNumber)
{
    auto details = PopulateDTCinfo(0x0005);
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details[0].make, "Generic");
    EXPECT_EQ(details[0].description, "Fuel Shutoff Valve Control Circuit / Open");
    // B codes are class 1 in the table (C is 2).
    details = PopulateDTCinfo(0x8000 | 0x2435);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].make, "GM");
    EXPECT_EQ(details[0].description, "Drivers Seat Belt Buckle Switch Resistance out of Range");
    EXPECT_TRUE(PopulateDTCinfo(0x4000 | 0x2435).empty());
    details = PopulateDTCinfo(0x1626);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].make, "Volkswagen/Audi");
    // Several makers know P0133: all in table order.
    EXPECT_GE(PopulateDTCinfo(0x0133).size(), 2u);
    EXPECT_TRUE(PopulateDTCinfo(0x3FFF).empty());
}

TEST(TroubleCodes, RowsFromReplies)
{
    auto rows = dtcRowsFromReply({"4302013301AB"}, "43", "Active");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, "Active");
    EXPECT_EQ(rows[0].code, "P0133");
    EXPECT_EQ(rows[0].type, "Powertrain, ISO/SAE, Fuel and Air Metering");
    EXPECT_EQ(rows[0].number, 0x0133);
    EXPECT_EQ(rows[1].code, "P01AB");

    rows = dtcRowsFromReply({"4300"}, "43", "Active");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, "No DTCs");
    EXPECT_EQ(rows[0].number, -1);

    rows = dtcRowsFromReply({"7F0312"}, "43", "Active");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, "Error reading DTCs");
    rows = dtcRowsFromReply({}, "47", "Pending");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "Pending");
    EXPECT_EQ(rows[0].code, "Error reading DTCs: Null Result");
    // A count above the codes that came ends at the last whole code.
    rows = dtcRowsFromReply({"4703C100"}, "47", "Pending");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, "U0100");
}

TEST(TroubleCodes, ReadAndClearOverTheLink)
{
    qalvo::test::FakeLineLink link;
    VehicleRequests req(link);
    req.protocolNumber = 6;
    req.headersOn = true;
    link.reply("03\r", "7E8 06 43 02 01 33 01 AB\r7E9 04 43 01 07 00\r\r>");
    link.reply("07\r", "7E8 04 47 01 03 00\r\r>");
    auto rows = readTroubleCodes(req);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].code, "P0133");
    EXPECT_EQ(rows[1].code, "P01AB");
    EXPECT_EQ(rows[2].state, "Pending");
    EXPECT_EQ(rows[2].code, "P0300");

    link.reply("04\r", "7E8 01 44\r7E9 01 44\r\r>");
    EXPECT_EQ(clearTroubleCodes(req), "Codes cleared successfully.");
    link.reply("04\r", "7E8 03 7F 04 22\r\r>");
    EXPECT_EQ(clearTroubleCodes(req),
              "Unexpected error: 7F0422\nThis may occur if no codes were set prior to the clear attempt.");
    link.replies.erase("04\r");
    EXPECT_EQ(clearTroubleCodes(req),
              "Unexpected error: \nThis may occur if no codes were set prior to the clear attempt.");
}
