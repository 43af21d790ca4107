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

std::string formatDecimals(double x, int decimals)
{
    if (!std::isfinite(x))
        return "Bad Data";
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
    std::string t(buf, res.ptr);
    size_t dot = t.rfind('.');
    size_t k = dot == std::string::npos ? 0 : dot;
    if (decimals > 0) {
        size_t keep = k + 1 + static_cast<size_t>(decimals);
        if (keep < t.size())
            t.resize(keep);
        return t;
    }
    t.resize(k);
    // Zero at most the digits of the integer part, never the sign.
    size_t firstDigit = (!t.empty() && t[0] == '-') ? 1 : 0;
    size_t digits = t.size() - firstDigit;
    size_t zeroes = decimals < 0 ? static_cast<size_t>(-static_cast<int64_t>(decimals)) : 0;
    if (zeroes > digits)
        zeroes = digits;
    for (size_t i = t.size() - zeroes; i < t.size(); ++i)
        t[i] = '0';
    return t;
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
