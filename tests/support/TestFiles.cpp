/*
 * Holds test helpers for the file system and the process. Each scoped class saves the earlier
 * state (an environment variable, the file size limit and SIGXFSZ handler) in its constructor and
 * puts it back in its destructor. TestSettings builds on TempDir and ScopedEnv to point
 * QALVO_SUITE_CONFIG at a fresh settings file. RunShell and FifoReader let a test act as the
 * program at the other end of a shell command or a FIFO.
 */
#include "tests/support/TestFiles.h"

#include <sys/wait.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qalvo::test {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "qalvo-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name)
{
    // The old value is copied before setenv can change it; had_ tells an empty value apart from an
    // unset variable.
    if (const char* old = std::getenv(name.c_str())) {
        had_ = true;
        old_ = old;
    }
    if (value)
        ::setenv(name.c_str(), value, 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// Member order matters: dir_ is built first so savePath_ and file_ can come from it, and env_
// comes last from file_.
TestSettings::TestSettings()
    : savePath_(dir_ / "save"), file_(dir_ / "settings.ini"), env_("QALVO_SUITE_CONFIG", file_.c_str())
{
    MakeDirs(savePath_);
    // For example, with dir_ at /tmp/qalvo-test-abc123 the file holds
    // SavePath=/tmp/qalvo-test-abc123/save and Path=/tmp/qalvo-test-abc123.
    WriteFile(file_, "[Qalvo Suite]\nSavePath=" + savePath_ + "\nPath=" + dir_.path() + "\n");
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Checked after the write, the stream state catches a failed open as well as a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path)
{
    fs::create_directories(path);
}

std::string ShellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ShellRun RunShell(const std::string& command)
{
    TempDir dir;
    const std::string out = dir / "out", err = dir / "err";
    // The subshell makes both redirections and the empty input apply to all of a compound command.
    const std::string line = "( " + command + " ) >" + ShellQuoted(out) + " 2>" + ShellQuoted(err) + " </dev/null";
    const int raw = std::system(line.c_str());
    ShellRun run;
    // std::system returns a wait status; anything but a normal exit, such as death by a signal,
    // gives -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long bytes)
{
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    oldLimit_ = limit.rlim_cur;
    // Only the soft limit changes; the hard limit stays, so the destructor can raise the soft
    // limit back.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldLimit_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

std::string CharacterDevice(const TempDir& dir)
{
    const std::string node = dir / "null";
    // makedev(1, 3) is the null device's number; mknod needs privilege, hence the fallback.
    return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node : "/dev/null";
}

FifoReader::FifoReader(const std::string& path, size_t keep)
    : thread_([this, path, keep] {
          // Without O_NONBLOCK the open would wait for a writer for ever.
          const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
          char block[4096];
          struct pollfd p = {fd, POLLIN, 0};
          // Stops at end of file, on a read error, after 30 s with nothing to read, or once got_
          // holds keep bytes or more, since a whole block is appended at a time.
          while (fd >= 0 && got_.size() < keep && ::poll(&p, 1, 30000) > 0) {
              const ssize_t n = ::read(fd, block, sizeof block);
              if (n == 0 || (n < 0 && errno != EAGAIN))
                  break;
              if (n > 0)
                  got_.append(block, size_t(n));
          }
          if (fd >= 0)
              ::close(fd);
      })
{
}

FifoReader::~FifoReader()
{
    // Joining here stops the thread from outliving got_; destroying a joinable std::thread would
    // call std::terminate.
    text();
}

const std::string& FifoReader::text()
{
    // The joinable check lets text() be called more than once.
    if (thread_.joinable())
        thread_.join();
    return got_;
}

} // namespace qalvo::test
