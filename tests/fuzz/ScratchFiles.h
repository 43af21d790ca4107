#pragma once
// Files a fuzz target hands to a reader, written under a fixed name into the
// current folder (run-target.sh makes it a scratch folder), and the settings
// of a fuzz run.
#include "platform/TraceLog.h"
#include "tests/fuzz/FuzzSeeds.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// The absolute path of `name` in the current folder.
inline std::string scratchPath(const std::string& name)
{
    char buf[4096];
    return std::string(::getcwd(buf, sizeof buf) ? buf : ".") + "/" + name;
}

// Replaces the file's bytes. It is cut to its new length after the write
// rather than emptied before it: on ext4 an emptied file is written out at
// close, which would make every run wait for the disk.
inline void writeScratchFile(const std::string& path, const void* bytes, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0, "the scratch folder takes " + path);
    const char* p = static_cast<const char*>(bytes);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, p + done, size - done, off_t(done));
        FUZZ_CHECK(n > 0, "the scratch folder takes the bytes of " + path);
        done += size_t(n);
    }
    FUZZ_CHECK(::ftruncate(fd, off_t(size)) == 0, "the scratch file takes its length");
    ::close(fd);
}

inline void writeScratchFile(const std::string& path, const std::string& bytes)
{
    writeScratchFile(path, bytes.data(), bytes.size());
}

inline std::string readScratchFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace qalvo::test {

// The settings of a fuzz run: a settings file in the scratch folder whose
// SavePath and Path are that folder, so that logs and remembered files stay
// there and no user's settings are read. Each call also closes the trace
// log, which the next write starts anew: it then holds one run's trace, not
// the whole session's.
inline void useScratchSettings()
{
    static const bool written = [] {
        const std::string here = scratchPath("");
        const std::string file = here + "settings.ini";
        writeScratchFile(file, "[Qalvo Suite]\nSavePath=" + here + "\nPath=" + here + "\n");
        ::setenv("QALVO_SUITE_CONFIG", file.c_str(), 1);
        return true;
    }();
    (void)written;
    Close_tracelog();
}

} // namespace qalvo::test
