#include "shell/InstanceChecker.h"

#include "shell/AppStartup.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qalvo {

InstanceChecker::~InstanceChecker()
{
    if (fd_ >= 0)
        ::close(fd_);  // releases the lock; the file stays for the next start
}

std::string InstanceChecker::RuntimeDir()
{
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && IsDirectory(dir))
        return dir;
    if (const char* dir = std::getenv("TMPDIR"); dir && IsDirectory(dir))
        return dir;
    return "/tmp";
}

bool InstanceChecker::Create(const std::string& name, const std::string& folder)
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    anotherRunning_ = false;
    path_ = (folder.empty() ? RuntimeDir() : folder) + "/" + name;
    // In a shared temporary folder another account could plant a link under
    // our name: never follow one, and never hand the file to others.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return false;
    int rc;
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        anotherRunning_ = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
        return anotherRunning_;
    }
    return true;
}

std::string InstanceName()
{
    return "Qalvo-" + LoginName();
}

} // namespace qalvo
