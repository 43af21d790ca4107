#pragma once
// The logger's text replies as they arrive while its framed byte stream runs:
// whole frames may come between any two bytes of text. A byte that can never
// be text (0x01-0x03, or a command byte with bit 7 set) begins a frame, which
// is then read by its layout; a whole frame with a good check byte is taken
// out. A frame that breaks its layout or its check was none: its first byte
// is dropped and the rest is read again. The layout is broken at the first
// byte it cannot hold (a CAN length above 8, a length longer than the reader
// takes), so that a stray byte never holds back the text after it. A CAN
// frame that keeps its layout to the end but fails its check is a damaged
// frame of the stream: it goes whole; a whole CAN frame hiding in its bytes
// is still taken out, but none of its bytes becomes text.
#include "transport/LoggerFrameParser.h"

#include <cstdint>
#include <deque>
#include <string>

namespace qalvo {

class FramedText {
public:
    // A byte as it came from the port.
    void push(uint8_t b);
    // The next byte of text, if one is ready.
    bool pop(uint8_t& b);
    // A frame has begun and not yet ended.
    bool inFrame() const { return inFrame_; }
    // The port fell silent: the logger sends its frames whole, so one that
    // has begun and not ended was none, and is read again as text.
    void silence();
    // How many frames were taken out since the last call, as "<3 frames>"
    // or "<3 frames, 1 damaged>" (empty when none): a busy bus sends
    // thousands a second.
    std::string takeFrameTrace();
    // Drops the text that is ready; a frame that has begun stays open, so
    // that its rest is known for what it is when it comes.
    void dropText();

private:
    // Reads bytes; the first `damaged` of them come from a damaged frame.
    void take(std::string input, size_t damaged);

    LoggerFrameParser parser_;
    bool inFrame_ = false;
    std::string frame_;          // the bytes of the frame being read
    size_t frameDamaged_ = 0;    // how many of its first bytes came from a damaged frame
    std::deque<uint8_t> text_;   // text ready to be taken
    size_t framesTaken_ = 0;
    size_t damagedTaken_ = 0;
};

} // namespace qalvo
