#pragma once
// Live polling: the requests of a page, sent one after another without ever
// waiting for the adapter. Each tick reads what of the current reply has
// arrived, hands a complete reply to the window and sends the next request,
// so the window answers its buttons however slowly the vehicle replies.
#include "livedata/EcuReplies.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qalvo {

class VehicleRequests;

struct PollItem {
    long index = 0;        // the page's row, or the scanned number
    uint32_t request = 0;  // the request number sent for it
    bool local = false;    // asks the vehicle nothing: answered in its place without a request
};

// Which items a page asks for, cycle after cycle.
class PollPlan {
public:
    virtual ~PollPlan() = default;
    // The next item of the cycle; false at its end.
    virtual bool next(PollItem& item) = 0;
    // At the end of a cycle: true when another one follows (from its start).
    virtual bool again() = 0;
};

// Rows 0 to count() - 1 that `wanted` takes (asked afresh each cycle, as
// rows are switched on and off while polling), over and over or once.
class RowPlan : public PollPlan {
public:
    using Count = std::function<long()>;
    // True (with the row's request number) for a row to poll.
    using Wanted = std::function<bool(long row, uint32_t& request)>;
    // True for a row whose value is computed, not asked for.
    using Local = std::function<bool(long row)>;
    RowPlan(Count count, Wanted wanted, bool continuous, Local local = {})
        : count_(std::move(count)), wanted_(std::move(wanted)), local_(std::move(local)), continuous_(continuous)
    {
    }
    bool next(PollItem& item) override;
    bool again() override;

private:
    Count count_;
    Wanted wanted_;
    Local local_;
    bool continuous_;
    long row_ = 0;
};

// The scan of one mode: every number from 0 to the mode's last, once.
class ScanPlan : public PollPlan {
public:
    explicit ScanPlan(uint32_t mode);
    bool next(PollItem& item) override;
    bool again() override { return false; }

private:
    uint32_t mode_;
    uint64_t item_ = 0;
    uint64_t last_;
};

class LivePoller {
public:
    using OnReply = std::function<void(const PollItem& item, const std::vector<EcuMessage>& messages)>;
    using OnCycle = std::function<void()>;

    explicit LivePoller(VehicleRequests& requests) : requests_(requests) {}

    // Begins polling the plan; `onReply` gets each answer, `onCycle` the end
    // of each cycle that asked something.
    void start(std::unique_ptr<PollPlan> plan, OnReply onReply, OnCycle onCycle = {});
    // Asks nothing more. A reply still on its way is read by the next ticks
    // (and dropped), or waited for by finish().
    void stop();
    // Stops and waits for the reply in flight: the connection is then free
    // for the window's own requests.
    void finish();
    bool running() const { return plan_ != nullptr; }
    // A request is on its way.
    bool busy() const;
    // Never waits. Local items are answered at once, in their place.
    void tick(uint64_t nowMs);

private:
    void deliver(const PollItem& item, const std::vector<EcuMessage>& messages);

    VehicleRequests& requests_;
    std::unique_ptr<PollPlan> plan_;
    OnReply onReply_;
    OnCycle onCycle_;
    PollItem current_;
    bool askedThisCycle_ = false;
    bool requestedThisCycle_ = false;
};

} // namespace qalvo
