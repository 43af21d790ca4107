#pragma once
// Raw frames of one CAN identifier typed in by hand, for one bus. The record
// index is the identifier itself (11-bit or 29-bit); every device code starts
// with the bus letter ('E', 'F' or 'H').
#include "parameters/ValuePidData.h"

namespace qalvo {

class CanPidData : public ValuePidData {
public:
    static constexpr uint64_t kMaxIdentifier = 0x1FFFFFFF;

    CanPidData(char codeLetter, bool quiet);
    ~CanPidData() override;

    // "CAN Packet: ID 0x7df" (3 digits below 0x800, else 8).
    std::string displayName(int64_t id, int withUnits) const override;
    // The frames are recorded as they are.
    std::string decodeValue(int64_t id, const std::string& reply, DecodeFlags flags) const override;
    std::string decodePlain(int64_t id, const std::string& reply) const override;
    // "-2\<id decimal>\-1\FF\<name>\X".
    std::string definitionLine(int64_t id) const override;
    // A non-negative id is the answer; a negative one reads the device code's
    // digits (-1 when they do not name an identifier).
    uint64_t codeAt(int64_t id, const std::string& deviceCode, const std::string& name) const override;
    bool readTypedValue(const std::string& text, uint64_t& value) const override;
};

} // namespace qalvo
