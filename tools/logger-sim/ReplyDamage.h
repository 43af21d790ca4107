#pragma once

// Damage that answers suffer on their way, as real adapters show it: the
// adapter's note after a line it received badly ("<DATA ERROR",
// "<RX ERROR"), stray bytes in a line, and, while the framed stream runs,
// stream frames with a changed byte inside the lines. Only the vehicle's
// answers to requests are damaged, never the adapter's own (AT commands).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qalvo::sim {

struct ReplyDamage {
  // The requests whose answers are damaged (upper case, no blanks: "03",
  // "010C"); empty: every request.
  std::vector<std::string> requests;
  std::string note;        // appended after a blank to the first data line
  std::string stray;       // put into the first data line, before its last byte ("41 0C 1A \xFFF8")
  int randomBytes = 0;     // 1 to this many random bytes (never CR or '>') at random places in the data lines
  int damagedFrames = 0;   // 1 to this many damaged stream frames at random places in the data lines
                           // (only while the framed stream runs)
  unsigned seed = 1;       // of the random choices

  bool any() const { return !note.empty() || !stray.empty() || randomBytes > 0 || damagedFrames > 0; }
  // Whether the answer to this request (as received, any case and blanks) is damaged.
  bool damages(const std::string& request) const;
};

// A CAN frame of the stream with one byte of its data or its check byte
// changed: its layout holds, its check fails. It holds no CR or '>' byte,
// so that a busy bus, which sends an answer line by line, sends it whole.
std::string damagedStreamFrame(std::mt19937& random);

// The answer (echo, lines, prompt) to `request` with the damage done to its
// data lines: lines of hexadecimal tokens other than the echo.
std::string damageAnswer(const std::string& request, const std::string& answer, const ReplyDamage& damage,
                         bool streaming, std::mt19937& random);

}  // namespace qalvo::sim
