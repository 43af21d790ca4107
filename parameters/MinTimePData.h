#pragma once
// The minimum time between samples, in milliseconds, of the previous
// parameter or of the entire group, as a setting: 32 bits, typed in decimal.
#include "parameters/SettingPidData.h"

namespace qalvo {

class MinTimePData : public SettingPidData {
public:
    MinTimePData(char codeLetter, const std::string& label, bool quiet);
    ~MinTimePData() override;

    // "Enforce min time (param): 0.010 sec".
    std::string displayName(int64_t value, int withUnits) const override;
    // "#MinTimeParam=10".
    std::string definitionLine(int64_t value) const override;
    // The leading decimal number of the text ("  100 (100ms)" gives 100);
    // negative, too large or no number at all is refused with a message.
    bool readTypedValue(const std::string& text, uint64_t& value) const override;
};

} // namespace qalvo
