/*
 * Keeps non-owning decoder pointers in column order and joins their results, each followed by a
 * comma; one static raw decoder serves every list.
 */
#include "parameters/DecodeList.h"

namespace qalvo {

void DecodeList::addRaw()
{
    static const Decode raw;
    decoders_.push_back(&raw);
}

void DecodeList::add(const Decode* decoder)
{
    decoders_.push_back(decoder);
}

std::string DecodeList::decodeAll(const uint8_t* data, unsigned length) const
{
    std::string out;
    for (const Decode* d : decoders_) {
        out += d->decode(data, length);
        out += ',';
    }
    return out;
}

} // namespace qalvo
