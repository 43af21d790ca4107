#include "passthru/PeriodicScheduler.h"

#include <algorithm>

namespace qalvo {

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
    Entry e{nextId_++, msg, interval, Clock::now()};
    entries_.push_back(e);
    if (!thread_.joinable() && !stopping_)
        thread_ = std::thread([this] { Run(); });
    changed_.Notify_all();
    return e.id;
}

bool PeriodicScheduler::Remove(J2534_ULONG id)
{
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    changed_.Notify_all();
    return true;
}

void PeriodicScheduler::Clear()
{
    entries_.clear();
    changed_.Notify_all();
}

void PeriodicScheduler::Stop(std::unique_lock<Gate>& lock)
{
    stopping_ = true;
    entries_.clear();
    changed_.Notify_all();
    if (!thread_.joinable())
        return;
    lock.unlock();
    thread_.join();
    lock.lock();
}

void PeriodicScheduler::Run()
{
    std::unique_lock<Gate> lock(gate_);
    while (!stopping_) {
        if (entries_.empty()) {
            changed_.Wait(lock);
            continue;
        }
        auto first = std::min_element(entries_.begin(), entries_.end(),
                                      [](const Entry& a, const Entry& b) { return a.due < b.due; });
        if (first->due > Clock::now()) {
            changed_.Wait_until(lock, first->due);
            continue;
        }
        const J2534_ULONG id = first->id;
        // Behind the host calls that already wait for the line.
        Turn turn(turns_, lock);
        if (stopping_)
            break;
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
        if (it == entries_.end())
            continue; // stopped while it waited
        const auto now = Clock::now();
        if (now - it->due >= it->interval)
            it->due += ((now - it->due) / it->interval) * it->interval;
        it->due += it->interval;
        const PASSTHRU_MSG msg = it->msg;
        send_(msg);
    }
}

} // namespace qalvo
