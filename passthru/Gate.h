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

// Turns on the line to the logger, given in the order they were asked for:
// a host call that waits for the line is served before a periodic message
// that asks after it, and the other way round. The gate guards the counts.
class Turns {
public:
    // Waits, the gate released meanwhile, until it is this caller's turn.
    void Take(std::unique_lock<Gate>& lock);
    // Takes the turn only when nobody holds it or waits for it.
    bool Try_take();
    void Give();
    bool Busy() const { return next_ != serving_; }

private:
    unsigned long long next_ = 0;    // the ticket the next caller gets
    unsigned long long serving_ = 0; // the ticket whose turn it is
    Signal changed_;
};

// Holds a turn for its scope; the gate must be held when the scope ends.
class Turn {
public:
    Turn(Turns& turns, std::unique_lock<Gate>& lock) : turns_(turns) { turns_.Take(lock); }
    ~Turn() { turns_.Give(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    Turns& turns_;
};

} // namespace qalvo
