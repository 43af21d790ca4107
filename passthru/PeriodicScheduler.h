#pragma once
// The channel's periodic messages and the thread that sends them. Each send
// takes its turn on the line as a host call does, so host calls that wait
// for the line are served between periodic sends. A message's first send is
// due one period after it was started. A message whose send was held up for
// a whole period (the line busy, or a logger that answers slower than the
// interval) goes out once when its turn comes: the sends it missed are
// skipped, never made up in a burst. Its real period is therefore at least
// the logger's round trip.
#include "passthru/Gate.h"
#include "passthru/j2534.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace qalvo {

// When each periodic message is due: the timing alone, on the time it is
// given.
class PeriodicSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // The message's id; its first send is due one interval after `now`.
    J2534_ULONG Add(const PASSTHRU_MSG& msg, Clock::duration interval, Clock::time_point now);
    bool Remove(J2534_ULONG id);
    void Clear() { entries_.clear(); }
    bool Has(J2534_ULONG id) const;
    std::size_t Count() const { return entries_.size(); }
    // The earliest time a message is due (Clock::time_point::max() when none is).
    Clock::time_point Next_due() const;
    // The message due longest at `now`, its next send then moved to the first
    // slot after `now` (the slots it missed are skipped); false when none is due.
    bool Take_due(Clock::time_point now, J2534_ULONG& id, PASSTHRU_MSG& msg);

private:
    struct Entry {
        J2534_ULONG id;
        PASSTHRU_MSG msg;
        Clock::duration interval;
        Clock::time_point due;
    };
    std::vector<Entry> entries_;
    J2534_ULONG nextId_ = 1;
};

class PeriodicScheduler {
public:
    using Clock = std::chrono::steady_clock;
    // Sends one message: called on the scheduler's thread with the gate held
    // and the turn on the line taken.
    using Sender = std::function<void(J2534_ULONG id, const PASSTHRU_MSG&)>;

    PeriodicScheduler(Gate& gate, Turns& turns, Sender send);
    ~PeriodicScheduler(); // ends the thread; the gate must be free
    PeriodicScheduler(const PeriodicScheduler&) = delete;
    PeriodicScheduler& operator=(const PeriodicScheduler&) = delete;

    // The rest with the gate held. Add returns the message's id; the first
    // message starts the thread.
    J2534_ULONG Add(const PASSTHRU_MSG& msg, std::chrono::milliseconds interval);
    bool Remove(J2534_ULONG id);
    void Clear();
    // True while the message runs (a send of it under way is still its own).
    bool Has(J2534_ULONG id) const { return schedule_.Has(id); }
    std::size_t Count() const { return schedule_.Count(); }
    // Ends the thread after the send it may be making; the gate (held by
    // `lock`) is free while it ends. Nothing is sent afterwards.
    void Stop(std::unique_lock<Gate>& lock);

private:
    void Run();

    Gate& gate_;
    Turns& turns_;
    Sender send_;
    PeriodicSchedule schedule_;
    bool stopping_ = false;
    Signal changed_;
    std::thread thread_;
};

} // namespace qalvo
