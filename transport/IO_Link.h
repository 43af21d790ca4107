#pragma once
// The pass-through library's text line I/O with the logger: commands out,
// replies read up to the prompt or a line end, each reader with a fixed
// budget. Reads are buffered: one read of the port takes everything the
// driver holds, and the readers take their bytes from that buffer (what is
// left stays for the next reader, as it would in the driver). Logs to
// "errorlog.txt". A read or write that fails for a reason other than a
// time-out is kept as the link's failure: the logger is gone.
#include "transport/SerialPortLink.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace qalvo {

struct DeviceBuild;

class IO_Link : public SerialPortLink {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t kGetLineBudgetMs = 2000;
    static constexpr uint32_t kNewlineBudgetMs = 100;

    // `port` replaces the system's serial port (tests).
    explicit IO_Link(std::string path, std::unique_ptr<CSerial> port = nullptr);

    // Opens with time-outs allowed, no queue sizes, non-blocking reads; purges.
    bool Open_port() override;
    // Logs "Put_line called: <text>\n" to "errorlog.txt", then writes the text.
    int32_t Put_line(const std::string& text) override;
    // Empties the driver's queues and the read buffer.
    int32_t Purge() override;

    // Everything up to and including '>' or '%' (CR and LF kept; bytes with
    // bit 7 set are dropped). Ends after 2000 ms without it, or at `capacity`.
    std::string Get_line(size_t capacity = kReplyCapacity) override;
    // One line up to and including the first CR or LF; 100 ms budget.
    std::string Getline_newline(size_t capacity = kReplyCapacity);

    // Moves what the driver holds into the read buffer without waiting; false
    // when the port failed (see Failure).
    bool Fill();
    // Waits up to `ms` for input (an event wait, or a short nap where the
    // driver cannot wait for events).
    void Wait_input(uint32_t ms);
    // The next whole line of the read buffer, its CR or LF included (bytes
    // with bit 7 set dropped); false when no line end is buffered. With
    // `prompt` a '>' or '%' ends it too (an answer's last piece). `arrived`
    // (may be null) gets the time the read that brought its end returned.
    bool Take_line(std::string& line, bool prompt = false, Clock::time_point* arrived = nullptr);
    // Bytes waiting in the read buffer.
    size_t Buffered() const { return in_.size() - inPos_; }
    // Drops `count` bytes from the front of the read buffer.
    void Drop(size_t count);

    // The error code of the read or write that failed, 0 while none did.
    int32_t Failure() const { return failure_; }

private:
    enum class End { Stop, Timeout, Full };
    template <class OnByte>
    End readText(std::string& dest, size_t capacity, uint32_t budgetMs, OnByte onByte);
    void Note_failure(int32_t code);

    void Forget_buffer();
    void Forget_arrivals();

    // When the bytes up to (not including) `end`, counted from the link's
    // first byte, were read from the port.
    struct Arrival {
        uint64_t end;
        Clock::time_point at;
    };
    std::string in_;     // bytes read from the port and not yet taken
    size_t inPos_ = 0;   // the first byte not yet taken
    uint64_t inBase_ = 0; // bytes before in_[0] since the link was made
    std::deque<Arrival> arrivals_;
    int32_t failure_ = 0;
};

// What the library's device record uses: IO_Link, "errorlog.txt" and the
// logger's initialisation commands.
DeviceBuild LibraryDeviceBuild();

} // namespace qalvo
