#include "conversion/CsvOutputFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qalvo {

namespace {

std::string errorText(int error)
{
    return std::strerror(error);
}

// The new files not yet put in place, for RemovePendingOutputs: fixed
// buffers, as a signal handler may read them at any moment.
constexpr int kPendingSlots = 16;
constexpr size_t kPendingPath = 4096;
char pendingPaths[kPendingSlots][kPendingPath];
std::atomic<bool> pendingUsed[kPendingSlots];
std::atomic<bool> pendingClaimed[kPendingSlots];

int notePending(const std::string& path)
{
    if (path.size() >= kPendingPath)
        return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        bool expected = false;
        if (pendingClaimed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            pendingUsed[i].store(true, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void forgetPending(int slot)
{
    if (slot < 0)
        return;
    pendingUsed[slot].store(false, std::memory_order_release);
    pendingClaimed[slot].store(false, std::memory_order_release);
}

// A name nobody else is likely to pick; O_EXCL settles the rest.
std::string uniqueSuffix()
{
    static unsigned counter = 0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%06x", unsigned((uint64_t(now) ^ (uint64_t(::getpid()) << 20)) + ++counter * 7919u) & 0xFFFFFF);
    return buf;
}

// A write into a FIFO whose reader has gone fails with EPIPE instead of
// ending the program: the signal is held back for the write, and taken
// when the write raised it (also a write cut short, which EPIPE follows).
ssize_t writeWithoutSigpipe(int fd, const char* p, size_t n)
{
    sigset_t pipe, before, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    sigpending(&pending);
    const bool waiting = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = ::write(fd, p, n);
    const int error = errno;
    sigpending(&pending);
    if (!waiting && sigismember(&pending, SIGPIPE) == 1) {
        const struct timespec none = {0, 0};
        while (::sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return written;
}

} // namespace

CsvOutputFile::~CsvOutputFile()
{
    abandon();
}

bool CsvOutputFile::SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void CsvOutputFile::fail(const std::string& what, int error)
{
    if (problem_.empty())
        problem_ = what + ": " + errorText(error);
}

namespace {

// Holds back the cleanup signals while a hidden file is made or named and
// noted, so that none finds it made and not yet noted.
class HeldSignals {
public:
    HeldSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kOutputCleanupSignals)
            sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t before_;
};

} // namespace

namespace {

// Where a chain of symbolic links leads: the file that writing through it
// writes, or creates where it is missing. The path itself when it is no link.
bool linkTarget(const std::string& path, std::string& target, int& error)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::string to(4096, '\0');
        const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0 || size_t(n) == to.size()) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        to.resize(size_t(n));
        if (to.empty() || to[0] != '/') {
            const size_t slash = target.rfind('/');
            to = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + to;
        }
        target = to;
    }
    error = ELOOP;
    return false;
}

} // namespace

bool CsvOutputFile::open(const std::string& input, const std::string& output)
{
    abandon();
    problem_.clear();
    bytesWritten_ = 0;
    writtenBack_ = 0;
    if (SameFile(input, output)) {
        problem_ = "the output " + output + " is the input file itself";
        return false;
    }
    struct stat st;
    const bool exists = ::stat(output.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        problem_ = "cannot write " + output + ": it is a folder";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode) ? !openSpecial(output, st) : !openNew(output, exists, st))
        return false;
    buffer_.clear();
    buffer_.reserve(kFlushSize + (kFlushSize >> 2));
    return true;
}

bool CsvOutputFile::openSpecial(const std::string& output, const struct stat& st)
{
    // Rows written over a disk would destroy it; a socket takes no open.
    const char* refused = S_ISBLK(st.st_mode) ? "a block device (a disk or a partition), not a file"
                          : S_ISSOCK(st.st_mode) ? "a socket, not a file"
                                                 : nullptr;
    if (refused) {
        problem_ = "cannot write " + output + ": it is " + refused;
        return false;
    }
    // A FIFO or a character device stays what it is and takes the rows as
    // they come; a FIFO waits here for its reader, as the shell's ">" does.
    do
        fd_ = ::open(output.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        fail("cannot write " + output, errno);
        return false;
    }
    direct_ = true;
    target_ = output;
    return true;
}

bool CsvOutputFile::openNew(const std::string& output, bool exists, const struct stat& st)
{
    // Replacing a link would cut it: the file it points to is replaced, or
    // created where it is missing.
    int error = 0;
    if (!linkTarget(output, target_, error)) {
        fail("cannot write " + output, error);
        return false;
    }
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target_.substr(0, slash + 1);
    name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // The file is made in the folder it was opened in, also when that folder
    // is renamed meanwhile.
    folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
        fail("cannot write " + output, errno);
        return false;
    }
    // A file without a name until it is whole: however the program ends
    // before then, nothing of it is left.
    fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        fail("cannot write " + output, errno);
        abandon();
        return false;
    }
    if (fd_ < 0) {
        // A file system without nameless files: a hidden name, removed
        // when a signal ends the program.
        HeldSignals held;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temporary_ = "." + name_ + "." + uniqueSuffix();
            fd_ = ::openat(folderFd_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0) {
            fail("cannot write " + output, errno);
            temporary_.clear();
            abandon();
            return false;
        }
        pending_ = notePending(folder + temporary_);
    }
    // A replaced output keeps its permissions, as writing into it would.
    if (exists)
        (void)::fchmod(fd_, st.st_mode & 07777);
    return true;
}

void CsvOutputFile::flush()
{
    writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
}

bool CsvOutputFile::restart()
{
    buffer_.clear();
    if (!canRestart() || !problem_.empty())
        return false;
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        fail("cannot write " + target_, errno);
        return false;
    }
    bytesWritten_ = 0;
    writtenBack_ = 0;
    return true;
}

void CsvOutputFile::writeAll(const char* p, size_t left)
{
    if (fd_ < 0 || !problem_.empty())
        return;
    while (left > 0) {
        const ssize_t n = direct_ ? writeWithoutSigpipe(fd_, p, left) : ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write " + target_, errno);
            break;
        }
        p += n;
        left -= size_t(n);
        bytesWritten_ += size_t(n);
    }
    // The disk starts on what is written while the conversion goes on, so
    // that the sync at the end waits for the last stretch only.
    if (!direct_ && bytesWritten_ - writtenBack_ >= kWritebackStep) {
        (void)::sync_file_range(fd_, off64_t(writtenBack_), off64_t(bytesWritten_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
        writtenBack_ = bytesWritten_;
    }
}

bool CsvOutputFile::linkInPlace()
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    auto link = [&](const std::string& name) {
        if (::linkat(AT_FDCWD, self, folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc the descriptor itself is linked, where that is allowed.
        return errno == ENOENT && ::linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH) == 0;
    };
    if (link(name_))
        return true;
    if (errno != EEXIST) {
        fail("cannot write " + target_, errno);
        return false;
    }
    // An older output is replaced at once: the new file gets a hidden name
    // for as long as it takes to rename it over the older one.
    HeldSignals held;
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
        const std::string hidden = "." + name_ + "." + uniqueSuffix();
        if (link(hidden))
            temporary_ = hidden;
        else if (errno != EEXIST)
            break;
    }
    if (temporary_.empty()) {
        fail("cannot write " + target_, errno);
        return false;
    }
    const size_t slash = target_.rfind('/');
    pending_ = notePending((slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) + temporary_);
    return true;
}

bool CsvOutputFile::commit()
{
    if (fd_ < 0)
        return false;
    flush();
    if (direct_) {
        // A FIFO or a device has nothing to sync or to name.
        if (::close(fd_) != 0)
            fail("cannot write " + target_, errno);
        fd_ = -1;
        const bool written = problem_.empty();
        abandon();
        return written;
    }
    // On the disk before it is named, so that a crash leaves the older
    // output or the whole new one, and a caller may then delete the input.
    if (problem_.empty() && ::fsync(fd_) != 0)
        fail("cannot write " + target_, errno);
    if (problem_.empty() && temporary_.empty() && !linkInPlace()) {
        abandon();
        return false;
    }
    if (problem_.empty() && !temporary_.empty() &&
        ::renameat(folderFd_, temporary_.c_str(), folderFd_, name_.c_str()) != 0)
        fail("cannot write " + target_, errno);
    if (problem_.empty() && ::fsync(folderFd_) != 0 && errno != EINVAL)
        fail("cannot write " + target_, errno);
    if (::close(fd_) != 0)
        fail("cannot write " + target_, errno);
    fd_ = -1;
    if (!problem_.empty()) {
        abandon();
        return false;
    }
    forgetPending(pending_);
    pending_ = -1;
    temporary_.clear();
    abandon();
    return true;
}

void CsvOutputFile::abandon()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    direct_ = false;
    if (!temporary_.empty() && folderFd_ >= 0)
        ::unlinkat(folderFd_, temporary_.c_str(), 0);
    forgetPending(pending_);
    pending_ = -1;
    temporary_.clear();
    if (folderFd_ >= 0)
        ::close(folderFd_);
    folderFd_ = -1;
    buffer_.clear();
}

void RemovePendingOutputs() noexcept
{
    for (int i = 0; i < kPendingSlots; ++i)
        if (pendingUsed[i].load(std::memory_order_acquire))
            ::unlink(pendingPaths[i]);
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool StartConversion(const std::string& input, const std::string& output, StdioFile& in, CsvOutputFile& out,
                     ConversionReport& report)
{
    report.restart();
    in.reset(std::fopen(input.c_str(), "rb"));
    if (!in) {
        report.problem = "cannot open " + report.nameOf(input) + ": " + errorText(errno);
        return false;
    }
    if (!out.open(input, output)) {
        report.problem = out.problem();
        return false;
    }
    return true;
}

bool FinishConversion(CsvOutputFile& out, const std::string& input, bool readFailed, bool anyInput, uint64_t rows,
                      const char* lacking, ConversionReport& report)
{
    if (readFailed)
        report.problem = "cannot read " + report.nameOf(input);
    else if (anyInput && rows == 0)
        report.problem = std::string("no ") + lacking + " in " + report.nameOf(input);
    else if (!out.commit())
        report.problem = out.problem();
    if (report.problem.empty())
        return true;
    out.abandon();
    return false;
}

} // namespace qalvo
