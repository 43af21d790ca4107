/*
 * Checks how a DBC signal's start bit, length and byte order become a frame layout, and how a
 * signal becomes a decode spec string. signalLayout gives byte positions (most significant first),
 * a mask and a shift. The test checks a fixed table of placements, then compares the layout
 * against a bit-by-bit reading of the DBC numbering over random frames. signalDecimals and
 * plainDecimal supply the decimal count and the number text that buildSignalSpec writes into "V"
 * specs; "T" specs come from value tables.
 */
#include "parameters/CanDbSignalLayout.h"

#include "tests/parameters/LocaleFixture.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>

using namespace qalvo;

namespace {

// Builds a signal named "S"; factor 1 and offset 0 by default make the spec tests' plain case.
CanDbSignal signal(uint64_t start, uint64_t length, uint64_t order, double factor = 1, double offset = 0)
{
    CanDbSignal s;
    s.name = "S";
    s.startBit = start;
    s.length = length;
    s.byteOrder = order;
    s.factor = factor;
    s.offset = offset;
    return s;
}

// Reads the raw value the way the decoders do: bytes at the positions joined,
// masked, shifted.
uint64_t rawBy(const CanDbSignalLayout& l, const uint8_t* frame)
{
    uint64_t raw = 0;
    // Positions run most significant byte first, so {1, 0} with frame[1] = 0xAB and frame[0] =
    // 0xCD joins to 0xABCD before the mask and shift.
    for (int p : l.positions)
        raw = raw << 8 | frame[p];
    return (raw & l.mask) >> l.shift;
}

// The value by the bit numbering of the DBC format itself, bit by bit.
uint64_t rawByDefinition(const CanDbSignal& s, const uint8_t* frame)
{
    uint64_t v = 0;
    // Order 1 is little-endian: value bit i is frame bit start + i, where frame bit b is bit b % 8
    // of byte b / 8, so bits climb across bytes.
    if (s.byteOrder == 1) {
        for (uint64_t i = 0; i < s.length; ++i) {
            uint64_t bit = s.startBit + i;
            v |= uint64_t(frame[bit / 8] >> (bit % 8) & 1) << i;
        }
    } else {
        // Order 0 is big-endian: the start bit is the most significant. The walk goes down inside
        // a byte, and after bit 0 of a byte it jumps 15 ahead to bit 7 of the next byte. Start 7,
        // length 12 reads bits 7..0 of byte 0, then bits 15..12.
        uint64_t bit = s.startBit;
        for (uint64_t i = 0; i < s.length; ++i) {
            v = v << 1 | (frame[bit / 8] >> (bit % 8) & 1);
            bit = bit % 8 == 0 ? bit + 15 : bit - 1;
        }
    }
    return v;
}

} // namespace

TEST(CanDbSignalLayout, PlacesSignalsInTheFrame)
{
    struct Case {
        uint64_t start, length, order;
        std::vector<int32_t> positions;
        uint64_t mask;
        int shift;
    };
    // Example row {3, 3, 0}: big-endian from bit 3 takes bits 3, 2, 1 of byte 0, so the mask is
    // 0x0E and the shift is 1. Row {4, 12, 1} spans bytes 0 and 1 with byte 1 on top, giving {1,
    // 0}, 0xFFF0 and 4.
    const Case cases[] = {
        {4, 12, 1, {1, 0}, 0xFFF0, 4},
        {7, 12, 0, {0, 1}, 0xFFF0, 4},
        {56, 8, 1, {7}, 0xFF, 0},
        {0, 8, 1, {0}, 0xFF, 0},
        {12, 4, 1, {1}, 0xF0, 4},
        {0, 13, 1, {1, 0}, 0x1FFF, 0},
        {39, 16, 0, {4, 5}, 0xFFFF, 0},
        {0, 1, 0, {0}, 0x01, 0},
        {3, 3, 0, {0}, 0x0E, 1},
        {0, 64, 1, {7, 6, 5, 4, 3, 2, 1, 0}, ~0ull, 0},
        {7, 64, 0, {0, 1, 2, 3, 4, 5, 6, 7}, ~0ull, 0},
    };
    for (const Case& c : cases) {
        CanDbSignalLayout l = signalLayout(signal(c.start, c.length, c.order));
        EXPECT_EQ(l.positions, c.positions) << c.start << "|" << c.length << "@" << c.order;
        EXPECT_EQ(l.mask, c.mask) << c.start << "|" << c.length << "@" << c.order;
        EXPECT_EQ(l.shift, c.shift) << c.start << "|" << c.length << "@" << c.order;
    }
    // A zero-length signal gets the single position -1, which the decoders report as data outside
    // the frame.
    CanDbSignalLayout none = signalLayout(signal(0, 0, 1));
    EXPECT_EQ(none.positions, std::vector<int32_t>{-1});
}

TEST(CanDbSignalLayout, AgreesWithTheBitNumberingForEveryPlacement)
{
    uint8_t frame[8];
    // A fixed seed makes every run use the same twenty frames.
    std::srand(7);
    for (int round = 0; round < 20; ++round) {
        for (auto& b : frame)
            b = uint8_t(std::rand());
        for (uint64_t order : {0, 1})
            for (uint64_t length = 1; length <= 32; ++length)
                for (uint64_t start = 0; start < 64; ++start) {
                    CanDbSignal s = signal(start, length, order);
                    // only placements that stay inside the frame
                    if (order == 1 && start + length > 64)
                        continue;
                    // In MSB-first sequential numbering, a big-endian start bit sits at byte * 8 +
                    // 7 - bit % 8, so start 7 is at 0 and length 64 still fits.
                    if (order == 0 && (start / 8) * 8 + 7 - start % 8 + length > 64)
                        continue;
                    ASSERT_EQ(rawBy(signalLayout(s), frame), rawByDefinition(s, frame))
                        << start << "|" << length << "@" << order;
                }
    }
}

TEST(CanDbSignalLayout, CountsDecimalsOfTheScale)
{
    // The count is not the full decimal expansion: 0.0625 gives 2 and 1/32768 gives 5, while
    // integers of either sign give 0.
    const std::pair<double, int> cases[] = {
        {1, 0}, {2, 0}, {-3, 0}, {0, 0}, {1.5, 1}, {0.5, 1}, {0.1, 1}, {0.01, 2}, {0.001, 3},
        {0.0625, 2}, {0.0000001, 7}, {-0.5, 1}, {1.0 / 32768, 5},
    };
    for (const auto& [factor, decimals] : cases)
        EXPECT_EQ(signalDecimals(factor), decimals) << factor;
}

class SignalSpecLocales : public test::LocaleTest {};
// Runs each test once for every locale the fixture provides, so a decimal comma in the process
// locale must not reach the text.
QALVO_LOCALE_SUITE(SignalSpecLocales);

TEST_P(SignalSpecLocales, WritesNumbersThatReadBackExactly)
{
    // Six places as a minimum, and more when the value needs them to read back exactly, as 1/32768
    // and 1e-7 show.
    EXPECT_EQ(plainDecimal(1), "1.000000");
    EXPECT_EQ(plainDecimal(-40), "-40.000000");
    EXPECT_EQ(plainDecimal(0.1), "0.100000");
    EXPECT_EQ(plainDecimal(0.0625), "0.062500");
    EXPECT_EQ(plainDecimal(1.0 / 32768), "0.000030517578125");
    EXPECT_EQ(plainDecimal(-15.232), "-15.232000");
    EXPECT_EQ(plainDecimal(1e-7), "0.0000001");
    EXPECT_EQ(plainDecimal(12345678.125), "12345678.125000");
    // from_chars ignores the locale, so reading the text back equal to v proves an exact round
    // trip with neither exponent nor comma.
    for (double v : {1.0 / 3, 0.03, 0.059, 1e-9, 2.5e12, -0.00390625}) {
        const std::string text = plainDecimal(v);
        EXPECT_EQ(text.find_first_of("eE,"), std::string::npos) << text;
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
    }
}

TEST(CanDbSignalLayout, BuildsDecodeSpecs)
{
    CanDbSignal s = signal(7, 12, 0, 1, 0);
    s.unit = "rpm";
    EXPECT_EQ(buildSignalSpec(s, signalLayout(s)), "V\\rpm\\1.000000\\0.000000\\0");
    s.factor = 2.5;
    s.offset = -40;
    EXPECT_EQ(buildSignalSpec(s, signalLayout(s)), "V\\rpm\\2.500000\\-40.000000\\1");
    s.factor = 1.0 / 32768;
    s.offset = 0;
    EXPECT_EQ(buildSignalSpec(s, signalLayout(s)), "V\\rpm\\0.000030517578125\\0.000000\\5");

    // value tables: numbers padded to two digits per byte position
    s.valueNumbers = {0xFFE, 1};
    s.valueTexts = {"SNA", "On"};
    // The 12-bit signal spans two byte positions, so each number takes four hex digits (0xFFE
    // gives 0FFE), and entries are joined by '^'.
    EXPECT_EQ(buildSignalSpec(s, signalLayout(s)), "T\\0FFESNA^0001On");
    CanDbSignal b = signal(0, 1, 1);
    b.valueNumbers = {1, 0};
    b.valueTexts = {"Active", "Inactive"};
    EXPECT_EQ(buildSignalSpec(b, signalLayout(b)), "T\\01Active^00Inactive");

    // texts from the file never add fields
    b.valueTexts = {"A^B", "C\\D"};
    // '^' and '\' inside texts or units become '/', so they cannot split spec fields.
    EXPECT_EQ(buildSignalSpec(b, signalLayout(b)), "T\\01A/B^00C/D");
    CanDbSignal u = signal(0, 8, 1);
    u.unit = "m/s^2\\x";
    EXPECT_EQ(buildSignalSpec(u, signalLayout(u)), "V\\m/s^2/x\\1.000000\\0.000000\\0");
}
