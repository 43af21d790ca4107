#include "parameters/CompareDecode.h"

namespace qalvo {

// A shift outside 0 to 63 becomes 0, which keeps the right shifts in decode defined.
CompareDecode::CompareDecode(std::vector<int32_t> positions, uint64_t mask, int shift, uint64_t maskA,
                             uint64_t maskB, int shiftA, int shiftB, uint64_t compareFlags, std::string trueText,
                             std::string falseText)
    : FieldDecode(std::move(positions), mask, shift),
      maskA_(maskA),
      maskB_(maskB),
      shiftA_(shiftA < 0 || shiftA > 63 ? 0 : shiftA),
      shiftB_(shiftB < 0 || shiftB > 63 ? 0 : shiftB),
      compareFlags_(compareFlags),
      trueText_(std::move(trueText)),
      falseText_(std::move(falseText))
{
}

CompareDecode::~CompareDecode() = default;

std::string CompareDecode::decode(const uint8_t* data, unsigned length) const
{
    uint64_t value = 0;
    if (!selectValue(data, length, value))
        return kInsufficientData;
    uint64_t a = (value & maskA_) >> shiftA_;
    uint64_t b = (value & maskB_) >> shiftB_;
    // Flags 3 with a 5 and b 5: the equal test holds, so the result is trueText. Flags 0 always
    // give falseText.
    bool holds = ((compareFlags_ & 4) && a < b) || ((compareFlags_ & 2) && a > b) || ((compareFlags_ & 1) && a == b);
    return holds ? trueText_ : falseText_;
}

} // namespace qalvo
