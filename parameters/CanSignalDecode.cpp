#include "parameters/CanSignalDecode.h"

#include "parameters/SignedDecode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qalvo {

namespace {

constexpr int kMostDecimals = 9;
constexpr double kPowersOfTen[kMostDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Digits after the point of the shortest fixed text of x.
int shortestDecimals(double x)
{
    if (!std::isfinite(x))
        return 0;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (r.ec != std::errc())
        return kMostDecimals;
    const char* dot = std::find(buf, r.ptr, '.');
    return dot == r.ptr ? 0 : int(r.ptr - dot - 1);
}

std::string nonFinite(double x)
{
    return std::isnan(x) ? "nan" : x < 0 ? "-inf" : "inf";
}

} // namespace

CanSignalDecode::CanSignalDecode(const CanDbSignalLayout& layout, const CanDbSignal& signal, bool withTable)
    : FieldDecode(layout.positions, layout.mask, layout.shift),
      isSigned_(signal.isSigned == 1),
      valueType_(signal.valueType),
      plain_(signal.factor == 1.0 && signal.offset == 0.0),
      factor_(signal.factor),
      offset_(signal.offset),
      decimals_(signal.valueType == 0 ? DecimalsOf(signal.factor, signal.offset) : -1)
{
    if (!withTable)
        return;
    const size_t n = std::min(signal.valueNumbers.size(), signal.valueTexts.size());
    for (size_t i = 0; i < n; ++i)
        table_.emplace_back(signal.valueNumbers[i], signal.valueTexts[i]);
    std::stable_sort(table_.begin(), table_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

CanSignalDecode::~CanSignalDecode() = default;

int CanSignalDecode::DecimalsOf(double factor, double offset)
{
    return std::min(kMostDecimals, std::max(shortestDecimals(factor), shortestDecimals(offset)));
}

std::string CanSignalDecode::Rounded(double x, int decimals)
{
    if (!std::isfinite(x))
        return nonFinite(x);
    decimals = std::clamp(decimals, 0, kMostDecimals);
    // Quick path: x * 10^d rounded to an integer, when the product is small
    // enough to be exact to well under a unit and not near a half, where
    // the exact conversion decides.
    const double y = x * kPowersOfTen[decimals];
    const double whole = std::floor(y);
    if (std::fabs(y) < 1e12 && std::fabs(y - whole - 0.5) > 1e-3) {
        int64_t n = int64_t(whole) + (y - whole > 0.5 ? 1 : 0);
        char digits[32];
        char* p = digits;
        if (n < 0) {
            *p++ = '-';
            n = -n;
        }
        char number[24];
        const auto r = std::to_chars(number, number + sizeof number, n);
        const int count = int(r.ptr - number);
        if (count <= decimals) {
            *p++ = '0';
            if (decimals > 0) {
                *p++ = '.';
                for (int i = count; i < decimals; ++i)
                    *p++ = '0';
            }
            std::memcpy(p, number, size_t(count));
            p += count;
        } else {
            std::memcpy(p, number, size_t(count - decimals));
            p += count - decimals;
            if (decimals > 0) {
                *p++ = '.';
                std::memcpy(p, r.ptr - decimals, size_t(decimals));
                p += decimals;
            }
        }
        // A value that rounds to zero shows no sign.
        if (digits[0] == '-' && std::all_of(digits + 1, p, [](char c) { return c == '0' || c == '.'; }))
            return std::string(digits + 1, p);
        return std::string(digits, p);
    }
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

namespace {

template <class Number>
std::string shortestText(Number x)
{
    if (!std::isfinite(x))
        return nonFinite(double(x));
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

} // namespace

std::string CanSignalDecode::Shortest(double x)
{
    return shortestText(x);
}

std::string CanSignalDecode::Shortest(float x)
{
    return shortestText(x);
}

bool CanSignalDecode::raw(const uint8_t* data, unsigned length, double& x, float& single) const
{
    uint64_t bits = 0;
    if (!selectValue(data, length, bits))
        return false;
    if (valueType_ == 1) {
        const uint32_t low = uint32_t(bits);
        std::memcpy(&single, &low, sizeof single);
        x = single;
    } else if (valueType_ == 2) {
        std::memcpy(&x, &bits, sizeof x);
    } else {
        x = isSigned_ ? double(SignedDecode::signedField(bits, mask_, shift_)) : double(bits);
    }
    return true;
}

bool CanSignalDecode::value(const uint8_t* data, unsigned length, double& x) const
{
    float single = 0;
    if (!raw(data, length, x, single))
        return false;
    x = x * factor_ + offset_;
    return true;
}

const std::string* CanSignalDecode::tableText(const uint8_t* data, unsigned length) const
{
    uint64_t bits = 0;
    if (table_.empty() || !selectValue(data, length, bits))
        return nullptr;
    const auto it = std::lower_bound(table_.begin(), table_.end(), bits,
                                     [](const auto& entry, uint64_t v) { return entry.first < v; });
    return it != table_.end() && it->first == bits ? &it->second : nullptr;
}

std::string CanSignalDecode::decode(const uint8_t* data, unsigned length) const
{
    if (const std::string* text = tableText(data, length))
        return *text;
    if (valueType_ == 0 && plain_) {
        uint64_t bits = 0;
        if (!selectValue(data, length, bits))
            return kInsufficientData;
        char buf[24];
        const auto r = isSigned_ ? std::to_chars(buf, buf + sizeof buf, SignedDecode::signedField(bits, mask_, shift_))
                                 : std::to_chars(buf, buf + sizeof buf, bits);
        return std::string(buf, r.ptr);
    }
    double x = 0;
    float single = 0;
    if (!raw(data, length, x, single))
        return kInsufficientData;
    if (valueType_ == 1 && plain_)
        return Shortest(single);
    x = x * factor_ + offset_;
    return valueType_ == 0 ? Rounded(x, decimals_) : Shortest(x);
}

} // namespace qalvo
