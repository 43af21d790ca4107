/*
 * Builds the decoder of one CAN database signal from its layout and writes its values as text
 * without the locale. The constructor works out, once, the field width, the sign-extension shift,
 * the decimals and a sorted value table. Where the positions are consecutive bytes within the
 * first eight, it also works out a mask and shift over the whole 64-bit frame word. Each read then
 * goes through bitsOf, then takes the table's text for the raw bits or numberText, and gives
 * "Insufficient Data" when the frame is too short.
 */
#include "parameters/CanSignalDecode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qalvo {

namespace {

constexpr int kMostDecimals = 9;
constexpr double kPowersOfTen[kMostDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
// Room for any number's text: a fixed double with all its digits.
constexpr size_t kTextRoom = 400;

// Digits after the point of the shortest fixed text of x.
int shortestDecimals(double x)
{
    if (!std::isfinite(x))
        return 0;
    char buf[kTextRoom];
    // Fixed notation without a precision gives the shortest text that reads back: 0.1 gives "0.1",
    // one decimal, and 0.05 gives two. A failed conversion counts as the most decimals.
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (r.ec != std::errc())
        return kMostDecimals;
    const char* dot = std::find(buf, r.ptr, '.');
    return dot == r.ptr ? 0 : int(r.ptr - dot - 1);
}

char* nonFinite(double x, char* text)
{
    const char* name = std::isnan(x) ? "nan" : x < 0 ? "-inf" : "inf";
    const size_t n = std::strlen(name);
    std::memcpy(text, name, n);
    return text + n;
}

// The text of x rounded to `decimals` places (0 to 9), whatever the locale;
// its end.
char* roundedText(double x, int decimals, char* text)
{
    if (!std::isfinite(x))
        return nonFinite(x, text);
    decimals = std::clamp(decimals, 0, kMostDecimals);
    // Quick path: x * 10^d rounded to an integer, when the product is small
    // enough to be exact to well under a unit and not near a half, where
    // the exact conversion decides.
    const double y = x * kPowersOfTen[decimals];
    const double whole = std::floor(y);
    if (std::fabs(y) < 1e12 && std::fabs(y - whole - 0.5) > 1e-3) {
        // The guard keeps the fraction away from one half, so this rounding agrees with the exact
        // conversion. For x 0.05 with 3 decimals: n is 50, which has two digits, so "0.", one zero
        // and "50" make "0.050".
        int64_t n = int64_t(whole) + (y - whole > 0.5 ? 1 : 0);
        char* p = text;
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
            // When there are more digits than decimals, 1.2345 with 2 decimals gives n 123, so "1"
            // goes before the point and "23" after it.
            std::memcpy(p, number, size_t(count - decimals));
            p += count - decimals;
            if (decimals > 0) {
                *p++ = '.';
                std::memcpy(p, r.ptr - decimals, size_t(decimals));
                p += decimals;
            }
        }
        // A value that rounds to zero shows no sign.
        if (text[0] == '-' && std::all_of(text + 1, p, [](char c) { return c == '0' || c == '.'; })) {
            std::memmove(text, text + 1, size_t(p - text - 1));
            --p;
        }
        return p;
    }
    // Large products and products near a half take std::to_chars, which rounds the exact value.
    return std::to_chars(text, text + kTextRoom, x, std::chars_format::fixed, decimals).ptr;
}

// The shortest text that reads back as x; its end.
template <class Number>
char* shortestText(Number x, char* text)
{
    if (!std::isfinite(x))
        return nonFinite(double(x), text);
    // A float goes through its own overload, so 0.1f shows "0.1" rather than the longer digits of
    // the double.
    return std::to_chars(text, text + kTextRoom, x).ptr;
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
    // Width is the position of the highest set bit of mask >> shift. Width 0 gives signedShift_
    // 64, which signedValue reads as zero.
    const int width = fieldBits(mask_, shift_);
    fieldWidth_ = unsigned(width);
    signedShift_ = width == 0 ? 64 : 64 - width;
    // Bytes that follow each other within the first eight, rising (the
    // first most significant: a big-endian word) or falling (little-endian).
    const size_t n = positions_.size();
    // Rising positions match a byte-swapped word, where byte 0 is most significant; falling
    // positions match a little-endian word, where byte p sits at bit 8p. No positions, more than
    // eight, or any outside 0 to 7 match neither.
    bool rising = n >= 1 && n <= 8, falling = rising;
    for (size_t i = 0; i < n && rising; ++i)
        rising = positions_[i] >= 0 && positions_[i] <= 7 && (i == 0 || positions_[i] == positions_[i - 1] + 1);
    for (size_t i = 0; i < n && falling; ++i)
        falling = positions_[i] >= 0 && positions_[i] <= 7 && (i == 0 || positions_[i] == positions_[i - 1] - 1);
    if (rising || falling) {
        const uint64_t bytes = n == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
        // Bits below the field's bytes in the word.
        const int below = rising ? 8 * (7 - positions_[n - 1]) : 8 * positions_[n - 1];
        // Mask bits beyond the positions' bytes are dropped. Positions {2, 1} with mask 0x0FF0 and
        // shift 4 give wordMask_ 0x0FF000 and wordShift_ 12. Otherwise wordMask_ stays 0 and
        // bitsOf reads byte by byte.
        if (below + shift_ < 64 && (mask_ & bytes) != 0) {
            wordMask_ = (mask_ & bytes) << below;
            wordShift_ = below + shift_;
            bigEndianWord_ = rising;
        }
    }
    if (!withTable)
        return;
    // Numbers and texts pair up only to the length of the shorter list. The stable sort keeps the
    // first of equal raw values in front, which is where the lower_bound in textOf lands.
    const size_t count = std::min(signal.valueNumbers.size(), signal.valueTexts.size());
    for (size_t i = 0; i < count; ++i)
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
    char text[kTextRoom];
    return std::string(text, roundedText(x, decimals, text));
}

std::string CanSignalDecode::Shortest(double x)
{
    char text[kTextRoom];
    return std::string(text, shortestText(x, text));
}

std::string CanSignalDecode::Shortest(float x)
{
    char text[kTextRoom];
    return std::string(text, shortestText(x, text));
}

bool CanSignalDecode::raw(const uint8_t* data, unsigned length, double& x, float& single) const
{
    uint64_t bits = 0;
    if (!bitsOf(data, length, bits))
        return false;
    // Type 1 is the low 32 bits read as an IEEE single, and type 2 all 64 bits read as a double.
    // Any other type is an integer, sign-extended from the field width when isSigned_ is set.
    if (valueType_ == 1) {
        const uint32_t low = uint32_t(bits);
        std::memcpy(&single, &low, sizeof single);
        x = single;
    } else if (valueType_ == 2) {
        std::memcpy(&x, &bits, sizeof x);
    } else {
        x = isSigned_ ? double(signedValue(bits)) : double(bits);
    }
    return true;
}

bool CanSignalDecode::value(const uint8_t* data, unsigned length, double& x) const
{
    float single = 0;
    if (!raw(data, length, x, single))
        return false;
    // The factor and offset apply to every value type.
    x = x * factor_ + offset_;
    return true;
}

const std::string* CanSignalDecode::tableText(const uint8_t* data, unsigned length) const
{
    uint64_t bits = 0;
    // An empty table answers null before any data is read.
    return !table_.empty() && bitsOf(data, length, bits) ? textOf(bits) : nullptr;
}

const std::string* CanSignalDecode::textOf(uint64_t bits) const
{
    const auto it = std::lower_bound(table_.begin(), table_.end(), bits,
                                     [](const auto& entry, uint64_t v) { return entry.first < v; });
    return it != table_.end() && it->first == bits ? &it->second : nullptr;
}

char* CanSignalDecode::numberText(uint64_t bits, char* text) const
{
    // Unscaled integers print from the 64-bit value, so none above 2^53 loses digits to a double.
    if (valueType_ == 0 && plain_) {
        return isSigned_ ? std::to_chars(text, text + kTextRoom, signedValue(bits)).ptr
                         : std::to_chars(text, text + kTextRoom, bits).ptr;
    }
    double x = 0;
    if (valueType_ == 1) {
        float single;
        const uint32_t low = uint32_t(bits);
        std::memcpy(&single, &low, sizeof single);
        if (plain_)
            return shortestText(single, text);
        x = single;
    } else if (valueType_ == 2) {
        std::memcpy(&x, &bits, sizeof x);
    } else {
        x = isSigned_ ? double(signedValue(bits)) : double(bits);
    }
    x = x * factor_ + offset_;
    // Scaled integers round to decimals_; doubles and scaled floats show the shortest double text.
    return valueType_ == 0 ? roundedText(x, decimals_, text) : shortestText(x, text);
}

void CanSignalDecode::appendFieldText(std::string& out, uint64_t bits) const
{
    if (!table_.empty()) {
        if (const std::string* text = textOf(bits)) {
            out += *text;
            return;
        }
    }
    char text[kTextRoom];
    out.append(text, size_t(numberText(bits, text) - text));
}

void CanSignalDecode::appendTo(std::string& out, const uint8_t* data, unsigned length) const
{
    uint64_t bits = 0;
    if (bitsOf(data, length, bits))
        appendFieldText(out, bits);
    else
        out += kInsufficientData;
}

std::string CanSignalDecode::decode(const uint8_t* data, unsigned length) const
{
    std::string out;
    appendTo(out, data, length);
    return out;
}

} // namespace qalvo
