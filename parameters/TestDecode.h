#pragma once
// The text of the first value range that holds the value.
#include "parameters/Decode.h"

namespace qalvo {

class TestDecode : public FieldDecode {
public:
    // The three vectors are parallel; a range whose high is below its low is
    // turned round.
    TestDecode(std::vector<int32_t> positions, uint64_t mask, int shift, std::vector<uint64_t> lows,
               std::vector<uint64_t> highs, std::vector<std::string> texts);
    ~TestDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    using Decode::decode;

    const std::vector<uint64_t>& lows() const { return lows_; }
    const std::vector<uint64_t>& highs() const { return highs_; }
    const std::vector<std::string>& texts() const { return texts_; }

private:
    std::vector<uint64_t> lows_, highs_;
    std::vector<std::string> texts_;
};

} // namespace qalvo
