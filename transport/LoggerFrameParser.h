#pragma once
// One frame of the logger's byte stream, read byte by byte by its layout:
// command byte, time (2 bytes when bit 7 of its first byte is set, else 4),
// length (2 bytes for 0xFF), identifier (its size follows the command byte),
// second count (0x00-0x02, 0xFA, 0xFB), data, extra bytes, and a check byte
// that makes the exclusive OR of the whole frame 0.
#include <cstddef>
#include <cstdint>

namespace qalvo {

class LoggerFrameParser {
public:
    enum class Step {
        More,       // the frame goes on
        Complete,   // that was the check byte: see checkOk()
        BadLength,  // a CAN frame announced more than 8 data bytes
    };

    // The stream's command bytes.
    static bool isCommand(uint8_t b);
    // CAN frames (0xE0-0xE9): odd command bytes carry 29-bit identifiers.
    static bool isCanCommand(uint8_t b);
    static int identifierLength(uint8_t command);

    // Begins a frame with its command byte (one of isCommand).
    void start(uint8_t command);
    // The frame's next byte.
    Step next(uint8_t b);

    uint8_t command() const { return command_; }
    // The frame's bytes so far, command byte included.
    size_t count() const { return count_; }
    // The announced number of data bytes (valid once the length was read).
    uint32_t length() const { return length_; }
    // After Complete: the exclusive OR of the frame, check byte included, is 0.
    bool checkOk() const { return sum_ == 0; }

private:
    enum State { TimeFirst, TimeRest, Length, LengthLow, IdFirst, IdRest, SecondCount, Data, Extra, Check };
    // The choice made after the byte that ends the header, and after the data.
    void afterHeader();

    State state_ = TimeFirst;
    uint8_t command_ = 0;
    uint8_t sum_ = 0;
    size_t count_ = 0;
    uint32_t left_ = 0;    // time, identifier or data bytes still to come
    uint32_t length_ = 0;  // L
    uint32_t extra_ = 0;   // E
};

} // namespace qalvo
