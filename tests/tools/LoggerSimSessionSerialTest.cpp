// The logger's own sessions: analog snapshots, the CAN monitor, the framed
// stream after "passthru", and clients that come and go.

#include "tests/tools/SimFixture.h"
#include "tools/logger-sim/LoggerFrame.h"

#include <algorithm>
#include <cstdio>

using qalvo::sim::LoggerFrame;
using qalvo::sim::SessionMode;
using qalvo::sim::Vehicle;

namespace qalvo::test {
namespace {

using ms = PtyClient::ms;

// One frame as parseFrames decodes it: the identifier is read big-endian from idSize bytes, and
// checkOk holds when checkByte over the whole frame, check byte included, gives 0.
struct Parsed {
  std::uint8_t command = 0;
  int timeBytes = 0;
  std::uint32_t id = 0;
  std::string data;
  bool checkOk = false;
};

// Walks frames laid end to end from the first byte; stops at a byte that is
// no command or a frame that does not fit.
std::vector<Parsed> parseFrames(const std::string& s, std::size_t* used = nullptr) {
  std::vector<Parsed> out;
  std::size_t at = 0;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  // Only commands E0 to E9 are accepted here, even where knownCommand accepts others.
  while (at < s.size() && LoggerFrame::knownCommand(byte(at)) && byte(at) >= 0xE0 && byte(at) <= 0xE9) {
    Parsed f;
    f.command = byte(at);
    // The command and both time bytes that are inspected must lie inside the string.
    if (at + 2 >= s.size()) break;
    // A set high bit on the first time byte marks the 2-byte form. FrameEncoding writes time
    // 0x0102 as 81 02.
    f.timeBytes = (byte(at + 1) & 0x80) ? 2 : 4;
    const std::size_t len = at + 1 + f.timeBytes;
    const int ids = LoggerFrame::idSize(f.command);
    if (len >= s.size()) break;
    const std::size_t n = byte(len);
    // In FrameEncoding's first frame (command E0, 2 time bytes, length 3, 2 identifier bytes) this
    // gives 1 + 2 + 1 + 2 + 3 + 1 = 10 bytes.
    const std::size_t total = 1 + f.timeBytes + 1 + ids + n + 1;
    if (at + total > s.size()) break;
    for (int i = 0; i < ids; ++i) f.id = f.id << 8 | byte(len + 1 + i);
    f.data = s.substr(len + 1 + ids, n);
    f.checkOk = LoggerFrame::checkByte(s.substr(at, total)) == 0;
    out.push_back(f);
    at += total;
  }
  // used equals the input size only when the bytes are whole frames with nothing between or after
  // them.
  if (used) *used = at;
  return out;
}

// SetUp starts the standard vehicle; tests that call start again replace it.
class LoggerSimSession : public SimFixture {
protected:
  void SetUp() override { start(); }
};

// The 40 digits are an 8-digit head, then one 4-digit reading for each of the eight channels in
// order. Channels 3 to 6 were reset by the empty assignment, so they give 16 zeros.
TEST_F(LoggerSimSession, SnapshotDigitsCarryModesFlagsAndReadings) {
  Vehicle v = Vehicle::standard();
  v.analog = {};
  v.analog[0] = {3, true, true, 0x1234};  // THERMO mode bits, frequency input, thermocouple
  v.analog[1] = {2, false, false, 0xFFFF};
  v.analog[2] = {1, false, false, 1};
  v.analog[7] = {3, false, true, 0xABCD};
  start(v);
  // With echo on, the command comes back as a line of its own first.
  const std::string digits = "E4038081" "1234FFFF0001" + std::string(16, '0') + "ABCD";
  ASSERT_EQ(digits.size(), 40u);
  EXPECT_EQ(ask("snap"), "snap\r" + digits + "\r\r>");
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  // The command is matched regardless of case.
  EXPECT_EQ(ask("SNAP"), digits + "\r\r>");
}

TEST_F(LoggerSimSession, CanMonitorLinesUntilCtrlZ) {
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  ASSERT_TRUE(client->send("canecho\r"));
  EXPECT_EQ(client->readUntil('\r'), "OK\r");
  // Two answer lines, the OK line and an empty one, then the bus at once.
  EXPECT_EQ(client->readUntil('\r'), "\r");
  const std::string text = client->readFor(ms(700));
  EXPECT_EQ(sim->mode(), SessionMode::CanMonitor);
  int c9 = 0, e9 = 0, j1939 = 0;
  // Splits at carriage returns. A partial line after the last one, cut off by the read window, is
  // ignored.
  for (std::size_t at = 0, end; (end = text.find('\r', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    EXPECT_GE(line.size(), 11u) << line;
    float time = 0;
    // sscanf returns the number of fields it filled. 10 means time, identifier and eight data
    // bytes; 5 means three data bytes.
    unsigned id = 0, d[8] = {};
    const int n = std::sscanf(line.c_str(), "%f %X %X %X %X %X %X %X %X %X", &time, &id, &d[0], &d[1], &d[2], &d[3],
                              &d[4], &d[5], &d[6], &d[7]);
    ASSERT_GE(n, 2) << line;
    EXPECT_GE(time, 0.0f);
    if (id == 0x0C9) {
      ++c9;
      EXPECT_EQ(n, 10);
      EXPECT_EQ(d[2], 0xF8u);
    } else if (id == 0x3E9) {
      ++e9;
      EXPECT_EQ(n, 5);
    } else if (id == 0x18FEF100) {
      ++j1939;
      EXPECT_NE(line.find(" 18FEF100 "), std::string::npos);
    } else {
      ADD_FAILURE() << line;
    }
  }
  EXPECT_GE(c9, 4);
  EXPECT_GE(e9, 2);
  EXPECT_GE(j1939, 1);
  // Ctrl-Z (0x1A) ends the monitor. After the prompt nothing more arrives and the session is back
  // in text mode.
  ASSERT_TRUE(client->send("\x1A"));
  const std::string rest = client->readUntil('>');
  EXPECT_TRUE(endsWith(rest, "\r>")) << rest;
  EXPECT_EQ(client->readFor(ms(300)), "");
  EXPECT_EQ(sim->mode(), SessionMode::Text);
  EXPECT_EQ(ask("ATI"), "ELM327 v1.3 compatible\r\r>");
}

// Frames due within one wake-up of the simulator (late on a busy machine)
// go out in the order of their times, as on a bus.
TEST_F(LoggerSimSession, FramesComeInTheOrderOfTheirTimes) {
  Vehicle car = Vehicle::standard();
  // Periods of 1, 2, 3 ms and so on make several frames due at every wake-up, which is where the
  // order could go wrong.
  for (std::size_t i = 0; i < car.busFrames.size(); ++i) car.busFrames[i].periodMs = static_cast<int>(i) + 1;
  start(car);
  quiet();
  ASSERT_TRUE(client->send("canecho\r"));
  EXPECT_EQ(client->readUntil('\r'), "OK\r");
  EXPECT_EQ(client->readUntil('\r'), "\r");
  const std::string text = client->readCount(20000);
  ASSERT_TRUE(client->send("\x1A"));
  std::vector<unsigned> times;  // ms
  for (std::size_t at = 0, end; (end = text.find('\r', at)) != std::string::npos; at = end + 1) {
    unsigned s = 0, ms = 0;
    // A time such as 12.345 becomes 12 seconds and 345 ms, so 12345.
    ASSERT_EQ(std::sscanf(text.c_str() + at, "%u.%u", &s, &ms), 2) << text.substr(at, end - at);
    times.push_back(s * 1000 + ms);
  }
  ASSERT_GT(times.size(), 500u);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

// Any command line ends the monitor and gets its own answer; exit ends it with a plain OK.
TEST_F(LoggerSimSession, CommandLineEndsTheMonitorAndIsAnswered) {
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  ASSERT_TRUE(client->send("canecho\r"));
  client->readFor(ms(400));
  ASSERT_TRUE(client->send("ATRV\r"));
  const std::string answer = client->readUntil('>');
  EXPECT_TRUE(endsWith(answer, "12.6V\r\r>")) << answer;
  EXPECT_EQ(client->readFor(ms(300)), "");
  ASSERT_TRUE(client->send("canecho\r"));
  client->readFor(ms(300));
  const std::string ended = client->ask("exit");
  EXPECT_TRUE(endsWith(ended, "OK\r\r>")) << ended;
  EXPECT_EQ(sim->mode(), SessionMode::Text);
  EXPECT_EQ(ask("ATI"), "ELM327 v1.3 compatible\r\r>");
}

TEST_F(LoggerSimSession, PassthruStreamsFramesWithCheckBytes) {
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  EXPECT_EQ(ask("passthru"), "OK\r\r>");
  EXPECT_EQ(sim->mode(), SessionMode::Passthru);
  const std::string bytes = client->readFor(ms(650));
  std::size_t used = 0;
  const auto frames = parseFrames(bytes, &used);
  // Bytes between frames would stop the parse early and leave used short of the size.
  EXPECT_EQ(used, bytes.size()) << "bytes between frames";
  int c9 = 0, e9 = 0, j1939 = 0;
  for (const auto& f : frames) {
    EXPECT_TRUE(f.checkOk);
    if (f.command == 0xE0 && f.id == 0x0C9) {
      ++c9;
      EXPECT_EQ(f.timeBytes, 4);
      // Identifier 0C9 uses the 4-byte time form and 3E9 the 2-byte form.
      EXPECT_EQ(f.data, std::string("\x00\x1A\xF8\x00\x32\x00\x00\x00", 8));
    } else if (f.command == 0xE0 && f.id == 0x3E9) {
      ++e9;
      EXPECT_EQ(f.timeBytes, 2);
      EXPECT_EQ(f.data, "\x7B\x44\x80");
    } else if (f.command == 0xE3 && f.id == 0x18FEF100) {
      ++j1939;  // second bus, 29-bit identifier
      EXPECT_EQ(f.data.size(), 8u);
    } else {
      ADD_FAILURE() << "command " << int(f.command) << " id " << f.id;
    }
  }
  EXPECT_GE(c9, 4);
  EXPECT_GE(e9, 2);
  EXPECT_GE(j1939, 1);

  // A text command is answered in the stream; the frames pause meanwhile.
  ASSERT_TRUE(client->send("0100\r"));
  const std::string answer = client->readUntil('>');
  // find is used because frames sent before the request can precede the answer.
  EXPECT_NE(answer.find("41 00 98 1B 80 13\r41 00 80 08 00 01\r\r>"), std::string::npos);
  // The silence after the answer, then frames within the next 1200 ms, show that the stream pauses
  // and then resumes.
  EXPECT_EQ(client->readFor(ms(600)), "");
  EXPECT_FALSE(client->readFor(ms(1200)).empty());
  EXPECT_EQ(sim->mode(), SessionMode::Passthru);

  ASSERT_TRUE(client->send("exit\r"));
  const std::string last = client->readUntil('>');
  EXPECT_TRUE(endsWith(last, "OK\r\r>")) << last;
  EXPECT_EQ(client->readFor(ms(400)), "");
  EXPECT_EQ(sim->mode(), SessionMode::Text);
}

TEST_F(LoggerSimSession, BusyBusFramesComeBetweenRequestAndAnswer) {
  Vehicle car = Vehicle::standard();
  car.busyBus = true;
  for (auto& f : car.busFrames) f.periodMs = 1;
  start(car);
  quiet();
  EXPECT_EQ(ask("passthru"), "OK\r\r>");
  // The stream is drained and the transcript cleared, so only entries from this request on are
  // counted.
  client->readFor(ms(200));
  sim->clearTranscript();
  ASSERT_TRUE(client->send("03\r"));
  client->readFor(ms(300));
  // Each write is an entry: the frames, and the answer's lines one by one.
  std::string answer;
  int framesBefore = 0;
  int framesBetween = 0;
  int lines = 0;
  bool asked = false;
  for (const auto& e : sim->transcript()) {
    if (e.direction == sim::Direction::FromHost) {
      asked = true;
      continue;
    }
    if (!asked) continue;
    // A write whose first byte is 0xE0 or more is a frame; the answer's text starts with lower
    // bytes.
    const bool frame = !e.bytes.empty() && static_cast<std::uint8_t>(e.bytes[0]) >= 0xE0;
    if (frame && lines == 0) ++framesBefore;
    // A frame counts as between when it comes after the first answer line but before the prompt
    // has been written.
    if (frame && lines > 0 && answer.back() != '>') ++framesBetween;
    if (!frame) {
      answer += e.bytes;
      ++lines;
    }
  }
  EXPECT_EQ(answer, "43 02 01 33 01 AB\r43 01 07 00\r\r>");
  // The answer arrives as four separate text writes.
  EXPECT_EQ(lines, 4);
  EXPECT_GE(framesBefore, 4);
  EXPECT_GE(framesBetween, 3);
  EXPECT_EQ(sim->mode(), SessionMode::Passthru);
}

TEST_F(LoggerSimSession, CtrlZEndsTheStream) {
  // Echo is still on here, so the command comes back first.
  ASSERT_EQ(ask("passthru"), "passthru\rOK\r\r>");
  client->readFor(ms(300));
  ASSERT_TRUE(client->send("\x1A"));
  const std::string tail = client->readUntil('>');
  EXPECT_TRUE(endsWith(tail, "\r>")) << tail;
  EXPECT_EQ(client->readFor(ms(400)), "");
  // Ctrl-Z is recorded as a command of its own.
  EXPECT_EQ(sim->commands().back(), "\x1A");
}

TEST_F(LoggerSimSession, ClientsComeAndGo) {
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  // Closes the fixture's client, so each new client opens the port afresh.
  client.reset();
  for (int i = 0; i < 3; ++i) {
    PtyClient again(sim->slavePath());
    ASSERT_TRUE(again.isOpen());
    // The settings survive the client; the logger does not notice the port closing.
    EXPECT_EQ(again.ask("ATI"), "ELM327 v1.3 compatible\r\r>");
  }
}

TEST_F(LoggerSimSession, RawBytesPassUnchanged) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  sim->sendRaw(all);
  // All 256 values arrive unchanged, so the terminal passes bytes through without translation.
  EXPECT_EQ(client->readCount(256), all);
  // And every byte value reaches the simulator.
  ASSERT_TRUE(client->send(all.substr(0x1B) + "\r"));
  ASSERT_TRUE(sim->waitForCommands(1, PtyClient::kWait));
  EXPECT_EQ(sim->commands().back(), all.substr(0x1B));
}

TEST_F(LoggerSimSession, FrameEncoding) {
  LoggerFrame f;
  f.command = 0xE0;
  f.timeBytes = 2;
  f.timeMs = 0x0102;
  f.id = 0x07E1;
  f.data = {0xAA, 0xBB, 0xCC};
  const std::string expect("\xE0\x81\x02\x03\x07\xE1\xAA\xBB\xCC", 9);
  EXPECT_EQ(f.encode(), expect + static_cast<char>(LoggerFrame::checkByte(expect)));

  LoggerFrame big;
  big.command = 0xFF;
  big.timeMs = 0x01020304;
  big.id = 0x11223344;
  big.data.assign(384, 0x55);
  const std::string b = big.encode();
  // The length 384 (0x0180) takes two bytes, 01 80, as the prefix below shows.
  ASSERT_EQ(b.size(), 1u + 4 + 2 + 4 + 384 + 1);
  EXPECT_EQ(b.substr(0, 11), std::string("\xFF\x01\x02\x03\x04\x01\x80\x11\x22\x33\x44", 11));
  EXPECT_EQ(LoggerFrame::checkByte(b), 0);

  LoggerFrame counted;  // second count right after the length
  counted.command = 0x01;
  counted.data = {1, 2};
  counted.extra = {9};
  // Command 01 has no identifier: 01, four zero time bytes, length 02, extra count 01, data 01 02,
  // extra 09.
  EXPECT_EQ(counted.encode().substr(0, 10), std::string("\x01\x00\x00\x00\x00\x02\x01\x01\x02\x09", 10));
  counted.command = 0xFA;  // second count after the 3-byte identifier
  counted.id = 0xABCDEF;
  EXPECT_EQ(counted.encode().substr(0, 13),
            std::string("\xFA\x00\x00\x00\x00\x02\xAB\xCD\xEF\x01\x01\x02\x09", 13));

  // Each pair maps a command byte to its identifier size in bytes.
  const std::pair<int, int> sizes[] = {{0x00, 0}, {0x03, 1}, {0xE0, 2}, {0xE7, 4}, {0xF3, 3}, {0xFB, 3}, {0xFF, 4}};
  for (auto [command, size] : sizes) EXPECT_EQ(LoggerFrame::idSize(static_cast<std::uint8_t>(command)), size);
  for (int c : {0x04, 0x41, 0xDF, 0xEA, 0xF6, 0xF9, 0xFC, 0xFE})
    EXPECT_FALSE(LoggerFrame::knownCommand(static_cast<std::uint8_t>(c))) << c;
}

}  // namespace
}  // namespace qalvo::test
