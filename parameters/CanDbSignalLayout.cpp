/*
 * Turns a CAN database signal's start bit, length and byte order into the byte positions, mask and
 * shift that a field decoder reads. It also writes the spec that shows the signal: either a value
 * table keyed by the raw number in hex, or the unit, factor, offset and decimals. Numbers are
 * written with std::to_chars, so no locale touches them.
 */
#include "parameters/CanDbSignalLayout.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qalvo {

CanDbSignalLayout signalLayout(const CanDbSignal& signal)
{
    CanDbSignalLayout layout;
    if (signal.length == 0) {
        // Nothing to read: a position no frame holds gives "Insufficient Data".
        layout.positions = {-1};
        return layout;
    }
    // Byte order 0 is read as big-endian (Motorola); any other value is read as little-endian
    // (Intel).
    const bool bigEndian = signal.byteOrder == 0;
    // Bit of the signal's most significant end, counted from the most
    // significant bit of byte 0 as if the frame were one 64-bit word.
    const uint64_t t = bigEndian ? 8 * (signal.startBit / 8) + 7 - (signal.startBit % 8) : signal.startBit;
    // A length of 64 or more takes all 64 bits, since a shift by 64 would be undefined.
    uint64_t m = signal.length >= 64 ? ~uint64_t(0) : (uint64_t(1) << signal.length) - 1;
    uint64_t z = 0;
    // z counts the word's bits below the signal's low end; a signal that would run past bit 63
    // leaves both mask and z unmoved.
    if (t < 64 && signal.length < 64 - t) {
        z = 64 - t - signal.length;
        m <<= z;
    }
    int last = 7;
    // Whole bytes after the signal are dropped, and last becomes the byte holding its low end. For
    // Motorola start 12, length 4: t is 11, z 49, then the mask becomes 0x1E, z 1 and last 1.
    if (z >= 8) {
        const uint64_t b = z / 8;
        m >>= 8 * b;
        z %= 8;
        last = 7 - int(b);
    }
    int extraBytes = 0;
    for (uint64_t x = m; x > 0xFF; x >>= 8)
        ++extraBytes;
    const int first = last - extraBytes;
    const int bytes = extraBytes + 1;

    if (bigEndian) {
        for (int p = first; p <= last; ++p)
            layout.positions.push_back(p);
        layout.mask = m;
        layout.shift = int(z);
        return layout;
    }
    // Intel: the bytes come in the other order and the bits of a byte count
    // from its least significant end, so the mask is reversed over its bytes.
    uint64_t reversed = 0;
    // For Intel start 12, length 8: the mask 0xFF0 over two bytes mirrors to 0x0FF0 with positions
    // {2, 1}, so byte 2 gives the high nibble and byte 1 the low one, with shift 4.
    for (int i = 0; i < 8 * bytes; ++i)
        if (m >> i & 1)
            reversed |= uint64_t(1) << (8 * bytes - 1 - i);
    for (int p = last; p >= first; --p)
        layout.positions.push_back(p);
    layout.mask = reversed;
    int shift = 0;
    // The shift is the number of trailing zero bits of the reversed mask, and 0 when the mask has
    // no set bit.
    while (shift < 64 && !(reversed >> shift & 1))
        ++shift;
    layout.shift = shift < 64 ? shift : 0;
    return layout;
}

namespace {

std::string fixed6(double value)
{
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000");
}

std::string upperHex(uint64_t value, size_t width)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
    // Digits are upper-case and padded with zeros on the left up to width; a longer number keeps
    // all its digits.
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
    if (s.size() < width)
        s.insert(0, width - s.size(), '0');
    return s;
}

} // namespace

std::string specField(std::string text, const char* separators)
{
    for (char& c : text)
        if (std::strchr(separators, c))
            c = '/';
    return text;
}

int signalDecimals(double factor)
{
    if (std::isfinite(factor) && factor == std::trunc(factor))
        return 0;
    if (factor > 1.0)
        return 1;
    // Factors up to 1.0 that are not whole, negative ones included, end here: 0.001 gives
    // "0.001000", which has two zeros, so the result is 3.
    const std::string s = fixed6(factor);
    size_t i = s.find('.');
    int zeros = 0;
    if (i != std::string::npos)
        for (++i; i < s.size() && s[i] == '0'; ++i)
            ++zeros;
    return zeros + 1;
}

std::string plainDecimal(double value)
{
    std::string s = fixed6(value);
    double back = 0;
    std::from_chars(s.data(), s.data() + s.size(), back);
    if (back == value)
        return s;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : s;
}

std::string buildSignalSpec(const CanDbSignal& signal, const CanDbSignalLayout& layout)
{
    if (!signal.valueTexts.empty()) {
        std::string spec = "T\\";
        // Each entry uses two hex digits per byte the field spans, and a text with no number pairs
        // with 0. For one byte, raw 1 with the text On gives "01On".
        const size_t width = 2 * layout.positions.size();
        for (size_t i = 0; i < signal.valueTexts.size(); ++i) {
            if (i)
                spec += '^';
            uint64_t number = i < signal.valueNumbers.size() ? signal.valueNumbers[i] : 0;
            spec += upperHex(number, width) + specField(signal.valueTexts[i], "\\^");
        }
        return spec;
    }
    return "V\\" + specField(signal.unit, "\\") + "\\" + plainDecimal(signal.factor) + "\\" + plainDecimal(signal.offset)
        + "\\" + std::to_string(signalDecimals(signal.factor));
}

} // namespace qalvo
