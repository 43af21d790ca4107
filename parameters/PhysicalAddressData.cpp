/*
 * Shows, defines and reads a setting whose value is a 29-bit CAN identifier: the display is the
 * label, ": 0x" and the identifier's text, and typed text is read as an identifier.
 */
#include "parameters/PhysicalAddressData.h"


namespace qalvo {

// 0x1FFFFFFF is a legal 29-bit identifier and the all-bits response mask.
PhysicalAddressData::PhysicalAddressData(char codeLetter, const std::string& label, bool)
    : SettingPidData(codeLetter, label, 29, 0x1FFFFFFF)
{
}

PhysicalAddressData::~PhysicalAddressData() = default;

std::string PhysicalAddressData::displayName(int64_t value, int) const
{
    // The value goes through checkValue before formatting; withUnits is ignored.
    checkValue(value);
    return label_ + ": 0x" + identifierText(uint64_t(value));
}

std::string PhysicalAddressData::definitionLine(int64_t value) const
{
    return settingLine("", value);
}

bool PhysicalAddressData::readTypedValue(const std::string& text, uint64_t& value) const
{
    return readTypedIdentifier(text, label_.c_str(), value);
}

} // namespace qalvo
