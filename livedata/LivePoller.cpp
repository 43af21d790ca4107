#include "livedata/LivePoller.h"

#include "livedata/ValuePolling.h"
#include "livedata/VehicleRequests.h"

namespace qalvo {

bool RowPlan::next(PollItem& item)
{
    for (const long count = count_(); row_ < count; ++row_) {
        uint32_t request = 0;
        if (local_ && local_(row_)) {
            item = {row_++, 0, true};
            return true;
        }
        if (wanted_(row_, request)) {
            item = {row_++, request};
            return true;
        }
    }
    return false;
}

bool RowPlan::again()
{
    row_ = 0;
    return continuous_;
}

ScanPlan::ScanPlan(uint32_t mode) : mode_(mode)
{
    // The widest identifier each mode takes.
    if (mode == 0x22)
        last_ = 0xFFFE;
    else if (mode == 0x23)
        last_ = 0xFFFFFE;
    else
        last_ = 0xFF;
}

bool ScanPlan::next(PollItem& item)
{
    for (; item_ <= last_; ++item_) {
        uint32_t request = 0;
        if (scanRequestNumber(mode_, item_, request)) {
            item = {static_cast<long>(item_++), request};
            return true;
        }
    }
    return false;
}

void LivePoller::start(std::unique_ptr<PollPlan> plan, OnReply onReply, OnCycle onCycle)
{
    plan_ = std::move(plan);
    onReply_ = std::move(onReply);
    onCycle_ = std::move(onCycle);
    askedThisCycle_ = false;
    requestedThisCycle_ = false;
}

void LivePoller::stop()
{
    plan_.reset();
    onReply_ = nullptr;
    onCycle_ = nullptr;
}

void LivePoller::finish()
{
    stop();
    requests_.finishPending();
}

bool LivePoller::busy() const
{
    return requests_.replyPending();
}

void LivePoller::deliver(const PollItem& item, const std::vector<EcuMessage>& messages)
{
    // The window may stop polling from here (the end of a scan, a message);
    // nothing of this call is used after it.
    OnReply onReply = onReply_;
    onReply(item, messages);
}

void LivePoller::tick(uint64_t nowMs)
{
    if (requests_.replyPending()) {
        std::string reply;
        if (!requests_.takeReply(nowMs, reply))
            return;
        if (plan_)
            deliver(current_, requests_.messagesOf(reply));
    }
    while (plan_) {
        PollItem item;
        if (!plan_->next(item)) {
            const bool requested = requestedThisCycle_;
            if (askedThisCycle_ && onCycle_) {
                OnCycle onCycle = onCycle_;
                onCycle();
            }
            askedThisCycle_ = false;
            requestedThisCycle_ = false;
            if (plan_ && !plan_->again())
                stop();
            // A cycle that sent no request (only computed items, or none)
            // does not go round again within the same tick.
            if (!requested)
                return;
            continue;
        }
        askedThisCycle_ = true;
        current_ = item;
        if (item.local) {
            deliver(item, {});
            continue;
        }
        requestedThisCycle_ = true;
        requests_.startRequest(item.request, nowMs);
        return;
    }
}

} // namespace qalvo
