/*
 * Turns one command line into the text the logger sends back. AT commands change `settings`, and
 * lines of hex digits become diagnostic requests that each addressed ECU of the Vehicle answers
 * from its scripted replies, its trouble codes or its PID tables. Those answers are formatted as
 * CAN frames or older-protocol frames according to the header, spacing and auto-format settings.
 * command() dispatches to atCommand() or request(), and finish() adds line ends and the prompt.
 * request() records per-line pauses in `pauses_`, which command() turns into byte-offset holds in
 * the Result.
 */
#include "tools/logger-sim/ElmInterpreter.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace qalvo::sim {

namespace {

// Besides formatting bytes, this table is indexed by protocol number for ATDPN and by frame index
// for the "n:" labels of multi-frame lines.
const char* hexDigits = "0123456789ABCDEF";

// High nibble first, uppercase: 0x3A gives "3A".
std::string hex2(std::uint8_t b) { return {hexDigits[b >> 4], hexDigits[b & 15]}; }

// No separators; the result keys `ecu.responses` and forms the snapshot digits.
std::string hexOf(const Bytes& bytes) {
  std::string s;
  for (auto b : bytes) s += hex2(b);
  return s;
}

// Takes bytes [from, to), clipped to the vector's size, so a `to` past the end is harmless; {0x41,
// 0x0C} with spaces gives "41 0C".
std::string joinBytes(const Bytes& bytes, std::size_t from, std::size_t to, bool spaces) {
  std::string s;
  for (std::size_t i = from; i < to && i < bytes.size(); ++i) {
    if (spaces && !s.empty()) s += ' ';
    s += hex2(bytes[i]);
  }
  return s;
}

// Protocols 6 to 12 are the CAN entries of protocolName's table.
bool isCan(int p) { return p >= 6 && p <= 12; }

// Bit rate in kbit/s as named in protocolName; request() compares rates to choose between "NO
// DATA" and "CAN ERROR".
int canRate(int p) {
  switch (p) {
    case 6: case 7: return 500;
    case 8: case 9: case 10: return 250;
    case 11: return 125;
    default: return 50;
  }
}

// Only uppercase letters count, which is enough because command() uppercases the line before
// anything reaches here.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool allHex(const std::string& s) {
  for (char c : s)
    if (hexValue(c) < 0) return false;
  // An empty string is not hex, so an empty line never counts as a request.
  return !s.empty();
}

// CRC-8 over the frame: start at 0xFF, XOR in each byte, shift MSB first with polynomial 0x1D, and
// invert at the end; protocols 1 and 2 use it as the check byte.
std::uint8_t j1850Crc(const Bytes& bytes) {
  std::uint8_t crc = 0xFF;
  for (auto b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x1D : crc << 1);
  }
  return static_cast<std::uint8_t>(~crc);
}

// Support mask of the PIDs in (base, base + 0x20], bit 0 for any beyond.
Bytes supportAnswer(std::uint8_t service, std::uint8_t base, const std::map<std::uint8_t, Bytes>& table) {
  std::uint32_t mask = 0;
  for (const auto& [pid, data] : table) {
    (void)data;
    // Bit 31 stands for PID base+1 and bit 0 for base+0x20. For example, base 0 and PID 0x0C set
    // bit 20, giving 00 10 00 00.
    if (pid > base && pid <= base + 0x20) mask |= 1u << (31 - (pid - base - 1));
    if (pid > base + 0x20) mask |= 1u;
  }
  // The reply is service+0x40, the base PID, then the mask big-endian.
  return {static_cast<std::uint8_t>(service + 0x40), base, static_cast<std::uint8_t>(mask >> 24),
          static_cast<std::uint8_t>(mask >> 16), static_cast<std::uint8_t>(mask >> 8), static_cast<std::uint8_t>(mask)};
}

// The ECU's answer to one request as messages: one payload on CAN (the
// transport splits it into frames), one or more messages on the older
// protocols. None when the ECU keeps quiet.
std::vector<Bytes> answerFor(Ecu& ecu, const Bytes& payload, bool can) {
  // A scripted response, keyed by the request's hex digits, wins over everything else; an empty
  // one means the ECU stays silent.
  auto found = ecu.responses.find(hexOf(payload));
  if (found != ecu.responses.end()) {
    if (found->second.empty()) return {};
    return {found->second};
  }
  // `payload` holds at least one byte here: request() builds it from a non-empty, even run of hex
  // digits or from a frame with a positive length.
  const std::uint8_t service = payload[0];
  if (payload.size() == 1 && (service == 0x03 || service == 0x07 || service == 0x0A)) {
    // Services 03, 07 and 0A list the stored, pending and permanent codes.
    const auto& codes = service == 0x03 ? ecu.storedCodes : service == 0x07 ? ecu.pendingCodes : ecu.permanentCodes;
    const auto reply = static_cast<std::uint8_t>(service + 0x40);
    // On CAN the answer is one message: a count byte, then two bytes per code. Codes {0x0133} give
    // 43 01 01 33.
    if (can) {
      Bytes m{reply, static_cast<std::uint8_t>(codes.size())};
      for (auto c : codes) {
        m.push_back(static_cast<std::uint8_t>(c >> 8));
        m.push_back(static_cast<std::uint8_t>(c));
      }
      return {m};
    }
    // Older protocols: three codes per message, zero-filled.
    std::vector<Bytes> out;
    // The do-while sends at least one message, so no codes gives 43 00 00 00 00 00 00. Four codes
    // give two messages, the second padded with two zero codes.
    std::size_t i = 0;
    do {
      Bytes m{reply};
      for (int k = 0; k < 3; ++k, ++i) {
        std::uint16_t c = i < codes.size() ? codes[i] : 0;
        m.push_back(static_cast<std::uint8_t>(c >> 8));
        m.push_back(static_cast<std::uint8_t>(c));
      }
      out.push_back(m);
    } while (i < codes.size());
    return out;
  }
  // Clears the stored and pending codes but keeps the permanent ones.
  if (payload.size() == 1 && service == 0x04) {
    ecu.storedCodes.clear();
    ecu.pendingCodes.clear();
    return {{0x44}};
  }
  if (payload.size() == 2 && (service == 0x01 || service == 0x06 || service == 0x09)) {
    const auto& table = service == 0x01 ? ecu.pids : service == 0x06 ? ecu.tests : ecu.info;
    const std::uint8_t pid = payload[1];
    // PIDs 00, 20, 40 and so on ask for support masks. They get an answer only when the table has
    // a higher PID, except service 01 PID 00, which always answers. A table holding only 0x0C gets
    // no answer to PID 20.
    if (pid % 0x20 == 0) {
      bool beyond = table.upper_bound(pid) != table.end();
      if (beyond || (service == 0x01 && pid == 0)) return {supportAnswer(service, pid, table)};
      return {};
    }
    auto it = table.find(pid);
    if (it == table.end()) return {};
    Bytes m{static_cast<std::uint8_t>(service + 0x40), pid};
    m.insert(m.end(), it->second.begin(), it->second.end());
    // The answer is copied first, then a varying PID's last data byte is incremented (wrapping at
    // 0xFF), so the next read differs.
    if (service == 0x01 && ecu.varying.count(pid) && !it->second.empty()) ++ecu.pids[pid].back();
    // A 17-byte answer makes m 19 bytes long, which is sent as 5 parts numbered 1 to 5. Each part
    // holds 4 data bytes, and the last is padded with three zeros.
    if (!can && m.size() > 7) {
      // Older protocols carry long answers as numbered messages of 4 bytes.
      std::vector<Bytes> out;
      std::uint8_t seq = 1;
      for (std::size_t i = 2; i < m.size(); i += 4, ++seq) {
        Bytes part{m[0], pid, seq};
        for (std::size_t k = i; k < i + 4; ++k) part.push_back(k < m.size() ? m[k] : 0);
        out.push_back(part);
      }
      return out;
    }
    return {m};
  }
  return {};
}

// ISO 15765-2 frames of one payload, 8 bytes each, padded.
std::vector<Bytes> canFrames(const Bytes& payload, std::uint8_t padding) {
  std::vector<Bytes> frames;
  const std::size_t n = payload.size();
  // Single frame: the PCI byte is the length, followed by the data and padding to 8 bytes.
  if (n <= 7) {
    Bytes f{static_cast<std::uint8_t>(n)};
    f.insert(f.end(), payload.begin(), payload.end());
    f.resize(8, padding);
    frames.push_back(f);
    return frames;
  }
  // First frame: PCI 0x1 with a 12-bit length and then 6 data bytes. For 20 bytes this gives 10 14
  // + 6 bytes, then 21 and 22 with 7 bytes each.
  Bytes first{static_cast<std::uint8_t>(0x10 | ((n >> 8) & 0x0F)), static_cast<std::uint8_t>(n & 0xFF)};
  first.insert(first.end(), payload.begin(), payload.begin() + 6);
  frames.push_back(first);
  std::uint8_t seq = 1;
  for (std::size_t i = 6; i < n; i += 7) {
    Bytes f{static_cast<std::uint8_t>(0x20 | seq)};
    for (std::size_t k = i; k < i + 7 && k < n; ++k) f.push_back(payload[k]);
    f.resize(8, padding);
    frames.push_back(f);
    // The sequence wraps from 0x0F to 0, so the 16th consecutive frame is 0x20.
    seq = static_cast<std::uint8_t>((seq + 1) & 0x0F);
  }
  return frames;
}

}  // namespace

// Numbers 0 to 12 index the table; any other number gives "?".
const char* ElmInterpreter::protocolName(int protocol) {
  static const char* names[] = {"AUTO",
                                "SAE J1850 PWM",
                                "SAE J1850 VPW",
                                "ISO 9141-2",
                                "ISO 14230-4 (KWP 5BAUD)",
                                "ISO 14230-4 (KWP FAST)",
                                "ISO 15765-4 (CAN 11/500)",
                                "ISO 15765-4 (CAN 29/500)",
                                "ISO 15765-4 (CAN 11/250)",
                                "ISO 15765-4 (CAN 29/250)",
                                "SAE J1939 (CAN 29/250)",
                                "USER1 (CAN 11/125)",
                                "USER2 (CAN 11/50)"};
  return protocol >= 0 && protocol <= 12 ? names[protocol] : "?";
}

// Packs 20 bytes. Bytes 0 and 1 hold two-bit modes of channels 0-3 and 4-7, first channel in the
// top bits. Byte 2 holds frequency flags for channels 0 and 1 only, and byte 3 holds thermocouple
// flags, channel 0 in bit 7. Bytes 4-19 hold each raw value big-endian. Channel 5 in mode 2 sets
// in[1] |= 0x20.
std::string ElmInterpreter::snapshotDigits(const Vehicle& vehicle) {
  Bytes in(20, 0);
  for (int c = 0; c < 8; ++c) {
    const auto& a = vehicle.analog[c];
    const int shift = 6 - 2 * (c % 4);
    in[c / 4] |= static_cast<std::uint8_t>((a.mode & 3) << shift);
    if (a.frequency && c < 2) in[2] |= static_cast<std::uint8_t>(0x80 >> c);
    if (a.thermocouple) in[3] |= static_cast<std::uint8_t>(0x80 >> c);
    in[4 + 2 * c] = static_cast<std::uint8_t>(a.raw >> 8);
    in[5 + 2 * c] = static_cast<std::uint8_t>(a.raw);
  }
  return hexOf(in);
}

// 12345 ms and standard id 0x7E8 start the line "12.345 7E8"; extended ids get 8 digits; at most 8
// data bytes follow.
std::string ElmInterpreter::monitorLine(const BusFrame& frame, std::uint32_t timeMs) {
  char head[40];
  std::snprintf(head, sizeof head, frame.extended ? "%u.%03u %08X" : "%u.%03u %03X", timeMs / 1000, timeMs % 1000,
                static_cast<unsigned>(frame.id));
  std::string line = head;
  for (std::size_t i = 0; i < frame.data.size() && i < 8; ++i) line += " " + hex2(frame.data[i]);
  return line;
}

// Each line gets a line end, then one more line end comes before the prompt: {"OK"} with CR only
// gives "OK\r\r>".
std::string ElmInterpreter::finish(const std::vector<std::string>& lines) const {
  std::string out;
  for (const auto& l : lines) out += l + eol();
  return out + eol() + ">";
}

int ElmInterpreter::Result::heldMs() const {
  int ms = 0;
  for (const Hold& h : holds) ms += h.ms;
  return ms;
}

// The CAN monitor and other sessions fall back to Text unless this command starts one; passthru
// persists until "exit".
ElmInterpreter::Result ElmInterpreter::command(const std::string& line, Vehicle& vehicle, SessionMode current) {
  Result r;
  r.session = current == SessionMode::Passthru ? SessionMode::Passthru : SessionMode::Text;
  // The echo repeats the line as received, not its normalized form.
  const std::string echo = settings.echo ? line + eol() : std::string();
  // Spaces and tabs are dropped and letters uppercased, so "at sp 6" and "ATSP6" match the same
  // command.
  std::string norm;
  for (char c : line)
    if (c != ' ' && c != '\t') norm += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // Scripted vehicle replies are checked first, even before PASSTHRU, and are sent verbatim with
  // only the prompt added.
  auto scripted = vehicle.replies.find(norm);
  if (!norm.empty() && scripted != vehicle.replies.end()) {
    r.output = echo + scripted->second + ">";
    return r;
  }
  if (norm == "PASSTHRU") {
    r.output = echo + finish({"OK"});
    r.session = SessionMode::Passthru;
    return r;
  }
  if (norm == "EXIT") {
    r.output = echo + finish({"OK"});
    r.session = SessionMode::Text;
    return r;
  }
  if (norm == "OBDECHO") {
    r.output = echo + finish({"OK"});
    return r;
  }
  if (norm == "CANECHO") {
    // Two lines, as for any answer, but the monitor lines take the prompt's place.
    r.output = echo + "OK" + eol() + eol();
    r.session = SessionMode::CanMonitor;
    return r;
  }
  if (norm == "SNAP") {
    r.output = echo + finish({snapshotDigits(vehicle)});
    return r;
  }
  if (norm.empty()) {
    r.output = echo + ">";
    return r;
  }
  std::vector<std::string> lines;
  // The "AT" prefix is stripped before atCommand() matches the rest.
  if (norm.size() >= 2 && norm.compare(0, 2, "AT") == 0) {
    lines = atCommand(norm.substr(2), vehicle);
    // A slow adapter holds the ATDPN answer 600 ms after the echo.
    if (vehicle.adapter.slow && norm == "ATDPN") r.holds.push_back({echo.size(), 600});
  } else if (allHex(norm)) {
    // Cleared so that the holds come only from this request.
    pauses_.clear();
    lines = request(norm, vehicle);
    // A slow adapter's search sends everything after "SEARCHING..." and its line end 1500 ms
    // later.
    if (vehicle.adapter.slow && lines.size() > 1 && lines.front() == "SEARCHING...")
      r.holds.push_back({echo.size() + lines.front().size() + eol().size(), 1500});
    std::size_t at = echo.size(), line = 0;
    for (const Pause& p : pauses_) {
      for (; line < p.line && line < lines.size(); ++line) at += lines[line].size() + eol().size();
      r.holds.push_back({at, p.ms});
    }
  } else {
    lines = {"?"};
  }
  r.output = echo + finish(lines);
  return r;
}

std::vector<std::string> ElmInterpreter::atCommand(const std::string& cmd, const Vehicle& vehicle) {
  const std::vector<std::string> ok{"OK"};
  // Matches the name followed by 0 or 1 only: "E0" clears echo, while "E2" falls through to "?".
  auto flag = [&](const char* name, bool* field) -> bool {
    const std::string n = name;
    if (cmd == n + "0") *field = false;
    else if (cmd == n + "1") *field = true;
    else return false;
    return true;
  };
  // Resets every setting, including the protocol and the header, then answers with a blank line
  // and the identity.
  if (cmd == "Z" || cmd == "WS") {
    settings = ElmSettings{};
    return {"", identity()};
  }
  // Defaults except echo and linefeeds, which survive.
  if (cmd == "D") {
    ElmSettings fresh;
    fresh.echo = settings.echo;
    fresh.linefeeds = settings.linefeeds;
    settings = fresh;
    return ok;
  }
  if (cmd == "I") return {identity()};
  if (cmd == "@1") return {"Qalvo OBD Data Logger"};
  if (flag("E", &settings.echo) || flag("H", &settings.headers) || flag("S", &settings.spaces) ||
      flag("L", &settings.linefeeds) || flag("CAF", &settings.autoFormat))
    return ok;
  // SP and TP are handled alike. The argument is one hex digit, optionally preceded by "A": "SPA6"
  // sets protocol 6 automatic, and "SP0" is automatic as well. Clearing `detectedProtocol` makes
  // the next automatic request search again.
  if (cmd.size() >= 3 && (cmd.compare(0, 2, "SP") == 0 || cmd.compare(0, 2, "TP") == 0)) {
    std::string arg = cmd.substr(2);
    bool automatic = false;
    if (arg.size() == 2 && arg[0] == 'A') {
      automatic = true;
      arg = arg.substr(1);
    }
    const int p = arg.size() == 1 ? hexValue(arg[0]) : -1;
    // "SPD" gives 13 and is refused, as are non-hex digits.
    if (p < 0 || p > 12) return {"?"};
    settings.protocol = p;
    settings.automatic = automatic || p == 0;
    settings.detectedProtocol = 0;
    return ok;
  }
  // Automatic mode with protocol 6 detected answers "A6".
  if (cmd == "DPN") {
    const int p = settings.detectedProtocol ? settings.detectedProtocol : settings.protocol;
    return {std::string(settings.automatic ? "A" : "") + hexDigits[p]};
  }
  // Automatic with nothing detected and protocol 0 answers "AUTO"; otherwise "AUTO, " is followed
  // by the name.
  if (cmd == "DP") {
    const int p = settings.detectedProtocol ? settings.detectedProtocol : settings.protocol;
    if (!settings.automatic) return {protocolName(p)};
    return {p == 0 ? std::string("AUTO") : std::string("AUTO, ") + protocolName(p)};
  }
  if (cmd.compare(0, 2, "SH") == 0) {
    const std::string arg = cmd.substr(2);
    if ((arg.size() == 3 || arg.size() == 6 || arg.size() == 8) && allHex(arg)) {
      // The value is stored whole; request() masks it to 11 or 24 bits.
      settings.header = static_cast<std::uint32_t>(std::stoul(arg, nullptr, 16));
      settings.headerSet = true;
      return ok;
    }
    return {"?"};
  }
  if (cmd.compare(0, 2, "CP") == 0) {
    const std::string arg = cmd.substr(2);
    if (arg.size() == 2 && allHex(arg)) {
      // Only the low 5 bits are kept; extended requests reach ECUs only when they equal 0x18.
      settings.canPriority = static_cast<std::uint8_t>(std::stoul(arg, nullptr, 16) & 0x1F);
      return ok;
    }
    return {"?"};
  }
  if (cmd == "RV") {
    // Rounds to tenths: 12.46 V gives 125, shown as "12.5V".
    const long tenths = std::lround(vehicle.batteryVolts * 10);
    return {std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "V"};
  }
  // Accepted for the benefit of terminal users; they change nothing here.
  if ((cmd.size() == 4 && cmd.compare(0, 2, "ST") == 0 && allHex(cmd.substr(2))) || cmd == "AT0" || cmd == "AT1" ||
      cmd == "AT2")
    return ok;
  return {"?"};
}

std::vector<std::string> ElmInterpreter::request(const std::string& digits, Vehicle& vehicle) {
  // An odd count of digits cannot form bytes.
  if (digits.size() % 2 != 0) return {"?"};
  Bytes bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(hexValue(digits[i]) * 16 + hexValue(digits[i + 1])));

  std::vector<std::string> out;
  // A detected protocol wins over the one that was set.
  int protocol = settings.detectedProtocol ? settings.detectedProtocol : settings.protocol;
  if (settings.automatic && settings.detectedProtocol == 0) {
    // If the set protocol already equals the vehicle's and there are ECUs and no connect error,
    // the search line is skipped, but detection still happens below.
    if (settings.protocol == 0 || settings.protocol != vehicle.protocol || vehicle.ecus.empty() ||
        !vehicle.adapter.connectError.empty()) {
      out.push_back("SEARCHING...");
      if (vehicle.ecus.empty()) {
        out.push_back("UNABLE TO CONNECT");
        return out;
      }
    }
    if (!vehicle.adapter.connectError.empty()) {
      // The bus never answers: nothing is detected, the next request searches again.
      out.push_back(vehicle.adapter.connectError);
      return out;
    }
    // Automatic mode adopts the vehicle's protocol whatever was set.
    protocol = vehicle.protocol;
    settings.detectedProtocol = protocol;
  }
  // Reached with a fixed or already detected protocol; the connect error is reported on every
  // request.
  if (!vehicle.adapter.connectError.empty()) {
    out.push_back(vehicle.adapter.connectError);
    return out;
  }
  // On a wrong CAN protocol, the same bit rate answers "NO DATA" and a different rate or a non-CAN
  // vehicle answers "CAN ERROR". On a wrong older protocol, protocols 3 and up fail bus init and
  // 1-2 answer "NO DATA".
  if (protocol != vehicle.protocol || vehicle.ecus.empty()) {
    if (isCan(protocol))
      out.push_back(isCan(vehicle.protocol) && canRate(protocol) == canRate(vehicle.protocol) ? "NO DATA"
                                                                                              : "CAN ERROR");
    else
      out.push_back(protocol >= 3 ? "BUS INIT: ...ERROR" : "NO DATA");
    return out;
  }

  const bool can = isCan(protocol);
  // Only protocols 7 and 9 use 29-bit headers here.
  const bool extended = protocol == 7 || protocol == 9;
  Bytes payload;
  if (can && !settings.autoFormat) {
    // The line is the frame's data, PCI byte first; a longer line whose first
    // byte counts the rest is a request that the logger segments itself.
    if (bytes.size() > 8) {
      // A longer line must start with the count of the bytes after it: 9 bytes need a first byte
      // of 08.
      if (bytes[0] != bytes.size() - 1) return {"?"};
      payload.assign(bytes.begin() + 1, bytes.end());
    } else if (bytes[0] >= 1 && bytes[0] <= 7 && bytes.size() >= 1u + bytes[0]) {
      // For example, "02010C" gives payload 01 0C; any bytes beyond the PCI length are ignored.
      payload.assign(bytes.begin() + 1, bytes.begin() + 1 + bytes[0]);
    } else {
      out.push_back("NO DATA");  // no single frame: no ECU takes it as a request
      return out;
    }
  } else {
    // With auto-format, the line is the payload itself and at most 7 bytes long.
    if (bytes.size() > 7) return {"?"};
    payload = bytes;
  }

  // Which ECUs the header addresses.
  auto addressed = [&](const Ecu& ecu) {
    // On 11-bit CAN, 7DF reaches every ECU and canId-8 reaches one, so 7E0 reaches the ECU at 7E8.
    // On 29-bit CAN, the priority must be 0x18, and DB33F1 reaches all ECUs while DA10F1 reaches
    // address 0x10.
    if (!can) return true;
    if (!extended) {
      const std::uint32_t id = settings.headerSet ? (settings.header & 0x7FF) : 0x7DF;
      return id == 0x7DF || id == static_cast<std::uint32_t>(ecu.canId - 8);
    }
    const std::uint32_t low = settings.headerSet ? (settings.header & 0xFFFFFF) : 0xDB33F1;
    if (settings.canPriority != 0x18) return false;
    return low == 0xDB33F1 || low == (0xDA00F1u | (static_cast<std::uint32_t>(ecu.address) << 8));
  };

  std::vector<std::vector<std::string>> perEcu;
  std::size_t lineCount = 0;  // the lines of the ECUs before this one
  for (auto& ecu : vehicle.ecus) {
    if (!addressed(ecu)) continue;
    const auto answer = answerFor(ecu, payload, can);
    if (answer.empty()) continue;
    // Pauses in an ECU's answer hold back every line after them.
    std::vector<Bytes> messages;
    // A positive afterMs records a pause before the first line of that message; lineCount +
    // lines.size() places it across all ECUs.
    std::vector<int> afterMs;
    for (const TimedMessage& t : withResponsePending(ecu, payload, answer)) {
      messages.push_back(t.payload);
      afterMs.push_back(t.afterMs);
    }
    std::vector<std::string> lines;
    const std::string sep = settings.spaces ? " " : "";
    if (can) {
      std::string head;
      if (extended) {
        // An extended answer's header reads 18 DA F1 followed by the ECU's address.
        const Bytes id{0x18, 0xDA, 0xF1, ecu.address};
        head = joinBytes(id, 0, 4, settings.spaces);
      } else {
        char b[8];
        std::snprintf(b, sizeof b, "%03X", ecu.canId & 0x7FFu);
        head = b;
      }
      for (std::size_t m = 0; m < messages.size(); ++m) {
        const Bytes& message = messages[m];
        if (afterMs[m] > 0) pauses_.push_back({lineCount + lines.size(), afterMs[m]});
        const auto frames = canFrames(message, vehicle.padding);
        const bool multi = frames.size() > 1;
        // A multi-frame answer without headers begins with its length line, for example "014" for
        // 20 bytes.
        if (multi && settings.autoFormat && !settings.headers) {
          char b[8];
          std::snprintf(b, sizeof b, "%03X", static_cast<unsigned>(message.size()));
          lines.push_back(b);
        }
        // Starts at 6 because the first frame carries 6 payload bytes; each later line shows at
        // most 7, so the padding is never shown.
        std::size_t shown = 6;  // payload bytes shown so far (multi-frame, no headers)
        for (std::size_t i = 0; i < frames.size(); ++i) {
          const Bytes& f = frames[i];
          std::string data;
          // With auto-format off, all 8 bytes are shown, PCI byte and padding included.
          if (!settings.autoFormat) {
            data = joinBytes(f, 0, 8, settings.spaces);
          } else if (!multi) {
            // f[0] is the length, so bytes 1..f[0] are the payload; headers also show the PCI
            // byte.
            data = settings.headers ? joinBytes(f, 0, 1 + f[0], settings.spaces) : joinBytes(f, 1, 1 + f[0], settings.spaces);
          } else if (settings.headers) {
            data = joinBytes(f, 0, 8, settings.spaces);
          } else if (i == 0) {
            data = "0:" + sep + joinBytes(f, 2, 8, settings.spaces);
          } else {
            const std::size_t take = std::min<std::size_t>(7, message.size() - shown);
            shown += take;
            // The labels run 1 to F in hex, then restart at 0.
            data = std::string(1, hexDigits[i & 15]) + ":" + sep + joinBytes(f, 1, 1 + take, settings.spaces);
          }
          lines.push_back(settings.headers ? head + sep + data : data);
        }
      }
    } else {
      for (std::size_t m = 0; m < messages.size(); ++m) {
        const Bytes& message = messages[m];
        if (afterMs[m] > 0) pauses_.push_back({lineCount + lines.size(), afterMs[m]});
        Bytes frame;
        // The header is 41 6B addr for protocol 1, 48 6B addr for 2-3, and 80|length F1 addr for
        // KWP. The check byte is the CRC for 1-2 and an 8-bit sum for the others. Without headers,
        // both the header and the check byte are cut off.
        if (protocol == 1) frame = {0x41, 0x6B, ecu.address};
        else if (protocol <= 3) frame = {0x48, 0x6B, ecu.address};
        else frame = {static_cast<std::uint8_t>(0x80 | message.size()), 0xF1, ecu.address};
        frame.insert(frame.end(), message.begin(), message.end());
        std::uint8_t check = 0;
        if (protocol <= 2) {
          check = j1850Crc(frame);
        } else {
          for (auto b : frame) check = static_cast<std::uint8_t>(check + b);
        }
        frame.push_back(check);
        lines.push_back(settings.headers ? joinBytes(frame, 0, frame.size(), settings.spaces)
                                         : joinBytes(frame, 3, frame.size() - 1, settings.spaces));
      }
    }
    // Every line of this ECU gets one trailing space.
    if (vehicle.adapter.trailingSpace)
      for (auto& l : lines) l += ' ';
    lineCount += lines.size();
    perEcu.push_back(lines);
  }
  if (perEcu.empty()) {
    out.push_back("NO DATA");
    return out;
  }
  if (vehicle.interleave) {
    pauses_.clear();  // the lines change places: answers come at once
    // Takes lines row by row across the ECUs: A's a1 a2 and B's b1 become a1 b1 a2.
    for (std::size_t row = 0;; ++row) {
      bool any = false;
      for (const auto& lines : perEcu) {
        if (row < lines.size()) {
          out.push_back(lines[row]);
          any = true;
        }
      }
      if (!any) break;
    }
  } else {
    // Shifts the pause indices past the lines already in `out`.
    for (auto& p : pauses_) p.line += out.size();  // after "SEARCHING..."
    for (const auto& lines : perEcu) out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

}  // namespace qalvo::sim
