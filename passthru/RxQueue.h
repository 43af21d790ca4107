#pragma once
// The library's receive queue: answers, indications and loop-back copies wait
// here until the host reads them. Oldest first; when it is full, new messages
// are refused and the next read reports the loss.
#include "passthru/j2534.h"

#include <cstddef>
#include <deque>

namespace qalvo {

class RxQueue {
public:
    static constexpr std::size_t kCapacity = 32;
    // A CAN monitor channel holds more: the bus lines read while a raw frame
    // was sent wait here for the host.
    static constexpr std::size_t kMonitorCapacity = 4096;

    // False when the queue is full: the message is dropped and the loss noted.
    bool Push(const PASSTHRU_MSG& msg);
    // Takes the oldest message; false when the queue is empty.
    bool Pop(PASSTHRU_MSG& out);
    std::size_t Count() const { return messages_.size(); }
    bool Empty() const { return messages_.empty(); }
    const PASSTHRU_MSG& At(std::size_t index) const { return messages_.at(index); }
    // Empties the queue and forgets any loss.
    void Clear();
    // Number of messages dropped since the last call; resets it.
    std::size_t Take_lost_count();
    // Messages kept at most (kCapacity unless set).
    void Set_capacity(std::size_t capacity) { capacity_ = capacity; }
    std::size_t Capacity() const { return capacity_; }

private:
    std::deque<PASSTHRU_MSG> messages_;
    std::size_t capacity_ = kCapacity;
    std::size_t lost_ = 0;
};

} // namespace qalvo
