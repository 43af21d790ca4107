#include "tests/support/VirtualDisplay.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace qalvo::test {

bool VirtualDisplay::start()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty())
        return false;
    display_ = ":" + number;
    return true;
}

void VirtualDisplay::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

} // namespace qalvo::test
