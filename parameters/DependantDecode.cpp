/*
 * Picks one nested decoder by the range that holds the selected value and returns that decoder's
 * text for the whole message.
 */
#include "parameters/DependantDecode.h"

#include <algorithm>

namespace qalvo {

DependantDecode::DependantDecode(std::vector<int32_t> positions, uint64_t mask, int shift, std::vector<uint64_t> lows,
                                 std::vector<uint64_t> highs, std::vector<std::unique_ptr<Decode>> decoders)
    : FieldDecode(std::move(positions), mask, shift),
      lows_(std::move(lows)),
      highs_(std::move(highs)),
      decoders_(std::move(decoders))
{
    // Entries are cut to the shortest of the three lists, reversed ranges are swapped and a null
    // decoder becomes the raw one, so decode needs no checks.
    size_t n = std::min({lows_.size(), highs_.size(), decoders_.size()});
    lows_.resize(n);
    highs_.resize(n);
    decoders_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (highs_[i] < lows_[i])
            std::swap(lows_[i], highs_[i]);
        if (!decoders_[i])
            decoders_[i] = std::make_unique<Decode>();
    }
}

DependantDecode::~DependantDecode() = default;

std::string DependantDecode::decode(const uint8_t* data, unsigned length) const
{
    uint64_t value = 0;
    if (!selectValue(data, length, value))
        return kInsufficientData;
    // The first range in order that holds the value wins, bounds included, so 00-0F holds 0F.
    for (size_t i = 0; i < lows_.size(); ++i)
        if (lows_[i] <= value && value <= highs_[i])
            return decoders_[i]->decode(data, length);
    return outOfRangeText(value);
}

} // namespace qalvo
