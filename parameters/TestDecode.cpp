/*
 * Maps a selected field value to a text by testing it against inclusive low-to-high ranges in
 * order. The first range that holds the value gives the text, and a value outside every range gets
 * the out-of-range text.
 */
#include "parameters/TestDecode.h"

#include <algorithm>

namespace qalvo {

TestDecode::TestDecode(std::vector<int32_t> positions, uint64_t mask, int shift, std::vector<uint64_t> lows,
                       std::vector<uint64_t> highs, std::vector<std::string> texts)
    : FieldDecode(std::move(positions), mask, shift),
      lows_(std::move(lows)),
      highs_(std::move(highs)),
      texts_(std::move(texts))
{
    // Vectors of unequal length are cut to the shortest, so decode can index all three with one
    // count; the extra entries are dropped.
    size_t n = std::min({lows_.size(), highs_.size(), texts_.size()});
    lows_.resize(n);
    highs_.resize(n);
    texts_.resize(n);
    for (size_t i = 0; i < n; ++i)
        if (highs_[i] < lows_[i])
            std::swap(lows_[i], highs_[i]);
}

TestDecode::~TestDecode() = default;

std::string TestDecode::decode(const uint8_t* data, unsigned length) const
{
    uint64_t value = 0;
    if (!selectValue(data, length, value))
        return kInsufficientData;
    // Ranges may overlap, and order decides. With ranges 0-10 and 5-20, the value 7 gets the first
    // text.
    for (size_t i = 0; i < lows_.size(); ++i)
        if (lows_[i] <= value && value <= highs_[i])
            return texts_[i];
    return outOfRangeText(value);
}

} // namespace qalvo
