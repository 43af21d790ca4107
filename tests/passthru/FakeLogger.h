#pragma once
// A logger behind a fake serial port, on a fake clock: the exchange with the
// logger is driven without a pseudo-terminal and without waiting. Each
// command written gets the next scripted reply; the reply's pieces arrive
// at their times after the command, and after the end of the reply before
// it (a logger answers in order). A wait for input moves the clock on to
// the next arrival, or by the whole wait when nothing arrives in it.
#include "transport/CSerial.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace qalvo::test {

class FakeLogger : public CSerial {
public:
    using Clock = std::chrono::steady_clock;
    struct Piece {
        int atMs;          // after the logger took the command up
        std::string bytes;
    };
    using Reply = std::vector<Piece>; // empty: the logger stays silent

    // The reply to the next command that has none yet.
    void reply(Reply pieces) { script_.push_back(std::move(pieces)); }
    Clock::time_point now() const { return now_; }
    long long msSinceStart() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
    }
    // Commands as written, each without its CR (the byte 0x1A on its own).
    std::vector<std::string> commands;
    // From now on every read fails as an unplugged port's does.
    bool unplugged = false;
    // How long each write takes (a loaded machine, a full driver queue).
    int writeMs = 0;

    int32_t Read(void* buffer, size_t length, uint32_t* count = nullptr, void* = nullptr,
                 uint32_t = kSerialInfinite) override
    {
        uint32_t local = 0;
        if (!count)
            count = &local;
        *count = 0;
        if (unplugged)
            return lastErrorCode = kSerialDeviceNotConnected;
        Arrive();
        const size_t n = std::min(length, arrived_.size());
        std::memcpy(buffer, arrived_.data(), n);
        arrived_.erase(0, n);
        *count = static_cast<uint32_t>(n);
        return lastErrorCode = 0;
    }
    int32_t Write(const void* data, size_t length, uint32_t* count = nullptr, void* = nullptr,
                  uint32_t = kSerialInfinite) override
    {
        now_ += std::chrono::milliseconds(writeMs);
        for (size_t k = 0; k < length; ++k) {
            const char c = static_cast<const char*>(data)[k];
            if (c == '\r' || c == '\x1A') {
                commands.push_back(c == '\r' ? line_ : std::string(1, c));
                line_.clear();
                Answer();
            } else {
                line_ += c;
            }
        }
        if (count)
            *count = static_cast<uint32_t>(length);
        return lastErrorCode = 0;
    }
    int32_t WaitForEvent(void* = nullptr, uint32_t timeoutMs = kSerialInfinite) override
    {
        Arrive();
        if (!arrived_.empty())
            return lastErrorCode = 0;
        const Clock::time_point until = now_ + std::chrono::milliseconds(timeoutMs);
        if (!pending_.empty() && pending_.front().at <= until) {
            now_ = pending_.front().at;
            Arrive();
            lastEvent |= kSerialEvRxChar;
            return lastErrorCode = 0;
        }
        now_ = until;
        return lastErrorCode = kSerialTimeout;
    }

private:
    struct Timed {
        Clock::time_point at;
        std::string bytes;
    };
    void Answer()
    {
        if (script_.empty())
            return;
        const Clock::time_point begin = std::max(now_, busyUntil_);
        for (const Piece& p : script_.front()) {
            const Clock::time_point at = begin + std::chrono::milliseconds(p.atMs);
            pending_.push_back({at, p.bytes});
            busyUntil_ = std::max(busyUntil_, at);
        }
        script_.pop_front();
        std::stable_sort(pending_.begin(), pending_.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
    }
    void Arrive()
    {
        while (!pending_.empty() && pending_.front().at <= now_) {
            arrived_ += pending_.front().bytes;
            pending_.pop_front();
        }
    }

    const Clock::time_point start_ = Clock::time_point() + std::chrono::hours(1);
    Clock::time_point now_ = start_;
    Clock::time_point busyUntil_ = start_;
    std::deque<Reply> script_;
    std::deque<Timed> pending_;
    std::string arrived_;
    std::string line_;
};

} // namespace qalvo::test
