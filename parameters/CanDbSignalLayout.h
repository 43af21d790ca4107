#pragma once
// Where a CAN database signal lies in a frame's data bytes, and the decode
// spec that shows its value.
#include "parameters/CanDatabase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

// The raw value is ((bytes at `positions` joined, the first most significant)
// AND mask) >> shift, the rule every decoder uses.
struct CanDbSignalLayout {
    std::vector<int32_t> positions;
    uint64_t mask = 0;
    int shift = 0;
};

CanDbSignalLayout signalLayout(const CanDbSignal& signal);

// Decimals shown for a scale: 0 for whole numbers, 1 above 1.0, else one more
// than the zeros right after the decimal point (0.01 gives 2).
int signalDecimals(double factor);

// "T\" of the value table when it has texts, else "V\unit\factor\offset\decimals".
std::string buildSignalSpec(const CanDbSignal& signal, const CanDbSignalLayout& layout);

// The text with each of `separators` replaced by '/', so that a name, unit
// or value text from a database file cannot add fields to a spec or a
// definition line.
std::string specField(std::string text, const char* separators);

// A number in plain decimal notation that reads back to the same double
// ("%lf" form when that is exact enough, 1.000000; else as many digits as it
// takes, 0.000030517578125), whatever the locale.
std::string plainDecimal(double value);

} // namespace qalvo
