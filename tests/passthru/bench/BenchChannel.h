#pragma once
// What the pass-through benchmarks share: a CAN channel through
// libqalvo32.so on the simulated logger's port, the library's trace in a
// scratch folder of its own.
#include "passthru/j2534.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qalvo {

// Opens the device and connects CAN at 500 kbit/s; false with a message.
inline bool Open_bench_channel(const std::string& port, J2534_ULONG& device, J2534_ULONG& channel)
{
    // The library's trace goes to errorlog.txt in the current folder.
    char folder[] = "/tmp/qalvo-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        return false;
    setenv("QALVO32_PORT", port.c_str(), 1);
    if (PassThruOpen(nullptr, &device) != STATUS_NOERROR ||
        PassThruConnect(device, CAN, 0, 500000, &channel) != STATUS_NOERROR) {
        char text[PASSTHRU_LAST_ERROR_SIZE];
        PassThruGetLastError(text);
        std::fprintf(stderr, "open or connect failed: %s\n", text);
        return false;
    }
    return true;
}

} // namespace qalvo
