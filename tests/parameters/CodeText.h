#pragma once
// The 16 upper-case hexadecimal digits of a record key, as parameter codes carry them.
#include <cstdint>
#include <cstdio>
#include <string>

namespace qalvo::test {

inline std::string hex16(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace qalvo::test
