#pragma once
// Parameter records for table tests.
#include "parameters/PidRecord.h"

#include <string>
#include <vector>

namespace qalvo::test {

// A record for all years and models, key 0.
inline PidRecord makeRecord(int mode, int pid, std::vector<int32_t> positions, uint64_t mask, std::string name,
                            std::string spec = "X")
{
    PidRecord r;
    r.mode = mode;
    r.pid = pid;
    r.positions = std::move(positions);
    r.mask = mask;
    r.name = std::move(name);
    r.decodeSpec = std::move(spec);
    r.years = {0};
    r.models = {"ALL"};
    return r;
}

} // namespace qalvo::test
