#pragma once
// One parameter of a parameter table.
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

struct PidRecord {
    int32_t mode = 0;               // request mode (1, 6, 21, 22) or a negative kind (-1 I, -2 C, -3 J)
    int32_t pid = 0;                // parameter number; for mode 6 the test id
    std::vector<int32_t> positions; // reply byte positions, most significant first
    uint64_t mask = 0;              // applied to the raw value built from those bytes
    std::string name;               // display name
    std::string decodeSpec;         // how the raw value becomes text
    std::vector<int32_t> years;     // model years (0: all)
    std::vector<std::string> models;// model names, parallel to years ("ALL": all)
    uint64_t key = 0;               // record key: the last 16 hex digits of the parameter code
};

} // namespace qalvo
