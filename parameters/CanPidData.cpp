/*
 * Names, defines and codes the raw frames of one CAN identifier, and passes each reply through
 * unchanged.
 */
#include "parameters/CanPidData.h"

#include <cstdio>

namespace qalvo {

// The quiet flag is not read; kMaxIdentifier, the 29-bit limit, goes to ValuePidData.
CanPidData::CanPidData(char codeLetter, bool) : ValuePidData(codeLetter, kMaxIdentifier) {}

CanPidData::~CanPidData() = default;

std::string CanPidData::displayName(int64_t id, int) const
{
    checkValue(id);
    return "CAN Packet: ID 0x" + identifierText(uint64_t(id));
}

std::string CanPidData::decodeValue(int64_t, const std::string& reply, DecodeFlags) const
{
    return reply;
}

std::string CanPidData::decodePlain(int64_t, const std::string& reply) const
{
    return reply;
}

std::string CanPidData::definitionLine(int64_t id) const
{
    checkValue(id);
    char buf[32];
    // Any long long together with the fixed fields fits in the 32 bytes.
    std::snprintf(buf, sizeof buf, "-2\\%lli\\-1\\FF\\", static_cast<long long>(id));
    return buf + displayNameUnits(id) + "\\X";
}

uint64_t CanPidData::codeAt(int64_t id, const std::string& deviceCode, const std::string&) const
{
    if (id >= 0)
        return uint64_t(id);
    uint64_t v = 0;
    // All bits set, the unsigned -1, when the device code names no identifier.
    return valueOfDeviceCode(deviceCode, v) ? v : ~uint64_t(0);
}

bool CanPidData::readTypedValue(const std::string& text, uint64_t& value) const
{
    return readTypedIdentifier(text, "The CAN identifier", value);
}

} // namespace qalvo
