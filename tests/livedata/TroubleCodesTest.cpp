// Trouble-code texts, categories, detail rows and the rows of the DTC page.
#include "livedata/TroubleCodes.h"

#include "livedata/VehicleRequests.h"
#include "parameters/PidFormatTable.h"
#include "tests/livedata/FakeLineLink.h"
#include "tools/logger-sim/ReplyDamage.h"
#include "tests/livedata/LinkText.h"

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

TEST(TroubleCodes, DetailsOfOurOwnTableWhenNoneAreInstalled)
{
    const std::vector<DtcDescriptionRow> none;
    auto details = dtcDetails(none, 0x0005);
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details[0].make, "Generic");
    EXPECT_EQ(details[0].description, "Fuel Shutoff Valve Control Circuit / Open");
    // B codes are class 1 in the table (C is 2).
    details = dtcDetails(none, 0x8000 | 0x2435);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].make, "GM");
    EXPECT_EQ(details[0].description, "Drivers Seat Belt Buckle Switch Resistance out of Range");
    EXPECT_TRUE(dtcDetails(none, 0x4000 | 0x2435).empty());
    details = dtcDetails(none, 0x1626);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].make, "Volkswagen/Audi");
    // Several makers know P0133: all in table order.
    EXPECT_GE(dtcDetails(none, 0x0133).size(), 2u);
    EXPECT_TRUE(dtcDetails(none, 0x3FFF).empty());
    EXPECT_TRUE(readScantoolCodes("/nonexistent/codes.dat").empty());
}

// The scantool package's code tables, which the install script installs.
TEST(TroubleCodes, DetailsFromTheInstalledCodeTables)
{
    const std::vector<DtcDescriptionRow> rows = readScantoolCodes(kScantoolCodesPath);
    ASSERT_GT(rows.size(), 5000u) << kScantoolCodesPath << " (package scantool) is missing";
    // A generic code, and one that only a maker knows.
    auto details = PopulateDTCinfo(0x0002);
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details[0].make, "Generic");
    EXPECT_EQ(details[0].description, "Fuel Volume Regulator Control Circuit Range/Performance");
    bool maker = false;
    for (const DtcDescriptionRow& row : rows)
        if (row.make > 0 && row.systemClass == 0) {
            const uint16_t code = row.number;
            for (const DtcDetail& d : PopulateDTCinfo(code))
                maker = maker || (d.make == MakeName(static_cast<unsigned>(row.make)) && d.description == row.description);
            break;
        }
    EXPECT_TRUE(maker);
    // Body codes are read as class 1, the makes mapped to our indexes.
    details = PopulateDTCinfo(0x8000 | 0x0016);
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details[0].make, "Chrysler");
    EXPECT_EQ(makeIndexOf("Landrover"), 11);
    EXPECT_EQ(makeIndexOf("Bmw"), 2);
    EXPECT_EQ(makeIndexOf("Trabant"), -1);
    // A row whose line end is missing keeps its own description.
    details = PopulateDTCinfo(0x3497);
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.back().description, "Cylinder Deactivation System");
}

TEST(TroubleCodes, RowsOfEveryEcuThatAnswered)
{
    const ReplyFormat can{6, true};
    auto rows = dtcRowsFromReply({{0x7E8, "4302013301AB", {}}}, can, "43", "Active");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, "Active");
    EXPECT_EQ(rows[0].code, "P0133");
    EXPECT_EQ(rows[0].type, "Powertrain, ISO/SAE, Fuel and Air Metering");
    EXPECT_EQ(rows[0].number, 0x0133);
    EXPECT_EQ(rows[0].ecu, "7E8");
    EXPECT_EQ(rows[1].code, "P01AB");

    // One ECU without codes, one with: both named.
    rows = dtcRowsFromReply({{0x7E8, "4300", {}}, {0x7E9, "43010700", {}}}, can, "43", "Active");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].code, "No DTCs");
    EXPECT_EQ(rows[0].number, -1);
    EXPECT_EQ(rows[0].ecu, "7E8");
    EXPECT_EQ(rows[1].code, "P0700");
    EXPECT_EQ(rows[1].ecu, "7E9");

    rows = dtcRowsFromReply({{0x7E8, "7F0312", {"7E8 03 7F 03 12"}}}, can, "43", "Active");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, "Error reading DTCs");
    EXPECT_EQ(rows[0].type, "Unexpected reply line: 7E8 03 7F 03 12");
    for (const std::vector<EcuMessage>& none : {std::vector<EcuMessage>{}, std::vector<EcuMessage>{{-1, "0", {"NO DATA"}}}}) {
        rows = dtcRowsFromReply(none, can, "47", "Pending");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, "Pending");
        EXPECT_EQ(rows[0].code, "Error reading DTCs: Null Result");
    }
    // A count above the codes that came ends at the last whole code.
    rows = dtcRowsFromReply({{0x7E8, "4703C100", {}}}, can, "47", "Pending");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, "U0100");

    // The older protocols send three codes a message, zero-filled, without a count.
    const ReplyFormat iso9141{3, true};
    rows = dtcRowsFromReply(ecuMessages({"48 6B 10 43 01 33 01 AB 00 00 5C", "48 6B 10 43 03 00 00 00 00 00 1A"}, iso9141),
                            iso9141, "43", "Active");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].code, "P0133");
    EXPECT_EQ(rows[2].code, "P0300");
    EXPECT_EQ(rows[2].ecu, "10");

    // A line whose header names no ECU is never passed over: its row shows it.
    rows = dtcRowsFromReply(ecuMessages({"f7E8 06 43 02 01 33 01 AB", "7E9 04 43 01 07 00", "NO DATA"}, can), can,
                            "43", "Active");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].code, "Error reading DTCs");
    EXPECT_EQ(rows[0].type, "Unreadable reply line: f7E8 06 43 02 01 33 01 AB");
    EXPECT_EQ(rows[0].number, -1);
    EXPECT_EQ(rows[1].code, "P0700");
    EXPECT_EQ(rows[1].ecu, "7E9");
    // So is a line with bytes that no reply holds.
    rows = dtcRowsFromReply(ecuMessages({"\x04\x05\x06 7E8 06 43 02 01 33 01 AB"}, can), can, "43", "Active");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, "Error reading DTCs");
}

// A damaged line never loses an ECU's codes without a row, nor shows a code
// that no ECU sent: each reply gives exactly these rows (code, ECU).
TEST(TroubleCodes, ADamagedLineIsNamedNeverSkippedNorMisread)
{
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const Rows p0700 = {{"P0700", "7E9"}};
    auto error = [](const std::string& line, const std::string& ecu) {
        return std::make_pair("Error reading DTCs|Unreadable reply line: " + line, ecu);
    };
    struct Case {
        int protocol;
        bool headers;
        std::string reply;
        Rows rows;
    } cases[] = {
        // The adapter's notes after a line it received badly.
        {6, true, "7E8 06 43 02 01 33 01 AB <DATA ERROR\r7E9 04 43 01 07 00\r\r>",
         {error("7E8 06 43 02 01 33 01 AB <DATA ERROR", "7E8"), {"P0700", "7E9"}}},
        {6, true, "7E8 06 43 02 01 33 <RX ERROR\r7E9 04 43 01 07 00\r\r>",
         {error("7E8 06 43 02 01 33 <RX ERROR", "7E8"), {"P0700", "7E9"}}},
        {6, true, "DATA ERROR\r7E9 04 43 01 07 00\r\r>", {error("DATA ERROR", ""), {"P0700", "7E9"}}},
        // A junk character, a token of three digits, a lone digit.
        {6, true, "7E8 06 43 02Y 01 33 01 AB\r7E9 04 43 01 07 00\r\r>",
         {error("7E8 06 43 02Y 01 33 01 AB", "7E8"), {"P0700", "7E9"}}},
        {6, true, "7E8 06 43 02 01 33 012 AB\r\r>", {error("7E8 06 43 02 01 33 012 AB", "7E8")}},
        {6, true, "7E8 06 43 02 01 33 01 AB\r7E9 04 43 01 7 00\r\r>",
         {{"P0133", "7E8"}, {"P01AB", "7E8"}, error("7E9 04 43 01 7 00", "7E9")}},
        // A line cut in two, and a header with a junk character: no ECU is
        // named that did not answer, no line is taken for the adapter's words.
        {6, true, "7\rE8 06 43 02 01 33 01 AB\r7E9 04 43 01 07 00\r\r>",
         {error("7", ""), error("E8 06 43 02 01 33 01 AB", ""), {"P0700", "7E9"}}},
        {6, true, "7]E8 06 43 02 01 33 01 AB\r7E9 04 43 01 07 00\r\r>",
         {error("7]E8 06 43 02 01 33 01 AB", ""), {"P0700", "7E9"}}},
        // A byte count that disagrees with the PCI byte; padding is no byte.
        {6, true, "7E8 06 43 02 01 33 01\r\r>", {error("7E8 06 43 02 01 33 01", "7E8")}},
        {6, true, "7E8 06 43 02 01 33 01 AB 00 00\r\r>", {error("7E8 06 43 02 01 33 01 AB 00 00", "7E8")}},
        {6, true, "7E8 06 43 02 01 33 01 AB 55\r\r>", {{"P0133", "7E8"}, {"P01AB", "7E8"}}},
        // A multi-frame answer: whole, with a consecutive frame cut, without it.
        {6, true, "7E8 10 0A 43 04 01 33 01 AB\r7E8 21 C1 00 07 00 00 00 00\r\r>",
         {{"P0133", "7E8"}, {"P01AB", "7E8"}, {"U0100", "7E8"}, {"P0700", "7E8"}}},
        {6, true, "7E8 10 0A 43 04 01 33 01 AB\r7E8 21 C1 00 07\r\r>", {error("7E8 21 C1 00 07", "7E8")}},
        {6, true, "7E8 10 0A 43 04 01 33 01 AB\r\r>", {error("7E8 10 0A 43 04 01 33 01 AB", "7E8")}},
        {7, true, "18 DA F1 10 04 43 01 01 33\r18 DA F1 18 04 43 01 07 0G\r\r>",
         {{"P0133", "18DAF110"}, error("18 DA F1 18 04 43 01 07 0G", "18DAF118")}},
        // The older protocols, and a reply without headers.
        {3, true, "48 6B 10 43 01 33 01 AB 00 00 5C\r48 6B 18 43 07 00 0 00 00 00 1A\r>",
         {{"P0133", "10"}, {"P01AB", "10"}, error("48 6B 18 43 07 00 0 00 00 00 1A", "18")}},
        {6, false, "43 02 01 33 01 AB <DATA ERROR\r\r>", {error("43 02 01 33 01 AB <DATA ERROR", "")}},
        {6, false, "43 01 07 00\r43 02 01 33 01 A\r\r>", {{"P0700", ""}, error("43 02 01 33 01 A", "")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const ReplyFormat format{c.protocol, c.headers};
        Rows rows;
        for (const DtcRow& row : dtcRowsFromReply(ecuMessages(replyLines(c.reply), format), format, "43", "Active")) {
            EXPECT_EQ(row.state, "Active");
            rows.push_back({row.number < 0 && !row.type.empty() ? row.code + "|" + row.type : row.code, row.ecu});
        }
        EXPECT_EQ(rows, c.rows);
    }
}

// Random bytes in the answer (as a bad link adds them), or damaged stream
// frames inside its lines, thousands of times: each read lists the ECUs'
// codes, or names a line it could not read; none shows a code no ECU holds.
TEST(TroubleCodes, RandomDamageIsReadRightOrNamed)
{
    const ReplyFormat can{6, true};
    const std::string answer = "7E8 06 43 02 01 33 01 AB\r7E9 04 43 01 07 00\r\r>";
    const std::vector<std::pair<std::string, std::string>> right = {{"P0133", "7E8"}, {"P01AB", "7E8"}, {"P0700", "7E9"}};
    std::mt19937 random(5);
    for (int kind = 0; kind < 2; ++kind) {
        size_t named = 0;
        sim::ReplyDamage damage;
        (kind == 0 ? damage.randomBytes : damage.damagedFrames) = kind == 0 ? 4 : 3;
        for (int i = 0; i < 3000; ++i) {
            const std::string sent = sim::damageAnswer("03", answer, damage, true, random);
            const std::string reply = test::textThroughLink(sent);
            std::vector<std::pair<std::string, std::string>> codes;
            bool error = false;
            for (const DtcRow& row : dtcRowsFromReply(ecuMessages(replyLines(reply), can), can, "43", "Active")) {
                if (row.number >= 0)
                    codes.push_back({row.code, row.ecu});
                else if (row.code == "Error reading DTCs" && row.type.find(" reply line: ") != std::string::npos)
                    error = true;
            }
            if (codes == right && !error)
                continue;
            ++named;
            EXPECT_TRUE(error) << testing::PrintToString(sent);
            for (const auto& code : codes)
                EXPECT_NE(std::find(right.begin(), right.end(), code), right.end()) << testing::PrintToString(sent);
        }
        // A damaged frame spoils a line only when bytes of it and of the
        // text after it happen to make a whole frame (its check right by
        // chance); the line is then named.
        if (kind == 1) {
            EXPECT_LT(named, 30u);
        }
    }
}

// Reading both ECUs' codes runs against the simulator (LiveDataSerialTest);
// here the clear answers it cannot give.
TEST(TroubleCodes, ClearAnswers)
{
    qalvo::test::FakeLineLink link;
    VehicleRequests req(link);
    req.setHeaders(true);
    link.reply("ATDPN\r", "A6\r\r>");
    std::string reply;
    req.queryProtocol(reply);
    link.reply("04\r", "7E8 01 44\r7E9 01 44\r\r>");
    EXPECT_EQ(clearTroubleCodes(req), "Codes cleared successfully.");
    link.reply("04\r", "7E8 01 44\r7E9 03 7F 04 22\r\r>");
    EXPECT_EQ(clearTroubleCodes(req),
              "Unexpected error: 7F0422\nThis may occur if no codes were set prior to the clear attempt.");
    link.replies.erase("04\r");
    EXPECT_EQ(clearTroubleCodes(req),
              "Unexpected error: \nThis may occur if no codes were set prior to the clear attempt.");
    // An answer that cannot be read may be a refusal: never "cleared".
    link.reply("04\r", "7E8 01 44\r7E9 01 4Y\r\r>");
    EXPECT_EQ(clearTroubleCodes(req), "The answer to the clear request could not be read:\nECU 7E9: 7E9 01 4Y\n"
                                      "The codes may not have been cleared; read them to see.");
}
