/*
 * Implements the minimum-time setting. Its display text shows the stored milliseconds as seconds,
 * and its definition line comes from the base's settingLine. Typed text is accepted only as a lone
 * decimal number within range.
 */
#include "parameters/MinTimePData.h"

#include "parameters/NumberText.h"
#include "platform/Dialogs.h"

#include <cctype>

namespace qalvo {

MinTimePData::MinTimePData(char codeLetter, const std::string& label, bool)
    : SettingPidData(codeLetter, label, 32, 0xFFFFFFFF)
{
}

MinTimePData::~MinTimePData() = default;

std::string MinTimePData::displayName(int64_t value, int) const
{
    checkValue(value);
    // Milliseconds are shown as seconds with three decimals, so 10 gives "0.010 sec"; formatFixed
    // writes a '.' whatever the locale.
    return "Enforce min time (" + label_ + "): " + formatFixed(double(value) / 1000, 3) + " sec";
}

std::string MinTimePData::definitionLine(int64_t value) const
{
    return settingLine("MinTime", value);
}

bool MinTimePData::readTypedValue(const std::string& text, uint64_t& value) const
{
    int64_t v = 0;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // digitsEnd skips an optional sign and the digits only to test the next character; scanDecimal
    // does the reading. For "1000 (1s)" it stops at the blank and is accepted; for "1.5" it stops
    // at the '.' and the text is refused.
    size_t digitsEnd = i;
    if (digitsEnd < text.size() && (text[digitsEnd] == '+' || text[digitsEnd] == '-'))
        ++digitsEnd;
    while (digitsEnd < text.size() && std::isdigit(static_cast<unsigned char>(text[digitsEnd])))
        ++digitsEnd;
    // The number must stand alone or be followed by a blank ("1000 (1s)"):
    // "1.5" or "10ms" are not what they seem.
    bool alone = digitsEnd == text.size() || std::isspace(static_cast<unsigned char>(text[digitsEnd]));
    if (!scanDecimal(text, v) || !alone) {
        dialogs().Message("Could not interpret: " + text, "Message");
        return false;
    }
    // scanDecimal accepts a minus sign, so negative values are refused here; maxValue_ is the
    // upper bound.
    if (v < 0 || uint64_t(v) > maxValue_) {
        dialogs().Message("The minimum time must lie between 0 and 4294967295 ms: " + text, "Message");
        return false;
    }
    value = uint64_t(v);
    return true;
}

} // namespace qalvo
