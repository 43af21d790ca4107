#include "passthru/RxQueue.h"

namespace qalvo {

bool RxQueue::Push(const PASSTHRU_MSG& msg)
{
    if (messages_.size() >= capacity_) {
        ++lost_;
        return false;
    }
    messages_.push_back(msg);
    return true;
}

bool RxQueue::Pop(PASSTHRU_MSG& out)
{
    if (messages_.empty())
        return false;
    out = messages_.front();
    messages_.pop_front();
    return true;
}

void RxQueue::Clear()
{
    messages_.clear();
    lost_ = 0;
}

std::size_t RxQueue::Take_lost_count()
{
    std::size_t lost = lost_;
    lost_ = 0;
    return lost;
}

} // namespace qalvo
