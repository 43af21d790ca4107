/*
 * Decodes a two's complement field. FieldDecode's selectValue gathers the raw bits, and
 * signedField sign-extends the masked field to its own width. The result is then multiplied by the
 * scale, the offset is added, and it is formatted with the fixed number of decimals.
 */
#include "parameters/SignedDecode.h"

namespace qalvo {

SignedDecode::SignedDecode(std::vector<int32_t> positions, uint64_t mask, int shift, double scale, double offset,
                           int decimals)
    : FieldDecode(std::move(positions), mask, shift), scale_(scale), offset_(offset), decimals_(decimals)
{
}

SignedDecode::~SignedDecode() = default;

int64_t SignedDecode::signedField(uint64_t value, uint64_t mask, int shift)
{
    // A zero-width field decodes as 0. A full 64-bit field already has its sign in place and needs
    // no extension.
    const int bits = fieldBits(mask, shift);
    if (bits == 0)
        return 0;
    if (bits == 64)
        return static_cast<int64_t>(value);
    // Bits above the field are cleared first. Example: an 8-bit field holding 0xF0 has sign 0x80,
    // so it reads as 0xF0 - 0x100 = -16.
    uint64_t sign = uint64_t{1} << (bits - 1);
    value &= (sign << 1) - 1;
    if (value & sign)
        return static_cast<int64_t>(value - (sign << 1));
    return static_cast<int64_t>(value);
}

std::string SignedDecode::decode(const uint8_t* data, unsigned length) const
{
    uint64_t value = 0;
    if (!selectValue(data, length, value))
        return kInsufficientData;
    double x = static_cast<double>(signedField(value, mask_, shift_)) * scale_ + offset_;
    return formatDecimals(x, decimals_);
}

} // namespace qalvo
