#include "platform/DataDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

// The installed data folder relative to the installed programs' folder; the
// build sets it from the install layout.
#ifndef QALVO_DATA_FROM_BIN
#error "QALVO_DATA_FROM_BIN must name the data folder relative to the programs' folder"
#endif

namespace qalvo {

namespace fs = std::filesystem;

std::string TableDataDirFor(const std::string& programPath)
{
    const fs::path folder = fs::path(programPath).parent_path();
    const fs::path beside = folder / "data";
    std::error_code ec;
    if (fs::is_directory(beside, ec))
        return beside.string();
    // The build always makes its "data" folder, so a program without either
    // is an installed one whose data went missing.
    return (folder / QALVO_DATA_FROM_BIN).lexically_normal().string();
}

std::string ProgramPath()
{
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<size_t>(n) >= exe.size())
        return std::string();
    exe.resize(static_cast<size_t>(n));
    return exe;
}

std::string TableDataDir()
{
    if (const char* dir = std::getenv("QALVO_DATA_DIR"); dir && *dir)
        return dir;
    const std::string exe = ProgramPath();
    return exe.empty() ? "data" : TableDataDirFor(exe);
}

} // namespace qalvo
