// The raw CAN monitor model: rows per identifier, states, log lines, rate.
#include "livedata/RawCanMonitor.h"

#include "tests/parameters/LocaleFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qalvo;

namespace {

// A frame as get_Message delivers it: command, time (the logger's clock in
// ms: 4 bytes, or its low 15 bits in 2), length, identifier, data.
std::vector<uint8_t> frame(uint8_t command, uint32_t id, std::vector<uint8_t> data, bool shortTime = false,
                           uint32_t timeMs = 0x1234)
{
    std::vector<uint8_t> f{command};
    if (shortTime) {
        f.push_back(static_cast<uint8_t>(0x80 | ((timeMs >> 8) & 0x7F)));
        f.push_back(static_cast<uint8_t>(timeMs));
    } else {
        f.insert(f.end(), {uint8_t(timeMs >> 24 & 0x7F), uint8_t(timeMs >> 16), uint8_t(timeMs >> 8), uint8_t(timeMs)});
    }
    f.push_back(static_cast<uint8_t>(data.size()));
    if (command & 1)
        f.insert(f.end(), {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)});
    else
        f.insert(f.end(), {uint8_t(id >> 8), uint8_t(id)});
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

struct Monitor {
    RawCanMonitor m;
    uint64_t now = 1000;
    RawCanMonitor::Update feed(const std::vector<uint8_t>& f, bool color = false, bool logging = false)
    {
        now += 10;
        return m.processFrame(f.data(), static_cast<int>(f.size()), color, logging, now, 1765398307000);
    }
    std::vector<std::string> ids() const
    {
        std::vector<std::string> out;
        for (const auto& r : m.rows())
            out.push_back(r.id);
        return out;
    }
};

} // namespace

TEST(RawCanMonitor, FrameTexts)
{
    auto f = frame(0xE0, 0x7E8, {0xAA, 0xBB, 0xCC}, true);
    CanFrameText t = canFrameText(f.data(), int(f.size()));
    EXPECT_TRUE(t.isCan);
    EXPECT_EQ(t.id, "E0 0x7E8");
    EXPECT_EQ(t.data, "AA BB CC");
    f = frame(0xE3, 0x18FEF100, {});
    t = canFrameText(f.data(), int(f.size()));
    EXPECT_EQ(t.id, "E3 0x18FEF100");
    EXPECT_EQ(t.data, "");
}

TEST(RawCanMonitor, RowsSortedByIdentifierText)
{
    Monitor mon;
    EXPECT_EQ(mon.feed(frame(0xE0, 0x7E8, {1})).insertedRow, 0);
    EXPECT_EQ(mon.feed(frame(0xE0, 0x7DF, {2})).insertedRow, 0);
    EXPECT_EQ(mon.feed(frame(0xE1, 0x18DAF110, {3})).insertedRow, 2);
    EXPECT_EQ(mon.feed(frame(0xE0, 0x7E0, {4})).insertedRow, 1);
    EXPECT_EQ(mon.ids(), (std::vector<std::string>{"E0 0x7DF", "E0 0x7E0", "E0 0x7E8", "E1 0x18DAF110"}));
    // canIds keeps first-seen order.
    EXPECT_EQ(mon.m.canIds(),
              (std::vector<std::string>{"E0 0x7E8", "E0 0x7DF", "E1 0x18DAF110", "E0 0x7E0"}));
}

TEST(RawCanMonitor, SameDataTwiceOneRowTwoLogLines)
{
    Monitor mon;
    auto a = mon.feed(frame(0xE0, 0x0C9, {0x00, 0x1A}), true, true);
    auto b = mon.feed(frame(0xE0, 0x0C9, {0x00, 0x1A}), true, true);
    EXPECT_EQ(b.insertedRow, -1);
    ASSERT_EQ(mon.m.rows().size(), 1u);
    EXPECT_EQ(mon.m.rows()[0].state, CanRowState::Logged);
    EXPECT_EQ(a.logLine, "1765398307000,E0 0x0C9,00 1A\r");
    EXPECT_EQ(b.logLine, a.logLine);
    EXPECT_EQ(b.status, "0xE0 0x0C9 - 00 1A");
}

TEST(RawCanMonitor, ChangedDataColoursOnlyWithColorData)
{
    Monitor mon;
    mon.feed(frame(0xE0, 0x0C9, {1}));
    mon.feed(frame(0xE0, 0x0C9, {2}), false);
    EXPECT_EQ(mon.m.rows()[0].state, CanRowState::Logged);
    EXPECT_EQ(mon.m.rows()[0].data, "02");
    mon.feed(frame(0xE0, 0x0C9, {3}), true);
    EXPECT_EQ(mon.m.rows()[0].state, CanRowState::Changed);
    // "Log Selected" makes it white; the next change colours it again.
    mon.m.setState(0, CanRowState::Logged);
    mon.feed(frame(0xE0, 0x0C9, {3}), true);
    EXPECT_EQ(mon.m.rows()[0].state, CanRowState::Logged);
    mon.feed(frame(0xE0, 0x0C9, {4}), true);
    EXPECT_EQ(mon.m.rows()[0].state, CanRowState::Changed);
}

TEST(RawCanMonitor, GreyRowsKeepTheirDataAndAreNotLogged)
{
    Monitor mon;
    mon.feed(frame(0xE0, 0x0C9, {1}));
    mon.m.setState(0, CanRowState::Disabled);
    for (int i = 0; i < 3; ++i) {
        auto u = mon.feed(frame(0xE0, 0x0C9, {uint8_t(9 + i)}), true, true);
        EXPECT_EQ(u.logLine, "");
        EXPECT_FALSE(u.rowChanged);
        EXPECT_EQ(u.status, "0xE0 0x0C9 - " + std::string(i == 0 ? "09" : i == 1 ? "0A" : "0B"));
    }
    EXPECT_EQ(mon.m.rows()[0].data, "01");
    EXPECT_EQ(mon.m.rows()[0].state, CanRowState::Disabled);
    EXPECT_EQ(mon.m.frameCount(), 4u);
}

TEST(RawCanMonitor, NonCanFramesOnlyTrace)
{
    Monitor mon;
    const uint8_t none[1] = {0};
    EXPECT_EQ(mon.m.processFrame(none, 0, false, true, 5, 0).trace, "NonCan Line in CanPanel: \n");
    auto f = frame(0xE0, 0x7E8, {1});
    f[0] = 0xF0;
    auto u = mon.feed(f);
    EXPECT_FALSE(u.isCan);
    EXPECT_EQ(u.trace.rfind("NonCan Line in CanPanel: F0 00 00 12 34", 0), 0u);
    EXPECT_TRUE(mon.m.rows().empty());
    EXPECT_EQ(mon.m.frameCount(), 0u);
}

TEST(RawCanMonitor, RateOfTheBusFromTheFramesOwnTimes)
{
    RawCanMonitor m;
    m.restartRate(0);
    auto at = [&](uint32_t stamp, uint64_t readMs, bool shortTime = false) {
        auto f = frame(0xE0, 0x7E8, {1}, shortTime, stamp);
        return m.processFrame(f.data(), int(f.size()), false, false, readMs, 0).rate;
    };
    // 4,000 frames a second on the bus, read in bursts whenever the program
    // gets round to it (here all at once, 3 s later): the bus's rate.
    std::string rate;
    for (uint32_t i = 0; i < 12000; ++i)
        rate = at(1000000 + i / 4, 3000);
    EXPECT_EQ(rate, "4000.00 Hz");
    // The two time fields are one clock; the short one wraps at 32,768 ms,
    // and identifiers come a little out of order.
    m.restartRate(0);
    for (uint32_t t = 30000; t < 40000; t += 10) {
        at(t, 1);
        rate = at(t + 5 - 8, 1, true);  // 8 ms older than its neighbour
    }
    EXPECT_EQ(rate, "200.00 Hz");
    // A clock that starts again (a new stream) starts the rate again.
    for (uint32_t t = 0; t < 1000; t += 100)
        rate = at(t, 5);
    EXPECT_EQ(rate, "10.00 Hz");
    // No time since the start: no division by zero; frames dropped are shown.
    m.restartRate(40000);
    EXPECT_EQ(at(7, 40000), "1000.00 Hz");
    EXPECT_EQ(m.frameCount(), 1u);
    m.addDropped(3);
    EXPECT_EQ(m.rateText(40000), "1000.00 Hz, 3 dropped");
    m.restartRate(40000);
    EXPECT_EQ(m.dropped(), 0u);
}

TEST(RawCanMonitor, ColourFields)
{
    EXPECT_EQ(colourComponent("255"), 255);
    EXPECT_EQ(colourComponent("abc"), 0);
    EXPECT_EQ(colourComponent("300"), 44);
    EXPECT_EQ(colourComponent("-1"), 255);
    EXPECT_EQ(colourComponent("+7"), 7);
    EXPECT_EQ(colourComponent(""), 0);
    EXPECT_EQ(colourComponent("1 2"), 0);
}

namespace {
class RateText : public qalvo::test::LocaleTest {};
} // namespace

TEST_P(RateText, AlwaysWithAPoint)
{
    RawCanMonitor m;
    m.restartRate(0);
    auto f = frame(0xE0, 0x7E8, {1}, false, 400);
    m.processFrame(f.data(), int(f.size()), false, false, 0, 0);
    f = frame(0xE0, 0x7E8, {1}, false, 800);
    EXPECT_EQ(m.processFrame(f.data(), int(f.size()), false, false, 0, 0).rate, "2.50 Hz");
}

QALVO_LOCALE_SUITE(RateText);
