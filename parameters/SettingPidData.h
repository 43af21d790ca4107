#pragma once
// A setting object: one value the user puts into the logger's configuration
// (an OBD address or a minimum sampling time) instead of a parameter to
// record. The value is the record index; it travels as the code letter and 8
// hexadecimal digits.
#include "parameters/ValuePidData.h"

namespace qalvo {

class SettingPidData : public ValuePidData {
public:
    SettingPidData(char codeLetter, std::string label, int bitWidth, uint64_t maxValue);
    ~SettingPidData() override;

    const std::string& label() const { return label_; }
    int bitWidth() const { return bitWidth_; }

    // Setting objects decode nothing: one message, "Invalid Request".
    std::string decodeValue(int64_t value, const std::string& reply, DecodeFlags flags) const override;
    std::string decodePlain(int64_t value, const std::string& reply) const override;
    // A non-negative value is the answer; a negative one is found through the
    // device code (exact, letter included) and, when given, the name; -1 when
    // they name no value of this object.
    uint64_t codeAt(int64_t value, const std::string& deviceCode, const std::string& name) const override;

protected:
    // "#" + prefix + the label with a capital first letter + "=" + the value in decimal.
    std::string settingLine(const char* prefix, int64_t value) const;

    std::string label_;
    int bitWidth_;
};

} // namespace qalvo
