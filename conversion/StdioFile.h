#pragma once
// A stdio file that closes itself.
#include <cstdio>
#include <memory>

namespace qalvo {

struct StdioFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using StdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

} // namespace qalvo
