#pragma once

// "Response pending": an ECU that needs longer than its usual answer time
// (clearing codes, a routine, flashing) first answers the negative response
// 7F, the service, 78 and sends its real answer later, possibly after more
// of them. Scripted per ECU and request; the interpreter asks here how an
// ECU's answer is spread over time.

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo::sim {

using Bytes = std::vector<std::uint8_t>;
struct Ecu;

struct ResponsePending {
  int times = 1;     // pending answers before the real one
  int gapMs = 3000;  // from each pending answer to the next one, or to the real answer
};

// One message of an ECU's answer, and how long after the message before it
// (or after the request, for the first) it comes.
struct TimedMessage {
  Bytes payload;
  int afterMs = 0;
};

// The ECU's answer `messages` to `request`: as they are, or preceded by the
// pending answers scripted for this request, each `gapMs` apart.
std::vector<TimedMessage> withResponsePending(const Ecu& ecu, const Bytes& request, const std::vector<Bytes>& messages);

// The vehicle file's "response-pending REQUEST [TIMES [GAP-MS]]" for `ecu`
// (`words` holds the line's words, the keyword first). Throws
// std::invalid_argument on a bad line.
void addResponsePending(Ecu& ecu, const std::vector<std::string>& words);

}  // namespace qalvo::sim
