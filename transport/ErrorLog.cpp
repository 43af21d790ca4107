#include "transport/ErrorLog.h"

#include <fcntl.h>
#include <mutex>
#include <string>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace qalvo {

const char* const kErrorLogBanner = "Qalvo OBD-II, J1939, & DAQ J2534 support DLL version 1.3.0\n";

namespace {

constexpr int kNotOpen = -1;
int errorLogFd = kNotOpen;
bool errorLogTried = false;

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        auto n = ::write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int Write_errorlog(const std::string& text)
{
    // The library's exports may run on several threads of the host.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (!errorLogTried) {
        // Opened once per process; a failed open is not retried.
        errorLogTried = true;
        // Binary mode: lines end with LF alone in every build.
        errorLogFd = ::open("errorlog.txt", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_CLOEXEC, 0600);
        if (errorLogFd != kNotOpen && writeAll(errorLogFd, kErrorLogBanner)) {
#ifdef _WIN32
            ::_commit(errorLogFd);
#else
            ::fsync(errorLogFd);
#endif
        }
    }
    if (errorLogFd == kNotOpen)
        return -1;
    return writeAll(errorLogFd, text) ? static_cast<int>(text.size()) : -1;
}

} // namespace qalvo
