/*
 * Decodes one numeric field of a reply. FieldDecode selects and masks the raw bits, and this class
 * then scales, offsets and formats them to a fixed number of decimals. A reply too short for the
 * field gives kInsufficientData. With J1939 indicators on, a top byte of FB to FF gives its text
 * instead of a number.
 */
#include "parameters/ValueDecode.h"

namespace qalvo {

ValueDecode::ValueDecode(std::vector<int32_t> positions, uint64_t mask, int shift, double scale, double offset,
                         int decimals, bool j1939Indicators)
    : FieldDecode(std::move(positions), mask, shift),
      scale_(scale),
      offset_(offset),
      decimals_(decimals),
      j1939Indicators_(j1939Indicators)
{
}

ValueDecode::~ValueDecode() = default;

const char* ValueDecode::indicatorText(uint64_t field, uint64_t mask)
{
    // The indicators sit in the most significant byte of the field; fields
    // narrower than a byte carry none.
    const int bits = fieldBits(mask, trailingZeroBits(mask));
    if (bits < 8)
        return nullptr;
    // The shift drops all but the highest 8 bits of the field. For a 16-bit field, bits - 8 is 8,
    // so the field 0xFE34 gives a top byte of 0xFE, the "Error indicator".
    unsigned top = static_cast<unsigned>((field >> (bits - 8)) & 0xFF);
    switch (top) {
    case 0xFB:
        return "Parameter-specific indicator";
    case 0xFC:
    case 0xFD:
        return "Reserved indicator";
    case 0xFE:
        return "Error indicator";
    case 0xFF:
        return "Not available";
    default:
        return nullptr;
    }
}

std::string ValueDecode::decode(const uint8_t* data, unsigned length) const
{
    uint64_t value = 0;
    if (!selectValue(data, length, value))
        return kInsufficientData;
    if (j1939Indicators_)
        if (const char* text = indicatorText(value, mask_))
            return text;
    // The indicator check comes first, so a flagged field is never printed as a number. For
    // example, raw 100 with scale 0.5 and offset -40 gives 10.
    return formatDecimals(static_cast<double>(value) * scale_ + offset_, decimals_);
}

} // namespace qalvo
