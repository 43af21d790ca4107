#pragma once
// What the live scan tool does to the connection when it opens: the logger
// switches to its framed byte stream, only CAN frames are accepted, and
// every read waits at most half a second.
#include <cstdint>

namespace qalvo {

class IO_Module;

constexpr uint32_t kLiveReadTimeoutMs = 500;
// How long the answer to "passthru" may take.
constexpr uint32_t kPassthruAnswerMs = 200;

void prepareLiveConnection(IO_Module& link);

} // namespace qalvo
