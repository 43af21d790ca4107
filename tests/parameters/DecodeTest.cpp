// The decoder classes, the factory and DecodeList, under both locales.
#include "parameters/AsciiDecode.h"
#include "parameters/BcdDecode.h"
#include "parameters/CompareDecode.h"
#include "parameters/Decode.h"
#include "parameters/DecodeList.h"
#include "parameters/DependantDecode.h"
#include "parameters/HexDecode.h"
#include "parameters/SignedDecode.h"
#include "parameters/TestDecode.h"
#include "parameters/ValueDecode.h"
#include "tests/parameters/LocaleFixture.h"

#include <gtest/gtest.h>

using namespace qalvo;
using Bytes = std::vector<uint8_t>;
using Positions = std::vector<int32_t>;

namespace {

// Runs each decoder test under every locale the fixture provides.
class DecodeTest : public test::LocaleTest {};
QALVO_LOCALE_SUITE(DecodeTest);

std::string run(const Decode& d, const Bytes& bytes)
{
    return d.decode(bytes);
}

std::string decodeSpec(const std::string& spec, const Positions& positions, uint64_t mask, const Bytes& bytes)
{
    return makeDecodeFromSpec(positions, mask, spec)->decode(bytes);
}

TEST_P(DecodeTest, RawDecoderShowsEveryByte)
{
    // The default Decode is raw: upper-case hex of every byte, and empty text for no bytes.
    Decode raw;
    EXPECT_EQ(run(raw, {0x41, 0x0C, 0x1A}), "410C1A");
    EXPECT_EQ(run(raw, {}), "");
    EXPECT_TRUE(raw.isRaw());
    EXPECT_FALSE(HexDecode({0}, 0xFF, 0).isRaw());
}

TEST_P(DecodeTest, HexDecodeMasksAndShifts)
{
    const Bytes reply{0x41, 0x0C, 0x1A, 0xF8};
    // Positions 2 and 3 give 0x1AF8; mask 0x0F00 and shift 8 leave 0xA.
    EXPECT_EQ(run(HexDecode({2, 3}, 0xFFFF, 0), reply), "1AF8");
    EXPECT_EQ(run(HexDecode({2, 3}, 0x0F00, 8), reply), "A");
    EXPECT_EQ(run(HexDecode({0}, 0xF0, 4), {0x5A}), "5");
    EXPECT_EQ(run(HexDecode({0}, 0xFF, 0), {0x00}), "0");
    // Nine positions keep the last eight bytes.
    EXPECT_EQ(run(HexDecode({0, 1, 2, 3, 4, 5, 6, 7, 8}, ~0ull, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9}), "203040506070809");
}

TEST_P(DecodeTest, PositionOutsideTheMessageIsInsufficientData)
{
    // An eight-byte frame: positions 8, 9 and -1 fall outside it for every decoder kind, while 7
    // is the last byte inside.
    const Bytes frame(8, 0x11);
    std::vector<std::unique_ptr<Decode>> decoders;
    for (const Positions& pos : {Positions{8}, Positions{0, 9}, Positions{-1}}) {
        decoders.push_back(std::make_unique<HexDecode>(pos, 0xFF, 0));
        decoders.push_back(std::make_unique<AsciiDecode>(pos, 0xFF, 0));
        decoders.push_back(std::make_unique<BcdDecode>(pos, 0xFF, 0));
        decoders.push_back(std::make_unique<ValueDecode>(pos, 0xFF, 0, 1, 0, 0, true));
        decoders.push_back(std::make_unique<SignedDecode>(pos, 0xFF, 0, 1, 0, 0));
        decoders.push_back(std::make_unique<TestDecode>(pos, 0xFF, 0, std::vector<uint64_t>{0},
                                                        std::vector<uint64_t>{0xFF}, std::vector<std::string>{"x"}));
        decoders.push_back(std::make_unique<CompareDecode>(pos, 0xFF, 0, 0xF0, 0x0F, 4, 0, 1, "t", "f"));
    }
    for (const auto& d : decoders)
        EXPECT_EQ(run(*d, frame), "Insufficient Data");
    EXPECT_EQ(run(HexDecode({7}, 0xFF, 0), frame), "11");
}

TEST_P(DecodeTest, AsciiStopsAtZeroByte)
{
    // Output follows position order, so {2, 0} gives "CA".
    EXPECT_EQ(run(AsciiDecode({0, 1, 2}, 0xFF, 0), {0x41, 0x42, 0x00}), "AB");
    EXPECT_EQ(run(AsciiDecode({0, 1, 2}, 0xFF, 0), {0x41, 0x00, 0x43}), "A");
    EXPECT_EQ(run(AsciiDecode({2, 0}, 0xFF, 0), {0x41, 0x42, 0x43}), "CA");
}

TEST_P(DecodeTest, BcdDigitsAndSign)
{
    struct Case {
        Bytes bytes;
        const char* text;
    } cases[] = {
        {{0x12, 0x34}, "1234"}, {{0x12, 0x3C}, "123"}, {{0x12, 0x3D}, "-123"},
        {{0x12, 0x3B}, "-123"}, {{0xA1}, ":1"},        {{0x12, 0x3F}, "123"},
    };
    for (const Case& c : cases) {
        Positions pos;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            pos.push_back(static_cast<int32_t>(i));
        EXPECT_EQ(run(BcdDecode(pos, 0xFF, 0), c.bytes), c.text);
    }
}

TEST_P(DecodeTest, ValueDecodeScalesAndCutsDecimals)
{
    const Bytes reply{0x41, 0x0C, 0x1A, 0xF8};
    // 6904 times 0.25 is 1726. Decimals -2 zero two integer digits, and 9 is held to six places.
    EXPECT_EQ(run(ValueDecode({2, 3}, 0xFFFF, 0, 0.25, 0, 0, false), reply), "1726");
    EXPECT_EQ(run(ValueDecode({2, 3}, 0xFFFF, 0, 0.25, 0, 2, false), reply), "1726.00");
    EXPECT_EQ(run(ValueDecode({2, 3}, 0xFFFF, 0, 0.25, 0, -2, false), reply), "1700");
    EXPECT_EQ(run(ValueDecode({2, 3}, 0xFFFF, 0, 0.25, 0, 9, false), reply), "1726.000000");
    // Cut, not rounded; only "%f" itself rounds (to six places).
    EXPECT_EQ(run(ValueDecode({0}, 0xFF, 0, 1, 2.999, 2, false), {0}), "2.99");
    // "%f" first rounds 2.9999999 to 3.000000, and the cut then leaves "3".
    EXPECT_EQ(run(ValueDecode({0}, 0xFF, 0, 1, 2.9999999, 0, false), {0}), "3");
    EXPECT_EQ(run(ValueDecode({0}, 0xFF, 0, 1, -7.25, 1, false), {0}), "-7.2");
}

TEST(FormatDecimals, NegativeCountNeverPassesTheIntegerPart)
{
    // A negative count zeroes integer digits from the right (1234.5 at -1 gives 1230). It stops at
    // the integer digits, keeping the sign, so 12 at -5 gives "00".
    EXPECT_EQ(formatDecimals(12.0, -5), "00");
    EXPECT_EQ(formatDecimals(-12.0, -5), "-00");
    EXPECT_EQ(formatDecimals(1234.5, -1), "1230");
    EXPECT_EQ(formatDecimals(0.5, 0), "0");
}

TEST_P(DecodeTest, J1939IndicatorsComeFromTheMaskedField)
{
    struct Case {
        Bytes bytes;
        uint64_t mask;
        const char* text;
    } cases[] = {
        {{0xFE, 0x12}, 0xFFFF, "Error indicator"},
        {{0xFF, 0x00}, 0xFFFF, "Not available"},
        {{0xFB, 0x00}, 0xFFFF, "Parameter-specific indicator"},
        {{0xFC, 0x00}, 0xFFFF, "Reserved indicator"},
        {{0xFD, 0x00}, 0xFFFF, "Reserved indicator"},
        {{0xFA, 0x00}, 0xFFFF, "64000"},
        // The field is the second byte only: FE in the first byte is not an indicator.
        {{0xFE, 0x12}, 0x00FF, "18"},
        {{0x12, 0xFE}, 0x00FF, "Error indicator"},
    };
    // The shift is the mask's low zero bits: 0xFFFF gives 0 and 0x00FF gives 0. FC and FD both
    // read as reserved.
    for (const Case& c : cases)
        EXPECT_EQ(run(ValueDecode({0, 1}, c.mask, trailingZeroBits(c.mask), 1, 0, 0, true), c.bytes), c.text)
            << c.text;
    // With indicators off, FE is plain data: 0xFE12 = 65042.
    EXPECT_EQ(run(ValueDecode({0, 1}, 0xFFFF, 0, 1, 0, 0, false), {0xFE, 0x12}), "65042");
}

TEST_P(DecodeTest, SignedDecodeTakesTheSignFromTheField)
{
    struct Case {
        Bytes bytes;
        uint64_t mask;
        double offset;
        const char* text;
    } cases[] = {
        {{0xFF, 0xFE}, 0xFFFF, 0, "-2"},
        {{0x00, 0x05}, 0xFFFF, 0, "5"},
        {{0x80, 0x00}, 0xFFFF, 0, "-32768"},
        {{0x7F, 0xFF}, 0xFFFF, 0, "32767"},
        // Signed raw x scale + offset.
        {{0xFF, 0xFE}, 0xFFFF, 10, "8"},
        // A two-bit field in bits 8 and 9.
        {{0x02, 0x00}, 0x0300, 0, "-2"},
        {{0x03, 0x00}, 0x0300, 0, "-1"},
        {{0x01, 0x00}, 0x0300, 0, "1"},
        {{0x01, 0x00}, 0x0100, 0, "-1"},
        // Bits outside the field play no part in the sign.
        {{0xFF, 0x05}, 0x00FF, 0, "5"},
    };
    // The mask sets the field width, and the field's top bit is the sign. Mask 0x0300 with byte
    // 0x02 gives raw 2 in two bits, which is -2. 0xFFFE is -2, and with offset 10 it becomes 8.
    for (const Case& c : cases)
        EXPECT_EQ(run(SignedDecode({0, 1}, c.mask, trailingZeroBits(c.mask), 1, c.offset, 0), c.bytes), c.text)
            << c.text;
    // 0xFB is -5 as a signed byte; times 0.1 plus -40 gives -40.5.
    EXPECT_EQ(decodeSpec("S\\deg\\0.1\\-40\\1", {0}, 0xFF, {0xFB}), "-40.5");
}

TEST_P(DecodeTest, TestDecodeRangesAndFallbackTexts)
{
    // With no matching range, 2 and 3 get fixed texts, and any other value gets a range message
    // with the value in upper-case hex.
    TestDecode d({0}, 0xFF, 0, {0, 1}, {0, 1}, {"Off", "On"});
    EXPECT_EQ(run(d, {0x01}), "On");
    EXPECT_EQ(run(d, {0x00}), "Off");
    EXPECT_EQ(run(d, {0x02}), "Error Indicated");
    EXPECT_EQ(run(d, {0x03}), "Not Available");
    EXPECT_EQ(run(d, {0x07}), "Processing Error Value out of Range: 7");
    EXPECT_EQ(run(d, {0xAB}), "Processing Error Value out of Range: AB");
    // Ranges above 0x7FFFFFFF are plain unsigned ranges.
    TestDecode wide({0, 1, 2, 3}, 0xFFFFFFFF, 0, {0x80000000}, {0xFFFFFFFF}, {"High"});
    EXPECT_EQ(run(wide, {0x90, 0, 0, 0}), "High");
    // A range written high first is turned round.
    EXPECT_EQ(run(TestDecode({0}, 0xFF, 0, {0x10}, {0x00}, {"Mid"}), {0x08}), "Mid");
}

TEST_P(DecodeTest, CompareDecodeFlags)
{
    // Byte 0x33: A = 3, B = 3; byte 0x35: A = 3, B = 5.
    auto compare = [](uint64_t flags, uint8_t byte) {
        // Byte 0x53 gives A = 5 and B = 3: flag 2 (greater) holds and 4 (less) does not.
        return run(CompareDecode({0}, 0xFF, 0, 0xF0, 0x0F, 4, 0, flags, "yes", "no"), {byte});
    };
    // Flags 6 ask for greater or less, so equal nibbles give "no"; flag 0 asks for nothing and
    // never matches.
    EXPECT_EQ(compare(6, 0x33), "no");
    EXPECT_EQ(compare(6, 0x35), "yes");
    EXPECT_EQ(compare(1, 0x33), "yes");
    EXPECT_EQ(compare(2, 0x53), "yes");
    EXPECT_EQ(compare(4, 0x53), "no");
    EXPECT_EQ(compare(0, 0x33), "no");
}

// ---- the factory ----

TEST_P(DecodeTest, FactoryReadsValueSpecs)
{
    // "1/4" is read as a fraction, and "/4" gives 0. J and S scales have float precision. Decimals
    // "010" read as octal 8 and "0x10" as hex 16; text that is not a number gives 0.
    struct Case {
        const char* spec;
        double scale;
        double offset;
        int decimals;
        bool indicators;
    } cases[] = {
        {"V\\rpm\\1/4\\0\\0", 0.25, 0, 0, false},
        {"V\\rpm\\0.25\\0\\0", 0.25, 0, 0, false},
        {"V\\rpm\\/4\\0\\0", 0, 0, 0, false},
        {"J\\%\\0.4\\0\\1", static_cast<double>(0.4f), 0, 1, true},
        {"V\\x\\1\\0\\010", 1, 0, 8, false},
        {"V\\x\\1\\0\\0x10", 1, 0, 16, false},
        {"V\\x\\1.5\\-2.5\\-1", 1.5, -2.5, -1, false},
        {"V\\x\\abc\\\\", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        auto d = makeDecodeFromSpec({0}, 0xFF, c.spec);
        auto* v = dynamic_cast<ValueDecode*>(d.get());
        ASSERT_NE(v, nullptr) << c.spec;
        EXPECT_EQ(v->scale(), c.scale) << c.spec;
        EXPECT_EQ(v->offset(), c.offset) << c.spec;
        EXPECT_EQ(v->decimals(), c.decimals) << c.spec;
        EXPECT_EQ(v->j1939Indicators(), c.indicators) << c.spec;
    }
    auto s = makeDecodeFromSpec({0}, 0xFF, "S\\deg\\0.1\\-40\\1");
    auto* sd = dynamic_cast<SignedDecode*>(s.get());
    ASSERT_NE(sd, nullptr);
    EXPECT_EQ(sd->offset(), -40);
    EXPECT_EQ(sd->scale(), static_cast<double>(0.1f));
}

TEST_P(DecodeTest, FactoryReadsTestAndCompareSpecs)
{
    // Each value has two hex digits per position; a single value has low equal to high, and
    // "10-00" is stored turned round. Text after a further backslash is dropped.
    auto t1 = makeDecodeFromSpec({0}, 0xFF, "T\\00Off^01On");
    auto* t = dynamic_cast<TestDecode*>(t1.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lows(), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(t->highs(), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(t->texts(), (std::vector<std::string>{"Off", "On"}));

    auto t2 = makeDecodeFromSpec({0}, 0xFF, "T\\10-00Mid");
    t = dynamic_cast<TestDecode*>(t2.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lows(), (std::vector<uint64_t>{0}));
    EXPECT_EQ(t->highs(), (std::vector<uint64_t>{0x10}));
    EXPECT_EQ(t->texts(), (std::vector<std::string>{"Mid"}));

    auto t3 = makeDecodeFromSpec({0}, 0xFF, "T\\00Off\\ignored");
    t = dynamic_cast<TestDecode*>(t3.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texts(), (std::vector<std::string>{"Off"}));

    // Two positions: values of four digits.
    auto t4 = makeDecodeFromSpec({0, 1}, 0xFFFF, "T\\0000-00FFLow^0100-FFFFHigh");
    EXPECT_EQ(t4->decode(Bytes{0x12, 0x34}), "High");

    // Each shift comes from its mask's low zero bits: F0 gives 4 and 0F gives 0.
    auto c1 = makeDecodeFromSpec({0}, 0xFF, "C\\4\\F0\\0F\\Less\\Not less");
    auto* c = dynamic_cast<CompareDecode*>(c1.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->compareFlags(), 4u);
    EXPECT_EQ(c->maskA(), 0xF0u);
    EXPECT_EQ(c->shiftA(), 4);
    EXPECT_EQ(c->maskB(), 0x0Fu);
    EXPECT_EQ(c->shiftB(), 0);
    EXPECT_EQ(c->trueText(), "Less");
    EXPECT_EQ(c->falseText(), "Not less");
    // The false text keeps further backslashes.
    auto c2 = makeDecodeFromSpec({0}, 0xFF, "C\\1\\F0\\0F\\Same\\Not\\same");
    // 0x34 gives A = 3 and B = 4, which are not equal, so the false text comes back with its
    // backslash.
    EXPECT_EQ(c2->decode(Bytes{0x34}), "Not\\same");
}

const char* const kDependSpec = "D\\F0\\0-3\"0\\0\\1\\FF\\Low\\V\\V\\0.1\\0\\1\"^4-F\"0\\0\\2^3\\FFFF\\High\\X\"";

TEST_P(DecodeTest, FactoryBuildsDependantDecoders)
{
    {
        // 0x25 picks entry 0: byte 1 = 0x64 times 0.1 gives "10.0", with no unit at this level.
        // 0x5A picks entry 1, which reads bytes 2 and 3.
        auto d = makeDecodeFromSpec({0}, 0xFF, kDependSpec);
        auto* dd = dynamic_cast<DependantDecode*>(d.get());
        ASSERT_NE(dd, nullptr);
        EXPECT_EQ(dd->mask(), 0xF0u);
        EXPECT_EQ(dd->shift(), 4);
        ASSERT_EQ(dd->entryCount(), 2u);
        EXPECT_EQ(d->decode(Bytes{0x25, 0x64, 0x00, 0x00}), "10.0");
        EXPECT_EQ(d->decode(Bytes{0x5A, 0x00, 0x12, 0x34}), "1234");
        EXPECT_EQ(d->decode(Bytes{0x25}), "Insufficient Data");
        EXPECT_FALSE(d->isRaw());
    }
    // The typographic closing quote (byte 0x94) serves as either quote.
    std::string typographic = kDependSpec;
    for (char& ch : typographic)
        if (ch == '"')
            ch = '\x94';
    EXPECT_EQ(makeDecodeFromSpec({0}, 0xFF, typographic)->decode(Bytes{0x5A, 0x00, 0x12, 0x34}), "1234");

    // A nested mask with bit 31 set covers the high half as well.
    auto wide = makeDecodeFromSpec({0}, 0xFF, "D\\FF\\0-FF\"0\\0\\0\\80000000\\N\\X\"");
    auto* dd = dynamic_cast<DependantDecode*>(wide.get());
    ASSERT_NE(dd, nullptr);
    auto* nested = dynamic_cast<const HexDecode*>(&dd->decoderAt(0));
    ASSERT_NE(nested, nullptr);
    // The 32-bit hex mask is widened as a signed value, so bit 31 fills bits 32 to 63.
    EXPECT_EQ(nested->mask(), 0xFFFFFFFF80000000ull);

    // Ranges above 0x7FFFFFFF match.
    auto high = makeDecodeFromSpec({0, 1, 2, 3}, 0xFFFFFFFF,
                                   "D\\FFFFFFFF\\80000000-FFFFFFFF\"0\\0\\3\\FF\\N\\X\"");
    // 0x90000000 lies in the range, and the entry reads byte 3 = 0x42.
    EXPECT_EQ(high->decode(Bytes{0x90, 0, 0, 0x42}), "42");
    // No range holds the value.
    auto none = makeDecodeFromSpec({0}, 0xFF, "D\\FF\\0-1\"0\\0\\0\\FF\\N\\X\"");
    // The class answers "Not Available" here, where the engine's D path gave "Bad Data".
    EXPECT_EQ(none->decode(Bytes{0x03}), "Not Available");
}

TEST_P(DecodeTest, UnknownAndMalformedSpecsGiveRawDecoders)
{
    // Lower-case letters, short fields, missing quotes and nested D specs all give the raw
    // decoder.
    const char* specs[] = {
        "", "Z\\abc", "v\\rpm\\1\\0\\0", "c\\1\\2", "V", "V\\rpm\\1", "V\\rpm\\1\\0", "S\\x", "J",
        "T\\0",                                  // a value shorter than two digits
        "T\\00Off^0",                            // truncated second entry
        "T\\00-0",                               // truncated high value
        "C\\4\\F0\\0F\\Less",                    // no false text
        "C",                                     // nothing at all
        "D\\F0",                                 // no entries part
        "D\\F0\\0-3\"0\\0\\1\\FF\\Low\\X",       // missing closing quote
        "D\\F0\\0-3\"0\\0\\1\\FF\\X\"",          // nested definition with four fields
        "D\\F0\\0-3\"0\\0\\1\\FF\\N\\D\\F0\\\"", // nested D
        "D\\F0\\0-3\"0\\0\\1\\FF\\N\\X\"junk",   // text after an entry
        "D\\F0\\0-3",                            // no quote at all
    };
    for (const char* spec : specs) {
        auto d = makeDecodeFromSpec({0}, 0xFF, spec);
        EXPECT_TRUE(d->isRaw()) << spec;
        EXPECT_EQ(d->decode(Bytes{0xAB}), "AB") << spec;
    }
    // The letter alone is enough for A, B and X.
    EXPECT_FALSE(makeDecodeFromSpec({0}, 0xFF, "X")->isRaw());
    EXPECT_EQ(makeDecodeFromSpec({0}, 0xFF, "A")->decode(Bytes{0x41}), "A");
}

TEST_P(DecodeTest, DivisionByZeroInTheScaleIsBadData)
{
    // A zero divisor gives "Bad Data", even 0/0; 3/2 = 1.5 times 5 gives 7.5.
    EXPECT_EQ(decodeSpec("V\\x\\1/0\\0\\0", {0}, 0xFF, {5}), "Bad Data");
    EXPECT_EQ(decodeSpec("V\\x\\0/0\\0\\0", {0}, 0xFF, {0}), "Bad Data");
    EXPECT_EQ(decodeSpec("S\\x\\3/0\\0\\0", {0}, 0xFF, {5}), "Bad Data");
    EXPECT_EQ(decodeSpec("V\\x\\3/2\\0\\1", {0}, 0xFF, {5}), "7.5");
}

TEST_P(DecodeTest, ZeroMaskSelectsNothing)
{
    // Mask 0 leaves raw 0, so only the offset 3 shows.
    EXPECT_EQ(decodeSpec("X", {0}, 0, {0xFF}), "0");
    EXPECT_EQ(decodeSpec("V\\x\\1\\3\\0", {0}, 0, {0xFF}), "3");
}

TEST_P(DecodeTest, DecodeListJoinsColumns)
{
    // add stores the pointer as given, and a copy shares it, so hex must stay alive while either
    // list decodes. Every column is followed by a comma; with no data the raw column is empty and
    // hex reports "Insufficient Data".
    HexDecode hex({0}, 0xFF, 0);
    DecodeList list;
    list.addRaw();
    list.add(&hex);
    EXPECT_EQ(list.count(), 2u);
    const uint8_t bytes[] = {0x01, 0xA2};
    EXPECT_EQ(list.decodeAll(bytes, 2), "01A2,1,");
    EXPECT_EQ(list.decodeAll(nullptr, 0), ",Insufficient Data,");
    DecodeList copy(list);
    EXPECT_EQ(copy.at(1), &hex);
    EXPECT_EQ(DecodeList().decodeAll(bytes, 2), "");
}

} // namespace
