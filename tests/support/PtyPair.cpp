/*
 * Makes a pseudo-terminal pair that lets a test act as a serial device. The constructor opens and
 * unlocks the master, opens the slave by its name, and puts both ends in raw mode with the master
 * non-blocking. write pushes bytes into the master, and read and readAvailable collect what the
 * code under test wrote to the slave. waitArrived watches the slave's input queue. hangUp closes
 * only the master; the slave stays open until the destructor.
 */
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qalvo::test {

namespace {

void makeRaw(int fd)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

} // namespace

PtyPair::PtyPair()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // All three calls must succeed before the slave has a name; if one fails, slavePath_ stays
    // empty, slave_ stays -1 and the current test fails.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << errno;
        return;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        ADD_FAILURE() << "ptsname failed";
        return;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw mode turns off echo and line editing, so bytes pass unchanged in both directions.
    makeRaw(master_);
    makeRaw(slave_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

void PtyPair::write(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "write to the master failed: " << errno;
            return;
        }
        // The master is non-blocking, so EAGAIN means the buffer is full; waiting up to 100 ms for
        // room avoids spinning.
        pollfd p {master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}

bool PtyPair::waitArrived(size_t count, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int waiting = 0;
        // FIONREAD counts bytes queued on the slave that nobody has read yet; if the ioctl fails,
        // the bytes count as not arrived.
        if (::ioctl(slave_, FIONREAD, &waiting) != 0)
            return false;
        if (static_cast<size_t>(waiting) >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ::usleep(1000);
    }
}

std::string PtyPair::read(size_t count, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::string out;
    while (out.size() < count) {
        // The time left is recomputed on each pass, so repeated EAGAIN or empty polls never
        // stretch the wait past the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[4096];
        // It reads at most what is still missing, so read(3) never takes bytes beyond the third.
        ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}

std::string PtyPair::readAvailable(std::chrono::milliseconds timeout)
{
    // 1 << 20 works as no limit, so the loop normally ends at the timeout rather than at the
    // count.
    return read(1 << 20, timeout);
}

void PtyPair::hangUp()
{
    if (master_ >= 0)
        ::close(master_);
    // Setting -1 marks the master closed, so the destructor does not close it a second time.
    master_ = -1;
}

} // namespace qalvo::test
