#pragma once
// Files a fuzz target hands to a reader, written under a fixed name into the
// current folder (run-target.sh makes it a scratch folder).
#include "tests/fuzz/FuzzSeeds.h"

#include <fcntl.h>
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
