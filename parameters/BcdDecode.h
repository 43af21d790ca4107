#pragma once
// The selected bytes as binary-coded decimal digits; a last nibble of B or D
// is a minus sign, any other above 9 is dropped.
#include "parameters/Decode.h"

namespace qalvo {

class BcdDecode : public FieldDecode {
public:
    BcdDecode(std::vector<int32_t> positions, uint64_t mask, int shift);
    ~BcdDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    using Decode::decode;
};

} // namespace qalvo
