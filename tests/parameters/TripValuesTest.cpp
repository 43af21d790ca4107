#include "parameters/NumberText.h"
#include "parameters/TripValues.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace qalvo;

namespace {

std::string run(TripValues& t, const std::string& reply, const std::vector<std::string>& codes,
                bool units = true, char sep = ',')
{
    std::string out;
    for (const auto& c : codes)
        EXPECT_TRUE(t.format(c, reply, sep, units, out)) << c;
    return out;
}

} // namespace

TEST(TripValues, TokensGiveTheirCodesAndClearTheirAccumulators)
{
    TripValues t;
    t.intervalTime = 5;
    t.totalTime = 7;
    t.totalTimeMs = 9;
    t.intervalDistance = 1;
    t.totalDistance = 2;
    t.intervalFuel = 3;
    t.totalFuel = 4;
    std::vector<std::string> codes;

    ASSERT_TRUE(t.codesForToken("dT", codes));
    EXPECT_EQ(codes, (std::vector<std::string>{"DT00000000000000001", "DT00000000000000002"}));
    EXPECT_EQ(t.intervalTime, 0);
    EXPECT_EQ(t.totalTime, 0);
    EXPECT_EQ(t.totalTimeMs, 9); // the other unit keeps its total

    ASSERT_TRUE(t.codesForToken("dT2", codes));
    EXPECT_EQ(codes, (std::vector<std::string>{"DT00000000000000003", "DT00000000000000004"}));
    EXPECT_EQ(t.totalTimeMs, 0);

    ASSERT_TRUE(t.codesForToken("dD", codes));
    EXPECT_EQ(codes, (std::vector<std::string>{"DD00000000000000001", "DD00000000000000002"}));
    EXPECT_EQ(t.intervalDistance, 0);
    EXPECT_EQ(t.totalDistance, 0);
    EXPECT_EQ(t.intervalFuel, 3);

    ASSERT_TRUE(t.codesForToken("dF", codes));
    EXPECT_EQ(codes, (std::vector<std::string>{"DF00000000000000001", "DF00000000000000002"}));
    EXPECT_EQ(t.totalFuel, 0);

    ASSERT_TRUE(t.codesForToken("dE", codes));
    EXPECT_EQ(codes, (std::vector<std::string>{"DE00000000000000001", "DE00000000000000002"}));
    ASSERT_TRUE(t.codesForToken("T", codes));
    EXPECT_EQ(codes, (std::vector<std::string>{"TS00000000000000001"}));

    for (const char* other : {"dt", "DT", "dT ", "B0000010C", ""})
        EXPECT_FALSE(t.codesForToken(other, codes)) << other;
}

TEST(TripValues, IntervalAndTotalTimeInHundredths)
{
    TripValues t;
    std::vector<std::string> codes;
    t.codesForToken("dT", codes);
    EXPECT_EQ(run(t, "0000150", codes), "1.50 s,1.50 s,");
    EXPECT_EQ(t.totalTime, 150);
    EXPECT_EQ(run(t, "0000150", codes), "1.50 s,3.00 s,");
    EXPECT_EQ(run(t, "0000025", codes, false, ';'), "0.25;3.25;");
    // Seven characters at most are read; a reply that is no number counts as 0.
    EXPECT_EQ(run(t, "123456789", {TripValues::kIntervalTime}), "12345.67 s,");
    EXPECT_EQ(run(t, "ABC", {TripValues::kIntervalTime}), "0.00 s,");
}

TEST(TripValues, BothTimeUnitsKeepTheirOwnTotals)
{
    TripValues t;
    std::vector<std::string> a, b;
    t.codesForToken("dT", a);
    t.codesForToken("dT2", b);
    // One configuration with both: each reply feeds its own pair.
    EXPECT_EQ(run(t, "0000150", a), "1.50 s,1.50 s,");
    EXPECT_EQ(run(t, "1500", b), "1.500 s,1.500 s,");
    EXPECT_EQ(run(t, "0000100", a), "1.00 s,2.50 s,");
    EXPECT_EQ(run(t, "250", b), "0.250 s,1.750 s,");
    EXPECT_EQ(t.totalTime, 250);
    EXPECT_EQ(t.totalTimeMs, 1750);
    // The millisecond reading also sets the interval that distance and fuel use.
    EXPECT_EQ(t.intervalTime, 25);
    EXPECT_EQ(t.intervalTimeMs, 250);
}

TEST(TripValues, EconomyAndTimeStamp)
{
    TripValues t;
    EXPECT_EQ(run(t, "x", {TripValues::kIntervalEconomy, TripValues::kTotalEconomy}),
              "1000.00 mpg,1000.00 mpg,");
    t.intervalDistance = 50;
    t.intervalFuel = 2;
    EXPECT_EQ(run(t, "x", {TripValues::kIntervalEconomy}), "25.00 mpg,");
    EXPECT_EQ(run(t, "0012345", {TripValues::kTimeStamp}), "12.345 s,");
    EXPECT_EQ(run(t, "0012345", {TripValues::kTimeStamp}, false), "12.345,");
    EXPECT_EQ(run(t, "NO DATA", {TripValues::kNoParameter}), "NO DATA,");
}

// A drive scripted by hand: 2 s intervals at 0x64 = 100 km/h with an air
// flow of 0x0BB8 = 3000 hundredths of g/s (30 g/s).
TEST(TripValues, ScriptedSpeedAndAirFlowRun)
{
    TripValues t;
    std::vector<std::string> time, dist, fuel, econ;
    t.codesForToken("dT", time);
    t.codesForToken("dD", dist);
    t.codesForToken("dF", fuel);
    t.codesForToken("dE", econ);

    for (int i = 1; i <= 3; ++i) {
        run(t, "0000200", time);
        t.feedSpeed(0x64);
        t.feedAirFlow(0x0BB8);
        // 100 km/h = 62.137 mph; over 2 s that is 62.137 * 200 / 3600 = 3.45206 hundredths of a mile.
        EXPECT_EQ(run(t, "", dist), "0.03452 mi," + formatFixed(0.0345205555 * i, 5) + " mi,");
        // 3000 * 0.00143088813 * 0.01 * 200 / 60 = 0.14308881 hundredths of a gallon.
        EXPECT_EQ(run(t, "", fuel), "0.00143 gal," + formatFixed(0.0014308881 * i, 5) + " gal,");
        // 3.45206 / 0.14308881 = 24.125 mpg, the same for the totals.
        EXPECT_EQ(run(t, "", econ), "24.13 mpg,24.13 mpg,");
    }
    EXPECT_NEAR(t.totalDistance, 3 * 3.452055, 1e-5);
    EXPECT_NEAR(t.totalFuel, 3 * 0.1430888, 1e-6);
}

TEST(NumberText, FormatsAndScansWithoutTheLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    for (const char* loc : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (!std::setlocale(LC_NUMERIC, loc))
            continue;
        EXPECT_EQ(formatFixed(1.5, 2), "1.50") << loc;
        EXPECT_EQ(formatFixed(-0.0005, 3), "-0.001") << loc;
        EXPECT_EQ(formatFixed(2.675, 0), "3") << loc;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());

    int64_t d = 0;
    EXPECT_TRUE(scanDecimal("  -12x", d));
    EXPECT_EQ(d, -12);
    EXPECT_TRUE(scanDecimal("12345678", d, 7));
    EXPECT_EQ(d, 1234567);
    EXPECT_FALSE(scanDecimal("  x1", d));
    EXPECT_TRUE(scanDecimal("99999999999999999999999", d));
    EXPECT_EQ(d, INT64_MAX);

    uint64_t h = 0;
    EXPECT_TRUE(scanHex(" 0x1Fz", h));
    EXPECT_EQ(h, 0x1Fu);
    EXPECT_TRUE(scanHex("0xz", h));
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(scanHex("zz", h));
    EXPECT_TRUE(scanHex("FFFFFFFFFFFFFFFFFF", h));
    EXPECT_EQ(h, ~uint64_t(0));

    EXPECT_TRUE(parseWholeHex(" 0x7df ", h));
    EXPECT_EQ(h, 0x7DFu);
    for (const char* bad : {"", "0x", "7dfz", "7 df", "-1", "11112222333344445"})
        EXPECT_FALSE(parseWholeHex(bad, h)) << bad;
}
