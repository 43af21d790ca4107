#include "tools/logger-sim/DriveRecorder.h"

#include "tools/logger-sim/RecordWriter.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qalvo::sim {

namespace {

constexpr std::uint8_t fileVersion = 2;
constexpr std::uint64_t unitsPerMs = 10;          // record times count 100 microseconds
constexpr std::uint64_t replySpacing = 5;         // between the answers of several ECUs, 0.5 ms
constexpr std::uint64_t longestRequestGap = 100;  // between two requests of one round, 10 ms

struct Event {
  std::uint64_t time;  // 100-microsecond units since the recording began
  std::uint8_t type;
  std::uint64_t id;
  Bytes data;
};

std::string hex16(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIX64, v);
  return text;
}

// The parameter code of the mode $01 table's first record of a PID: table
// keys count (mode * 10000 + PID) * 1000 + n, with the top byte set.
std::string mode01Code(std::uint8_t pid) {
  return "M01" + hex16(0xFF00000000000000ull | (std::uint64_t(10000 + pid) * 1000));
}

std::string rawCanCode(const BusFrame& f) { return "C0" + std::string(1, char('1' + f.channel)) + hex16(f.id); }

// The answer of one ECU to a mode $01 request at a moment of the drive,
// service byte first; empty when it does not answer.
Bytes mode01Answer(const Ecu& ecu, const Drive& drive, std::uint8_t pid, double seconds) {
  char request[5];
  std::snprintf(request, sizeof request, "01%02X", pid);
  auto exact = ecu.responses.find(request);
  if (exact != ecu.responses.end()) return exact->second;
  auto fixed = ecu.pids.find(pid);
  if (fixed == ecu.pids.end()) return {};
  Bytes data = drive.pidData(pid, seconds);
  if (data.empty()) data = fixed->second;
  Bytes answer{0x41, pid};
  answer.insert(answer.end(), data.begin(), data.end());
  return answer;
}

}  // namespace

DriveRecorder::DriveRecorder(Vehicle vehicle, Drive drive, RecordingOptions options)
    : vehicle_(std::move(vehicle)), drive_(std::move(drive)), options_(std::move(options)) {}

int DriveRecorder::durationMs() const {
  return options_.durationMs > 0 ? options_.durationMs : static_cast<int>(drive_.seconds() * 1000);
}

std::vector<const BusFrame*> DriveRecorder::recordedFrames() const {
  std::vector<const BusFrame*> out;
  for (const BusFrame& f : vehicle_.busFrames) {
    // The card's record types name three buses only.
    if (f.channel > 2) continue;
    if (!options_.everyCanFrame &&
        std::find(options_.canIds.begin(), options_.canIds.end(), f.id) == options_.canIds.end())
      continue;
    out.push_back(&f);
  }
  return out;
}

std::uint32_t DriveRecorder::responderAddress(const Ecu& ecu) const {
  switch (vehicle_.protocol) {
  case 6: case 8: return ecu.canId;
  case 7: case 9: return 0x18DAF100u | ecu.address;
  default: return ecu.address;
  }
}

std::string DriveRecorder::configuration() const {
  std::vector<std::string> codes;
  for (std::uint8_t pid : options_.pids) codes.push_back(mode01Code(pid));
  for (const BusFrame* f : recordedFrames()) codes.push_back(rawCanCode(*f));
  std::string text;
  for (const std::string& code : codes) {
    if (text.find(code) != std::string::npos) continue;
    if (!text.empty()) text += '|';
    text += code;
  }
  return text;
}

Bytes DriveRecorder::bytes() const {
  const int duration = durationMs();
  if (duration < 1 || options_.obdPeriodMs < 1) throw std::invalid_argument("duration and period must be at least 1 ms");
  const std::uint64_t end = std::uint64_t(duration) * unitsPerMs;

  std::vector<Event> events;
  if (!options_.pids.empty()) {
    const std::uint64_t period = std::uint64_t(options_.obdPeriodMs) * unitsPerMs;
    const std::uint64_t gap = std::max<std::uint64_t>(1, std::min(longestRequestGap, period / (options_.pids.size() + 1)));
    for (std::uint64_t round = 0; round < end; round += period) {
      for (std::size_t i = 0; i < options_.pids.size(); ++i) {
        std::uint64_t t = round + (i + 1) * gap;
        for (const Ecu& ecu : vehicle_.ecus) {
          if (t >= end) break;
          Bytes answer = mode01Answer(ecu, drive_, options_.pids[i], double(t) / (unitsPerMs * 1000));
          if (answer.empty()) continue;
          events.push_back({t, 0xFF, responderAddress(ecu), std::move(answer)});
          t += replySpacing;
        }
      }
    }
  }
  for (const BusFrame* f : recordedFrames()) {
    const std::uint64_t period = std::uint64_t(std::max(1, f->periodMs)) * unitsPerMs;
    const auto type = static_cast<std::uint8_t>(0xE0 + 2 * f->channel + (f->extended ? 1 : 0));
    for (std::uint64_t t = period; t < end; t += period) events.push_back({t, type, f->id, f->data});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });

  RecordWriter out;
  out.record(0x05, 0, 0, {fileVersion});
  for (const Ecu& ecu : vehicle_.ecus) {
    // Mode $09 PID 02 on CAN: the count of data items, then the 17 characters.
    auto vin = ecu.info.find(0x02);
    if (vin == ecu.info.end() || vin->second.size() < 2) continue;
    out.record(0x05, 0, 1, Bytes(vin->second.begin() + 1, vin->second.end()));
    break;
  }
  out.text(0x02, 0, 0, configuration());
  if (options_.packed) out.switchToPacked();
  std::uint64_t previous = 0;
  for (const Event& e : events) {
    out.record(e.type, static_cast<std::uint32_t>(e.time - previous), e.id, e.data);
    previous = e.time;
  }
  if (options_.packed) out.endOfData();
  return out.result();
}

bool DriveRecorder::writeFile(const std::string& path, std::string* error) const {
  Bytes data;
  try {
    data = bytes();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (out) out.close();
  if (!out) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace qalvo::sim
