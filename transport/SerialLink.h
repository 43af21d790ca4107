#pragma once
// The connection object that logger discovery creates and the device record
// owns. The main program's is IO_Module (blocking reads, trace log), the
// pass-through library's IO_Link (non-blocking reads, "errorlog.txt"); the
// record and discovery see only this interface.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qalvo {

// Text bytes a line reader keeps at most when the caller names no capacity:
// a 1,000-byte reply buffer less its terminating NUL.
constexpr size_t kReplyCapacity = 999;
// Every reader also ends this long after its own budget, even while bytes keep
// arriving, so that an endless stream cannot hold the caller.
constexpr uint32_t kReaderGraceMs = 2000;

class SerialLink {
public:
    virtual ~SerialLink() = default;

    // Opens the port; the result is also kept (Is_open).
    virtual bool Open_port() = 0;
    virtual bool Is_open() const = 0;
    // The port's status code of the last Open_port (0 when it opened).
    virtual int32_t Open_error() const = 0;
    virtual const std::string& Path() const = 0;

    // Empties the port's input and output queues.
    virtual int32_t Purge() = 0;
    // Writes `text` as it stands (commands end with "\r"); the port's status.
    virtual int32_t Put_line(const std::string& text) = 0;
    // Reads a reply up to and including the prompt ('>'; the library also
    // takes '%') within the link's own budget. At most `capacity` bytes; a
    // reply without a prompt ends at the budget with what arrived.
    virtual std::string Get_line(size_t capacity = kReplyCapacity) = 0;
};

// True when a reply read by Get_line ended with a prompt.
bool Ends_with_prompt(const std::string& reply);

} // namespace qalvo
