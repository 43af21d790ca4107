#pragma once
// One record of a recorded file as the scanner cuts it out.
#include <cstdint>

namespace qalvo {

struct DataRecord {
    uint8_t type = 0;
    // False for a type byte that names no record: such a record has no
    // length, identifier or data.
    bool valid = false;
    uint32_t step = 0;        // time since the previous record, 100 us units
    uint64_t total = 0;       // time of this record, 100 us units
    // The identifier (CAN identifiers masked); for an OBD reply the 64-bit
    // key: responder address << 32 | reply key.
    uint64_t identifier = 0;
    // The data bytes, owned by the scanner and valid until its next call;
    // NUL-terminated for configuration, info and OBD reply records. Eight
    // bytes may be read from it whatever the length.
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // Bytes of an OBD reply's key at the start of data (0 for other types).
    uint32_t keyLength = 0;

    // What decoders get: for an OBD reply the data after its key.
    const uint8_t* payload() const { return data + keyLength; }
    uint32_t payloadLength() const { return length - keyLength; }
};

} // namespace qalvo
