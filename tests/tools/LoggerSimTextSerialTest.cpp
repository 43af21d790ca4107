// The simulated logger's text dialogue, spoken through a raw pseudo-terminal.

#include "tests/tools/SimFixture.h"

#include <numeric>

using qalvo::sim::Bytes;
using qalvo::sim::Ecu;
using qalvo::sim::Vehicle;

namespace qalvo::test {
namespace {

// SetUp starts the standard vehicle, whose engine ECU answers at 7E8 and gearbox at 7E9.
class LoggerSimText : public SimFixture {
protected:
  void SetUp() override { start(); }
};

// The standard vehicle's 0100 answers from the engine and the gearbox, without headers.
const std::string engine0100 = "41 00 98 1B 80 13";
const std::string gearbox0100 = "41 00 80 08 00 01";

TEST_F(LoggerSimText, ResetIdentityAndDefaults) {
  // After a reset the identity line is preceded by an empty line, and echo is on.
  EXPECT_EQ(ask("ATZ"), "ATZ\r\rELM327 v1.3 compatible\r\r>");
  EXPECT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  EXPECT_EQ(ask("ATI"), "ELM327 v1.3 compatible\r\r>");
  EXPECT_EQ(ask("AT@1"), "Qalvo OBD Data Logger\r\r>");
  // ATD keeps the echo setting; ATWS and ATZ restore every default.
  EXPECT_EQ(ask("ATH1"), "OK\r\r>");
  // ATD turns headers back off but leaves echo off. ATWS then restores echo, so the next ATI is
  // echoed.
  EXPECT_EQ(ask("ATD"), "OK\r\r>");
  EXPECT_FALSE(sim->settings().headers);
  EXPECT_FALSE(sim->settings().echo);
  EXPECT_EQ(ask("ATWS"), "\rELM327 v1.3 compatible\r\r>");
  EXPECT_EQ(ask("ATI"), "ATI\rELM327 v1.3 compatible\r\r>");
  EXPECT_TRUE(sim->settings().echo);
  // An empty line is answered by the prompt alone.
  EXPECT_EQ(ask(""), "\r>");
}

TEST_F(LoggerSimText, SettingsShapeTheAnswer) {
  quiet();
  struct Case {
    const char* settings[4];
    const char* request;
    std::string answer;
  };
  // Together the cases show the formatting settings. ATH adds the header and length byte, and
  // ATCAF0 shows the PCI byte (06) and the padding 00. ATS0 drops the spaces, and ATL1 follows
  // each carriage return with a line feed.
  const Case cases[] = {
      {{"ATH0", "ATCAF1", "ATS1", "ATL0"}, "0100", engine0100 + "\r" + gearbox0100 + "\r\r>"},
      {{"ATH1", "ATCAF1", "ATS1", "ATL0"}, "0100", "7E8 06 " + engine0100 + "\r7E9 06 " + gearbox0100 + "\r\r>"},
      // Without automatic formatting the request carries its PCI byte and
      // every frame shows all eight bytes, padding included.
      {{"ATH1", "ATCAF0", "ATS1", "ATL0"}, "020100",
       "7E8 06 " + engine0100 + " 00\r7E9 06 " + gearbox0100 + " 00\r\r>"},
      {{"ATH0", "ATCAF0", "ATS1", "ATL0"}, "020100", "06 " + engine0100 + " 00\r06 " + gearbox0100 + " 00\r\r>"},
      {{"ATH1", "ATCAF1", "ATS0", "ATL0"}, "0100", "7E8064100981B8013\r7E9064100800800" "01\r\r>"},
      {{"ATH0", "ATCAF1", "ATS1", "ATL1"}, "0100", engine0100 + "\r\n" + gearbox0100 + "\r\n\r\n>"},
  };
  for (const auto& c : cases) {
    for (const char* s : c.settings) {
      // Each answer already ends its lines as the new setting says.
      EXPECT_EQ(ask(s), std::string(s) == "ATL1" ? "OK\r\n\r\n>" : "OK\r\r>") << s;
    }
    EXPECT_EQ(ask(c.request), c.answer) << c.settings[0] << " " << c.settings[1] << " " << c.settings[2] << " "
                                        << c.settings[3];
  }
}

TEST_F(LoggerSimText, CommandsIgnoreCaseAndBlanks) {
  quiet();
  EXPECT_EQ(ask("ath1"), "OK\r\r>");
  EXPECT_TRUE(sim->settings().headers);
  // The header 7E0 addresses the engine alone, so only 7E8 answers below.
  EXPECT_EQ(ask("at sh 7e0"), "OK\r\r>");
  EXPECT_EQ(ask("01 00"), "7E8 06 " + engine0100 + "\r\r>");
  // The command is recorded as sent, blank included.
  EXPECT_EQ(sim->commands().back(), "01 00");
}

TEST_F(LoggerSimText, MalformedCommandsGetAQuestionMark) {
  quiet();
  for (const char* bad : {"ATXYZ", "HELLO", "010", "ATSH12", "ATSPD", "ATCP1", "0102030405060708", "ATE2"})
    EXPECT_EQ(ask(bad), "?\r\r>") << bad;
  EXPECT_EQ(ask("ATCAF0"), "OK\r\r>");
  // A CAF0 line longer than a frame must count its own bytes.
  EXPECT_EQ(ask("05010203040506070809"), "?\r\r>");
}

TEST_F(LoggerSimText, AutomaticProtocolSearchesOnce) {
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  EXPECT_EQ(ask("ATDP"), "AUTO\r\r>");
  EXPECT_EQ(ask("ATDPN"), "A0\r\r>");
  // In automatic mode only the first request searches; once the vehicle is found on 6, ATDP and
  // ATDPN report it with the automatic mark.
  EXPECT_EQ(ask("0100"), "SEARCHING...\r" + engine0100 + "\r" + gearbox0100 + "\r\r>");
  EXPECT_EQ(ask("0100"), engine0100 + "\r" + gearbox0100 + "\r\r>");
  EXPECT_EQ(ask("ATDP"), "AUTO, ISO 15765-4 (CAN 11/500)\r\r>");
  EXPECT_EQ(ask("ATDPN"), "A6\r\r>");
  EXPECT_EQ(ask("ATSP6"), "OK\r\r>");
  // A fixed protocol drops the AUTO prefix and the A.
  EXPECT_EQ(ask("ATDP"), "ISO 15765-4 (CAN 11/500)\r\r>");
  EXPECT_EQ(ask("ATDPN"), "6\r\r>");
  // ATSPAn tries n first and searches when the vehicle does not answer on it.
  EXPECT_EQ(ask("ATSPA8"), "OK\r\r>");
  EXPECT_EQ(ask("ATDPN"), "A8\r\r>");
  EXPECT_EQ(ask("0100"), "SEARCHING...\r" + engine0100 + "\r" + gearbox0100 + "\r\r>");
  EXPECT_EQ(ask("ATDPN"), "A6\r\r>");
}

TEST_F(LoggerSimText, WrongProtocolAndNoVehicle) {
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  const std::pair<const char*, const char*> cases[] = {
      {"7", "NO DATA"},  // same bit rate, other identifiers: nobody answers
      {"8", "CAN ERROR"},
      {"9", "CAN ERROR"},
      {"3", "BUS INIT: ...ERROR"},
      {"1", "NO DATA"},
  };
  for (const auto& [protocol, answer] : cases) {
    ASSERT_EQ(ask(std::string("ATSP") + protocol), "OK\r\r>");
    EXPECT_EQ(ask("0100"), std::string(answer) + "\r\r>") << protocol;
  }
  // Restarts with an empty vehicle. The search finds nobody, and a fixed protocol gives NO DATA
  // instead.
  start(Vehicle{});  // no ECU at all
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  EXPECT_EQ(ask("0100"), "SEARCHING...\rUNABLE TO CONNECT\r\r>");
  EXPECT_EQ(ask("ATSP6"), "OK\r\r>");
  EXPECT_EQ(ask("0100"), "NO DATA\r\r>");
}

TEST_F(LoggerSimText, HeadersAddressEcus) {
  quiet();
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  // 7E0 and 7E1 reach one ECU each, 7DF reaches both, and 7E5 reaches nobody.
  const std::pair<const char*, std::string> cases[] = {
      {"ATSH7E0", "7E8 06 " + engine0100 + "\r\r>"},
      {"ATSH7E1", "7E9 06 " + gearbox0100 + "\r\r>"},
      {"ATSH7E5", "NO DATA\r\r>"},
      {"ATSH7DF", "7E8 06 " + engine0100 + "\r7E9 06 " + gearbox0100 + "\r\r>"},
  };
  for (const auto& [header, answer] : cases) {
    ASSERT_EQ(ask(header), "OK\r\r>");
    EXPECT_EQ(ask("0100"), answer) << header;
  }
  EXPECT_EQ(ask("0199"), "NO DATA\r\r>");  // a PID nobody supports
  EXPECT_EQ(ask("010C"), "7E8 04 41 0C 1A F8\r\r>");
}

TEST_F(LoggerSimText, SupportMasksFollowTheScriptedPids) {
  quiet();
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  // 7E8 has PIDs 0x21, 0x2F, 0x33 and beyond 0x40; 7E9 only 0x49.
  EXPECT_EQ(ask("0120"), "7E8 06 41 20 80 02 20 01\r7E9 06 41 20 00 00 00 01\r\r>");
  EXPECT_EQ(ask("0140"), "7E8 06 41 40 44 00 80 00\r7E9 06 41 40 00 80 00 00\r\r>");
  // Neither 0140 mask sets its last bit, so nobody answers for 0x60.
  EXPECT_EQ(ask("0160"), "NO DATA\r\r>");
  // Mode 06: tests 0x01, 0x21 and 0x39 of the engine only.
  EXPECT_EQ(ask("0600"), "7E8 06 46 00 80 00 00 01\r\r>");
  // In 80 00 00 80, the first 80 is test 0x21 and the last 80 is test 0x39.
  EXPECT_EQ(ask("0620"), "7E8 06 46 20 80 00 00 80\r\r>");
  // A nine-byte answer does not fit one frame, so it comes as a first frame (10 09) and a
  // consecutive frame (21).
  EXPECT_EQ(ask("0601"), "7E8 10 09 46 01 0A 00 96 00\r7E8 21 00 03 E8 00 00 00 00\r\r>");
}

TEST_F(LoggerSimText, MultiFrameAnswers) {
  quiet();
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  // 0x14 is 20 bytes: six in the first frame and seven in each of two consecutive frames.
  const std::string vin = "7E8 10 14 49 02 01 31 51 53\r7E8 21 49 4D 30 30 30 30 30\r7E8 22 41 31 32 33 34 35 36\r\r>";
  EXPECT_EQ(ask("0902"), vin);
  ASSERT_EQ(ask("ATCAF0"), "OK\r\r>");
  // With CAF0 the request carries its PCI byte, but the multi-frame answer is the same.
  EXPECT_EQ(ask("020902"), vin);
  ASSERT_EQ(ask("ATCAF1"), "OK\r\r>");
  ASSERT_EQ(ask("ATH0"), "OK\r\r>");
  // Without headers, automatic formatting shows the total length 014 and numbers the segments.
  EXPECT_EQ(ask("0902"), "014\r0: 49 02 01 31 51 53\r1: 49 4D 30 30 30 30 30\r2: 41 31 32 33 34 35 36\r\r>");
}

TEST_F(LoggerSimText, LongAnswersArePaddedAndSequenceNumbersWrap) {
  Vehicle v = Vehicle::standard();
  v.padding = 0xAA;
  Bytes eight{0x62, 0xF1, 0x90, 1, 2, 3, 4, 5};
  Bytes long120(120);
  std::iota(long120.begin(), long120.end(), std::uint8_t{0});
  long120[0] = 0x62;
  v.ecus[0].responses["22F190"] = eight;
  v.ecus[0].responses["22F191"] = long120;
  v.ecus[1].responses["22F190"] = {};  // stays silent
  start(v);
  quiet();
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  ASSERT_EQ(ask("ATCAF0"), "OK\r\r>");
  // Eight bytes: six go in the first frame, and the last two in frame 21, padded with five AA
  // bytes.
  EXPECT_EQ(ask("0322F190"), "7E8 10 08 62 F1 90 01 02 03\r7E8 21 04 05 AA AA AA AA AA\r\r>");
  std::string answer = ask("0322F191");
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = answer.find('\r', at)) != std::string::npos; at = end + 1)
    lines.push_back(answer.substr(at, end - at));
  // First frame, 17 consecutive frames (6 + 17 * 7 >= 120), the empty line.
  ASSERT_EQ(lines.size(), 19u) << answer;
  EXPECT_EQ(lines[0].substr(0, 10), "7E8 10 78 ");
  EXPECT_EQ(lines[15].substr(0, 7), "7E8 2F ");
  EXPECT_EQ(lines[16].substr(0, 7), "7E8 20 ");
  EXPECT_EQ(lines[17], "7E8 21 76 77 AA AA AA AA AA");
}

TEST_F(LoggerSimText, InterleavedMultiFrameAnswersOfTwoEcus) {
  Vehicle v = Vehicle::standard();
  v.interleave = true;
  // Both ECUs now hold the same info, so each sends a three-frame answer and the frames alternate.
  v.ecus[1].info = v.ecus[0].info;
  start(v);
  quiet();
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  const std::string answer = ask("0902");
  std::string heads;
  for (std::size_t at = 0, end; (end = answer.find('\r', at)) != std::string::npos; at = end + 1)
    if (end > at) heads += answer.substr(at, 6) + "|";
  EXPECT_EQ(heads, "7E8 10|7E9 10|7E8 21|7E9 21|7E8 22|7E9 22|");
}

TEST_F(LoggerSimText, TwentyNineBitCan) {
  Vehicle v = Vehicle::standard();
  v.protocol = 7;
  start(v);
  ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  for (const char* c : {"ATSP7", "ATH1", "ATCAF0", "ATCP18", "ATSHDB33F1"}) ASSERT_EQ(ask(c), "OK\r\r>") << c;
  // Priority 18 with header DB 33 F1 addresses both ECUs, which answer from 18 DA F1 10 and 18 DA
  // F1 18.
  EXPECT_EQ(ask("020100"),
            "18 DA F1 10 06 " + engine0100 + " 00\r18 DA F1 18 06 " + gearbox0100 + " 00\r\r>");
  ASSERT_EQ(ask("ATSHDA18F1"), "OK\r\r>");
  // DA 18 F1 addresses the gearbox alone.
  EXPECT_EQ(ask("020100"), "18 DA F1 18 06 " + gearbox0100 + " 00\r\r>");
  ASSERT_EQ(ask("ATCP17"), "OK\r\r>");
  // With priority 17 the header no longer matches the answering ECUs, so nobody answers.
  EXPECT_EQ(ask("020100"), "NO DATA\r\r>");
  ASSERT_EQ(ask("ATDPN"), "7\r\r>");
}

TEST_F(LoggerSimText, OlderProtocolWithHeadersAndChecksum) {
  Vehicle v = Vehicle::standard();
  v.protocol = 3;
  start(v);
  quiet("3");
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  // Appends the low byte of the byte sum as the checksum and formats the bytes as spaced hex. For
  // 48 6B 10 41 0D 32 the sum is 0x143, so the checksum is 43.
  auto withSum = [](Bytes bytes) {
    unsigned sum = 0;
    for (auto b : bytes) sum += b;
    bytes.push_back(static_cast<std::uint8_t>(sum));
    std::string s;
    char b[4];
    for (auto x : bytes) {
      std::snprintf(b, sizeof b, "%02X", x);
      s += (s.empty() ? "" : " ") + std::string(b);
    }
    return s;
  };
  EXPECT_EQ(ask("010D"), withSum({0x48, 0x6B, 0x10, 0x41, 0x0D, 0x32}) + "\r" +
                             withSum({0x48, 0x6B, 0x18, 0x41, 0x0D, 0x32}) + "\r\r>");
  // Long answers come as numbered messages.
  const std::string vin = ask("0902");
  // The VIN comes as messages numbered from 01 to 05 after 49 02.
  EXPECT_EQ(vin.substr(0, 21), "48 6B 10 49 02 01 01 ");
  EXPECT_NE(vin.find("\r48 6B 10 49 02 05 "), std::string::npos) << vin;
  ASSERT_EQ(ask("ATH0"), "OK\r\r>");
  EXPECT_EQ(ask("010D"), "41 0D 32\r41 0D 32\r\r>");
  EXPECT_EQ(ask("ATDP"), "ISO 9141-2\r\r>");
}

TEST_F(LoggerSimText, TroubleCodesReadAndCleared) {
  quiet();
  ASSERT_EQ(ask("ATH1"), "OK\r\r>");
  EXPECT_EQ(ask("03"), "7E8 06 43 02 01 33 01 AB\r7E9 04 43 01 07 00\r\r>");
  EXPECT_EQ(ask("07"), "7E8 04 47 01 03 00\r7E9 02 47 00\r\r>");
  // Mode 04 clears the codes in both ECUs, so 03 and 07 then report zero codes.
  EXPECT_EQ(ask("04"), "7E8 01 44\r7E9 01 44\r\r>");
  EXPECT_EQ(ask("03"), "7E8 02 43 00\r7E9 02 43 00\r\r>");
  EXPECT_EQ(ask("07"), "7E8 02 47 00\r7E9 02 47 00\r\r>");
  EXPECT_TRUE(sim->vehicle().ecus[0].storedCodes.empty());
}

TEST_F(LoggerSimText, BatteryVoltageAndScriptedReplies) {
  Vehicle v = Vehicle::standard();
  v.batteryVolts = 11.9;
  // A scripted reply replaces the built-in answer and is sent as written, with the prompt
  // appended.
  v.replies["ATI"] = "CUSTOM 1.0\r\r";
  v.replies["0105"] = "7E8 03 41 05 7B\rJUNK\r\r";
  start(v);
  quiet();
  EXPECT_EQ(ask("ATRV"), "11.9V\r\r>");
  // The lower-case command still matches the ATI reply.
  EXPECT_EQ(ask("ati"), "CUSTOM 1.0\r\r>");
  EXPECT_EQ(ask("0105"), "7E8 03 41 05 7B\rJUNK\r\r>");
  v.batteryVolts = 14.25;
  // setVehicle swaps the vehicle of the running simulator. The voltage is shown with one decimal:
  // 14.25 as 14.3.
  sim->setVehicle(v);
  EXPECT_EQ(ask("ATRV"), "14.3V\r\r>");
}

// The library's four ISO 15765 connect sequences, each against a vehicle
// on that protocol.
TEST_F(LoggerSimText, ConnectSequenceOfEachCanProtocol) {
  struct Case {
    int protocol;
    std::vector<const char*> setup;
    std::string answer;
  };
  const std::string eleven = "7E8 06 " + engine0100 + " 00\r7E9 06 " + gearbox0100 + " 00\r\r>";
  const std::string twentyNine =
      "18 DA F1 10 06 " + engine0100 + " 00\r18 DA F1 18 06 " + gearbox0100 + " 00\r\r>";
  // Protocols 6 and 8 answer alike, and so do 7 and 9; only ATDPN tells them apart.
  const Case cases[] = {
      {6, {"ATSP6", "ATH1", "ATCAF0", "ATSH7DF"}, eleven},
      {7, {"ATSP7", "ATH1", "ATCAF0", "ATCP18", "ATSHDB33F1"}, twentyNine},
      {8, {"ATSP8", "ATH1", "ATCAF0", "ATSH7DF"}, eleven},
      {9, {"ATSP9", "ATH1", "ATCAF0", "ATCP18", "ATSHDB33F1"}, twentyNine},
  };
  for (const auto& c : cases) {
    Vehicle v = Vehicle::standard();
    v.protocol = c.protocol;
    start(v);
    ASSERT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
    for (const char* command : c.setup) ASSERT_EQ(ask(command), "OK\r\r>") << command;
    EXPECT_EQ(ask("020100"), c.answer) << c.protocol;
    EXPECT_EQ(ask("ATDPN"), std::to_string(c.protocol) + "\r\r>");
  }
}

// The library's discovery and ISO 15765 connect, word for word.
TEST_F(LoggerSimText, PassThroughLibraryDialogue) {
  ASSERT_TRUE(client->send("\x1A"));
  // In text mode Ctrl-Z gets no answer, yet it is still recorded as the first command below.
  EXPECT_EQ(client->readFor(PtyClient::ms(150)), "");  // nothing to end: no answer
  EXPECT_EQ(ask("exit"), "exit\rOK\r\r>");
  EXPECT_EQ(ask("obdecho"), "obdecho\rOK\r\r>");
  EXPECT_EQ(ask("ATWS"), "ATWS\r\rELM327 v1.3 compatible\r\r>");
  EXPECT_EQ(ask("ATE0"), "ATE0\rOK\r\r>");
  for (const char* c : {"ATSP6", "ATH1", "ATCAF0", "ATSH7DF"}) EXPECT_EQ(ask(c), "OK\r\r>") << c;
  EXPECT_EQ(ask("020100"), "7E8 06 " + engine0100 + " 00\r7E9 06 " + gearbox0100 + " 00\r\r>");
  EXPECT_EQ(ask("ATSH7E0"), "OK\r\r>");
  EXPECT_EQ(ask("02010D"), "7E8 03 41 0D 32 00 00 00 00\r\r>");
  const std::vector<std::string> expected{"\x1A",  "exit",   "obdecho", "ATWS",    "ATE0",    "ATSP6",
                                          "ATH1",  "ATCAF0", "ATSH7DF", "020100", "ATSH7E0", "02010D"};
  EXPECT_EQ(sim->commands(), expected);
  // The transcript writes carriage returns as backslash and r; "> " marks what the host sent and
  // "< " what the logger answered.
  EXPECT_NE(sim->transcriptText().find("> ATSH7DF\\r\n< OK\\r\\r>\n"), std::string::npos) << sim->transcriptText();
}

}  // namespace
}  // namespace qalvo::test
