#include "platform/DataDir.h"

#include <cstdlib>
#include <unistd.h>

namespace qalvo {

std::string TableDataDir()
{
    if (const char* dir = std::getenv("QALVO_DATA_DIR"); dir && *dir)
        return dir;
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<size_t>(n) >= exe.size())
        return "data";
    exe.resize(static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash == 0 ? 1 : slash)) +
           (slash == 0 ? "data" : "/data");
}

} // namespace qalvo
