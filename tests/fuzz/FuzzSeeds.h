#pragma once
// Seed inputs of a fuzz target, made in code: each target defines fuzzSeeds()
// and gets them written into the folder named by QALVO_FUZZ_SEED_DIR before
// libFuzzer reads its corpus folders (run-target.sh names that folder).
#include <string>
#include <vector>

std::vector<std::string> fuzzSeeds();

// A failed property: prints what and aborts, so libFuzzer keeps the input.
[[noreturn]] void fuzzFail(const std::string& what);
#define FUZZ_CHECK(cond, what) \
    do { if (!(cond)) fuzzFail(std::string(what) + " (" #cond ")"); } while (0)
