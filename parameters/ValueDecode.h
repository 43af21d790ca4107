#pragma once
// The value scaled and offset, cut to a number of decimals; with the J1939
// indicators on, the "not available" bytes FB to FF of the field give their texts.
#include "parameters/Decode.h"

namespace qalvo {

class ValueDecode : public FieldDecode {
public:
    ValueDecode(std::vector<int32_t> positions, uint64_t mask, int shift, double scale, double offset,
                int decimals, bool j1939Indicators);
    ~ValueDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    using Decode::decode;

    double scale() const { return scale_; }
    double offset() const { return offset_; }
    int decimals() const { return decimals_; }
    bool j1939Indicators() const { return j1939Indicators_; }

    // The text of a J1939 indicator (FB to FF in the top byte of the masked,
    // shifted field), or null for a value.
    static const char* indicatorText(uint64_t field, uint64_t mask);

private:
    double scale_, offset_;
    int decimals_;
    bool j1939Indicators_;
};

} // namespace qalvo
