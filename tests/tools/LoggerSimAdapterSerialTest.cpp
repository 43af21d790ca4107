// The simulated adapter's behaviours that real adapters show and hosts must
// cope with: settings that outlive a client, slow answers, trailing blanks,
// buses that never answer, values that move.

#include "tests/tools/SimFixture.h"

using qalvo::sim::Vehicle;

namespace qalvo::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class LoggerSimAdapter : public SimFixture {};

// Builds a vehicle with one ECU at 7E8 that answers PID 0C with 1A F8 and marks 0C as varying, so
// each later answer moves; the given adapter line is added after it.
Vehicle withAdapter(const std::string& line) {
  Vehicle v;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(Vehicle::fromText("ecu 7E8 10\npid 0C 1A F8\nvary 0C\n" + line + "\n", &v, &error)) << error;
  return v;
}

TEST_F(LoggerSimAdapter, SettingsStayAsTheLastClientLeftThem) {
  start();
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  ASSERT_EQ(ask("ATL1"), "OK\r\n\r\n>");
  ASSERT_EQ(ask("ATSP6"), "OK\r\n\r\n>");
  // A second client on the same pty plays the next program, while the simulator keeps the settings
  // the first one made.
  client = std::make_unique<PtyClient>(sim->slavePath());  // the next program
  ASSERT_TRUE(client->isOpen());
  // Headers, line feeds and protocol 6 from the first client still hold and no echo comes back, so
  // both ECUs answer with their CAN IDs.
  EXPECT_EQ(ask("010D"), "7E8 03 41 0D 32\r\n7E9 03 41 0D 32\r\n\r\n>");
  // ATD restores the defaults but keeps echo and line feeds.
  EXPECT_EQ(ask("ATD"), "OK\r\n\r\n>");
  EXPECT_EQ(ask("ATSP6"), "OK\r\n\r\n>");
  // After ATD and ATSP6, headers are off again while line feeds stay.
  EXPECT_EQ(ask("010D"), "41 0D 32\r\n41 0D 32\r\n\r\n>");
}

TEST_F(LoggerSimAdapter, SlowAdapterAnswersLate) {
  start(withAdapter("adapter slow"));
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  auto begin = Clock::now();
  EXPECT_EQ(ask("ATDPN"), "A0\r\r>");
  EXPECT_GE(Clock::now() - begin, milliseconds(550));

  // The search line comes at once, the answer 1.5 s later.
  begin = Clock::now();
  // Sent directly rather than through ask, so the search line can be read and timed on its own.
  ASSERT_TRUE(client->send("010C\r"));
  EXPECT_EQ(client->readUntil('\r', milliseconds(500)), "SEARCHING...\r");
  EXPECT_LT(Clock::now() - begin, milliseconds(500));
  EXPECT_EQ(client->readUntil('>', milliseconds(3000)), "41 0C 1A F8\r\r>");
  EXPECT_GE(Clock::now() - begin, milliseconds(1400));
  // Once found, the protocol holds and answers come at once.
  begin = Clock::now();
  EXPECT_EQ(ask("010C"), "41 0C 1A F9\r\r>") << "the varying PID moved";
  EXPECT_LT(Clock::now() - begin, milliseconds(500));
}

TEST_F(LoggerSimAdapter, TrailingBlankAfterTheLastByte) {
  start(withAdapter("adapter trailing-space"));
  quiet();
  // The blank sits between the last data byte and the carriage return.
  EXPECT_EQ(ask("010C"), "41 0C 1A F8 \r\r>");
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  EXPECT_EQ(ask("010C"), "7E8 04 41 0C 1A F9 \r\r>");
  EXPECT_EQ(ask("ATDPN"), "6\r\r>") << "status lines stay as they are";
}

TEST_F(LoggerSimAdapter, BusesThatNeverAnswer) {
  const std::pair<const char*, const char*> cases[] = {
      {"bus-init-error", "BUS INIT: ...ERROR"},
      {"unable-to-connect", "UNABLE TO CONNECT"},
  };
  // Each case starts a fresh simulator with its own adapter word.
  for (const auto& [word, answer] : cases) {
    start(withAdapter(std::string("adapter ") + word));
    ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
    EXPECT_EQ(ask("0100"), std::string("SEARCHING...\r") + answer + "\r\r>") << word;
    EXPECT_EQ(ask("0100"), std::string("SEARCHING...\r") + answer + "\r\r>") << "searches again";
    EXPECT_EQ(ask("ATDPN"), "A0\r\r>");
    ASSERT_EQ(ask("ATSP6"), "OK\r\r>");
    // With the protocol set, the search line goes away but the bus still fails.
    EXPECT_EQ(ask("0100"), std::string(answer) + "\r\r>");
  }
}

TEST(SimVehicleFile, AdapterLinesAndBadWords) {
  Vehicle v;
  std::string error;
  ASSERT_TRUE(Vehicle::fromText("adapter slow trailing-space unable-to-connect\necu 7E8 10\nvary 0C 0d\n", &v, &error))
      << error;
  EXPECT_TRUE(v.adapter.slow);
  EXPECT_TRUE(v.adapter.trailingSpace);
  EXPECT_EQ(v.adapter.connectError, "UNABLE TO CONNECT");
  EXPECT_EQ(v.ecus[0].varying, (std::set<std::uint8_t>{0x0C, 0x0D}));
  // An unknown adapter word fails, and the error names its line.
  EXPECT_FALSE(Vehicle::fromText("adapter quick\n", &v, &error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_FALSE(Vehicle::fromText("vary 0C\n", &v, &error)) << "before any ecu";
}

}  // namespace
}  // namespace qalvo::test
