#pragma once
// What the pass-through benchmarks share: a CAN channel through
// libqalvo32.so on the simulated logger's port, the library's trace in a
// scratch folder of its own.
#include "passthru/j2534.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace qalvo {

// A folder of this run's own under $TMPDIR (default /tmp) that is the
// current folder while the object lives, removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qalvo-bench-XXXXXX";
        std::error_code ec;
        const std::filesystem::path before = std::filesystem::current_path(ec);
        if (!mkdtemp(pattern.data()))
            return;
        path_ = pattern;
        before_ = before;
        entered_ = chdir(path_.c_str()) == 0;
    }
    ~ScratchFolder()
    {
        if (path_.empty())
            return;
        std::error_code ec;
        if (entered_ && (before_.empty() || chdir(before_.c_str()) != 0))
            (void)chdir("/");
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool entered() const { return entered_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::filesystem::path before_;
    bool entered_ = false;
};

// True once the folder is the current one; else says why.
inline bool Entered_or_said(const ScratchFolder& folder)
{
    if (folder.entered())
        return true;
    std::fprintf(stderr, "cannot make a folder for the library's trace under %s: %s\n",
                 folder.path().empty() ? "$TMPDIR" : folder.path().c_str(), std::strerror(errno));
    return false;
}

// Opens the device and connects CAN at 500 kbit/s; false with a message.
// The library's trace goes to errorlog.txt in the current folder: make a
// ScratchFolder first.
inline bool Open_bench_channel(const std::string& port, J2534_ULONG& device, J2534_ULONG& channel)
{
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
