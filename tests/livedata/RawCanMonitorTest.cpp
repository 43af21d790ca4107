// The raw CAN monitor model: rows per identifier, states, log lines, rate.
#include "livedata/RawCanMonitor.h"

#include "tests/parameters/LocaleFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qalvo;

namespace {

// A frame as get_Message delivers it: command, 4-byte time, length, identifier, data.
std::vector<uint8_t> frame(uint8_t command, uint32_t id, std::vector<uint8_t> data, bool shortTime = false)
{
    std::vector<uint8_t> f{command};
    if (shortTime) {
        f.push_back(0x81);
        f.push_back(0x02);
    } else {
        f.insert(f.end(), {0x00, 0x00, 0x12, 0x34});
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

TEST(RawCanMonitor, RateOfTheRecentFrames)
{
    RawCanMonitor m;
    m.restartRate(0);
    auto f = frame(0xE0, 0x7E8, {1});
    auto at = [&](uint64_t ms) { return m.processFrame(f.data(), int(f.size()), false, false, ms, 0).rate; };
    // A burst of 500 frames that waited while nobody read, then a bus of
    // 16 frames a second: the burst soon stops counting.
    for (uint64_t i = 0; i < 500; ++i)
        at(i / 50);
    std::string rate;
    for (uint64_t t = 10; t <= 5000; t += 62)
        rate = at(t);
    EXPECT_EQ(rate, "16.13 Hz");
    EXPECT_LE(m.frameCount(), 34u);
    // Steady: the same rate frame after frame.
    m.restartRate(10000);
    for (uint64_t i = 1; i <= 600; ++i)
        rate = at(10000 + i * 10);
    EXPECT_EQ(rate, "100.00 Hz");
    EXPECT_EQ(at(16010), "100.00 Hz");
    // No time since the start: no division by zero.
    m.restartRate(40000);
    EXPECT_EQ(at(40000), "1000.00 Hz");
    EXPECT_EQ(m.frameCount(), 1u);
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
    auto f = frame(0xE0, 0x7E8, {1});
    m.processFrame(f.data(), int(f.size()), false, false, 400, 0);
    EXPECT_EQ(m.processFrame(f.data(), int(f.size()), false, false, 800, 0).rate, "2.50 Hz");
}

QALVO_LOCALE_SUITE(RateText);
