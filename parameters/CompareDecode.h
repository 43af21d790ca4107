#pragma once
// One of two fixed texts, chosen by comparing two bit fields of the value.
#include "parameters/Decode.h"

namespace qalvo {

class CompareDecode : public FieldDecode {
public:
    // compareFlags: 1 equal, 2 greater, 4 less; any set test that holds picks trueText.
    CompareDecode(std::vector<int32_t> positions, uint64_t mask, int shift, uint64_t maskA, uint64_t maskB,
                  int shiftA, int shiftB, uint64_t compareFlags, std::string trueText, std::string falseText);
    ~CompareDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    using Decode::decode;

    uint64_t maskA() const { return maskA_; }
    uint64_t maskB() const { return maskB_; }
    int shiftA() const { return shiftA_; }
    int shiftB() const { return shiftB_; }
    uint64_t compareFlags() const { return compareFlags_; }
    const std::string& trueText() const { return trueText_; }
    const std::string& falseText() const { return falseText_; }

private:
    uint64_t maskA_, maskB_;
    int shiftA_, shiftB_;
    uint64_t compareFlags_;
    std::string trueText_, falseText_;
};

} // namespace qalvo
