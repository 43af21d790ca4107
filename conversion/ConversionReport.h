#pragma once
// What a converter tells its caller about one file beyond converted or not.
#include <string>

namespace qalvo {

struct ConversionReport {
    // Why the file was not converted; empty when it was.
    std::string problem;
    // Not converted because it needs a choice that this run cannot ask for.
    bool skipped = false;
};

} // namespace qalvo
