/*
 * Scripts "response pending" answers for an ECU. addResponsePending parses a script line into the
 * ECU's table, keyed by the request's hex text. withResponsePending looks a request up there and
 * puts that many answers 7F, service, 78 before the real messages, each paired with its delay in
 * milliseconds.
 */
#include "tools/logger-sim/ResponsePending.h"

#include "tools/logger-sim/Vehicle.h"

#include <charconv>
#include <stdexcept>

namespace qalvo::sim {

namespace {

// Upper-case hex with no blanks, e.g. {0x01, 0x0C} gives "010C"; storing and lookup must both use
// it.
std::string key(const Bytes& request) {
  static const char* digits = "0123456789ABCDEF";
  std::string k;
  for (auto b : request) {
    k += digits[b >> 4];
    k += digits[b & 15];
  }
  return k;
}

int decimal(const std::string& s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // from_chars accepts a leading minus, so negatives are rejected here, as are trailing
  // characters.
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) throw std::invalid_argument("bad number " + s);
  return v;
}

}  // namespace

std::vector<TimedMessage> withResponsePending(const Ecu& ecu, const Bytes& request, const std::vector<Bytes>& messages) {
  std::vector<TimedMessage> timed;
  auto script = ecu.responsePending.find(key(request));
  // No pending answers for an empty request, since request[0] is needed, or when no messages
  // follow.
  const bool pending = script != ecu.responsePending.end() && !request.empty() && !messages.empty();
  if (pending) {
    for (int k = 0; k < script->second.times; ++k)
      timed.push_back({{0x7F, request[0], 0x78}, k == 0 ? 0 : script->second.gapMs});
  }
  // With times 2 and gap 100: pending at 0, pending after 100, first message after 100, later
  // messages at 0.
  for (std::size_t i = 0; i < messages.size(); ++i)
    timed.push_back({messages[i], pending && i == 0 ? script->second.gapMs : 0});
  return timed;
}

void addResponsePending(Ecu& ecu, const std::vector<std::string>& words) {
  if (words.size() < 2 || words.size() > 4) throw std::invalid_argument("response-pending REQUEST [TIMES [GAP-MS]]");
  ResponsePending p;
  if (words.size() > 2) p.times = decimal(words[2]);
  if (words.size() > 3) p.gapMs = decimal(words[3]);
  if (p.times < 1 || p.gapMs > 60000) throw std::invalid_argument("1 or more times, a gap of 0 to 60000 ms");
  // A later line for the same request replaces the earlier one.
  ecu.responsePending[key(hexBytes(words[1]))] = p;
}

}  // namespace qalvo::sim
