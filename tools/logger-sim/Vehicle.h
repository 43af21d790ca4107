#pragma once

// What the simulated logger finds on the other side of its OBD connector:
// the ECUs with their answers, the traffic on the CAN bus, the analog inputs
// and the battery voltage. Plain data, so tests can build one in a few lines.

#include "tools/logger-sim/ResponsePending.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qalvo::sim {

using Bytes = std::vector<std::uint8_t>;

// "41 00 BE 3F" or "4100BE3F" -> bytes. Throws std::invalid_argument on a
// character that is no hexadecimal digit or an odd number of digits.
Bytes hexBytes(const std::string& text);

// One frame that the logger sees on a CAN bus; it shows up in the CAN monitor
// ("canecho") and in the framed stream after "passthru".
struct BusFrame {
  std::uint32_t id = 0;
  bool extended = false;  // 29-bit identifier
  Bytes data;             // at most 8 bytes
  int periodMs = 100;     // repeated this often
  int channel = 0;        // stream command byte 0xE0 + 2 * channel (+1 when extended), 0 to 4
  int timeBytes = 4;      // time field of its stream frames: 4 or 2 bytes
};

// One analog input of the logger as "snap" reports it.
struct AnalogChannel {
  int mode = 0;               // 0 ANL, 1 ANH, 2 CURRENT, 3 THERMO
  bool frequency = false;     // channels 0 and 1 only
  bool thermocouple = false;  // thermocouple connected
  std::uint16_t raw = 0;      // raw reading
};

struct Ecu {
  std::string name;
  std::uint16_t canId = 0x7E8;  // 11-bit answer identifier; it listens on canId - 8 and on 0x7DF
  std::uint8_t address = 0x10;  // node address: 29-bit 18DAF1xx answers, header byte of older protocols

  // Services with support bitmaps: PID (or test id) -> data bytes after the
  // PID. The masks for 0x00, 0x20, ... are derived from the keys present.
  std::map<std::uint8_t, Bytes> pids;   // mode 01
  std::map<std::uint8_t, Bytes> tests;  // mode 06
  std::map<std::uint8_t, Bytes> info;   // mode 09

  std::vector<std::uint16_t> storedCodes;   // mode 03, cleared by mode 04
  std::vector<std::uint16_t> pendingCodes;  // mode 07, cleared by mode 04
  std::vector<std::uint16_t> permanentCodes;  // service 0A; mode 04 does not clear them

  // Exact answers that take precedence over everything above: request bytes
  // in upper-case hex without blanks ("0100", "22F190") -> answer payload
  // (service byte first, no PCI). An empty payload means: stays silent.
  std::map<std::string, Bytes> responses;

  // Mode 01 PIDs whose value moves: after each answer the last data byte
  // counts up by one (wrapping), so that a poller sees values change.
  std::set<std::uint8_t> varying;

  // Requests (as in `responses`) answered with "response pending" first
  // (ResponsePending.h).
  std::map<std::string, ResponsePending> responsePending;
};

// How the adapter in front of the vehicle behaves where real adapters differ.
struct AdapterBehaviour {
  bool slow = false;           // ATDPN answered after 600 ms; after "SEARCHING..." the first
                               // request's answer follows 1.5 s later
  bool trailingSpace = false;  // data lines end with a blank after their last byte
  std::string connectError;    // every request is answered with this line ("BUS INIT: ...ERROR",
                               // "UNABLE TO CONNECT"), after "SEARCHING..." when searching
};

struct Vehicle {
  // Protocol number as the logger counts them: 1 J1850 PWM, 2 J1850 VPW,
  // 3 ISO 9141-2, 4 ISO 14230-4 (5 baud init), 5 ISO 14230-4 (fast init),
  // 6 CAN 11/500, 7 CAN 29/500, 8 CAN 11/250, 9 CAN 29/250.
  int protocol = 6;
  std::vector<Ecu> ecus;
  std::vector<BusFrame> busFrames;
  double batteryVolts = 12.6;
  std::array<AnalogChannel, 8> analog{};
  bool interleave = false;     // multi-frame answers of several ECUs arrive frame by frame in turn
  bool busyBus = false;        // the stream does not pause for text commands: its frames keep
                               // coming between a request and its answer and between the lines
  std::uint8_t padding = 0x00; // filler of CAN frames shorter than 8 bytes
  AdapterBehaviour adapter;

  // Whole replies by command (upper case, blanks removed, no CR, such as
  // "ATI" or "0902"): the bytes sent after the echo and before the prompt,
  // as they are (the logger's own answers end their last line with "\r\r").
  // Take precedence over every built-in answer.
  std::map<std::string, std::string> replies;

  // Two ECUs (engine 7E8/0x10, transmission 7E9/0x18) on CAN 11/500 with
  // mode 01 PIDs, mode 06 tests, a VIN, stored and pending codes, some bus
  // traffic and analog inputs: enough to try every program by hand.
  static Vehicle standard();

  // The vehicle file of the program (see README). On a bad line: false and a
  // message naming the line in *error; *out is then left unchanged.
  static bool fromText(const std::string& text, Vehicle* out, std::string* error);
};

}  // namespace qalvo::sim
