/*
 * Wraps POSIX descriptors and calls for the logs and the settings store. The open helpers give
 * kNoFile on failure, and LowWrite and LowClose pass over it, so a log whose file could not be
 * opened can be written to without a check. ReadRegularFile reads a whole file in chunks and
 * accepts only regular files. ReplaceFile follows links with linkTarget, writes a temporary file
 * in the target's folder and renames it over the target.
 */
#include "platform/LowFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qalvo {

int LowOpenAppend(const std::string& path)
{
    // 0644 is the mode asked for a new file; the process umask can still narrow it.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

int LowOpenTruncate(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
}

bool ReadRegularFile(const std::string& path, std::string& bytes, std::string* error, bool* missing)
{
    bytes.clear();
    if (missing)
        *missing = false;
    const auto failed = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; fstat
    // then rejects it as not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT;
        return failed(std::strerror(errno));
    }
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    char chunk[4096];
    // The loop runs only when the checks left `why` empty; an interrupted read is retried and any
    // other error ends it.
    while (why.empty()) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            bytes.append(chunk, static_cast<size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            why = std::strerror(errno);
    }
    ::close(fd);
    if (!why.empty()) {
        // On failure the caller gets no partial content.
        bytes.clear();
        return failed(why);
    }
    return true;
}

bool LowWrite(int fd, const std::string& bytes)
{
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at `done` until all are written.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void LowClose(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

namespace {

// The file a path names once the links at its end are followed (also to a
// file not there yet); the path itself when it is no link.
std::string linkTarget(const std::string& path)
{
    std::string target = path;
    struct stat st;
    // A bound, as the system's own: a circle of links ends here.
    for (int hop = 0; hop < 40 && ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hop) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
        if (n <= 0)
            break;
        const std::string to(link, static_cast<size_t>(n));
        const size_t slash = target.find_last_of('/');
        target = to[0] == '/' || slash == std::string::npos ? to : target.substr(0, slash + 1) + to;
    }
    return target;
}

} // namespace

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* error)
{
    // The temporary file must sit in the final file's folder, since rename replaces in one step
    // only within one file system; following the link keeps the link and replaces the file it
    // names.
    const std::string target = linkTarget(path);
    struct stat st;
    const bool replacing = ::stat(target.c_str(), &st) == 0;
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    static std::atomic<unsigned> counter {0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        // Example: "/d/settings.ini" in process 812 gives "/d/.settings.ini.812.0.tmp"; O_EXCL
        // refuses a name already taken, and the counter gives the next attempt a new one, up to
        // 100.
        temporary = folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    auto fail = [&](const std::string& what) {
        const int saved = errno;
        if (error)
            *error = what + ": " + std::strerror(saved);
        return false;
    };
    if (fd < 0)
        return fail("cannot create a file beside " + target);
    // The mode is set before the rename, so the file never appears with other permissions; fsync
    // puts the data on disk before the rename makes it visible.
    bool ok = LowWrite(fd, bytes) && (!replacing || ::fchmod(fd, st.st_mode & 07777) == 0) && ::fsync(fd) == 0;
    // errno is saved at each step because the later close, rename and unlink could overwrite the
    // reason that fail reports.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = saved;
        return fail("cannot write " + target);
    }
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty folder gives the bare name, a path relative to the working folder; "logs" and
    // "logs/" both give "logs/x".
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace qalvo
