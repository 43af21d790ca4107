#include "tests/fuzz/FuzzSeeds.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* dir = std::getenv("QALVO_FUZZ_SEED_DIR");
    if (!dir || !*dir)
        return 0;
    int n = 0;
    for (const std::string& seed : fuzzSeeds()) {
        const std::string path = std::string(dir) + "/seed-" + std::to_string(n++);
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}

void fuzzFail(const std::string& what)
{
    std::fprintf(stderr, "property failed: %s\n", what.c_str());
    std::abort();
}
