#pragma once
// A CAN identifier of the OBD dialogue (request id, response id, response
// mask) as a setting: 29 bits, typed in hexadecimal.
#include "parameters/SettingPidData.h"

namespace qalvo {

class PhysicalAddressData : public SettingPidData {
public:
    PhysicalAddressData(char codeLetter, const std::string& label, bool quiet);
    ~PhysicalAddressData() override;

    // "OBD Request ID: 0x7df".
    std::string displayName(int64_t value, int withUnits) const override;
    // "#OBD Request ID=2015".
    std::string definitionLine(int64_t value) const override;
    bool readTypedValue(const std::string& text, uint64_t& value) const override;
};

} // namespace qalvo
