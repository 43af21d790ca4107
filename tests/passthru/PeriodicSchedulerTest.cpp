// When periodic messages are due, on a clock of the test's own: the first
// send one period after the start, a send held up goes out once (the missed
// ones are skipped, never made up in a burst), the earliest first.
#include "passthru/PeriodicScheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qalvo {
namespace {

using Clock = PeriodicSchedule::Clock;
using std::chrono::milliseconds;

PASSTHRU_MSG Message(unsigned char tag)
{
    PASSTHRU_MSG m;
    std::memset(&m, 0, sizeof m);
    m.DataSize = 5;
    m.Data[4] = tag;
    return m;
}

TEST(PeriodicSchedule, SendsFallDueOnePeriodApartAndMissedOnesAreSkipped)
{
    const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
    struct Look {
        int atMs;       // the schedule is asked at t0 + atMs
        int sends;      // messages taken then, one after the other
        int nextDueMs;  // the next due time afterwards
    };
    struct Case {
        const char* name;
        std::vector<Look> looks;
    };
    // One message every 100 ms, started at t0.
    const std::vector<Case> cases = {
        {"not at once", {{0, 0, 100}, {99, 0, 100}}},
        {"one period after the start, then each period", {{100, 1, 200}, {100, 0, 200}, {205, 1, 300}}},
        {"held up for 4.5 periods: one send, the next in the slot after", {{550, 1, 600}, {551, 0, 600}}},
        {"late by less than a period: the next slot stays", {{190, 1, 200}, {200, 1, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeriodicSchedule schedule;
        const J2534_ULONG id = schedule.Add(Message(1), milliseconds(100), t0);
        for (const Look& look : c.looks) {
            SCOPED_TRACE(look.atMs);
            int sends = 0;
            J2534_ULONG taken = 0;
            PASSTHRU_MSG msg;
            while (schedule.Take_due(t0 + milliseconds(look.atMs), taken, msg)) {
                EXPECT_EQ(taken, id);
                EXPECT_EQ(msg.Data[4], 1);
                ++sends;
                ASSERT_LT(sends, 10) << "a burst";
            }
            EXPECT_EQ(sends, look.sends);
            EXPECT_EQ(schedule.Next_due(), t0 + milliseconds(look.nextDueMs));
        }
    }
}

TEST(PeriodicSchedule, TheLongestDueGoesFirstAndStoppedOnesNeverAgain)
{
    const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
    PeriodicSchedule schedule;
    const J2534_ULONG slow = schedule.Add(Message(1), milliseconds(300), t0);
    const J2534_ULONG fast = schedule.Add(Message(2), milliseconds(100), t0 + milliseconds(50));
    EXPECT_NE(slow, fast);
    EXPECT_EQ(schedule.Next_due(), t0 + milliseconds(150));
    std::vector<J2534_ULONG> order;
    J2534_ULONG id = 0;
    PASSTHRU_MSG msg;
    while (schedule.Take_due(t0 + milliseconds(400), id, msg))
        order.push_back(id);
    // fast due at 150, slow at 300: each once.
    EXPECT_EQ(order, (std::vector<J2534_ULONG>{fast, slow}));
    EXPECT_TRUE(schedule.Has(fast));
    EXPECT_TRUE(schedule.Remove(fast));
    EXPECT_FALSE(schedule.Has(fast));
    EXPECT_FALSE(schedule.Remove(fast));
    EXPECT_EQ(schedule.Next_due(), t0 + milliseconds(600));
    EXPECT_FALSE(schedule.Take_due(t0 + milliseconds(599), id, msg));
    schedule.Clear();
    EXPECT_EQ(schedule.Count(), 0u);
    EXPECT_EQ(schedule.Next_due(), Clock::time_point::max());
    EXPECT_FALSE(schedule.Take_due(t0 + std::chrono::hours(1), id, msg));
}

} // namespace
} // namespace qalvo
