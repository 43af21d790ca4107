#pragma once
// The pass-through library's text line I/O with the logger: commands out,
// replies read byte by byte up to the prompt or a line end, each reader with
// a fixed budget. Logs to "errorlog.txt".
#include "transport/SerialPortLink.h"

#include <string>

namespace qalvo {

struct DeviceBuild;

class IO_Link : public SerialPortLink {
public:
    static constexpr uint32_t kGetLineBudgetMs = 2000;
    static constexpr uint32_t kNewlineBudgetMs = 100;

    explicit IO_Link(std::string path);

    // Opens with time-outs allowed, no queue sizes, non-blocking reads; purges.
    bool Open_port() override;
    // Put_line (from SerialPortLink) logs "Put_line called: <text>\n" to
    // "errorlog.txt", then writes the text.

    // Everything up to and including '>' or '%' (CR and LF kept; bytes with
    // bit 7 set are dropped). Ends after 2000 ms without it, or at `capacity`.
    std::string Get_line(size_t capacity = kReplyCapacity) override;
    // One line up to and including the first CR or LF; 100 ms budget.
    std::string Getline_newline(size_t capacity = kReplyCapacity);

private:
    // Reads bytes into `dest` until `onByte` says one ends the text, the
    // budget runs out, or `capacity` is reached.
    enum class End { Stop, Timeout, Full };
    template <class OnByte>
    End readText(std::string& dest, size_t capacity, uint32_t budgetMs, OnByte onByte);
};

// What the library's device record uses: IO_Link, "errorlog.txt" and the
// logger's initialisation commands.
DeviceBuild LibraryDeviceBuild();

} // namespace qalvo
