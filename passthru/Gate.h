#pragma once
// The library's lock (the gate every export passes) and the signal a waiting
// read sleeps on. On Windows they are the system's slim reader/writer lock
// and condition variable: a host's threads are the host's, not threads of
// the run-time library's pthreads emulation, and the system's primitives
// serve any thread. Elsewhere std::mutex and std::condition_variable.
#include <chrono>
#include <mutex>

#if !defined(_WIN32)
#include <condition_variable>
#endif

namespace qalvo {

class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    void lock();
    void unlock();

private:
    friend class Signal;
#if defined(_WIN32)
    void* lock_ = nullptr; // an SRWLOCK: one pointer, zero when free
#else
    std::mutex mutex_;
#endif
};

class Signal {
public:
    using Clock = std::chrono::steady_clock;
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    // Releases the gate held by `lock` until notified or until `until`, then
    // takes it again (it may also wake without either, as condition
    // variables do).
    void Wait_until(std::unique_lock<Gate>& lock, Clock::time_point until);
    void Wait(std::unique_lock<Gate>& lock);
    void Notify_all();

private:
#if defined(_WIN32)
    void* condition_ = nullptr; // a CONDITION_VARIABLE: one pointer, zero when idle
#else
    std::condition_variable condition_;
#endif
};

} // namespace qalvo
