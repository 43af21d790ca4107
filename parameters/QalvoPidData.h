#pragma once
// The logger's built-in sensors as a table built in code: cabin temperature,
// battery voltage, two acceleration axes, the physical-address command and
// five wireless DAQ modules with two analog channels each, decoded with
// fixed scale factors.
#include "parameters/PidData.h"

namespace qalvo {

class QalvoPidData : public PidData {
public:
    QalvoPidData();
    ~QalvoPidData() override;

    // "G%08X" of the PID.
    std::string deviceCode(int64_t index) const override;
    // Four cells for a DAQ module, "NULL" for the address command.
    std::string csvHeader(int64_t index) const override;
    // The reply is hexadecimal; the flags are not used.
    std::string decodeValue(int64_t index, const std::string& reply, DecodeFlags flags) const override;
    std::string decodePlain(int64_t index, const std::string& reply) const override;
};

} // namespace qalvo
