#include "parameters/CanSignalDecode.h"

#include "parameters/SignedDecode.h"

#include <charconv>
#include <cstring>

namespace qalvo {

CanSignalDecode::CanSignalDecode(const CanDbSignalLayout& layout, const CanDbSignal& signal)
    : FieldDecode(layout.positions, layout.mask, layout.shift),
      isSigned_(signal.isSigned == 1),
      valueType_(signal.valueType),
      factor_(signal.factor),
      offset_(signal.offset),
      decimals_(signal.valueType == 0 ? signalDecimals(signal.factor) : 6)
{
}

CanSignalDecode::~CanSignalDecode() = default;

bool CanSignalDecode::value(const uint8_t* data, unsigned length, double& x) const
{
    uint64_t raw = 0;
    if (!selectValue(data, length, raw))
        return false;
    if (valueType_ == 1) {
        const uint32_t bits = uint32_t(raw);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        x = f;
    } else if (valueType_ == 2) {
        std::memcpy(&x, &raw, sizeof x);
    } else {
        x = isSigned_ ? double(SignedDecode::signedField(raw, mask_, shift_)) : double(raw);
    }
    x = x * factor_ + offset_;
    return true;
}

std::string CanSignalDecode::decode(const uint8_t* data, unsigned length) const
{
    if (valueType_ == 0 && factor_ == 1.0 && offset_ == 0.0) {
        uint64_t raw = 0;
        if (!selectValue(data, length, raw))
            return kInsufficientData;
        char buf[24];
        const auto r = isSigned_ ? std::to_chars(buf, buf + sizeof buf, SignedDecode::signedField(raw, mask_, shift_))
                                 : std::to_chars(buf, buf + sizeof buf, raw);
        return std::string(buf, r.ptr);
    }
    double x = 0;
    if (!value(data, length, x))
        return kInsufficientData;
    return formatDecimals(x, decimals_);
}

} // namespace qalvo
