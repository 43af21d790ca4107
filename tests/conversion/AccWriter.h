#pragma once
// Accelerometer file ("*.ACC") fixtures made by code.
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo::test {

// One block of 100 samples closed by "<" stamp ">": sample j holds the counts
// (j, -j, j * 3 % 256) unless `first` gives it as 0x00XXYYZZ.
inline std::string AccBlock(const std::string& stamp, const std::vector<uint32_t>& first = {})
{
    std::string b;
    for (int j = 0; j < 100; ++j) {
        uint32_t s = j < int(first.size()) ? first[size_t(j)]
                                           : (uint32_t(j) << 16) | (uint32_t(uint8_t(-j)) << 8) | uint8_t(j * 3);
        b += char(0x5A), b += char(s >> 16), b += char(s >> 8), b += char(s);
    }
    return b + "<" + stamp + ">";
}

} // namespace qalvo::test
