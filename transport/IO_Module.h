#pragma once
// The main program's connection to the logger: a port opened for blocking
// reads that every call bounds by its own time-out; command lines out, text
// replies and frames of the logger's byte stream in. Traces to the trace log.
// While the stream runs its frames may come between any two bytes of a text
// reply: the text readers take them out by their layout.
#include "transport/FramedText.h"
#include "transport/SerialPortLink.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qalvo {

struct DeviceBuild;

class IO_Module : public SerialPortLink {
public:
    // `portName` is a bare name ("ttyACM0") or a path ("/dev/ttyACM0").
    // `port` replaces the system's serial port (tests).
    explicit IO_Module(const std::string& portName, std::unique_ptr<CSerial> port = nullptr);
    ~IO_Module() override;

    // Opens with time-outs allowed, blocking reads; purges.
    bool Open_port() override;
    // Traces "Put_line called: <text>\n" and writes the text.
    int32_t Put_line(const std::string& text) override;
    // Drops what has arrived and not been read: its text; frames are read
    // past by their layout, so that none is cut in two (which a purge of
    // the port's queue would do while the logger streams). A frame begun
    // waits for its rest, unless the logger falls silent (see below).
    int32_t Purge() override;
    // The port hung up or failed (the logger was unplugged): nothing more
    // will come, and every read ends at once.
    bool Lost() const { return lost_; }

    // Only frames with these command bytes are returned (an empty list: none).
    void Set_message_filter(std::vector<uint8_t> commands);
    void Clear_message_filter() { filterOn = false; }

    // Reads one complete frame into `buffer`; its length without the check
    // byte, whose place gets a NUL. 0 when no whole frame arrived before the
    // time-out (silence longer than `timeoutMs`, or the overall deadline).
    // Frames that do not fit `capacity` (length + 1) are dropped.
    int get_Message(uint8_t* buffer, size_t capacity, uint32_t timeoutMs);
    int get_Message(uint8_t* buffer, size_t capacity) { return get_Message(buffer, capacity, timeoutMs); }

    // A reply up to and including '>'; frames in it are left out. Silence
    // is silence of text: frames do not end it. The logger sends a frame
    // whole: one still open when the port has been silent for a byte read's
    // time (100 ms) was none, and its bytes are read as text, here as in
    // Read_available and Purge.
    std::string Get_line(size_t capacity, uint32_t timeoutMs);
    std::string Get_line(size_t capacity = kReplyCapacity) override { return Get_line(capacity, timeoutMs); }
    // One line up to and including a carriage return.
    std::string Get_singleline(size_t capacity, uint32_t timeoutMs);
    std::string Get_singleline(size_t capacity = kReplyCapacity) { return Get_singleline(capacity, timeoutMs); }
    // The text that has arrived, at most `capacity` bytes, without waiting;
    // frames left out (one that has only begun is kept for the next call).
    std::string Read_available(size_t capacity);
    // Either a text line (ended by a carriage return, kept) or one frame; the
    // number of bytes placed in `buffer` (a NUL follows them).
    int Get_reply(uint8_t* buffer, size_t capacity, uint32_t timeoutMs);
    int Get_reply(uint8_t* buffer, size_t capacity) { return Get_reply(buffer, capacity, timeoutMs); }
    // The frames that have arrived, at most `max`, without waiting: each as
    // get_Message gives it (without its check byte), those the filter takes.
    // A frame that has begun is finished by a later call.
    std::vector<std::string> Take_messages(size_t max);
    // Frames dropped since the last call for a broken layout or check.
    size_t Take_dropped();
    // Waits up to `timeoutMs` for a byte (kept for the next reader); false
    // when none came.
    bool Wait_input(uint32_t timeoutMs);
    // Notices a hang-up while nobody reads: what has arrived is kept for
    // the next reader (the newest 64 KB of it). False once the port is lost.
    bool Watch();
    // Exactly `count` bytes, waiting as long as it takes (or until the port
    // fails, when fewer come back).
    std::string Read_bytes(size_t count);
    // Whether the logger's identity reply names the compatible interface.
    bool Check_identity();

    // Readers' time-out when the caller gives none.
    uint32_t timeoutMs = 10000;

    // Bytes read from the port that no reader has taken yet; every reader
    // takes them first.
    struct ReadAhead {
        std::string bytes;
        size_t at = 0;
        bool empty() const { return at >= bytes.size(); }
        bool take(uint8_t& b);
        void add(const uint8_t* data, size_t n);
        void putBack(const std::string& data);
    };
    struct MessageAssembler;

private:
    using Clock = std::chrono::steady_clock;
    enum class Frames { Messages, Replies };
    int readFrame(uint8_t* buffer, size_t capacity, uint32_t timeoutMs, Frames mode);
    std::string readText(size_t capacity, uint32_t timeoutMs, const char* name, char stop,
                         const char* stopTrace);
    void traceText(uint8_t b);
    void traceFrames();
    bool accepts(uint8_t command) const;
    // Reads what has arrived, without waiting, into the read-ahead; false
    // when nothing had.
    bool readArrived();
    // Takes what has arrived, without waiting, into the text; false when
    // nothing had.
    bool takeArrived();
    // A frame of the text still open although the port has been silent for
    // a byte read's time was none: its bytes become text. True when it did.
    bool endBrokenFrame();
    // The part of a frame that Take_messages has begun goes back to the
    // read-ahead, for another reader.
    void returnPartialMessage();

    std::vector<uint8_t> acceptedCommands;
    bool filterOn = false;
    FramedText text_;
    ReadAhead ahead_;
    Clock::time_point lastArrival_ = Clock::now();
    std::unique_ptr<MessageAssembler> message_;  // the frame Take_messages is reading
    size_t dropped_ = 0;
    bool lost_ = false;
};

// What the main program's device record uses: IO_Module, the trace log, no
// start-up commands.
DeviceBuild MainDeviceBuild();

} // namespace qalvo
