#pragma once
// A device on a pseudo-terminal that reads what it is sent at a set rate
// (bytes a second), as a slow serial line does, and keeps a record of every
// byte in order. The pty's buffer fills, and the writer must wait for it.
#include "tests/support/PtyPair.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace qalvo::test {

// Numbered command lines, `size` bytes in all (no backslash: the send path
// sends them as they are).
inline std::string CommandLines(size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%05d ATI\r", i);
        text += line;
    }
    text.resize(size);
    return text;
}

class SlowLine {
public:
    explicit SlowLine(size_t bytesPerSecond) : rate_(bytesPerSecond)
    {
        reader_ = std::thread([this] { run(); });
    }
    ~SlowLine()
    {
        stop_ = true;
        reader_.join();
    }
    SlowLine(const SlowLine&) = delete;
    SlowLine& operator=(const SlowLine&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }
    std::string record() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return record_;
    }
    size_t received() const { return record().size(); }
    // A new rate from now on (to drain what waits in the pty quickly).
    void setRate(size_t bytesPerSecond) { rate_ = bytesPerSecond; }
    // Waits until the record holds `count` bytes; false when `timeout` passed first.
    bool waitFor(size_t count, std::chrono::milliseconds timeout) const
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (received() < count) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Waits until nothing more arrived for `quiet`; the record's length then.
    size_t waitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        size_t last = received();
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const size_t now = received();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since >= quiet) {
                break;
            }
        }
        return last;
    }

private:
    void run()
    {
        // Reads in 10 ms slots, never more than the rate allows since the
        // last change of rate.
        auto from = std::chrono::steady_clock::now();
        size_t rate = rate_, taken = 0;
        while (!stop_) {
            if (rate != rate_) {
                rate = rate_;
                from = std::chrono::steady_clock::now();
                taken = 0;
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
            const size_t allowed = static_cast<size_t>(seconds * static_cast<double>(rate));
            if (allowed > taken) {
                const std::string got = pty_.read(std::min<size_t>(allowed - taken, 4096), std::chrono::milliseconds(10));
                taken += got.size();
                // Idle time is not saved up for a burst later.
                if (got.empty())
                    taken = allowed;
                std::lock_guard<std::mutex> lock(mutex_);
                record_ += got;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    PtyPair pty_;
    std::atomic<size_t> rate_;
    std::atomic<bool> stop_ {false};
    mutable std::mutex mutex_;
    std::string record_;
    std::thread reader_;
};

} // namespace qalvo::test
