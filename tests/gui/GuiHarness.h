#pragma once
#include "tests/support/RecordingDialogs.h"

namespace qalvo::test {
// Runs pending, queued and idle events and deletes windows that were destroyed.
void PumpEvents();
} // namespace qalvo::test
