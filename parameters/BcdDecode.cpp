#include "parameters/BcdDecode.h"

namespace qalvo {

BcdDecode::BcdDecode(std::vector<int32_t> positions, uint64_t mask, int shift)
    : FieldDecode(std::move(positions), mask, shift)
{
}

BcdDecode::~BcdDecode() = default;

std::string BcdDecode::decode(const uint8_t* data, unsigned length) const
{
    std::string out;
    unsigned last = 0;
    for (int32_t p : positions_) {
        if (p < 0 || static_cast<uint32_t>(p) >= length)
            return kInsufficientData;
        out += static_cast<char>('0' + (data[p] >> 4));
        out += static_cast<char>('0' + (data[p] & 0x0F));
        last = data[p] & 0x0F;
    }
    if (out.empty() || last <= 9)
        return out;
    out.pop_back();
    if (last == 0xB || last == 0xD)
        return "-" + out;
    return out;
}

} // namespace qalvo
