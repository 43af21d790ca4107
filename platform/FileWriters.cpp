#include "platform/FileWriters.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qalvo {

namespace {

bool allDigits(const char* name)
{
    if (!*name)
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// Whether fdinfo shows its descriptor open for writing.
bool openForWriting(const std::string& fdinfo)
{
    std::ifstream in(fdinfo);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("flags:", 0) == 0)
            return (std::strtoul(line.c_str() + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY;
    return false;
}

class Directory {
public:
    explicit Directory(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~Directory()
    {
        if (dir_)
            ::closedir(dir_);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

} // namespace

FileWriters WritersByLease(const std::string& path)
{
    // A lease break would signal this process (SIGIO by default, which ends
    // it) when a writer opens the file in the moment the lease is held:
    // told with SIGURG instead, ignored unless someone handles it.
    struct sigaction urgent;
    if (::sigaction(SIGURG, nullptr, &urgent) != 0 || (urgent.sa_flags & SA_SIGINFO) ||
        (urgent.sa_handler != SIG_DFL && urgent.sa_handler != SIG_IGN))
        return FileWriters::Unknown;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return FileWriters::Unknown;
    FileWriters writers = FileWriters::Unknown;
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            writers = FileWriters::None;
            (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        } else if (errno == EAGAIN) {
            writers = FileWriters::Some;
        }
    }
    ::close(fd);
    return writers;
}

FileWriters WritersInProc(const std::string& path, const std::string& procRoot)
{
    struct stat file;
    if (::stat(path.c_str(), &file) != 0)
        return FileWriters::Unknown;
    Directory processes(procRoot);
    if (!processes.get())
        return FileWriters::Unknown;
    while (const dirent* p = ::readdir(processes.get())) {
        if (!allDigits(p->d_name))
            continue;
        const std::string process = procRoot + "/" + p->d_name;
        // Another user's process is closed to a caller that is not root.
        Directory fds(process + "/fd");
        if (!fds.get())
            continue;
        while (const dirent* f = ::readdir(fds.get())) {
            struct stat st;
            if (!allDigits(f->d_name) || ::stat((process + "/fd/" + f->d_name).c_str(), &st) != 0)
                continue;
            if (st.st_dev == file.st_dev && st.st_ino == file.st_ino &&
                openForWriting(process + "/fdinfo/" + f->d_name))
                return FileWriters::Some;
        }
    }
    return FileWriters::None;
}

FileWriters WritersOf(const std::string& path, const std::string& procRoot)
{
    const FileWriters leased = WritersByLease(path);
    return leased != FileWriters::Unknown ? leased : WritersInProc(path, procRoot);
}

} // namespace qalvo
