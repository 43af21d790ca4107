// The ISO 15765 reply collector: single frames, reassembly per identifier,
// sequence checks, stray frames, unpadded lines and the full queue.
#include "passthru/ReplyCollector.h"

#include "passthru/MessageText.h"

#include "platform/LogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qalvo {
namespace {

class StringSink : public LogSink {
public:
    void Write(const std::string& text) override { text_ += text; }
    std::string text_;
};

std::vector<unsigned char> Bytes(const PASSTHRU_MSG& msg)
{
    return std::vector<unsigned char>(msg.Data, msg.Data + msg.DataSize);
}

// Hex text of `count` payload bytes counting up from `first`.
std::vector<unsigned char> Counting(std::vector<unsigned char> head, unsigned char first, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        head.push_back(static_cast<unsigned char>(first + i));
    return head;
}

std::vector<unsigned char> Id11(unsigned id)
{
    return {0, 0, static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id & 0xFF)};
}

// The frames of one ISO 15765 transfer of `payload` as 11-bit lines, padded with 00
// or cut after the last byte.
std::string Frames11(const std::string& id, const std::vector<unsigned char>& payload, bool padded = true)
{
    auto hex = [](unsigned v) {
        char b[4];
        snprintf(b, sizeof b, "%02X", v & 0xFF);
        return std::string(b);
    };
    std::string text;
    auto line = [&](std::vector<unsigned> bytes) {
        if (padded)
            while (bytes.size() < 8)
                bytes.push_back(0);
        text += id;
        for (unsigned b : bytes)
            text += " " + hex(b);
        text += "\r";
    };
    if (payload.size() <= 7) {
        std::vector<unsigned> b{static_cast<unsigned>(payload.size())};
        b.insert(b.end(), payload.begin(), payload.end());
        line(b);
        return text;
    }
    std::vector<unsigned> first{0x10u | static_cast<unsigned>(payload.size() >> 8),
                                static_cast<unsigned>(payload.size() & 0xFF)};
    first.insert(first.end(), payload.begin(), payload.begin() + 6);
    line(first);
    unsigned seq = 1;
    for (std::size_t at = 6; at < payload.size(); at += 7, seq = (seq + 1) & 0x0F) {
        std::vector<unsigned> cf{0x20u | seq};
        for (std::size_t k = at; k < payload.size() && k < at + 7; ++k)
            cf.push_back(payload[k]);
        line(cf);
    }
    return text;
}

struct Case {
    const char* name;
    bool extended;
    std::vector<std::string> replies; // collected in turn by one collector
    std::vector<std::vector<unsigned char>> expected;
    const char* logged; // a text the log must contain, or ""
};

std::vector<unsigned char> Join(std::vector<unsigned char> a, const std::vector<unsigned char>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Case> Cases()
{
    std::vector<unsigned char> p20 = Counting({0x49, 0x02}, 0x30, 18);
    std::vector<unsigned char> p62 = Counting({0x62, 0xF1}, 0x00, 60);
    std::vector<unsigned char> p8 = Counting({0x59, 0x02}, 0xA0, 6);
    std::vector<unsigned char> p9 = Counting({0x41, 0x00}, 0x10, 7);
    std::string t20 = Frames11("7E8", p20);
    std::string split20a = t20.substr(0, t20.find('\r', t20.find('\r') + 1) + 1); // first frame and CF 1
    std::string split20b = t20.substr(split20a.size());
    return {
        {"single frame", false, {"7E8 06 41 00 BE 3F B8 13 00\r\r>"},
         {{0x00, 0x00, 0x07, 0xE8, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}}, "1 responses added"},
        {"single frame length comes from the PCI", false, {"7E8 02 41 0D 55 55 55 55 55\r>"},
         {{0x00, 0x00, 0x07, 0xE8, 0x41, 0x0D}}, ""},
        {"unpadded single frame", false, {"7E9 03 41 0D 2A\r>"}, {{0x00, 0x00, 0x07, 0xE9, 0x41, 0x0D, 0x2A}}, ""},
        {"total 8", false, {Frames11("7E8", p8) + ">"}, {Join(Id11(0x7E8), p8)}, "FirstFrame size: 8"},
        {"total 20", false, {t20 + ">"}, {Join(Id11(0x7E8), p20)}, "FirstFrame size: 20"},
        {"total 62", false, {Frames11("7E8", p62) + ">"}, {Join(Id11(0x7E8), p62)}, "FirstFrame size: 62"},
        {"total 20 unpadded last frame", false, {Frames11("7E8", p20, false) + ">"}, {Join(Id11(0x7E8), p20)}, ""},
        {"answer split over two reads", false, {split20a + ">", split20b + ">"}, {Join(Id11(0x7E8), p20)}, ""},
        {"interleaved ECUs", false,
         {[&] {
             // Lines of two transfers alternate, with a single frame of a third ECU between them.
             std::vector<std::string> a, b;
             std::string ta = Frames11("7E8", p20), tb = Frames11("7E9", p9);
             for (std::size_t s = 0, e; (e = ta.find('\r', s)) != std::string::npos; s = e + 1)
                 a.push_back(ta.substr(s, e - s + 1));
             for (std::size_t s = 0, e; (e = tb.find('\r', s)) != std::string::npos; s = e + 1)
                 b.push_back(tb.substr(s, e - s + 1));
             return a[0] + b[0] + "7EA 02 41 00\r" + a[1] + b[1] + a[2] + ">";
         }()},
         {{0x00, 0x00, 0x07, 0xEA, 0x41, 0x00}, Join(Id11(0x7E9), p9), Join(Id11(0x7E8), p20)}, ""},
        {"stray consecutive frame", false, {"7E8 21 01 02 03 04 05 06 07\r7E8 03 41 0D 20\r>"},
         {{0x00, 0x00, 0x07, 0xE8, 0x41, 0x0D, 0x20}}, "Dropped stray consecutive frame"},
        {"consecutive frame after a completed transfer is stray", false,
         {Frames11("7E8", p8) + "7E8 22 AA BB CC DD EE FF 11\r>"}, {Join(Id11(0x7E8), p8)},
         "Dropped stray consecutive frame"},
        {"bad sequence number abandons the transfer", false,
         {"7E8 10 14 49 02 01 31 44 34\r7E8 22 01 02 03 04 05 06 07\r7E8 21 01 02 03 04 05 06 07\r>"}, {},
         "Dropped out-of-sequence frame"},
        {"single frame claiming more than a frame holds", false, {"7E8 09 41 00 01 02 03 04 05\r>"}, {},
         "Dropped single frame"},
        {"single frame cut short", false, {"7E8 06 41 00\r>"}, {}, "Dropped single frame"},
        {"NO DATA", false, {"NO DATA\r\r>"}, {}, "  0 found"},
        {"line beginning with the prompt does not parse", false, {">7E8 02 41 00\r>"}, {}, " STR [0]: >7E8"},
        {"29-bit single frame", true, {"18 DA F1 10 03 41 0D 37 AA AA AA AA\r>"},
         {{0x18, 0xDA, 0xF1, 0x10, 0x41, 0x0D, 0x37}}, "addr: 0x18DAF110"},
        {"29-bit multi-frame", true,
         {"18 DA F1 10 10 0A 49 02 01 31 32 33\r18 DA F1 10 21 34 35 36 37 AA AA AA\r>"},
         {{0x18, 0xDA, 0xF1, 0x10, 0x49, 0x02, 0x01, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}}, ""},
        {"29-bit NO DATA is rejected", true, {"NO DATA\r>"}, {}, "Rejected returned line: [0] NO DATA"},
        // A garbled line whose header is wider than the channel's identifiers is no frame.
        {"11-bit header above 7FF", false, {"E00 E 41 00 BE 3F B8 13 00\r>"}, {}, "  0 found"},
        {"29-bit header above 1FFFFFFF", true, {"22 77 88 49 02 41 00 AA AA AA AA AA\r>"}, {},
         "Rejected returned line: [0] 22 77 88 49"},
        {"CR LF line ends", false, {"7E8 02 41 00\r\n7E9 02 41 01\r\n\r\n>"},
         {{0x00, 0x00, 0x07, 0xE8, 0x41, 0x00}, {0x00, 0x00, 0x07, 0xE9, 0x41, 0x01}}, ""},
    };
}

TEST(ReplyCollectorTest, TableOfReplies)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ReplyCollector collector(c.extended);
        RxQueue queue;
        StringSink log;
        std::string lastError;
        for (const std::string& reply : c.replies)
            collector.Collect(reply, ISO15765, queue, &log, &lastError);
        ASSERT_EQ(queue.Count(), c.expected.size()) << log.text_;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const PASSTHRU_MSG& m = queue.At(i);
            EXPECT_EQ(Bytes(m), c.expected[i]) << "message " << i;
            EXPECT_EQ(m.ExtraDataIndex, m.DataSize);
            EXPECT_EQ(m.ProtocolID, static_cast<J2534_ULONG>(ISO15765));
            EXPECT_EQ(m.RxStatus, 0u);
        }
        EXPECT_NE(log.text_.find(c.logged), std::string::npos) << log.text_;
        EXPECT_EQ(collector.Pending_transfers(), 0u);
    }
}

TEST(ReplyCollectorTest, FirstPartOfASplitAnswerWaits)
{
    ReplyCollector collector(false);
    RxQueue queue;
    EXPECT_EQ(collector.Collect("7E8 10 14 49 02 01 31 44 34\r7E8 21 01 02 03 04 05 06 07\r>", ISO15765, queue,
                                nullptr, nullptr),
              0);
    EXPECT_EQ(collector.Pending_transfers(), 1u);
    EXPECT_TRUE(queue.Empty());
}

TEST(ReplyCollectorTest, LinesCollectedAsTheyArriveCarryTheirTimes)
{
    ReplyCollector collector(false);
    RxQueue queue;
    CollectOptions options;
    options.firstFrameIndication = true;
    const std::vector<std::pair<std::string, J2534_ULONG>> lines = {
        {"7E8 10 14 49 02 01 31 44 34", 1000}, {"7E8 21 01 02 03 04 05 06 07", 2000},
        {"7E9 02 41 0D", 2500}, {"7E8 22 08 09 0A 0B 0C 0D 0E", 3000}};
    std::size_t index = 0;
    for (const auto& [line, stamp] : lines)
        collector.Collect_line(line, index++, stamp, ISO15765, queue, nullptr, nullptr, options);
    ASSERT_EQ(queue.Count(), 3u);
    // The indication when the first frame came, each message when its last frame did.
    EXPECT_EQ(queue.At(0).RxStatus, static_cast<J2534_ULONG>(ISO15765_FIRST_FRAME));
    EXPECT_EQ(queue.At(0).Timestamp, 1000u);
    EXPECT_EQ(Bytes(queue.At(1)), (std::vector<unsigned char>{0x00, 0x00, 0x07, 0xE9, 0x41, 0x0D}));
    EXPECT_EQ(queue.At(1).Timestamp, 2500u);
    EXPECT_EQ(queue.At(2).DataSize, 24u);
    EXPECT_EQ(queue.At(2).Timestamp, 3000u);
}

TEST(ReplyCollectorTest, TwentyNineBitRejectLeavesLastError)
{
    ReplyCollector collector(true);
    RxQueue queue;
    std::string lastError = "No error";
    collector.Collect("NO DATA\r>", ISO15765, queue, nullptr, &lastError);
    EXPECT_EQ(lastError, "Rejected: [0] NO DATA");
    ReplyCollector eleven(false);
    lastError = "No error";
    eleven.Collect("NO DATA\r>", ISO15765, queue, nullptr, &lastError);
    EXPECT_EQ(lastError, "No error");
}

TEST(ReplyCollectorTest, FullQueueKeepsTheOldestAndCountsTheLoss)
{
    ReplyCollector collector(false);
    RxQueue queue;
    StringSink log;
    std::string reply;
    for (std::size_t i = 0; i < RxQueue::kCapacity + 3; ++i) {
        char line[40];
        snprintf(line, sizeof line, "7E8 02 41 %02X\r", static_cast<unsigned>(i));
        reply += line;
    }
    EXPECT_EQ(collector.Collect(reply + ">", ISO15765, queue, &log, nullptr), static_cast<int>(RxQueue::kCapacity));
    ASSERT_EQ(queue.Count(), RxQueue::kCapacity);
    EXPECT_EQ(queue.At(0).Data[5], 0x00);
    EXPECT_EQ(queue.At(RxQueue::kCapacity - 1).Data[5], RxQueue::kCapacity - 1);
    EXPECT_NE(log.text_.find("Receive queue full, message dropped"), std::string::npos);
    EXPECT_EQ(queue.Take_lost_count(), 3u);
    EXPECT_EQ(queue.Take_lost_count(), 0u);
}

TEST(ReplyCollectorTest, LongLinesAndLongTransfersStayInBounds)
{
    // A 4095-byte transfer, a stream of extra consecutive frames, and a very long line.
    std::vector<unsigned char> big = Counting({}, 0, 4095);
    std::string reply = Frames11("7E8", big);
    for (int i = 0; i < 50; ++i)
        reply += "7E8 2" + std::string(1, "0123456789ABCDEF"[i & 15]) + " FF FF FF FF FF FF FF\r";
    reply += std::string(5000, 'A') + "\r>";
    ReplyCollector collector(false);
    RxQueue queue;
    StringSink log;
    EXPECT_EQ(collector.Collect(reply, ISO15765, queue, &log, nullptr), 1);
    ASSERT_EQ(queue.Count(), 1u);
    EXPECT_EQ(queue.At(0).DataSize, 4099u);
    EXPECT_EQ(Bytes(queue.At(0)), Join(Id11(0x7E8), big));
    std::size_t start = 0;
    for (std::size_t end; (end = log.text_.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, kMaxLogLine);
}

TEST(ReplyCollectorTest, SplitReplyLines)
{
    std::vector<std::string> lines;
    EXPECT_EQ(Split_reply_lines("OK\r\r>", lines), 1u);
    EXPECT_EQ(Split_reply_lines(std::string(199, 'x') + "\r>x\r", lines), 2u);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "OK");
    EXPECT_EQ(lines[1].size(), 199u);
    EXPECT_EQ(lines[2], ">x");
}

} // namespace
} // namespace qalvo
