/*
 * Prints the selected field value in upper-case hex with no leading zeros, or the
 * insufficient-data text when a position lies outside the message; 24 bytes hold any 64-bit value.
 */
#include "parameters/HexDecode.h"

#include <cstdio>

namespace qalvo {

HexDecode::HexDecode(std::vector<int32_t> positions, uint64_t mask, int shift)
    : FieldDecode(std::move(positions), mask, shift)
{
}

HexDecode::~HexDecode() = default;

std::string HexDecode::decode(const uint8_t* data, unsigned length) const
{
    uint64_t value = 0;
    if (!selectValue(data, length, value))
        return kInsufficientData;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
    return buf;
}

} // namespace qalvo
