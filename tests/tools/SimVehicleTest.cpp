// The vehicle description of the simulated logger: hex helper and vehicle file.

#include "tools/logger-sim/Vehicle.h"

#include <gtest/gtest.h>

#include <stdexcept>

using qalvo::sim::Bytes;
using qalvo::sim::hexBytes;
using qalvo::sim::Vehicle;

namespace {

TEST(SimVehicle, HexBytes) {
  EXPECT_EQ(hexBytes("41 00 be3F"), (Bytes{0x41, 0x00, 0xBE, 0x3F}));
  EXPECT_EQ(hexBytes(""), Bytes{});
  EXPECT_THROW(hexBytes("4"), std::invalid_argument);
  EXPECT_THROW(hexBytes("4G"), std::invalid_argument);
}

TEST(SimVehicle, VehicleFile) {
  const std::string text =
      "# a small car\n"
      "protocol 7\r\n"
      "battery 13.85\n"
      "padding AA\n"
      "interleave on\n"
      "busy on\n"
      "ecu 7E8 10 engine   # first ECU\n"
      "pid 0C 1A F8\n"
      "test 01 0A 00 96\n"
      "info 02 01 31 32\n"
      "stored P0133 U0100 C1234\n"
      "pending 0300\n"
      "response 22F190 62 F1 90 41\n"
      "response 3E00\n"
      "ecu 7E9 18\n"
      "pid 0D 32\n"
      "frame 0C9 100 00 1A F8\n"
      "frame 18FEF100 500 channel 1 short FF 00\n"
      "analog 0 3 1234 freq thermo\n"
      "analog 7 1 65535\n"
      "reply ATI MY LOGGER # not a comment\\r\\r\n"
      "reply r \\x41\\x3e\n";
  Vehicle v;
  std::string error;
  ASSERT_TRUE(Vehicle::fromText(text, &v, &error)) << error;
  EXPECT_EQ(v.protocol, 7);
  EXPECT_DOUBLE_EQ(v.batteryVolts, 13.85);
  EXPECT_EQ(v.padding, 0xAA);
  EXPECT_TRUE(v.interleave);
  EXPECT_TRUE(v.busyBus);
  ASSERT_EQ(v.ecus.size(), 2u);
  const auto& e = v.ecus[0];
  EXPECT_EQ(e.name, "engine");
  EXPECT_EQ(e.canId, 0x7E8);
  EXPECT_EQ(e.address, 0x10);
  EXPECT_EQ(e.pids.at(0x0C), (Bytes{0x1A, 0xF8}));
  EXPECT_EQ(e.tests.at(0x01), (Bytes{0x0A, 0x00, 0x96}));
  EXPECT_EQ(e.info.at(0x02), (Bytes{0x01, 0x31, 0x32}));
  EXPECT_EQ(e.storedCodes, (std::vector<std::uint16_t>{0x0133, 0xC100, 0x5234}));
  EXPECT_EQ(e.pendingCodes, (std::vector<std::uint16_t>{0x0300}));
  EXPECT_EQ(e.responses.at("22F190"), (Bytes{0x62, 0xF1, 0x90, 0x41}));
  EXPECT_TRUE(e.responses.at("3E00").empty());
  EXPECT_EQ(v.ecus[1].address, 0x18);
  ASSERT_EQ(v.busFrames.size(), 2u);
  EXPECT_FALSE(v.busFrames[0].extended);
  EXPECT_EQ(v.busFrames[0].data, (Bytes{0x00, 0x1A, 0xF8}));
  EXPECT_TRUE(v.busFrames[1].extended);
  EXPECT_EQ(v.busFrames[1].channel, 1);
  EXPECT_EQ(v.busFrames[1].timeBytes, 2);
  EXPECT_EQ(v.busFrames[1].periodMs, 500);
  EXPECT_EQ(v.analog[0].mode, 3);
  EXPECT_TRUE(v.analog[0].frequency);
  EXPECT_TRUE(v.analog[0].thermocouple);
  EXPECT_EQ(v.analog[7].raw, 65535);
  EXPECT_EQ(v.replies.at("ATI"), "MY LOGGER # not a comment\r\r");
  EXPECT_EQ(v.replies.at("R"), "A>");
}

TEST(SimVehicle, BadLinesAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"protocol 6\nfly 1\n", "line 2: unknown keyword \"fly\""},
      {"pid 0C 1A\n", "line 1: \"pid\" before any \"ecu\" line"},
      {"ecu 7E8 10\npid 0C 1G\n", "line 2: not a hexadecimal digit: G"},
      {"protocol 12\n", "line 1: protocol must be 1 to 9"},
      {"frame 0C9 100 01 02 03 04 05 06 07 08 09\n", "line 1: a CAN frame carries at most 8 bytes"},
      {"ecu 7E8 10\nstored X0133\n", "line 2: bad trouble code X0133"},
      {"battery 12,6\n", "line 1: bad number 12,6"},
  };
  for (const auto& [text, message] : cases) {
    Vehicle v = Vehicle::standard();
    std::string error;
    EXPECT_FALSE(Vehicle::fromText(text, &v, &error)) << text;
    EXPECT_EQ(error, message);
    EXPECT_EQ(v.ecus.size(), 2u) << "left unchanged";
  }
}

}  // namespace
