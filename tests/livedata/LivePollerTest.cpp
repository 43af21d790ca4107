// The poller: which items each plan asks for, cycle after cycle or once, and
// how it hands replies over without waiting for the adapter.
#include "livedata/LivePoller.h"

#include "livedata/VehicleRequests.h"
#include "tests/livedata/FakeLineLink.h"

#include <gtest/gtest.h>

using namespace qalvo;
using qalvo::test::FakeLineLink;

namespace {

std::vector<long> drain(PollPlan& plan)
{
    std::vector<long> items;
    PollItem item;
    while (plan.next(item))
        items.push_back(item.index);
    return items;
}

class Poller : public ::testing::Test {
protected:
    void SetUp() override
    {
        req.prepareAdapter();
        for (int pid : {0x0C, 0x0D, 0x05})
            link.reply(VehicleRequests::requestLine(0x0100 + static_cast<uint32_t>(pid)),
                       "41 " + std::string(pid == 0x0C ? "0C 1A F8" : pid == 0x0D ? "0D 32" : "05 7B") + "\r\r>");
    }
    // Rows 0 to 2 poll PIDs 0C, 0D and 05; `on` says which are switched on.
    std::unique_ptr<PollPlan> rows(bool continuous)
    {
        return std::make_unique<RowPlan>(
            [] { return 3L; },
            [this](long row, uint32_t& request) {
                static const uint32_t pids[3] = {0x0C, 0x0D, 0x05};
                request = 0x0100 + pids[row];
                return on[static_cast<size_t>(row)];
            },
            continuous);
    }
    void startPolling(std::unique_ptr<PollPlan> plan)
    {
        poller.start(
            std::move(plan),
            [this](const PollItem& item, const std::vector<EcuMessage>& messages) {
                got.push_back(item.index);
                texts.push_back(messages.empty() ? std::string() : messages.front().text);
            },
            [this] { ++cycles; });
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            poller.tick(now += 10);
    }

    FakeLineLink link;
    VehicleRequests req{link};
    LivePoller poller{req};
    std::vector<bool> on{true, false, true};
    std::vector<long> got;
    std::vector<std::string> texts;
    int cycles = 0;
    uint64_t now = 1000;
};

} // namespace

TEST(PollPlans, RowsScansAndModes)
{
    std::vector<bool> on{true, false, true, true};
    RowPlan rows([&] { return static_cast<long>(on.size()); },
                 [&](long row, uint32_t& request) {
                     request = static_cast<uint32_t>(row);
                     return bool(on[static_cast<size_t>(row)]);
                 },
                 true);
    EXPECT_EQ(drain(rows), (std::vector<long>{0, 2, 3}));
    EXPECT_TRUE(rows.again());
    on[1] = true;  // switched on while polling: the next cycle asks for it
    on.push_back(true);
    EXPECT_EQ(drain(rows), (std::vector<long>{0, 1, 2, 3, 4}));

    RowPlan once([] { return 2L; }, [](long, uint32_t&) { return true; }, false);
    EXPECT_EQ(drain(once).size(), 2u);
    EXPECT_FALSE(once.again());

    // A scan asks for every number its mode takes, once.
    ScanPlan mode1(0x01);
    PollItem item;
    std::vector<long> scanned = drain(mode1);
    ASSERT_EQ(scanned.size(), 256u);
    EXPECT_EQ(scanned.back(), 0xFF);
    EXPECT_FALSE(mode1.again());
    ScanPlan mode22(0x22);
    for (int i = 0; i < 0x1235; ++i)
        ASSERT_TRUE(mode22.next(item));
    EXPECT_EQ(item.index, 0x1234);
    EXPECT_EQ(item.request, (0x22u << 16) + 0x1234);
}

TEST_F(Poller, CyclesOverTheRowsSwitchedOn)
{
    startPolling(rows(true));
    ticks(20);
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ((std::vector<long>(got.begin(), got.begin() + 4)), (std::vector<long>{0, 2, 0, 2}));
    EXPECT_EQ(texts[0], "410C1AF8");
    EXPECT_EQ(texts[1], "41057B");
    EXPECT_GE(cycles, 2);
    EXPECT_TRUE(poller.running());

    // Stopped, it asks nothing more; the reply on its way is dropped.
    poller.stop();
    const size_t sent = link.sent.size();
    const size_t answered = got.size();
    ticks(5);
    EXPECT_EQ(link.sent.size(), sent);
    EXPECT_EQ(got.size(), answered);
    EXPECT_FALSE(poller.busy());
}

TEST_F(Poller, OncePlansEndAndCyclesWithoutItemsWait)
{
    startPolling(rows(false));
    ticks(10);
    EXPECT_EQ(got, (std::vector<long>{0, 2}));
    EXPECT_EQ(cycles, 1);
    EXPECT_FALSE(poller.running());

    // Every row switched off: nothing is sent, no empty cycle is counted.
    on = {false, false, false};
    cycles = 0;
    const size_t sent = link.sent.size();
    startPolling(rows(true));
    ticks(10);
    EXPECT_EQ(link.sent.size(), sent);
    EXPECT_EQ(cycles, 0);
    EXPECT_TRUE(poller.running());
}

TEST_F(Poller, ASlowReplyNeverHoldsATick)
{
    // The answer comes in pieces, with reads that find nothing in between.
    link.reply("010C\r", std::deque<std::string>{"", "41 0C", "", "", " 1A F8\r\r>"});
    on = {true, false, false};
    startPolling(rows(false));
    ticks(1);
    EXPECT_TRUE(poller.busy());
    EXPECT_TRUE(got.empty());
    ticks(4);
    EXPECT_TRUE(got.empty()) << "each tick takes only what has come";
    ticks(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(texts[0], "410C1AF8");

    // finish() waits for a reply in flight so that the window can talk.
    link.reply("010C\r", std::deque<std::string>{"41 0C", " 1A F8\r\r>"});
    startPolling(rows(true));
    ticks(1);
    EXPECT_TRUE(poller.busy());
    poller.finish();
    EXPECT_FALSE(poller.busy());
    EXPECT_FALSE(poller.running());
}

TEST_F(Poller, ComputedItemsTakeTheirPlaceWithoutARequest)
{
    on = {true, true, true};
    poller.start(
        std::make_unique<RowPlan>(
            [] { return 3L; },
            [](long row, uint32_t& request) {
                request = row == 0 ? 0x010C : 0x0105;
                return true;
            },
            true, [](long row) { return row == 1; }),
        [this](const PollItem& item, const std::vector<EcuMessage>& messages) {
            got.push_back(item.index);
            EXPECT_EQ(item.local, item.index == 1);
            EXPECT_EQ(messages.empty(), item.local);
        },
        [this] { ++cycles; });
    ticks(12);
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ((std::vector<long>(got.begin(), got.begin() + 6)), (std::vector<long>{0, 1, 2, 0, 1, 2}));
    // Only the vehicle's items were asked for.
    for (const std::string& sent : link.requests())
        EXPECT_TRUE(sent == "010C\r" || sent == "0105\r") << sent;

    // A plan of computed items only asks nothing and ends each tick.
    poller.finish();
    got.clear();
    const size_t sent = link.sent.size();
    poller.start(std::make_unique<RowPlan>([] { return 2L; }, [](long, uint32_t&) { return true; }, true,
                                           [](long) { return true; }),
                 [this](const PollItem& item, const std::vector<EcuMessage>&) { got.push_back(item.index); });
    ticks(3);
    EXPECT_EQ(got, (std::vector<long>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(link.sent.size(), sent);
}
