#pragma once
// The masked value in upper-case hexadecimal without leading zeros.
#include "parameters/Decode.h"

namespace qalvo {

class HexDecode : public FieldDecode {
public:
    HexDecode(std::vector<int32_t> positions, uint64_t mask, int shift);
    ~HexDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    using Decode::decode;
};

} // namespace qalvo
