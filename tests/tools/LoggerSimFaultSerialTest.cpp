// Scripted faults of the simulated logger and its link.

#include "tests/support/TestFiles.h"

#include <cstdio>
#include "tests/tools/SimFixture.h"
#include "tools/logger-sim/LoggerFrame.h"

using qalvo::sim::Faults;
using qalvo::sim::LoggerFrame;
using qalvo::sim::SessionMode;

namespace qalvo::test {
namespace {

using ms = PtyClient::ms;
using Clock = std::chrono::steady_clock;

long msBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<long>(std::chrono::duration_cast<ms>(to - from).count());
}

class LoggerSimFault : public SimFixture {
protected:
  void SetUp() override {
    start();
    quiet();
  }
  void fault(void (*change)(Faults&)) {
    Faults f;
    change(f);
    sim->setFaults(f);
  }
  // The simulator's own clock, not the client's (which a busy machine may
  // hold back): from reading the last command to writing its last byte.
  long lastAnswerMs() const {
    Clock::time_point asked{}, answered{};
    for (const auto& e : sim->transcript()) {
      if (e.direction == sim::Direction::FromHost) asked = e.time;
      else answered = e.time;
    }
    return msBetween(asked, answered);
  }
  // What the simulator wrote, a string per write.
  std::vector<std::string> writesToHost() const {
    std::vector<std::string> writes;
    for (const auto& e : sim->transcript())
      if (e.direction == sim::Direction::ToHost) writes.push_back(e.bytes);
    return writes;
  }
};

TEST_F(LoggerSimFault, SilentLoggerHearsButDoesNotAnswer) {
  fault([](Faults& f) { f.silent = true; });
  EXPECT_EQ(ask("ATI", ms(400)), "");
  EXPECT_EQ(sim->commands().back(), "ATI");
  sim->setFaults({});
  EXPECT_EQ(ask("ATI"), "ELM327 v1.3 compatible\r\r>");
}

TEST_F(LoggerSimFault, SlowRepliesAndSlowBytes) {
  fault([](Faults& f) { f.replyDelayMs = 400; });
  sim->clearTranscript();
  ASSERT_TRUE(client->send("ATRV\r"));
  EXPECT_EQ(client->readUntil('>'), "12.6V\r\r>");
  EXPECT_GE(lastAnswerMs(), 400);
  // The monitor's bus lines follow its late answer, never come before it.
  sim->clearTranscript();
  ASSERT_TRUE(client->send("canecho\r"));
  EXPECT_EQ(client->readUntil('\r'), "OK\r");
  EXPECT_EQ(client->readUntil('\r'), "\r");
  const std::string bus = client->readUntil('\r');
  const auto monitor = sim->transcript();
  ASSERT_GE(monitor.size(), 2u);
  EXPECT_EQ(monitor[1].bytes, "OK\r\r");
  EXPECT_GE(msBetween(monitor[0].time, monitor[1].time), 400);
  float time = -1;
  unsigned id = 0;
  EXPECT_EQ(std::sscanf(bus.c_str(), "%f %X", &time, &id), 2) << bus;
  EXPECT_LT(time, 0.5f) << bus;  // its first frames at their next slots
  ASSERT_TRUE(client->send("\x1A"));
  EXPECT_TRUE(endsWith(client->readUntil('>'), "\r>"));

  fault([](Faults& f) { f.byteDelayMs = 40; });
  sim->clearTranscript();
  ASSERT_TRUE(client->send("ATRV\r"));
  EXPECT_EQ(client->readUntil('>'), "12.6V\r\r>");
  // The first byte comes at once, the rest trickles in one by one: eight
  // writes, the last seven gaps of 40 ms after the command.
  EXPECT_EQ(writesToHost(), (std::vector<std::string>{"1", "2", ".", "6", "V", "\r", "\r", ">"}));
  EXPECT_GE(lastAnswerMs(), 7 * 40);
}

TEST_F(LoggerSimFault, BytesWithBitSevenBeforeEveryLine) {
  fault([](Faults& f) { f.highBitBytes = true; });
  const std::string got = ask("0100");
  EXPECT_EQ(got, "\xB0" "41 00 98 1B 80 13\r\xB0" "41 00 80 08 00 01\r\xB0\r\xB0>");
  std::string seven;
  for (char c : got)
    if (!(static_cast<unsigned char>(c) & 0x80)) seven += c;
  EXPECT_EQ(seven, "41 00 98 1B 80 13\r41 00 80 08 00 01\r\r>");
}

TEST_F(LoggerSimFault, GarbageBeforeEachAnswer) {
  fault([](Faults& f) { f.garbage = std::string("\x01\xFFjunk\0", 7); });
  EXPECT_EQ(ask("ATI"), std::string("\x01\xFFjunk\0", 7) + "ELM327 v1.3 compatible\r\r>");
}

// The standard vehicle's first three stream frames, in this order: 0x0C9
// (4-byte time, 8 bytes: 17 with its check byte), 0x3E9 (2-byte time, 3
// bytes: 10), 0x18FEF100 on the second bus (4-byte time, 8 bytes: 19).
TEST_F(LoggerSimFault, CutFramesAndBadCheckBytes) {
  fault([](Faults& f) { f.cutFrames = true; });
  ASSERT_EQ(ask("passthru"), "OK\r\r>");
  std::string cut = client->readCount(15 + 8 + 17);
  ASSERT_EQ(cut.size(), 40u);
  EXPECT_EQ(static_cast<std::uint8_t>(cut[0]), 0xE0);
  EXPECT_EQ(static_cast<std::uint8_t>(cut[15]), 0xE0);
  EXPECT_EQ(static_cast<std::uint8_t>(cut[23]), 0xE3);
  ASSERT_TRUE(client->send("\x1A"));
  client->readUntil('>');

  fault([](Faults& f) { f.badChecks = true; });
  ASSERT_EQ(ask("passthru"), "OK\r\r>");
  std::string bad = client->readCount(17 + 10 + 19);
  ASSERT_EQ(bad.size(), 46u);
  EXPECT_EQ(static_cast<std::uint8_t>(bad[17]), 0xE0);
  EXPECT_EQ(static_cast<std::uint8_t>(bad[27]), 0xE3);
  EXPECT_NE(LoggerFrame::checkByte(bad.substr(0, 17)), 0);
  EXPECT_NE(LoggerFrame::checkByte(bad.substr(17, 10)), 0);
  EXPECT_NE(LoggerFrame::checkByte(bad.substr(27, 19)), 0);

  ASSERT_TRUE(client->send("\x1A"));
  client->readUntil('>');

  // Junk before every frame (and before the answer).
  fault([](Faults& f) { f.garbage = "AT"; });
  ASSERT_EQ(ask("passthru"), "ATOK\r\r>");
  const std::string junk = client->readCount(2 + 17 + 2 + 10 + 2 + 19);
  ASSERT_EQ(junk.size(), 52u);
  for (std::size_t at : {0u, 19u, 31u}) EXPECT_EQ(junk.substr(at, 2), "AT") << at;
  EXPECT_EQ(LoggerFrame::checkByte(junk.substr(2, 17)), 0);
  EXPECT_EQ(LoggerFrame::checkByte(junk.substr(21, 10)), 0);
  EXPECT_EQ(LoggerFrame::checkByte(junk.substr(33, 19)), 0);
}

TEST_F(LoggerSimFault, EndlessAnswerUntilCtrlZ) {
  fault([](Faults& f) { f.endless = true; });
  ASSERT_TRUE(client->send("ATI\r"));
  const std::string flood = client->readCount(100000, ms(30000));
  ASSERT_EQ(flood.size(), 100000u);
  EXPECT_EQ(flood.find('>'), std::string::npos);
  EXPECT_EQ(flood.substr(0, 48), "ELM327 v1.3 compatible\r\rELM327 v1.3 compatible\r\r");
  EXPECT_EQ(sim->mode(), SessionMode::Endless);
  ASSERT_TRUE(client->send("\x1A"));
  // The flood still in the terminal comes first, a byte at a time.
  EXPECT_TRUE(endsWith(client->readUntil('>', ms(30000)), "\r>"));
  EXPECT_EQ(sim->mode(), SessionMode::Text);
  sim->setFaults({});
  client->readFor(ms(100));
  EXPECT_EQ(ask("ATI"), "ELM327 v1.3 compatible\r\r>");
}

TEST_F(LoggerSimFault, ClearingTheEndlessFaultEndsTheFlood) {
  fault([](Faults& f) { f.endless = true; });
  sim->clearTranscript();
  ASSERT_TRUE(client->send("0100\r"));
  std::string got = client->readCount(5000);
  ASSERT_EQ(got.size(), 5000u);
  sim->setFaults({});
  EXPECT_EQ(sim->mode(), SessionMode::Text);
  // What was written before the fault was cleared is still on its way; once
  // that much has come, nothing more may come before the next answer.
  std::size_t written = 0;
  for (const auto& bytes : writesToHost()) written += bytes.size();
  got += client->readCount(written - got.size(), ms(20000));
  EXPECT_EQ(got.size(), written);
  EXPECT_EQ(got.find('>'), std::string::npos);
  EXPECT_EQ(ask("ATI"), "ELM327 v1.3 compatible\r\r>");
}

TEST_F(LoggerSimFault, HangUpEndsTheClientsReads) {
  ASSERT_TRUE(client->send("ATI\r"));
  ASSERT_TRUE(sim->waitForCommands(3, PtyClient::kWait));
  client->readUntil('>');
  sim->hangUp();
  const auto begin = Clock::now();
  client->readFor(ms(20000));
  EXPECT_TRUE(client->hungUp());
  EXPECT_LT(msBetween(begin, Clock::now()), 10000);  // at the hang-up, not at the read's end
  EXPECT_EQ(sim->mode(), SessionMode::HungUp);
  sim->stop();  // still stops cleanly
}

TEST_F(LoggerSimFault, TranscriptInMemoryAndInAFile) {
  TempDir dir;
  const std::string path = dir / "transcript.txt";
  sim->setTranscriptFile(path);
  sim->clearTranscript();
  ASSERT_EQ(ask("ATRV"), "12.6V\r\r>");
  sim->sendRaw(std::string("\x00\xB0", 2));
  client->readCount(2);
  ASSERT_TRUE(sim->waitUntilSent(PtyClient::kWait));
  const std::string expected = "> ATRV\\r\n< 12.6V\\r\\r>\n< \\x00\\xB0\n";
  EXPECT_EQ(sim->transcriptText(), expected);
  ASSERT_EQ(sim->transcript().size(), 3u);
  EXPECT_EQ(sim->transcript()[0].direction, sim::Direction::FromHost);
  sim->setTranscriptFile("");
  EXPECT_EQ(ReadFile(path), expected);
}

}  // namespace
}  // namespace qalvo::test
