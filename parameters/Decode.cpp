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
#include <limits>

namespace qalvo {

Decode::~Decode() = default;

std::string Decode::decode(const uint8_t* data, unsigned length) const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2u);
    for (unsigned i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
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
    std::snprintf(buf, sizeof buf, "Processing Error Value out of Range: %X", static_cast<unsigned>(value));
    return buf;
}

int trailingZeroBits(uint64_t mask)
{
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
    if (!(std::fabs(x) < 4.0e9))
        return false;
    const double y = x * 1e6;
    // The product's rounding error, exactly: y + e is x * 10^6 without error.
    const double e = std::fma(x, 1e6, -y);
    const double r = std::nearbyint(y);
    const double residual = (y - r) + e;
    if (std::fabs(std::fabs(residual) - 0.5) < 1e-6)
        return false;
    int64_t units = static_cast<int64_t>(r) + (residual > 0.5 ? 1 : residual < -0.5 ? -1 : 0);
    char* p = text;
    if (std::signbit(x))
        *p++ = '-';
    uint64_t magnitude = units < 0 ? uint64_t(-units) : uint64_t(units);
    char digits[24];
    int n = 0;
    uint64_t whole = magnitude / 1000000;
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (n > 0)
        *p++ = digits[--n];
    *p++ = '.';
    uint32_t fraction = uint32_t(magnitude % 1000000);
    for (int i = 5; i >= 0; --i, fraction /= 10)
        p[i] = char('0' + fraction % 10);
    p += 6;
    length = size_t(p - text);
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
    if (decimals > 0)
        return std::string(buf, std::min(size, dot + 1 + static_cast<size_t>(decimals)));
    // Zero at most the digits of the integer part, never the sign.
    const size_t firstDigit = buf[0] == '-' ? 1 : 0;
    const size_t digits = dot - firstDigit;
    size_t zeroes = decimals < 0 ? static_cast<size_t>(-static_cast<int64_t>(decimals)) : 0;
    if (zeroes > digits)
        zeroes = digits;
    for (size_t i = dot - zeroes; i < dot; ++i)
        buf[i] = '0';
    return std::string(buf, dot);
}

std::unique_ptr<Decode> makeDecodeFromSpec(const std::vector<int32_t>& positions, uint64_t mask,
                                           const std::string& spec)
{
    DecodeSpec s = parseDecodeSpec(spec, positions.size() * 2);
    if (!s.wellFormed)
        return std::make_unique<Decode>();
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
        std::vector<std::unique_ptr<Decode>> nested;
        for (const NestedDefinition& n : s.nested)
            nested.push_back(makeDecodeFromSpec(n.positions, n.mask, n.spec));
        return std::make_unique<DependantDecode>(positions, mask & s.dependMask, trailingZeroBits(s.dependMask),
                                                 s.lows, s.highs, std::move(nested));
    }
    default:
        return std::make_unique<Decode>();
    }
}

} // namespace qalvo
