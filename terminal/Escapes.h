#pragma once
// Backslash escapes of the text the terminal sends: \" \' \? \\ \a \b \f \n
// \r \t \v and \x followed by pairs of hexadecimal digits.
#include <cstddef>
#include <string>

namespace qalvo {

struct HexByteParse {
    int count = 0;        // digits read: 0, 1 or 2
    unsigned value = 0;   // their value
};

// Reads at most two hexadecimal digits of `text` from the 1-based `position`.
HexByteParse ParseHexByte(const std::string& text, size_t position);

// The bytes to send for `text`. Each escape is decoded once: its result is
// never read again as part of an escape. Decoding stops at the first
// backslash that starts no known escape; the rest goes out unchanged.
std::string DecodeEscapes(const std::string& text);

} // namespace qalvo
