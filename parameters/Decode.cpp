/*
 * Holds the base decoder, which shows the data as upper-case hex, and FieldDecode, which joins
 * chosen bytes into one number and masks and shifts out a field. Its helpers count mask bits and
 * write six-place decimals without the locale. makeDecodeFromSpec parses a spec and builds the
 * decoder its letter names, recursing for nested definitions and falling back to plain hex.
 */
#include "parameters/Decode.h"

#include "parameters/AsciiDecode.h"
#include "parameters/BcdDecode.h"
#include "parameters/CompareDecode.h"
#include "parameters/DecodeSpec.h"
#include "parameters/DependantDecode.h"
#include "parameters/HexDecode.h"
#include "parameters/SignedDecode.h"
#include "parameters/TestDecode.h"
#include "parameters/ValueDecode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qalvo {

Decode::~Decode() = default;

std::string Decode::decode(const uint8_t* data, unsigned length) const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2u);
    for (unsigned i = 0; i < length; ++i) {
        // Two digits per byte, high nibble first: {0x1A, 0x05} gives "1A05".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

void Decode::appendTo(std::string& out, const uint8_t* data, unsigned length) const
{
    // A subclass that overrides only decode still appends its own text through this.
    out += decode(data, length);
}

unsigned Decode::fieldWidth() const
{
    // The base exposes no field: its width is 0, and it has no field value and no word mask.
    return 0;
}

bool Decode::fieldValue(const uint8_t*, unsigned, uint64_t&) const
{
    return false;
}

void Decode::appendFieldText(std::string&, uint64_t) const {}

bool Decode::fieldInWord(uint64_t&, unsigned&, bool&) const
{
    return false;
}

bool Decode::isRaw() const
{
    return true;
}

std::string Decode::decode(const std::vector<uint8_t>& data) const
{
    return decode(data.data(), static_cast<unsigned>(data.size()));
}

const char* const FieldDecode::kInsufficientData = "Insufficient Data";

// A shift outside 0 to 63 becomes 0, which keeps the right shift in selectValue defined.
FieldDecode::FieldDecode(std::vector<int32_t> positions, uint64_t mask, int shift)
    : positions_(std::move(positions)), mask_(mask), shift_(shift < 0 || shift > 63 ? 0 : shift)
{
}

FieldDecode::~FieldDecode() = default;

bool FieldDecode::isRaw() const
{
    return false;
}

bool FieldDecode::selectValue(const uint8_t* data, unsigned length, uint64_t& value) const
{
    uint64_t raw = 0;
    // Bytes join in order with the first most significant: data[2] 0x12 then data[1] 0x34 give
    // 0x1234. A negative position or one past the data fails the read, so a layout of {-1} never
    // reads. Beyond eight positions, the earliest bytes shift out.
    for (int32_t p : positions_) {
        if (p < 0 || static_cast<uint32_t>(p) >= length)
            return false;
        raw = (raw << 8) | data[p];
    }
    value = (raw & mask_) >> shift_;
    return true;
}

std::string FieldDecode::outOfRangeText(uint64_t value)
{
    if (value == 2)
        return "Error Indicated";
    if (value == 3)
        return "Not Available";
    char buf[64];
    // Other values print in hex as an unsigned int.
    std::snprintf(buf, sizeof buf, "Processing Error Value out of Range: %X", static_cast<unsigned>(value));
    return buf;
}

int trailingZeroBits(uint64_t mask)
{
    // 0xF0 gives 4; an empty mask gives 0 instead of looping forever.
    if (mask == 0)
        return 0;
    int n = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++n;
    }
    return n;
}

int fieldBits(uint64_t mask, int shift)
{
    // Counts the bits up to the highest set one after the shift: 0x1E with shift 1 gives 0xF,
    // which is 4 bits. An out-of-range shift counts the mask unshifted.
    uint64_t width = shift >= 0 && shift < 64 ? mask >> shift : mask;
    int bits = 0;
    while (width != 0) {
        width >>= 1;
        ++bits;
    }
    return bits;
}

namespace {

// The six-decimal text of x, correctly rounded as "%f" rounds it, when a
// quick integer computation is sure of it: |x| well inside 2^52 / 10^6, and
// the exact value of x * 10^6 not within a hair of half-way between two
// integers (there the slow path decides, as ties go to even). False when
// unsure.
bool sixDecimals(double x, char* text, size_t& length)
{
    // Below 4e9, x * 10^6 stays under 2^52, so its integer part converts exactly; NaN also fails
    // this test.
    if (!(std::fabs(x) < 4.0e9))
        return false;
    const double y = x * 1e6;
    // The product's rounding error, exactly: y + e is x * 10^6 without error.
    const double e = std::fma(x, 1e6, -y);
    const int64_t whole = static_cast<int64_t>(y);  // toward zero, exact here
    const double rest = (y - static_cast<double>(whole)) + e;  // within (-1.25, 1.25)
    if (std::fabs(std::fabs(rest) - 0.5) < 1e-6)
        return false;
    const int64_t units = whole + (rest > 0.5 ? 1 : rest < -0.5 ? -1 : 0);
    char* p = text;
    // The sign follows the sign bit of x, so -0.0 and small negatives that round to zero print
    // "-0.000000", as "%f" does.
    if (std::signbit(x))
        *p++ = '-';
    const uint64_t magnitude = units < 0 ? uint64_t(-units) : uint64_t(units);
    // Digits are written from the right, two at a time.
    static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                "8081828384858687888990919293949596979899";
    char digits[32];
    char* end = digits + sizeof digits;
    char* d = end;
    // For 12.5: units is 12500000, and the fraction 500000 is written as "00", "00", "50" from the
    // right, then "." and "12", giving "12.500000".
    uint32_t fraction = uint32_t(magnitude % 1000000);
    for (int i = 0; i < 3; ++i, fraction /= 100) {
        d -= 2;
        std::memcpy(d, pairs + 2 * (fraction % 100), 2);
    }
    *--d = '.';
    uint64_t integer = magnitude / 1000000;
    while (integer >= 100) {
        d -= 2;
        std::memcpy(d, pairs + 2 * (integer % 100), 2);
        integer /= 100;
    }
    if (integer >= 10) {
        d -= 2;
        std::memcpy(d, pairs + 2 * integer, 2);
    } else {
        *--d = char('0' + integer);
    }
    std::memcpy(p, d, size_t(end - d));
    length = size_t(p - text) + size_t(end - d);
    return true;
}

} // namespace

std::string formatDecimals(double x, int decimals)
{
    if (!std::isfinite(x))
        return "Bad Data";
    char buf[400];
    size_t size = 0;
    if (!sixDecimals(x, buf, size)) {
        auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
        size = size_t(res.ptr - buf);
    }
    // Fixed notation always has its point, six places from the end.
    const size_t dot = size - 7;
    // Positive decimals cut the six-place text without rounding again, to at most six places:
    // 2.999 with 2 gives "2.99".
    if (decimals > 0)
        return std::string(buf, std::min(size, dot + 1 + static_cast<size_t>(decimals)));
    // Zero at most the digits of the integer part, never the sign.
    const size_t firstDigit = buf[0] == '-' ? 1 : 0;
    const size_t digits = dot - firstDigit;
    size_t zeroes = decimals < 0 ? static_cast<size_t>(-static_cast<int64_t>(decimals)) : 0;
    if (zeroes > digits)
        zeroes = digits;
    // Negative decimals zero that many digits of the integer part: 1234.5 with -2 gives "1200".
    // With 0, the integer part stands as it is, "1234".
    for (size_t i = dot - zeroes; i < dot; ++i)
        buf[i] = '0';
    return std::string(buf, dot);
}

std::unique_ptr<Decode> makeDecodeFromSpec(const std::vector<int32_t>& positions, uint64_t mask,
                                           const std::string& spec)
{
    DecodeSpec s = parseDecodeSpec(spec, positions.size() * 2);
    // A spec that does not parse shows the raw bytes in hex, as an unknown letter does.
    if (!s.wellFormed)
        return std::make_unique<Decode>();
    // The field's shift is the number of trailing zero bits of the mask, so 0xF0 reads the high
    // nibble as 0 to 15.
    int shift = trailingZeroBits(mask);
    switch (s.letter) {
    case 'A':
        return std::make_unique<AsciiDecode>(positions, mask, shift);
    case 'B':
        return std::make_unique<BcdDecode>(positions, mask, shift);
    case 'X':
        return std::make_unique<HexDecode>(positions, mask, shift);
    case 'V':
    case 'J':
    case 'S': {
        // A division by zero in the scale makes every value "Bad Data".
        double scale = s.scaleValid ? s.scale : std::numeric_limits<double>::quiet_NaN();
        if (s.letter == 'S')
            return std::make_unique<SignedDecode>(positions, mask, shift, scale, s.offset, s.decimals);
        return std::make_unique<ValueDecode>(positions, mask, shift, scale, s.offset, s.decimals, s.letter == 'J');
    }
    case 'T':
        return std::make_unique<TestDecode>(positions, mask, shift, s.lows, s.highs, s.texts);
    case 'C':
        return std::make_unique<CompareDecode>(positions, mask, shift, s.maskA, s.maskB, trailingZeroBits(s.maskA),
                                               trailingZeroBits(s.maskB), s.compareFlags, s.trueText, s.falseText);
    case 'D': {
        // Each nested definition is built by this same function, so a bad one becomes a hex
        // decoder instead of failing the whole spec.
        std::vector<std::unique_ptr<Decode>> nested;
        for (const NestedDefinition& n : s.nested)
            nested.push_back(makeDecodeFromSpec(n.positions, n.mask, n.spec));
        // Only the mask's bits inside dependMask select the nested decoder.
        return std::make_unique<DependantDecode>(positions, mask & s.dependMask, trailingZeroBits(s.dependMask),
                                                 s.lows, s.highs, std::move(nested));
    }
    default:
        return std::make_unique<Decode>();
    }
}

} // namespace qalvo
