#pragma once
// The result of a nested decoder chosen by the value range that holds the
// value; the nested decoder selects its own bytes from the whole message.
#include "parameters/Decode.h"

namespace qalvo {

class DependantDecode : public FieldDecode {
public:
    DependantDecode(std::vector<int32_t> positions, uint64_t mask, int shift, std::vector<uint64_t> lows,
                    std::vector<uint64_t> highs, std::vector<std::unique_ptr<Decode>> decoders);
    ~DependantDecode() override;
    std::string decode(const uint8_t* data, unsigned length) const override;
    using Decode::decode;

    const std::vector<uint64_t>& lows() const { return lows_; }
    const std::vector<uint64_t>& highs() const { return highs_; }
    size_t entryCount() const { return decoders_.size(); }
    const Decode& decoderAt(size_t i) const { return *decoders_.at(i); }

private:
    std::vector<uint64_t> lows_, highs_;
    std::vector<std::unique_ptr<Decode>> decoders_;
};

} // namespace qalvo
