#pragma once
// Numbers to and from text, independent of the user's locale: the toolkit
// sets the locale at start-up, and "%f" would then write decimal commas.
#include "platform/HexDigit.h"

#include <cstdint>
#include <string>

namespace qalvo {

// "%.*f" of the value, always with a '.' (decimals below 0 count as 0).
std::string formatFixed(double value, int decimals);

// The leading decimal number of a text as scanf "%Nd" reads it (blanks
// skipped, an optional sign, digits; width 0 means no limit, and the sign
// counts toward the width); false when no digit is read. Saturates at the
// limits of int64.
bool scanDecimal(const std::string& text, int64_t& value, int width = 0);

// The leading hexadecimal number of a text as scanf "%llX" reads it (blanks
// skipped, an optional "0x"); false when no digit is read. Saturates at all
// bits set.
bool scanHex(const std::string& text, uint64_t& value);

// A text that is one hexadecimal number and nothing else: blanks around it
// and a leading "0x" allowed, 1 to 16 digits. False for anything else.
bool parseWholeHex(const std::string& text, uint64_t& value);

} // namespace qalvo
