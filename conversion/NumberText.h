#pragma once
// Numbers as the CSV files write them, whatever the user's locale.
#include <string>

namespace qalvo {

// `value` with `decimals` digits after a point, rounded as printf's "%.*f" rounds.
std::string FormatFixed(double value, int decimals);

// A decimal integer as atoi reads it (blanks, a sign, digits, anything after
// ignored), clamped to the int range; 0 when no digit comes.
int ParseDecimal(const std::string& text);

} // namespace qalvo
