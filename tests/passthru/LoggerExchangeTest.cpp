// The exchange with the logger over a fake port on a fake clock: each
// command takes its own answer and nothing else, a missing answer puts the
// dialogue out of step until the resync, and "response pending" gives an
// ECU its time.
#include "passthru/LoggerExchange.h"

#include "platform/LogSink.h"
#include "tests/passthru/FakeLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qalvo {
namespace {

using End = LoggerExchange::End;
using test::FakeLogger;

class StringSink : public LogSink {
public:
    void Write(const std::string& text) override { text_ += text; }
    std::string text_;
};

// The exchange on a fake logger; the lock it would release is none.
struct Rig {
    Rig() : port(new FakeLogger), link("fake", std::unique_ptr<CSerial>(port)),
            exchange(link, log, [](const std::function<void()>& f) { f(); }, [this] { return port->now(); })
    {
    }
    FakeLogger* port; // owned by the link
    IO_Link link;
    StringSink log;
    LoggerExchange exchange;
};

// The first line of an answer's text.
std::string First_line(const std::string& text)
{
    std::size_t begin = text.find_first_not_of("\r\n");
    if (begin == std::string::npos)
        return std::string();
    return Answer_line(text.substr(begin, text.find_first_of("\r>", begin) - begin));
}

const std::string kPending = "7E8 03 7F 04 78 00 00 00 00\r";
const std::string kCleared = "7E8 01 44 00 00 00 00 00 00\r\r>";
const std::string kDigits(40, '0');

TEST(LoggerExchange, EachCommandTakesItsOwnAnswer)
{
    using K = AnswerKind;
    struct Call {
        std::string command;
        AnswerKind kind;
        End end;
        std::string firstLine; // of the answer's text
        bool begun;
        long long minMs = 0, maxMs = 100000; // the call's time on the logger's clock
    };
    struct Scenario {
        const char* name;
        std::vector<FakeLogger::Reply> replies; // one per command written, in turn
        std::vector<Call> calls;
        std::vector<std::string> written;
    };
    const std::vector<Scenario> scenarios = {
        {"its own answer",
         {{{10, "12.6V\r\r>"}}},
         {{"ATRV\r", K::Voltage, End::Answered, "12.6V", true}},
         {"ATRV"}},
        {"\"OK\" is no answer to a request",
         {{{5, "OK\r\r>"}, {10, "7E8 06 41 00 BE 3F B8 13 00\r\r>"}}},
         {{"020100\r", K::Request, End::Answered, "7E8 06 41 00 BE 3F B8 13 00", true}},
         {"020100"}},
        {"a request's echo is no voltage",
         {{{5, "020101\r7E8 03 41 01 11\r\r>"}, {10, "12.6V\r\r>"}}},
         {{"ATRV\r", K::Voltage, End::Answered, "12.6V", true}},
         {"ATRV"}},
        {"a snapshot of unconnected inputs is no voltage",
         {{{5, kDigits + "\r\r>"}, {10, "12.6V\r\r>"}}},
         {{"ATRV\r", K::Voltage, End::Answered, "12.6V", true}},
         {"ATRV"}},
        {"the echo of an earlier command is no answer",
         {{{5, "020101\r7E8 03 41 01 11\r\r>"}}, {{5, "020101\r"}, {6, "snap\r" + kDigits + "\r\r>"}}},
         {{"020101\r", K::Request, End::Answered, "7E8 03 41 01 11", true},
          {"snap\r", K::Snapshot, End::Answered, kDigits, true}},
         {"020101", "snap"}},
        {"a bare prompt is no answer to a setting",
         {{{5, ">"}, {10, "OK\r\r>"}}},
         {{"ATSH7E0\r", K::Setting, End::Answered, "OK", true}},
         {"ATSH7E0"}},
        {"an answer that went missing: the next command resyncs and gets its own",
         {{}, {{5, "6\r\r>"}}, {{5, "11.9V\r\r>"}}},
         {{"ATRV\r", K::Voltage, End::Timeout, "", false, 2000, 2100},
          {"ATRV\r", K::Voltage, End::Answered, "11.9V", true}},
         {"ATRV", "ATDPN", "ATRV"}},
        {"an answer after its time-out is dropped by the resync",
         {{{2500, "12.6V\r\r>"}}, {{5, "A6\r\r>"}}, {{5, "11.9V\r\r>"}}},
         {{"ATRV\r", K::Voltage, End::Timeout, "", false, 2000, 2100},
          {"ATRV\r", K::Voltage, End::Answered, "11.9V", true}},
         {"ATRV", "ATDPN", "ATRV"}},
        {"an unanswered resync: the command is not sent",
         {{}, {}, {{5, "6\r\r>"}}, {{5, "12.6V\r\r>"}}},
         {{"ATRV\r", K::Voltage, End::Timeout, "", false},
          {"ATRV\r", K::Voltage, End::Timeout, "", false},
          {"ATRV\r", K::Voltage, End::Answered, "12.6V", true}},
         {"ATRV", "ATDPN", "ATDPN", "ATRV"}},
        {"a session's end goes out without a resync",
         {{}, {{5, "\r>"}}},
         {{"ATRV\r", K::Voltage, End::Timeout, "", false}, {"\x1A", K::EndSession, End::Answered, "", false}},
         {"ATRV", "\x1A"}},
        {"response pending: the ECU's answer 3 s later",
         {{{20, kPending}, {3000, kCleared}}},
         {{"0104\r", K::Request, End::Answered, Answer_line(kPending), true, 3000, 3100}},
         {"0104"}},
        {"each response pending line gives the ECU its time again",
         {{{0, kPending}, {4000, kPending}, {8000, kCleared}}},
         {{"0104\r", K::Request, End::Answered, Answer_line(kPending), true, 8000, 8100}},
         {"0104"}},
        {"response pending, then nothing: the request went out",
         {{{0, kPending}}},
         {{"0104\r", K::Request, End::Timeout, Answer_line(kPending), true, 5000, 7100}},
         {"0104"}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        Rig rig;
        for (const FakeLogger::Reply& r : s.replies)
            rig.port->reply(r);
        for (const Call& c : s.calls) {
            SCOPED_TRACE(Answer_line(c.command));
            const long long before = rig.port->msSinceStart();
            LoggerExchange::Answer a = rig.exchange.Command(c.command, c.kind);
            const long long took = rig.port->msSinceStart() - before;
            EXPECT_EQ(a.end, c.end) << rig.log.text_;
            EXPECT_EQ(First_line(a.text), c.firstLine) << rig.log.text_;
            EXPECT_EQ(a.begun, c.begun);
            EXPECT_GE(took, c.minMs);
            EXPECT_LE(took, c.maxMs);
        }
        EXPECT_EQ(rig.port->commands, s.written);
    }
}

TEST(LoggerExchange, ASettingGoesOutOnceUntilTheDialogueWasOutOfStep)
{
    Rig rig;
    rig.port->reply({{5, "OK\r\r>"}});
    rig.port->reply({});
    rig.port->reply({{5, "6\r\r>"}});
    rig.port->reply({{5, "OK\r\r>"}});
    EXPECT_TRUE(rig.exchange.Set("header", "ATSH7E0\r").answered());
    EXPECT_TRUE(rig.exchange.Set("header", "ATSH7E0\r").answered());
    EXPECT_EQ(rig.port->commands, (std::vector<std::string>{"ATSH7E0"}));
    EXPECT_EQ(rig.exchange.Command("ATRV\r", AnswerKind::Voltage).end, End::Timeout);
    EXPECT_FALSE(rig.exchange.In_step());
    // Whether the logger took the header meanwhile is not known: it goes again.
    EXPECT_TRUE(rig.exchange.Set("header", "ATSH7E0\r").answered());
    EXPECT_TRUE(rig.exchange.In_step());
    EXPECT_EQ(rig.port->commands, (std::vector<std::string>{"ATSH7E0", "ATRV", "ATDPN", "ATSH7E0"}));
}

TEST(LoggerExchange, TheCommandIsStampedBeforeItsWrite)
{
    // A write that takes its time: the stamp must not lag the real send, or
    // an answer would look earlier than the logger's delay.
    Rig rig;
    rig.port->writeMs = 3;
    rig.port->reply({{150, "12.6V\r\r>"}});
    const auto before = rig.port->now();
    LoggerExchange::Answer a = rig.exchange.Command("ATRV\r", AnswerKind::Voltage);
    EXPECT_EQ(a.sent, before);
    EXPECT_EQ(rig.exchange.Last_sent(), before);
}

TEST(LoggerExchange, AnUnpluggedPortEndsTheWaitAtOnce)
{
    Rig rig;
    rig.port->unplugged = true;
    const long long before = rig.port->msSinceStart();
    EXPECT_EQ(rig.exchange.Command("ATRV\r", AnswerKind::Voltage).end, End::PortFailed);
    EXPECT_LT(rig.port->msSinceStart() - before, 100);
}

} // namespace
} // namespace qalvo
