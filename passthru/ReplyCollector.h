#pragma once
// Turns the logger's answer to an ISO 15765 request (one CAN frame per text
// line, headers shown, ending in the prompt) into J2534 messages: single
// frames directly, first and consecutive frames reassembled per identifier.
#include "passthru/RxQueue.h"
#include "passthru/j2534.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qalvo {

class LogSink;

// A frame line of a reply with headers shown: the identifier and the frame's
// bytes from its PCI on. `found` counts the fields read, as a scan would.
struct FrameLine {
    int found = 0;
    std::uint32_t id = 0;
    unsigned char idBytes[4] = {0, 0, 0, 0};
    std::vector<unsigned char> bytes;
};

// Reads a frame line: one 11-bit identifier of up to three hex digits, or
// (`extended`) four identifier bytes, then up to eight bytes. A header wider
// than the channel's identifiers (above 7FF, or above 1FFFFFFF) is no
// identifier: nothing is found and the line is no frame.
FrameLine Parse_frame_line(const std::string& line, bool extended);

// Splits a reply at CR (and its end); drops empty lines and a line that is
// only the prompt. A LF stays inside the line it starts. Returns lines added.
std::size_t Split_reply_lines(const std::string& reply, std::vector<std::string>& lines);

// What a channel asks of the collection beyond plain queueing of the messages.
struct CollectOptions {
    // Status bits every received message carries (CAN_29BIT_ID on 29-bit).
    J2534_ULONG rxStatus = 0;
    // Queue an indication (RxStatus ISO15765_FIRST_FRAME, the identifier as
    // its data) when the first frame of a multi-frame answer arrives.
    bool firstFrameIndication = false;
    // The channel's filters: false drops the message (null: all are kept).
    std::function<bool(const PASSTHRU_MSG&)> accept;
};

class ReplyCollector {
public:
    // `extendedIds`: lines carry 29-bit identifiers as four bytes; else one
    // 11-bit identifier of up to three hex digits.
    explicit ReplyCollector(bool extendedIds) : extended_(extendedIds) {}

    // Parses `reply` and queues each complete message with `protocolId`.
    // Returns the number queued. `log` may be null. For 29-bit lines that do
    // not parse, `lastError` (when given) gets the "Rejected" text.
    int Collect(const std::string& reply, J2534_ULONG protocolId, RxQueue& queue, LogSink* log,
                std::string* lastError, const CollectOptions& options = CollectOptions());

    // One line of an answer as it arrives: `index` is its place among the
    // answer's lines (for the log), `stamp` the time it arrived, which the
    // messages it completes carry. Returns the number queued. The caller
    // logs the answer's count at its end.
    int Collect_line(const std::string& line, std::size_t index, J2534_ULONG stamp, J2534_ULONG protocolId,
                     RxQueue& queue, LogSink* log, std::string* lastError,
                     const CollectOptions& options = CollectOptions());

    // Forgets transfers waiting for consecutive frames (a new channel).
    void Reset() { transfers_.clear(); }

    // Transfers waiting for consecutive frames.
    std::size_t Pending_transfers() const { return transfers_.size(); }

private:
    struct Transfer {
        PASSTHRU_MSG msg;
        std::size_t total = 0;     // payload bytes announced by the first frame
        std::size_t collected = 0; // payload bytes received so far
        unsigned expectedSeq = 1;
    };

    bool extended_;
    std::map<std::uint32_t, Transfer> transfers_;
};

} // namespace qalvo
