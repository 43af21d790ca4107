// The simulated ECU that answers "response pending" before its real answer,
// as scripted in the vehicle file.

#include "tests/tools/SimFixture.h"

using qalvo::sim::Vehicle;

namespace qalvo::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class LoggerSimPending : public SimFixture {};

TEST_F(LoggerSimPending, PendingAnswersComeFirstAndTheRealOneAfterTheirGaps) {
  Vehicle v;
  std::string error;
  ASSERT_TRUE(Vehicle::fromText("ecu 7E8 10\nstored P0133\nresponse-pending 04 2 300\necu 7E9 18\n", &v, &error))
      << error;
  start(v);
  quiet();
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  const auto begin = Clock::now();
  ASSERT_TRUE(client->send("04\r"));
  EXPECT_EQ(client->readUntil('\r', milliseconds(250)), "7E8 03 7F 04 78\r");
  EXPECT_EQ(client->readUntil('\r', milliseconds(2000)), "7E8 03 7F 04 78\r");
  EXPECT_GE(Clock::now() - begin, milliseconds(280));
  // The pause holds back every line after it, the other ECU's too.
  EXPECT_EQ(client->readUntil('>', milliseconds(2000)), "7E8 01 44\r7E9 01 44\r\r>");
  EXPECT_GE(Clock::now() - begin, milliseconds(580));
  // Other requests, and the same one to an ECU without the script, at once.
  EXPECT_EQ(ask("0100", milliseconds(250)).substr(0, 7), "7E8 06 ");
}

TEST(SimVehicleFile, ResponsePendingLines) {
  Vehicle v;
  std::string error;
  ASSERT_TRUE(Vehicle::fromText("ecu 7E8 10\nresponse-pending 3101FF00\nresponse-pending 04 3 5000\n", &v, &error))
      << error;
  EXPECT_EQ(v.ecus[0].responsePending.at("3101FF00").times, 1);
  EXPECT_EQ(v.ecus[0].responsePending.at("3101FF00").gapMs, 3000);
  EXPECT_EQ(v.ecus[0].responsePending.at("04").times, 3);
  EXPECT_EQ(v.ecus[0].responsePending.at("04").gapMs, 5000);
  for (const char* bad : {"ecu 7E8 10\nresponse-pending 04 0\n", "ecu 7E8 10\nresponse-pending\n",
                          "ecu 7E8 10\nresponse-pending 0X\n", "response-pending 04\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Vehicle::fromText(bad, &v, &error));
  }
}

}  // namespace
}  // namespace qalvo::test
