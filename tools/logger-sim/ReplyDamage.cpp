#include "tools/logger-sim/ReplyDamage.h"

#include "tools/logger-sim/LoggerFrame.h"

#include <algorithm>
#include <cctype>

namespace qalvo::sim {

namespace {

std::string normalised(const std::string& request) {
  std::string out;
  for (char c : request)
    if (c != ' ' && c != '\t' && c != '\r') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A line of hexadecimal tokens: an answer's data line (or its echo).
bool isDataLine(const std::string& line) {
  bool digit = false;
  for (char c : line) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digit = true;
    else if (c != ' ' && c != ':') return false;
  }
  return digit;
}

int upTo(std::mt19937& random, int most) { return std::uniform_int_distribution<int>(1, most)(random); }

}  // namespace

bool ReplyDamage::damages(const std::string& request) const {
  const std::string r = normalised(request);
  if (r.empty() || (r.size() >= 2 && r.compare(0, 2, "AT") == 0)) return false;
  if (requests.empty()) return true;
  for (const std::string& wanted : requests)
    if (normalised(wanted) == r) return true;
  return false;
}

std::string damagedStreamFrame(std::mt19937& random) {
  auto byte = [&] { return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random)); };
  LoggerFrame f;
  f.command = static_cast<std::uint8_t>(0xE0 + std::uniform_int_distribution<int>(0, 9)(random));
  f.timeBytes = byte() & 1 ? 2 : 4;
  f.timeMs = static_cast<std::uint32_t>(byte()) << 8 | byte();
  f.id = static_cast<std::uint32_t>(byte()) << 8 | byte();
  f.data.resize(static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 8)(random)));
  for (auto& b : f.data) b = byte();
  std::string bytes = f.encode();
  // A data byte or the check byte: the layout holds, the check fails.
  const std::size_t last = bytes.size() - 1;
  const std::size_t at = last - std::uniform_int_distribution<std::size_t>(0, f.data.size())(random);
  bytes[at] = static_cast<char>(bytes[at] ^ (1 + (byte() % 255)));
  // A busy bus sends an answer line by line, frames between the lines: a
  // line end or a prompt in the frame would send it in pieces.
  if (bytes.find_first_of("\r>") != std::string::npos) return damagedStreamFrame(random);
  return bytes;
}

std::string damageAnswer(const std::string& request, const std::string& answer, const ReplyDamage& damage,
                         bool streaming, std::mt19937& random) {
  if (!damage.any() || !damage.damages(request)) return answer;
  // The data lines: where each begins and ends in the answer.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  for (std::size_t start = 0; start < answer.size();) {
    std::size_t end = answer.find_first_of("\r\n>", start);
    if (end == std::string::npos) end = answer.size();
    const std::string line = answer.substr(start, end - start);
    if (isDataLine(line) && normalised(line) != normalised(request)) lines.emplace_back(start, end);
    start = end + 1;
  }
  if (lines.empty()) return answer;

  // Insertions, by position in the answer; made from the last one back so
  // that the positions hold.
  std::vector<std::pair<std::size_t, std::string>> inserts;
  const auto& first = lines.front();
  if (!damage.note.empty()) inserts.emplace_back(first.second, " " + damage.note);
  if (!damage.stray.empty()) {
    const std::size_t blank = answer.rfind(' ', first.second - 1);
    inserts.emplace_back(blank != std::string::npos && blank > first.first ? blank + 1 : first.first, damage.stray);
  }
  auto somewhere = [&] {
    const auto& line = lines[std::uniform_int_distribution<std::size_t>(0, lines.size() - 1)(random)];
    return std::uniform_int_distribution<std::size_t>(line.first, line.second)(random);
  };
  if (damage.randomBytes > 0) {
    for (int n = upTo(random, damage.randomBytes); n > 0; --n) {
      char b;
      do b = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
      while (b == '\r' || b == '>');
      inserts.emplace_back(somewhere(), std::string(1, b));
    }
  }
  if (damage.damagedFrames > 0 && streaming)
    for (int n = upTo(random, damage.damagedFrames); n > 0; --n) inserts.emplace_back(somewhere(), damagedStreamFrame(random));

  std::string out = answer;
  std::stable_sort(inserts.begin(), inserts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [at, bytes] : inserts) out.insert(at, bytes);
  return out;
}

}  // namespace qalvo::sim
