#include "parameters/AsciiDecode.h"

namespace qalvo {

AsciiDecode::AsciiDecode(std::vector<int32_t> positions, uint64_t mask, int shift)
    : FieldDecode(std::move(positions), mask, shift)
{
}

AsciiDecode::~AsciiDecode() = default;

std::string AsciiDecode::decode(const uint8_t* data, unsigned length) const
{
    std::string out;
    bool ended = false;
    for (int32_t p : positions_) {
        if (p < 0 || static_cast<uint32_t>(p) >= length)
            return kInsufficientData;
        ended = ended || data[p] == 0;
        if (!ended)
            out += static_cast<char>(data[p]);
    }
    return out;
}

} // namespace qalvo
