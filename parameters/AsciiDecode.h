#pragma once
// The selected bytes as characters, up to the first zero byte.
#include "parameters/Decode.h"

namespace qalvo {

class AsciiDecode : public FieldDecode {
public:
    AsciiDecode(std::vector<int32_t> positions, uint64_t mask, int shift);
    ~AsciiDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    using Decode::decode;
};

} // namespace qalvo
