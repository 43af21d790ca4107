#pragma once
// A two's complement field: the sign is the highest bit of the masked field,
// and the value is signed raw x scale + offset.
#include "parameters/Decode.h"

namespace qalvo {

class SignedDecode : public FieldDecode {
public:
    SignedDecode(std::vector<int32_t> positions, uint64_t mask, int shift, double scale, double offset,
                 int decimals);
    ~SignedDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    using Decode::decode;

    double scale() const { return scale_; }
    double offset() const { return offset_; }
    int decimals() const { return decimals_; }

    // The masked, shifted field read as a signed number of the mask's width.
    static int64_t signedField(uint64_t value, uint64_t mask, int shift);

private:
    double scale_, offset_;
    int decimals_;
};

} // namespace qalvo
