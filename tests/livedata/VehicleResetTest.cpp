// The Reset sequence against scripted replies: the first check, protocol,
// headers, support walks; the names of the tests.
#include "livedata/VehicleReset.h"

#include "tests/livedata/FakeLineLink.h"

#include <gtest/gtest.h>

using namespace qalvo;
using qalvo::test::FakeLineLink;

namespace {

class Reset : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.reply("0100\r", "SEARCHING...\r41 00 BE 3E B8 11\r\r>");
        link.headedReplies["0100\r"] = {"7E8 06 41 00 BE 3E B8 11\r\r>"};
        link.reply("ATDPN\r", "A6\r\r>");
        link.reply("ATDP\r", "AUTO, ISO 15765-4 (CAN 11/500)\r\r>");
    }
    ResetResult run()
    {
        return resetVehicle(req, [this](int step, const std::string& text) {
            steps.push_back(step);
            texts.push_back(text);
        });
    }

    FakeLineLink link;
    VehicleRequests req{link};
    std::vector<int> steps;
    std::vector<std::string> texts;
};

} // namespace

TEST_F(Reset, PreparesTheAdapterFindsTheProtocolAndSwitchesHeadersOn)
{
    // Whatever an earlier session left on, the first check reads bare lines.
    link.headers = true;
    ResetResult r = run();
    ASSERT_TRUE(r.ok) << r.failureMessage;
    EXPECT_EQ(r.protocolNumber, 6);
    EXPECT_EQ(r.protocolText, "ISO 15765-4 (CAN 11/500)");
    EXPECT_EQ(r.pidSupport[0], 0xBE3EB811u);
    EXPECT_EQ(link.sent, (std::vector<std::string>{"ATD\r", "ATE0\r", "ATL0\r", "ATS1\r", "ATH0\r", "0100\r",
                                                   "ATDPN\r", "ATDP\r", "ath1\r", "0100\r", "0120\r", "0600\r"}));
    EXPECT_TRUE(req.headersOn());
    EXPECT_EQ(req.protocolNumber(), 6);

    // A second Reset, with headers now on, does the same.
    link.sent.clear();
    r = run();
    ASSERT_TRUE(r.ok) << r.failureMessage;
    EXPECT_EQ(link.sent.front(), "ATD\r");
    EXPECT_EQ(r.pidSupport[0], 0xBE3EB811u);
}

TEST_F(Reset, SupportWalkFollowsBitZero)
{
    link.headedReplies["0120\r"] = {"7E8 06 41 20 80 00 00 00\r\r>"};
    link.headedReplies["0600\r"] = {"7E8 06 46 00 80 00 00 02\r\r>"};
    link.headedReplies["0100\r"] = {"7E8 06 41 00 BE 3E B8 11\r7E9 06 41 00 00 00 00 01\r\r>"};
    ResetResult r = run();
    ASSERT_TRUE(r.ok) << r.failureMessage;
    EXPECT_EQ(r.pidSupport[0], 0xBE3EB811u);
    EXPECT_EQ(r.pidSupport[1], 0x80000000u);
    for (size_t k = 2; k < 8; ++k)
        EXPECT_EQ(r.pidSupport[k], 0u);
    EXPECT_EQ(r.tidSupport[0], 0x80000002u);
    EXPECT_EQ(link.requests(), (std::vector<std::string>{"0100\r", "0100\r", "0120\r", "0600\r"}));
    EXPECT_EQ(steps, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(texts[2], "Getting PID support 0");
    EXPECT_EQ(texts[10], "Getting TID support 0");
    EXPECT_EQ(supportedTids(r.tidSupport), (std::vector<int>{0x01, 0x1F}));
}

TEST_F(Reset, SupportAnswersThatCannotBeReadAreNamed)
{
    link.headedReplies["0100\r"] = {"7E8 06 41 00 BE 3E B8 11\r7E9 06 41 00 00 00 00 01 <RX ERROR\r\r>"};
    link.headedReplies["0600\r"] = {"7E8 06 46 00 80 00 00 0\r\r>"};
    ResetResult r = run();
    ASSERT_TRUE(r.ok) << r.failureMessage;
    EXPECT_EQ(r.pidSupport[0], 0xBE3EB811u);
    EXPECT_EQ(r.tidSupport[0], 0u);
    EXPECT_EQ(r.unreadableLines,
              (std::vector<std::string>{"7E9 06 41 00 00 00 00 01 <RX ERROR", "7E8 06 46 00 80 00 00 0"}));
    EXPECT_EQ(unreadableSupportMessage(r.unreadableLines),
              "These replies could not be read, so the lists may lack PIDs or tests:\n\n"
              "7E9 06 41 00 00 00 00 01 <RX ERROR\n7E8 06 46 00 80 00 00 0\n\nPress Reset to ask again.");
}

TEST_F(Reset, FailuresStopWithTheLines)
{
    struct Case {
        const char* command;
        const char* reply;
        const char* message;
    } cases[] = {
        {"0100\r", "NO DATA\r\r>", "Unable to communicate with vehicle:\n\nNO DATA\n\nPlease check all connections and try again."},
        {"0100\r", "SEARCHING...\rUNABLE TO CONNECT\r\r>",
         "Unable to communicate with vehicle:\n\nUNABLE TO CONNECT\n\nPlease check all connections and try again."},
        {"0100\r", "BUS INIT: ...ERROR\r\r>",
         "Unable to communicate with vehicle:\n\nBUS INIT: ...ERROR\n\nPlease check all connections and try again."},
        {"0100\r", "OK\r\r>", "Unable to communicate with vehicle:\n\nOK\n\nPlease check all connections and try again."},
        {"0100\r", "", "Unable to communicate with vehicle:\n\n\nPlease check all connections and try again."},
        // A protocol query that names none is an error, never protocol 0.
        {"ATDPN\r", "A0\r\r>", "Unable to read the vehicle's protocol:\n\nA0\n\nPlease check all connections and try again."},
        {"ATDPN\r", "", "Unable to read the vehicle's protocol:\n\n\nPlease check all connections and try again."},
    };
    for (const Case& c : cases) {
        SetUp();
        link.reply(c.command, c.reply);
        link.sent.clear();
        ResetResult r = run();
        EXPECT_FALSE(r.ok) << c.reply;
        EXPECT_EQ(r.failureMessage, c.message);
        EXPECT_EQ(r.protocolNumber, 0);
        EXPECT_EQ(link.requests(), std::vector<std::string>{"0100\r"}) << "nothing asked after the failure";
        EXPECT_FALSE(req.headersOn());
    }
}

TEST(ResetTexts, ProtocolNumberAndName)
{
    EXPECT_EQ(protocolTextOf("AUTO, SAE J1850 PWM and more text"), "SAE J1850 PWM and more text");
    EXPECT_EQ(protocolTextOf("123456789012345678901234567890\r\r>"), "789012345678901234567890");
    EXPECT_EQ(protocolTextOf("AUTO, "), "");
    EXPECT_EQ(protocolTextOf("AUTO"), "");
}

TEST(ResetTexts, TestNames)
{
    struct Case {
        int tid;
        const char* text;
    } cases[] = {
        {0x01, "Oxygen Sensor Monitor Bank 1 - Sensor 1"},
        {0x10, "Oxygen Sensor Monitor Bank 4 - Sensor 4"},
        {0x06, "Oxygen Sensor Monitor Bank 2 - Sensor 2"},
        {0x21, "Catalyst Monitor Bank 1"},
        {0x34, "EGR Monitor Bank 4"},
        {0x39, "EVAP Monitor (Cap Off)"},
        {0x3A, "EVAP Monitor (0.090\")"},
        {0x3C, "EVAP Monitor (0.020\")"},
        {0x3D, "Purge Flow Monitor"},
        {0x41, "Oxygen Sensor Heater Monitor Bank 1 - Sensor 1"},
        {0x50, "Oxygen Sensor Heater Monitor Bank 4 - Sensor 4"},
        {0x62, "Heated Catalyst Monitor Bank 2"},
        {0x73, "Secondary Air Monitor 3"},
        {0x84, "Fuel System Monitor Bank 4"},
        {0xA1, "Mis-Fire Monitor General Data"},
        {0xAD, "Mis-Fire Cylinder 12 Data"},
        {0xE1, "Vehicle Manufacturer Defined Data"},
        {0xFF, "Vehicle Manufacturer Defined Data"},
        {0x00, "Nonstandarized Test Data"},
        {0x1F, "Nonstandarized Test Data"},
        {0x100, "Nonstandarized Test Data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getTIDdesc(c.tid), c.text) << c.tid;
}
