// Requests, reply grouping by ECU, reassembly and support masks, against
// scripted replies.
#include "livedata/VehicleRequests.h"

#include "platform/TraceLog.h"
#include "tests/livedata/FakeLineLink.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qalvo;
using qalvo::test::FakeLineLink;

namespace {

class Requests : public ::testing::Test {
protected:
    void SetUp() override { Close_tracelog(); }
    void TearDown() override { Close_tracelog(); }
    std::vector<std::string> group(int protocol, std::vector<std::string> lines)
    {
        req.protocolNumber = protocol;
        return req.processdataarray(std::move(lines));
    }
    std::string trace() { return qalvo::test::ReadFile(settings.savePath() + "/tracelog.txt"); }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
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
}

TEST_F(Requests, TwoEcusOn11BitCanGiveTwoTextsAndTheOredMask)
{
    link.reply("0100\r", "7E8 06 41 00 BE 3E B8 11\r7E9 06 41 00 80 00 00 01\r\r>");
    req.protocolNumber = 6;
    const auto texts = req.requestEcuTexts(0x0100);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "4100BE3EB811");
    EXPECT_EQ(texts[1], "410080000001");
    EXPECT_EQ(req.QuerySupportBits(0x0100), 0xBE3EB811u | 0x80000001u);
    EXPECT_EQ(link.sent.back(), "0100\r");
}

TEST_F(Requests, FirstSeenOrderAndNoData)
{
    auto texts = group(6, {"7E9 03 41 0D 40", "7E8 03 41 0D 32"});
    EXPECT_EQ(texts, (std::vector<std::string>{"410D40", "410D32"}));
    EXPECT_EQ(group(6, {"NO DATA"}), std::vector<std::string>{"0"});
    EXPECT_TRUE(group(6, {}).empty());
}

TEST_F(Requests, Protocol7MultiFrameIsReassembled)
{
    const std::vector<std::string> lines = {
        "18 DA F1 10 10 14 49 02 01 31 44 34",
        "18 DA F1 10 21 47 50 30 30 52 35 35",
        "18 DA F1 10 22 42 31 32 33 34 35 36",
    };
    auto texts = group(7, lines);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "4902013144344750303052353542313233343536");
    EXPECT_EQ(trace(), "");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(Requests, ShortReassemblyGivesZeroAndTraceLines)
{
    auto texts = group(7, {"18 DA F1 10 10 14 49 02 01 31 44 34", "18 DA F1 10 21 47 50 30 30 52 35 35"});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "0");
    const std::string t = trace();
    EXPECT_NE(t.find("Error in datalengths Check: 13 20\r"), std::string::npos) << t;
    EXPECT_NE(t.find("Data used : 18 DA F1 10 10 14 49 02 01 31 44 34\r18 DA F1 10 21"), std::string::npos) << t;
    EXPECT_NE(t.find("Data as processed : 49020131443447503030523535\r"), std::string::npos) << t;
}

TEST_F(Requests, ConsecutiveFramesOfAnotherSenderOrOutOfSequenceAreSkipped)
{
    // 11-bit: the identifier is the sender. A frame 0x22 before 0x21 is skipped.
    auto texts = group(6, {
                              "7E8 10 0A 49 02 01 41 42 43",
                              "7E8 22 58 58 58 58 58 58 58",
                              "7E8 21 44 45 46 47 00 00 00",
                          });
    EXPECT_EQ(texts, std::vector<std::string>{"49020141424344454647"});
}

TEST_F(Requests, BadHeaderOnProtocol7IsReportedAndUsed)
{
    auto texts = group(7, {"18 DB F1 10 03 41 0D 20"});
    EXPECT_EQ(texts, std::vector<std::string>{"410D20"});
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Bad Data Packet: 18 DB F1 10 03 41 0D 20"});
}

TEST_F(Requests, OlderProtocolMessagesAreJoined)
{
    // Two ECUs on ISO 9141: the third header byte is the sender; the last
    // byte of each message its check byte.
    auto texts = group(3, {"48 6B 10 41 0C 1A F8 A1", "48 6B 18 41 0C 0B B8 C2"});
    EXPECT_EQ(texts, (std::vector<std::string>{"410C1AF8", "410C0BB8"}));
    // A numbered answer: the sequence number of the first message goes.
    texts = group(3, {"48 6B 10 49 02 01 00 00 00 31 AA", "48 6B 10 49 02 02 44 34 47 50 BB"});
    EXPECT_EQ(texts, std::vector<std::string>{"49020000003144344750"});
}

TEST_F(Requests, SupportMaskOfNoReplyOrWrongReplyIsZero)
{
    EXPECT_EQ(req.QuerySupportBits(0x0100), 0u);  // silence
    req.protocolNumber = 6;
    link.reply("0120\r", "7E8 03 7F 01 12\r\r>");
    EXPECT_EQ(req.QuerySupportBits(0x0120), 0u);
    link.reply("0600\r", "7E8 06 46 00 C0 00 00 01\r7E9 03 7F 06 12\r\r>");
    EXPECT_EQ(req.QuerySupportBits(0x0600), 0u);
}

TEST_F(Requests, EchoAndStreamBytesBeforeTheReplyAreDropped)
{
    // A stream frame with a '>' (0x3E) byte in it arrives before the echo:
    // that '>' is no prompt.
    const std::string frame = std::string("\xE0\x00\x00\x01\x3E\x02\x07\xE8\xAA\x3E", 10);
    link.reply("0100\r", std::deque<std::string>{frame.substr(0, 5), frame.substr(5) + "0100\r41 00 BE 3E B8 11\r\r>"});
    const std::string reply = req.FormatRequest(0x0100);
    EXPECT_EQ(reply, "41 00 BE 3E B8 11\r\r>");
    EXPECT_EQ(link.purges, 1);
    link.reply("ATDPN\r", "A6\r\r>");
    EXPECT_EQ(req.Command("ATDPN\r"), "A6\r\r>");
}

TEST_F(Requests, LineWithoutHeader)
{
    EXPECT_EQ(lineWithoutHeader("7E8 06 41 00 BE 3E B8 11", 6), "41 00 BE 3E B8 11");
    EXPECT_EQ(lineWithoutHeader("18 DA F1 10 06 41 00 BE 3E B8 11", 7), "41 00 BE 3E B8 11");
    EXPECT_EQ(lineWithoutHeader("48 6B 10 41 00 BE 3E B8 11 5C", 3), "41 00 BE 3E B8 11");
    EXPECT_EQ(ecuOfLine("NO DATA", 6), -1);
    EXPECT_EQ(ecuOfLine("18 DA F1 18 03 41", 7), 0x18);
}
