#pragma once
// A serial port in memory, for driving IO_Module and IO_Link without a port
// or a pseudo-terminal and without waiting. The logger's bytes are handed in
// as chunks that arrive one after another; when every chunk has been read
// the logger hangs up, so that a reader ends at once instead of waiting out
// its time-out. The port is never opened: the readers reach it only through
// CSerial's virtual operations.
#include "transport/CSerial.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace qalvo::test {

class MemorySerial : public CSerial {
public:
    // ReadBlocking for IO_Module, ReadNonBlocking for IO_Link.
    explicit MemorySerial(int readMode) : readMode_(readMode) {}

    // Bytes that arrive after everything added before them.
    void add(std::string chunk)
    {
        if (!chunk.empty())
            pending_.push_back(std::move(chunk));
    }
    // Lets the next chunk arrive now; false when none is left.
    bool arrive()
    {
        if (pending_.empty())
            return false;
        arrived_ += pending_.front();
        pending_.pop_front();
        return true;
    }
    // Whether a blocking read that finds no byte lets the next chunk arrive (a
    // pause within the reader's time-out) or reports the time-out and leaves
    // it to arrive() (silence longer than the time-out).
    bool arriveOnTimeout = true;

    // Bytes the readers have taken, and those that arrived and wait.
    size_t taken() const { return pos_; }
    size_t waiting() const { return arrived_.size() - pos_; }
    bool finished() const { return waiting() == 0 && pending_.empty(); }

    std::string written;  // everything the readers' callers wrote

    int32_t SetReadMode(int mode) override
    {
        readMode_ = mode;
        return lastErrorCode = 0;
    }
    int32_t Read(void* buffer, size_t length, uint32_t* count = nullptr, void* = nullptr,
                 uint32_t = kSerialInfinite) override
    {
        uint32_t local = 0;
        if (!count)
            count = &local;
        *count = 0;
        if (length == 0)
            return lastErrorCode = 0;
        if (waiting() == 0 && pending_.empty())
            return lastErrorCode = kSerialDeviceNotConnected;
        if (readMode_ == ReadBlocking && waiting() < length) {
            // A blocking read completes whole or not at all.
            if (pending_.empty())
                return lastErrorCode = kSerialDeviceNotConnected;
            if (arriveOnTimeout)
                arrive();
            return lastErrorCode = kSerialTimeout;
        }
        const size_t n = std::min(length, waiting());
        std::memcpy(buffer, arrived_.data() + pos_, n);
        pos_ += n;
        *count = static_cast<uint32_t>(n);
        return lastErrorCode = 0;
    }
    int32_t Write(const void* data, size_t length, uint32_t* count = nullptr, void* = nullptr,
                  uint32_t = kSerialInfinite) override
    {
        written.append(static_cast<const char*>(data), length);
        if (count)
            *count = static_cast<uint32_t>(length);
        return lastErrorCode = 0;
    }
    // A wait ends with the bytes that are there, or with the next chunk.
    int32_t WaitForEvent(void* = nullptr, uint32_t = kSerialInfinite) override
    {
        if (waiting() > 0 || arrive()) {
            lastEvent |= kSerialEvRxChar;
            return lastErrorCode = 0;
        }
        lastEvent |= kSerialEvErr;
        return lastErrorCode = kSerialDeviceNotConnected;
    }

private:
    int readMode_;
    std::string arrived_;
    size_t pos_ = 0;
    std::deque<std::string> pending_;
};

} // namespace qalvo::test
