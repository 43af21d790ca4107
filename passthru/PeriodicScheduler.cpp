/*
 * Keeps the periodic messages, each with an id, an interval and a due time, and one thread that
 * sends each one when it falls due. The thread holds the gate except while it waits on changed_,
 * which Add, Remove, Clear and Stop notify so that it looks at the schedule again. Before sending,
 * it takes a turn on the line, so host calls already waiting go first. Add starts the thread on
 * first use, and Stop clears the schedule and joins the thread.
 */
#include "passthru/PeriodicScheduler.h"

#include <algorithm>

namespace qalvo {

J2534_ULONG PeriodicSchedule::Add(const PASSTHRU_MSG& msg, Clock::duration interval, Clock::time_point now)
{
    // Not at once: a host that starts a message and then clears its queue
    // and sends a request of its own gets that request's answers alone.
    entries_.push_back({nextId_++, msg, interval, now + interval});
    return entries_.back().id;
}

bool PeriodicSchedule::Remove(J2534_ULONG id)
{
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

bool PeriodicSchedule::Has(J2534_ULONG id) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
}

PeriodicSchedule::Clock::time_point PeriodicSchedule::Next_due() const
{
    // With no entries this stays at time_point::max, which is why Run checks Count before it waits
    // until the next due time.
    Clock::time_point next = Clock::time_point::max();
    for (const Entry& e : entries_)
        next = std::min(next, e.due);
    return next;
}

bool PeriodicSchedule::Take_due(Clock::time_point now, J2534_ULONG& id, PASSTHRU_MSG& msg)
{
    auto first = std::min_element(entries_.begin(), entries_.end(),
                                  [](const Entry& a, const Entry& b) { return a.due < b.due; });
    if (first == entries_.end() || first->due > now)
        return false;
    // Missed slots are skipped rather than sent in a burst, and the new due time lies strictly
    // after now. With due 100, interval 30 and now 165: 65/30 is 2, plus 1 is 3, so due moves by
    // 90 to 190.
    first->due += ((now - first->due) / first->interval + 1) * first->interval;
    id = first->id;
    msg = first->msg;
    return true;
}

PeriodicScheduler::PeriodicScheduler(Gate& gate, Turns& turns, Sender send)
    : gate_(gate), turns_(turns), send_(std::move(send))
{
}

PeriodicScheduler::~PeriodicScheduler()
{
    if (thread_.joinable()) {
        std::unique_lock<Gate> lock(gate_);
        Stop(lock);
    }
}

J2534_ULONG PeriodicScheduler::Add(const PASSTHRU_MSG& msg, std::chrono::milliseconds interval)
{
    const J2534_ULONG id = schedule_.Add(msg, interval, Clock::now());
    // After Stop has set stopping_, a later Add queues the message but starts no thread.
    if (!thread_.joinable() && !stopping_)
        thread_ = std::thread([this] { Run(); });
    changed_.Notify_all();
    return id;
}

bool PeriodicScheduler::Remove(J2534_ULONG id)
{
    if (!schedule_.Remove(id))
        return false;
    changed_.Notify_all();
    return true;
}

void PeriodicScheduler::Clear()
{
    schedule_.Clear();
    changed_.Notify_all();
}

void PeriodicScheduler::Stop(std::unique_lock<Gate>& lock)
{
    stopping_ = true;
    schedule_.Clear();
    changed_.Notify_all();
    if (!thread_.joinable())
        return;
    // Run needs the gate to see stopping_ and leave its loop, so joining while still holding the
    // gate would never return.
    lock.unlock();
    thread_.join();
    lock.lock();
}

void PeriodicScheduler::Run()
{
    std::unique_lock<Gate> lock(gate_);
    while (!stopping_) {
        if (schedule_.Count() == 0) {
            changed_.Wait(lock);
            continue;
        }
        const auto due = schedule_.Next_due();
        if (due > Clock::now()) {
            changed_.Wait_until(lock, due);
            continue;
        }
        // Behind the host calls that already wait for the line.
        Turn turn(turns_, lock);
        if (stopping_)
            break;
        J2534_ULONG id = 0;
        PASSTHRU_MSG msg;
        // What is due is looked at again: messages may have stopped meanwhile.
        if (schedule_.Take_due(Clock::now(), id, msg))
            send_(id, msg);
    }
}

} // namespace qalvo
