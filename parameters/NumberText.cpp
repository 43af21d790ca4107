/*
 * Converts numbers to and from text without the locale. formatFixed writes through std::to_chars,
 * and the three readers walk the characters by hand, taking digit values from hexDigit, which is
 * negative for a non-digit. scanDecimal and scanHex read a leading number and ignore what follows
 * it; parseWholeHex requires the whole trimmed text to be the number.
 */
#include "parameters/NumberText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace qalvo {

std::string formatFixed(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    // The largest finite double needs 309 integer digits in fixed form, so 400 bytes leave room
    // for a sign and about 89 decimals; if to_chars runs out of room, the empty string is
    // returned.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return std::string();
    return std::string(buf, res.ptr);
}

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

bool scanDecimal(const std::string& text, int64_t& value, int width)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // The width counts from the first non-blank, so a sign uses one of its characters: width 3 on
    // " -123" reads -12.
    size_t limit = width > 0 ? i + static_cast<size_t>(width) : text.size();
    if (limit > text.size())
        limit = text.size();
    bool negative = false;
    if (i < limit && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The negative limit is one larger so that INT64_MIN can be reached.
    const uint64_t cap = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t v = 0;
    bool any = false;
    while (i < limit && text[i] >= '0' && text[i] <= '9') {
        any = true;
        unsigned d = unsigned(text[i] - '0');
        // Once another digit would pass cap, v sticks at cap; later digits are still consumed but
        // do not change it.
        v = (v > (cap - d) / 10) ? cap : v * 10 + d;
        ++i;
    }
    if (!any)
        return false;
    // A negative v equal to cap is 2^63, which -int64_t(v) cannot express, so INT64_MIN is set
    // directly.
    value = negative ? (v == cap ? std::numeric_limits<int64_t>::min() : -int64_t(v)) : int64_t(v);
    return true;
}

bool scanHex(const std::string& text, uint64_t& value)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // "0x" is skipped only when a hex digit follows it. For "0x" alone or "0xG" the '0' is read as
    // the number and gives 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t v = 0;
    bool any = false;
    bool saturated = false;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        any = true;
        // A nonzero top nibble before the shift means this digit pushes bits out. Leading zeros
        // never trigger it, so only a 17th significant digit makes the result all bits set.
        if (v >> 60)
            saturated = true;
        v = (v << 4) | unsigned(hexDigit(text[i]));
    }
    if (!any)
        return false;
    value = saturated ? ~uint64_t(0) : v;
    return true;
}

bool parseWholeHex(const std::string& text, uint64_t& value)
{
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    if (e - b >= 2 && text[b] == '0' && (text[b + 1] == 'x' || text[b + 1] == 'X'))
        b += 2;
    // At most 16 digits fit in 64 bits, so unlike scanHex no saturation is needed; empty or
    // all-blank text is refused here.
    if (b == e || e - b > 16)
        return false;
    uint64_t v = 0;
    for (size_t i = b; i < e; ++i) {
        int d = hexDigit(text[i]);
        if (d < 0)
            return false;
        v = (v << 4) | unsigned(d);
    }
    value = v;
    return true;
}

} // namespace qalvo
