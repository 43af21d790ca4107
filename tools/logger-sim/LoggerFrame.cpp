/*
 * Encodes frames of the logger's byte stream: idSize() and knownCommand() classify command bytes,
 * and encode() writes the fields in stream order and ends with checkByte() of all bytes before it.
 */
#include "tools/logger-sim/LoggerFrame.h"

namespace qalvo::sim {

// E0 gives 2 and E1 gives 4, since odd commands in E0-E9 carry 4 identifier bytes.
int LoggerFrame::idSize(std::uint8_t command) {
  if (command <= 0x02) return 0;
  if (command == 0x03) return 1;
  if (command >= 0xE0 && command <= 0xE9) return (command & 1) ? 4 : 2;
  if (command == 0xFF) return 4;
  return 3;  // 0xF0-0xF5, 0xFA, 0xFB
}

bool LoggerFrame::knownCommand(std::uint8_t command) {
  return command <= 0x03 || (command >= 0xE0 && command <= 0xE9) || (command >= 0xF0 && command <= 0xF5) ||
         command == 0xFA || command == 0xFB || command == 0xFF;
}

std::uint8_t LoggerFrame::checkByte(const std::string& bytes) {
  std::uint8_t x = 0;
  for (char c : bytes) x ^= static_cast<std::uint8_t>(c);
  return x;
}

std::string LoggerFrame::encode() const {
  std::string out;
  auto put = [&out](std::uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); };
  put(command);
  // Two-byte time keeps 15 bits and marks the first byte with bit 7.
  if (timeBytes == 2) {
    put(0x80 | ((timeMs >> 8) & 0x7F));
    put(timeMs);
  } else {
    put((timeMs >> 24) & 0x7F);
    put(timeMs >> 16);
    put(timeMs >> 8);
    put(timeMs);
  }
  const bool secondCount = command <= 0x02 || command == 0xFA || command == 0xFB;
  if (command == 0xFF) {
    put(data.size() >> 8);
    put(data.size());
  } else {
    put(data.size());
  }
  if (command <= 0x02) put(extra.size());
  const int ids = idSize(command);
  // Big-endian, idSize() bytes long.
  for (int i = ids - 1; i >= 0; --i) put(id >> (8 * i));
  if (secondCount && command > 0x02) put(extra.size());
  for (auto b : data) put(b);
  if (secondCount)
    for (auto b : extra) put(b);
  // The XOR of all preceding bytes, so the XOR of the whole frame is 0.
  put(checkByte(out));
  return out;
}

}  // namespace qalvo::sim
