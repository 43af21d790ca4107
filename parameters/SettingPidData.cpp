/*
 * Implements setting objects, values the user enters rather than parameters that are recorded. Any
 * decode request is refused with a message. codeAt turns a device code, and optionally a name,
 * back into the value, accepting it only when it round-trips. settingLine builds the
 * "#prefix+Label=value" configuration line after passing the value to checkValue.
 */
#include "parameters/SettingPidData.h"

#include "platform/Dialogs.h"

#include <cctype>

namespace qalvo {

SettingPidData::SettingPidData(char codeLetter, std::string label, int bitWidth, uint64_t maxValue)
    : ValuePidData(codeLetter, maxValue), label_(std::move(label)), bitWidth_(bitWidth)
{
}

SettingPidData::~SettingPidData() = default;

std::string SettingPidData::decodeValue(int64_t, const std::string&, DecodeFlags) const
{
    // The message appears on every call, and decodePlain forwards here, so plain decoding shows it
    // too.
    dialogs().Message("This Object Does not support processing data", "Message");
    return "Invalid Request";
}

std::string SettingPidData::decodePlain(int64_t value, const std::string& reply) const
{
    return decodeValue(value, reply, 0);
}

uint64_t SettingPidData::codeAt(int64_t value, const std::string& deviceCode, const std::string& name) const
{
    if (value >= 0)
        return uint64_t(value);
    uint64_t v = 0;
    // A code that reads to a value is still refused unless this object's own deviceCode for that
    // value equals it exactly, so the comparison also covers the letter and the digit count.
    if (!valueOfDeviceCode(deviceCode, v) || this->deviceCode(int64_t(v)) != deviceCode)
        return ~uint64_t(0);
    if (!name.empty() && displayNameUnits(int64_t(v)) != name)
        return ~uint64_t(0);
    return v;
}

std::string SettingPidData::settingLine(const char* prefix, int64_t value) const
{
    checkValue(value);
    std::string label = label_;
    // Only the first byte is capitalised; an empty label gives "#" + prefix + "=" + value.
    if (!label.empty())
        label[0] = char(std::toupper(static_cast<unsigned char>(label[0])));
    return "#" + std::string(prefix) + label + "=" + std::to_string(value);
}

} // namespace qalvo
