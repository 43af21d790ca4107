#pragma once
// The tests build their recorded files with the simulator's writer.
#include "tools/logger-sim/RecordWriter.h"

namespace qalvo::test {
using sim::Bytes;
using sim::RecordWriter;
} // namespace qalvo::test
