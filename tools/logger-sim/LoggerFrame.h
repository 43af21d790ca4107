#pragma once

// The logger's framed byte stream (after "passthru"): command byte, time
// (2 bytes with bit 7 of the first set, else 4), length (2 bytes for 0xFF),
// identifier (its size follows the command byte), second count (0x00-0x02,
// 0xFA, 0xFB), data, extra bytes, and a check byte that makes the exclusive
// OR of the whole frame 0.

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo::sim {

struct LoggerFrame {
  std::uint8_t command = 0xE0;
  std::uint32_t timeMs = 0;
  int timeBytes = 4;  // 2: 0x8000 | (timeMs & 0x7FFF); 4: timeMs & 0x7FFFFFFF
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> extra;  // only for the commands that carry a second count

  // Identifier bytes that a command byte carries (0 for 0x00-0x02).
  static int idSize(std::uint8_t command);
  // Whether the command byte belongs to the stream's command set.
  static bool knownCommand(std::uint8_t command);
  // The frame's bytes, check byte included.
  std::string encode() const;
  // The exclusive OR of the bytes: the check byte of a frame without one.
  static std::uint8_t checkByte(const std::string& bytes);
};

}  // namespace qalvo::sim
