#pragma once
// The value of one CAN database signal: an integer of up to 64 bits, signed
// or not, or an IEEE single or double, times the signal's factor plus its
// offset. A factor of 1 with offset 0 shows an integer exactly (a double
// holds only 53 bits).
#include "parameters/CanDatabase.h"
#include "parameters/CanDbSignalLayout.h"
#include "parameters/Decode.h"

namespace qalvo {

class CanSignalDecode : public FieldDecode {
public:
    CanSignalDecode(const CanDbSignalLayout& layout, const CanDbSignal& signal);
    ~CanSignalDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    using Decode::decode;

    // The scaled value in double precision; false when the data is too short.
    bool value(const uint8_t* data, unsigned length, double& x) const;
    // Decimals shown: the factor's, six for a float.
    int decimals() const { return decimals_; }

private:
    bool isSigned_;
    uint8_t valueType_;
    double factor_, offset_;
    int decimals_;
};

} // namespace qalvo
