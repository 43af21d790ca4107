// Requests through the connection object, the state it puts the adapter in,
// and the reading of replies into one data text per ECU, against scripted
// replies.
#include "livedata/VehicleRequests.h"

#include "platform/TraceLog.h"
#include "tests/livedata/FakeLineLink.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qalvo;
using qalvo::test::FakeLineLink;

namespace {

using Texts = std::vector<std::string>;

class Replies : public ::testing::Test {
protected:
    void SetUp() override { Close_tracelog(); }
    void TearDown() override { Close_tracelog(); }
    Texts group(int protocol, const Texts& lines, bool headers = true)
    {
        return VehicleRequests::textsOf(ecuMessages(lines, {protocol, headers}));
    }
    std::string trace() { return qalvo::test::ReadFile(settings.savePath() + "/tracelog.txt"); }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
};

class Requests : public Replies {
protected:
    FakeLineLink link;
    VehicleRequests req{link};
};

} // namespace

TEST(RequestLine, WidthFollowsTheNumber)
{
    EXPECT_EQ(VehicleRequests::requestLine(0x0100), "0100\r");
    EXPECT_EQ(VehicleRequests::requestLine(3), "03\r");
    EXPECT_EQ(VehicleRequests::requestLine(0x0600), "0600\r");
    EXPECT_EQ(VehicleRequests::requestLine((0x22 << 16) + 0x1234), "221234\r");
    EXPECT_EQ(VehicleRequests::requestLine((0x23u << 24) + 0x10), "23000010\r");
}

TEST(SupportBits, BitLayout)
{
    SupportWords w{};
    w[0] = 0x80000001;  // PID 1 and the next-range flag (PID 0x20)
    w[1] = 0x40000000;  // PID 0x22
    EXPECT_TRUE(isPidSupported(w, 1));
    EXPECT_TRUE(isPidSupported(w, 0x20));
    EXPECT_FALSE(isPidSupported(w, 2));
    EXPECT_TRUE(isPidSupported(w, 0x22));
    EXPECT_FALSE(isPidSupported(w, 0));
    EXPECT_EQ(hexDigitValue('b'), 11);
    EXPECT_EQ(hexDigitValue('G'), 0);
    EXPECT_EQ(protocolNumberOf("A6"), 6);
    EXPECT_EQ(protocolNumberOf("7"), 7);
    EXPECT_EQ(protocolNumberOf("A0"), 0);
    EXPECT_EQ(protocolNumberOf("?"), 0);
}

TEST(ReplyLines, AdapterNotesBlanksAndLineEnds)
{
    EXPECT_EQ(replyLines("SEARCHING...\r41 00 BE 3E B8 11 \r\r>"), Texts{"41 00 BE 3E B8 11"});
    EXPECT_EQ(replyLines("7E8 03 41 0D 32\r\n7E9 03 41 0D 40\r\n\r\n>"), (Texts{"7E8 03 41 0D 32", "7E9 03 41 0D 40"}));
    EXPECT_TRUE(replyLines("").empty());
    // With headers on, the search note is no ECU of its own.
    EXPECT_EQ(ecuMessages(replyLines("SEARCHING...\r7E8 06 41 00 BE 3E B8 11\r\r>"), {6, true}).size(), 1u);
    EXPECT_TRUE(isDataLine("0: 49 02 01"));
    for (const char* words : {"NO DATA", "BUS INIT: ...ERROR", "UNABLE TO CONNECT", "CAN ERROR", "?", "OK", ""})
        EXPECT_FALSE(isDataLine(words)) << words;
}

TEST_F(Replies, GroupedByEcuInFirstSeenOrder)
{
    struct Case {
        int protocol;
        Texts lines;
        Texts texts;
    } cases[] = {
        {6, {"7E8 06 41 00 BE 3E B8 11", "7E9 06 41 00 80 00 00 01"}, {"4100BE3EB811", "410080000001"}},
        {6, {"7E9 03 41 0D 40", "7E8 03 41 0D 32"}, {"410D40", "410D32"}},
        {6, {"NO DATA"}, {"0"}},
        {6, {"BUS INIT: ...ERROR"}, {"0"}},
        {6, {}, {}},
        // 29-bit: the fourth header byte names the ECU, at 500 and at 250 kbit/s.
        {7, {"18 DA F1 10 03 41 0D 32", "18 DA F1 18 03 41 0D 40"}, {"410D32", "410D40"}},
        {9, {"18 DA F1 10 03 41 0D 32", "18 DA F1 18 03 41 0D 40"}, {"410D32", "410D40"}},
        // ISO 9141: the third header byte is the sender, the last byte a check byte.
        {3, {"48 6B 10 41 0C 1A F8 A1", "48 6B 18 41 0C 0B B8 C2"}, {"410C1AF8", "410C0BB8"}},
        // A numbered answer: the sequence number of the first message goes.
        {3, {"48 6B 10 49 02 01 00 00 00 31 AA", "48 6B 10 49 02 02 44 34 47 50 BB"}, {"49020000003144344750"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(group(c.protocol, c.lines), c.texts) << c.protocol << " " << (c.lines.empty() ? "" : c.lines[0]);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(Replies, LinesWithoutHeaders)
{
    // Every line is an answer of its own; the segments of one multi-frame
    // answer are put together up to its byte count.
    EXPECT_EQ(group(6, {"41 0D 32", "41 0D 40"}, false), (Texts{"410D32", "410D40"}));
    EXPECT_EQ(group(0, {"014", "0: 49 02 01 31 44 34", "1: 47 50 30 30 52 35 35", "2: 42 31 32 33 34 35 36"}, false),
              Texts{"4902013144344750303052353542313233343536"});
    EXPECT_EQ(group(6, {"NO DATA"}, false), Texts{"0"});
}

TEST_F(Replies, Protocol7MultiFrameIsReassembled)
{
    const Texts lines = {
        "18 DA F1 10 10 14 49 02 01 31 44 34",
        "18 DA F1 10 21 47 50 30 30 52 35 35",
        "18 DA F1 10 22 42 31 32 33 34 35 36",
    };
    EXPECT_EQ(group(7, lines), Texts{"4902013144344750303052353542313233343536"});
    EXPECT_EQ(trace(), "");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(Replies, ShortReassemblyGivesZeroAndTraceLines)
{
    EXPECT_EQ(group(7, {"18 DA F1 10 10 14 49 02 01 31 44 34", "18 DA F1 10 21 47 50 30 30 52 35 35"}), Texts{"0"});
    const std::string t = trace();
    EXPECT_NE(t.find("Error in datalengths Check: 13 20\r"), std::string::npos) << t;
    EXPECT_NE(t.find("Data used : 18 DA F1 10 10 14 49 02 01 31 44 34\r18 DA F1 10 21"), std::string::npos) << t;
    EXPECT_NE(t.find("Data as processed : 49020131443447503030523535\r"), std::string::npos) << t;
}

TEST_F(Replies, ConsecutiveFramesOfAnotherSenderOrOutOfSequenceAreSkipped)
{
    // 11-bit: the identifier is the sender. A frame 0x22 before 0x21 is skipped.
    EXPECT_EQ(group(6,
                    {
                        "7E8 10 0A 49 02 01 41 42 43",
                        "7E8 22 58 58 58 58 58 58 58",
                        "7E8 21 44 45 46 47 00 00 00",
                    }),
              Texts{"49020141424344454647"});
}

TEST_F(Replies, BadHeaderOnProtocol7IsReportedAndUsed)
{
    EXPECT_EQ(group(7, {"18 DB F1 10 03 41 0D 20"}), Texts{"410D20"});
    EXPECT_EQ(dialogs.messages(), Texts{"Bad Data Packet: 18 DB F1 10 03 41 0D 20"});
}

TEST_F(Replies, HeadersAndEcuNames)
{
    EXPECT_EQ(lineWithoutHeader("7E8 06 41 00 BE 3E B8 11", 6), "41 00 BE 3E B8 11");
    EXPECT_EQ(lineWithoutHeader("18 DA F1 10 06 41 00 BE 3E B8 11", 7), "41 00 BE 3E B8 11");
    EXPECT_EQ(lineWithoutHeader("48 6B 10 41 00 BE 3E B8 11 5C", 3), "41 00 BE 3E B8 11");
    EXPECT_EQ(ecuOfLine("NO DATA", 6), -1);
    EXPECT_EQ(ecuOfLine("18 DA F1 18 03 41", 7), 0x18);
    EXPECT_EQ(ecuName(0x7E9, 6), "7E9");
    EXPECT_EQ(ecuName(0x18, 9), "18DAF118");
    EXPECT_EQ(ecuName(0x10, 3), "10");
    EXPECT_EQ(ecuName(-1, 6), "");
}

// A sender field wider than the protocol's id names no ECU: read as a number
// it would be shown as another ECU, or wrap onto one and join its answer.
TEST_F(Replies, HeaderFieldsWiderThanTheIdNameNoEcu)
{
    struct Case {
        const char* line;
        int protocol;
        int64_t ecu;
    } cases[] = {
        {"7E8 03 41 0D 32", 6, 0x7E8},
        {"07E8 03 41 0D 32", 6, 0x7E8},
        {"2FE8 03 41 0D 32", 6, -1},
        {"1000007E8 03 41 0D 32", 6, -1},
        {"18 DA F1 110 03 41 0D 32", 7, -1},
        {"48 6B E10 41 0D 32 C4", 3, -1},
        {"48 6B 010 41 0D 32 C4", 3, 0x10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ecuOfLine(c.line, c.protocol), c.ecu) << c.line;

    const std::vector<EcuMessage> messages =
        ecuMessages({"7E8 10 0A 49 02 01 41 42 43", "1000007E8 21 44 45 46 47 00 00 00"}, {6, true});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].ecu, 0x7E8);
    EXPECT_EQ(messages[0].text, "0");  // its consecutive frame never came
    EXPECT_EQ(messages[1].ecu, -1);
}

TEST_F(Requests, TheAdapterIsPreparedBeforeTheFirstRequest)
{
    // An earlier program left headers and echo on; the first request finds
    // them off, and may wait out a protocol search.
    link.reply("0100\r", "SEARCHING...\r41 00 BE 3E B8 11\r41 00 80 00 00 01\r\r>");
    EXPECT_EQ(req.requestEcuTexts(0x0100), (Texts{"4100BE3EB811", "410080000001"}));
    EXPECT_EQ(link.sent, (Texts{"ATD\r", "ATE0\r", "ATL0\r", "ATS1\r", "ATH0\r", "0100\r"}));
    EXPECT_EQ(link.timeouts.back(), kSearchRequestMs);
    EXPECT_EQ(link.timeouts.front(), kAdapterCommandMs);
    EXPECT_FALSE(req.headersOn());

    // Once the vehicle answered, requests wait as long as answers take.
    link.reply("0600\r", "NO DATA\r\r>");
    req.requestEcuTexts(0x0600);
    EXPECT_EQ(link.timeouts.back(), kRequestMs);

    // Headers on, and the protocol the adapter reports, shape the reading.
    req.setHeaders(true);
    link.reply("ATDPN\r", "A6\r\r>");
    std::string reply;
    EXPECT_EQ(req.queryProtocol(reply), 6);
    link.reply("0100\r", "7E8 06 41 00 BE 3E B8 11 \r7E9 06 41 00 80 00 00 01 \r\r>");
    EXPECT_EQ(req.QuerySupportBits(0x0100), 0xBE3EB811u | 0x80000001u);
    EXPECT_EQ(req.nameOf(req.requestEcuMessages(0x0100)[1].ecu), "7E9");

    // A protocol query answered with nothing usable reports no protocol.
    link.reply("ATDPN\r", "?\r\r>");
    EXPECT_EQ(req.queryProtocol(reply), 0);
    EXPECT_EQ(reply, "?\r\r>");
}

TEST_F(Requests, SupportMaskOfNoReplyOrWrongReplyIsZero)
{
    req.setHeaders(true);
    link.reply("ATDPN\r", "6\r\r>");
    std::string reply;
    req.queryProtocol(reply);
    EXPECT_EQ(req.QuerySupportBits(0x0100), 0u);  // silence
    link.reply("0120\r", "7E8 03 7F 01 12\r\r>");
    EXPECT_EQ(req.QuerySupportBits(0x0120), 0u);
    link.reply("0600\r", "7E8 06 46 00 C0 00 00 01\r7E9 03 7F 06 12\r\r>");
    EXPECT_EQ(req.QuerySupportBits(0x0600), 0u);
}

TEST_F(Requests, ASupportAnswerThatCannotBeReadAddsNothingAndIsNamed)
{
    req.setHeaders(true);
    link.reply("ATDPN\r", "6\r\r>");
    std::string reply;
    req.queryProtocol(reply);
    link.reply("0100\r", "7E8 06 41 00 BE 3E B8 11\r7E9 06 41 00 80 00 0Z 01\r\r>");
    std::vector<std::string> unreadable;
    EXPECT_EQ(req.QuerySupportBits(0x0100, &unreadable), 0xBE3EB811u);
    EXPECT_EQ(unreadable, Texts{"7E9 06 41 00 80 00 0Z 01"});
}

TEST_F(Requests, TheEchoBeforeTheReplyIsDropped)
{
    req.prepareAdapter();
    link.reply("0100\r", std::deque<std::string>{"0100\r41 00 BE 3E B8 11\r\r>"});
    const int purges = link.purges;
    EXPECT_EQ(req.FormatRequest(0x0100), "41 00 BE 3E B8 11\r\r>");
    EXPECT_EQ(link.purges, purges + 1);
    link.reply("ATDPN\r", "A6\r\r>");
    EXPECT_EQ(req.Command("ATDPN\r"), "A6\r\r>");
}

TEST_F(Requests, ADataLineThatEndsLikeTheEchoIsKept)
{
    req.prepareAdapter();
    // Echo off: the "03" that ends the first line is a code's last byte.
    link.reply("03\r", "43 02 01 33 01 03\r43 00\r\r>");
    EXPECT_EQ(req.FormatRequest(3), "43 02 01 33 01 03\r43 00\r\r>");
    link.reply("03\r", "7E8 06 43 02 01 33 01 03\r7E9 02 43 00\r\r>");
    EXPECT_EQ(req.FormatRequest(3), "7E8 06 43 02 01 33 01 03\r7E9 02 43 00\r\r>");
}

TEST_F(Requests, ARequestThatDoesNotWait)
{
    req.prepareAdapter();
    link.reply("010C\r", std::deque<std::string>{"41 0C 1A", "", " F8\r\r>"});
    std::string reply;
    req.startRequest(0x010C, 1000);
    EXPECT_TRUE(req.replyPending());
    EXPECT_FALSE(req.takeReply(1001, reply));
    EXPECT_FALSE(req.takeReply(1002, reply));
    ASSERT_TRUE(req.takeReply(1003, reply));
    EXPECT_EQ(reply, "41 0C 1A F8\r\r>");
    EXPECT_FALSE(req.replyPending());

    // Silence longer than the request's time-out ends it with what came.
    link.reply("010D\r", std::deque<std::string>{"41 0D"});
    req.startRequest(0x010D, 2000);
    EXPECT_FALSE(req.takeReply(2000, reply));
    EXPECT_FALSE(req.takeReply(2000 + kRequestMs, reply));
    ASSERT_TRUE(req.takeReply(2001 + kRequestMs, reply));
    EXPECT_EQ(reply, "41 0D");

    // A reply in flight is read out before the next command goes.
    link.reply("010C\r", std::deque<std::string>{"41 0C", " 1A F8\r\r>"});
    req.startRequest(0x010C, 3000);
    link.reply("ATDPN\r", "A6\r\r>");
    EXPECT_EQ(req.Command("ATDPN\r"), "A6\r\r>");
    EXPECT_FALSE(req.replyPending());
}
