#include "tools/logger-sim/Vehicle.h"

#include "platform/HexDigit.h"
#include <cctype>
#include <charconv>
#include <sstream>
#include <stdexcept>

namespace qalvo::sim {

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Whole hexadecimal number; throws std::invalid_argument.
std::uint32_t hexNumber(const std::string& s) {
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) throw std::invalid_argument("bad number " + s);
  return v;
}

std::uint32_t decNumber(const std::string& s) {
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) throw std::invalid_argument("bad number " + s);
  return v;
}

// "P0133", "U0100" or four hexadecimal digits.
std::uint16_t troubleCode(const std::string& s) {
  static const std::string letters = "PCBU";
  if (s.size() == 5) {
    auto k = letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))));
    if (k == std::string::npos) throw std::invalid_argument("bad trouble code " + s);
    auto v = hexNumber(s.substr(1));
    if (v > 0x3FFF) throw std::invalid_argument("bad trouble code " + s);
    return static_cast<std::uint16_t>((k << 14) | v);
  }
  if (s.size() != 4) throw std::invalid_argument("bad trouble code " + s);
  return static_cast<std::uint16_t>(hexNumber(s));
}

Bytes restHex(const std::vector<std::string>& w, std::size_t from) {
  std::string all;
  for (std::size_t i = from; i < w.size(); ++i) all += w[i];
  return hexBytes(all);
}

// Decimal number with an optional fraction, read without the locale.
double volts(const std::string& s) {
  auto dot = s.find('.');
  double v = decNumber(s.substr(0, dot));
  if (dot != std::string::npos) {
    std::string frac = s.substr(dot + 1);
    double scale = 0.1;
    for (char c : frac) {
      if (c < '0' || c > '9') throw std::invalid_argument("bad voltage " + s);
      v += (c - '0') * scale;
      scale /= 10;
    }
  }
  return v;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      if (n == 'r') out += '\r';
      else if (n == 'n') out += '\n';
      else if (n == 'x' && i + 2 < s.size() && qalvo::hexDigit(s[i + 1]) >= 0 && qalvo::hexDigit(s[i + 2]) >= 0) {
        out += static_cast<char>(qalvo::hexDigit(s[i + 1]) * 16 + qalvo::hexDigit(s[i + 2]));
        i += 2;
      } else out += n;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

Bytes hexBytes(const std::string& textIn) {
  Bytes out;
  int high = -1;
  for (char c : textIn) {
    if (c == ' ') continue;
    int d = qalvo::hexDigit(c);
    if (d < 0) throw std::invalid_argument(std::string("not a hexadecimal digit: ") + c);
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hexadecimal digits");
  return out;
}

Vehicle Vehicle::standard() {
  Vehicle v;
  v.protocol = 6;
  v.batteryVolts = 12.6;

  Ecu engine;
  engine.name = "engine";
  engine.canId = 0x7E8;
  engine.address = 0x10;
  engine.pids = {
      {0x01, {0x82, 0x07, 0xE5, 0x00}},  // MIL on, 2 codes
      {0x04, {0x40}},                    // load
      {0x05, {0x7B}},                    // coolant 83 C
      {0x0C, {0x1A, 0xF8}},              // 1726 rpm
      {0x0D, {0x32}},                    // 50 km/h
      {0x0F, {0x44}},                    // intake air 28 C
      {0x10, {0x01, 0x90}},              // MAF 4 g/s
      {0x11, {0x33}},                    // throttle 20 %
      {0x1C, {0x06}},                    // EOBD
      {0x1F, {0x01, 0x2C}},              // run time 300 s
      {0x21, {0x00, 0x0C}},              // 12 km with MIL on
      {0x2F, {0x80}},                    // fuel level 50 %
      {0x33, {0x65}},                    // 101 kPa
      {0x42, {0x31, 0x40}},              // 12.608 V
      {0x46, {0x3C}},                    // ambient 20 C
      {0x51, {0x01}},                    // petrol
  };
  engine.tests = {
      {0x01, {0x0A, 0x00, 0x96, 0x00, 0x00, 0x03, 0xE8}},
      {0x21, {0x0A, 0x01, 0x2C, 0x00, 0x00, 0x02, 0x58}},
      {0x39, {0x0A, 0x00, 0x10, 0x00, 0x00, 0x00, 0x40}},
  };
  // Mode 09: the item count, then the items.
  auto text = [](const std::string& t, std::size_t width) {
    Bytes b{0x01};
    for (std::size_t i = 0; i < width; ++i) b.push_back(i < t.size() ? static_cast<std::uint8_t>(t[i]) : 0);
    return b;
  };
  engine.info = {{0x02, text("1QSIM00000A123456", 17)},      // VIN
                 {0x04, text("QSIMCAL0001", 16)},            // calibration id
                 {0x06, {0x01, 0x1A, 0x2B, 0x3C, 0x4D}},    // calibration verification number
                 {0x0A, text(std::string("ECM\0-EngineControl", 18), 20)}};  // ECU name
  engine.storedCodes = {0x0133, 0x01AB};
  engine.pendingCodes = {0x0300};
  engine.permanentCodes = {0x0133};

  Ecu gearbox;
  gearbox.name = "transmission";
  gearbox.canId = 0x7E9;
  gearbox.address = 0x18;
  gearbox.pids = {{0x01, {0x00, 0x04, 0x00, 0x00}}, {0x0D, {0x32}}, {0x49, {0x26}}};
  gearbox.storedCodes = {0x0700};

  v.ecus = {engine, gearbox};
  v.busFrames = {
      {0x0C9, false, {0x00, 0x1A, 0xF8, 0x00, 0x32, 0x00, 0x00, 0x00}, 100, 0, 4},
      {0x3E9, false, {0x7B, 0x44, 0x80}, 250, 0, 2},
      {0x18FEF100, true, {0xFF, 0x00, 0x32, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 500, 1, 4},
  };
  v.analog[0] = {0, false, false, 1234};
  v.analog[1] = {1, false, false, 2000};
  v.analog[2] = {2, false, false, 500};
  v.analog[3] = {3, false, true, 25};
  return v;
}

bool Vehicle::fromText(const std::string& fileText, Vehicle* out, std::string* error) {
  Vehicle v;
  std::istringstream in(fileText);
  std::string line;
  int number = 0;
  Ecu* ecu = nullptr;
  try {
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto hash = line.find('#');
      std::string body = line;
      // A reply's text may hold '#'; only whole-line comments there.
      auto w = words(line);
      if (w.empty() || w[0][0] == '#') continue;
      const std::string key = w[0];
      if (key != "reply" && hash != std::string::npos) {
        body = line.substr(0, hash);
        w = words(body);
      }
      auto need = [&](std::size_t n) {
        if (w.size() < n) throw std::invalid_argument("missing values");
      };
      auto needEcu = [&] {
        if (!ecu) throw std::invalid_argument("\"" + key + "\" before any \"ecu\" line");
      };
      if (key == "protocol") {
        need(2);
        v.protocol = static_cast<int>(decNumber(w[1]));
        if (v.protocol < 1 || v.protocol > 9) throw std::invalid_argument("protocol must be 1 to 9");
      } else if (key == "battery") {
        need(2);
        v.batteryVolts = volts(w[1]);
      } else if (key == "padding") {
        need(2);
        v.padding = static_cast<std::uint8_t>(hexNumber(w[1]) & 0xFF);
      } else if (key == "interleave") {
        need(2);
        v.interleave = w[1] == "on";
      } else if (key == "busy") {
        need(2);
        v.busyBus = w[1] == "on";
      } else if (key == "ecu") {
        need(3);
        Ecu e;
        e.canId = static_cast<std::uint16_t>(hexNumber(w[1]) & 0x7FF);
        e.address = static_cast<std::uint8_t>(hexNumber(w[2]) & 0xFF);
        if (w.size() > 3) e.name = w[3];
        v.ecus.push_back(e);
        ecu = &v.ecus.back();
      } else if (key == "pid" || key == "test" || key == "info") {
        needEcu();
        need(2);
        auto id = static_cast<std::uint8_t>(hexNumber(w[1]) & 0xFF);
        auto& table = key == "pid" ? ecu->pids : key == "test" ? ecu->tests : ecu->info;
        table[id] = restHex(w, 2);
      } else if (key == "stored" || key == "pending" || key == "permanent") {
        needEcu();
        auto& list = key == "stored" ? ecu->storedCodes : key == "pending" ? ecu->pendingCodes : ecu->permanentCodes;
        for (std::size_t i = 1; i < w.size(); ++i) list.push_back(troubleCode(w[i]));
      } else if (key == "response") {
        needEcu();
        need(2);
        auto request = hexBytes(w[1]);
        std::string k;
        static const char* digits = "0123456789ABCDEF";
        for (auto b : request) {
          k += digits[b >> 4];
          k += digits[b & 15];
        }
        ecu->responses[k] = restHex(w, 2);
      } else if (key == "response-pending") {
        needEcu();
        addResponsePending(*ecu, w);
      } else if (key == "vary") {
        needEcu();
        need(2);
        for (std::size_t i = 1; i < w.size(); ++i) ecu->varying.insert(static_cast<std::uint8_t>(hexNumber(w[i]) & 0xFF));
      } else if (key == "adapter") {
        need(2);
        for (std::size_t i = 1; i < w.size(); ++i) {
          if (w[i] == "slow") v.adapter.slow = true;
          else if (w[i] == "trailing-space") v.adapter.trailingSpace = true;
          else if (w[i] == "bus-init-error") v.adapter.connectError = "BUS INIT: ...ERROR";
          else if (w[i] == "unable-to-connect") v.adapter.connectError = "UNABLE TO CONNECT";
          else throw std::invalid_argument("unknown adapter behaviour " + w[i]);
        }
      } else if (key == "frame") {
        // frame <id> <period ms> [ext] [channel N] [short] <data bytes>
        need(3);
        BusFrame f;
        f.id = hexNumber(w[1]);
        f.extended = w[1].size() > 3 || f.id > 0x7FF;
        f.periodMs = static_cast<int>(decNumber(w[2]));
        if (f.periodMs < 1) throw std::invalid_argument("period must be at least 1 ms");
        std::size_t i = 3;
        for (; i < w.size(); ++i) {
          if (w[i] == "ext") f.extended = true;
          else if (w[i] == "short") f.timeBytes = 2;
          else if (w[i] == "channel" && i + 1 < w.size()) f.channel = static_cast<int>(decNumber(w[++i]));
          else break;
        }
        if (f.channel < 0 || f.channel > 4) throw std::invalid_argument("channel must be 0 to 4");
        f.data = restHex(w, i);
        if (f.data.size() > 8) throw std::invalid_argument("a CAN frame carries at most 8 bytes");
        v.busFrames.push_back(f);
      } else if (key == "analog") {
        // analog <channel 0-7> <mode 0-3> <raw> [freq] [thermo]
        need(4);
        auto ch = decNumber(w[1]);
        auto mode = decNumber(w[2]);
        if (ch > 7 || mode > 3) throw std::invalid_argument("channel 0 to 7, mode 0 to 3");
        AnalogChannel a;
        a.mode = static_cast<int>(mode);
        a.raw = static_cast<std::uint16_t>(decNumber(w[3]));
        for (std::size_t i = 4; i < w.size(); ++i) {
          if (w[i] == "freq" && ch < 2) a.frequency = true;
          else if (w[i] == "thermo") a.thermocouple = true;
          else throw std::invalid_argument("unknown flag " + w[i]);
        }
        v.analog[ch] = a;
      } else if (key == "reply") {
        // reply <COMMAND> <text with \r, \n, \xNN escapes>
        need(2);
        auto start = line.find(w[1], line.find(key) + key.size()) + w[1].size();
        while (start < line.size() && line[start] == ' ') ++start;
        std::string command = upper(w[1]);
        v.replies[command] = unescape(line.substr(start));
      } else {
        throw std::invalid_argument("unknown keyword \"" + key + "\"");
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = "line " + std::to_string(number) + ": " + e.what();
    return false;
  }
  *out = std::move(v);
  return true;
}

}  // namespace qalvo::sim
