#pragma once
// The decoders of the value columns of one message source, in column order.
// The list does not own its decoders: copies share them, and the owner of the
// decoders keeps them alive as long as any list refers to them.
#include "parameters/Decode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class DecodeList {
public:
    // Appends the shared raw decoder (it has no state, so one serves all lists).
    void addRaw();
    void add(const Decode* decoder);
    size_t count() const { return decoders_.size(); }
    const Decode* at(size_t i) const { return decoders_.at(i); }
    // Every decoder's result followed by ",", in list order.
    std::string decodeAll(const uint8_t* data, unsigned length) const;

private:
    std::vector<const Decode*> decoders_;
};

} // namespace qalvo
