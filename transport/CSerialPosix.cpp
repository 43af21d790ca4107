// POSIX backend of CSerial: termios in raw mode, exclusive open, waits with
// poll() against a monotonic deadline. Status codes follow the Win32 values
// that the callers of the class expect.
#include "transport/CSerial.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace qalvo {

namespace {

using Clock = std::chrono::steady_clock;

int32_t fromErrno(int e)
{
    switch (e) {
    case 0:
        return kSerialGenFailure;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return kSerialFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return kSerialAccessDenied;
    case EIO:
    case EPIPE:
        return kSerialDeviceNotConnected;
    case EINVAL:
        return kSerialInvalidParameter;
    case ENOTTY:
        return kSerialInvalidFunction;
    default:
        return kSerialGenFailure;
    }
}

struct BaudEntry {
    uint32_t baud;
    speed_t speed;
};

const BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
};

bool speedOf(uint32_t baud, speed_t& speed)
{
    for (const auto& e : kBauds)
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    return false;
}

int32_t baudOf(speed_t speed)
{
    for (const auto& e : kBauds)
        if (e.speed == speed)
            return static_cast<int32_t>(e.baud);
    return 0;
}

// Whether Read, Write or WaitForEvent may go on: the port must be open, and a
// port opened without time-outs takes neither a record nor a finite time-out.
int32_t callAllowed(bool open, bool overlappedPort, const void* record, uint32_t timeoutMs)
{
    if (!open)
        return kSerialInvalidHandle;
    if (record || (!overlappedPort && timeoutMs != kSerialInfinite))
        return kSerialInvalidFunction;
    return 0;
}

// Milliseconds left until `deadline`, for poll(); -1 waits for ever.
int pollWait(bool infinite, Clock::time_point deadline)
{
    if (infinite)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    // Round up so that a wait never ends just before its deadline.
    return static_cast<int>(left) + 1;
}

} // namespace

struct CSerial::Port {
    int fd = -1;
    bool overlapped = false;
    int readMode = ReadNonBlocking;
    // The line format as last set: some ttys (pseudo-terminals among them)
    // accept any format but keep 8 bits without parity in their settings.
    int byteSize = 8;
    int parity = kSerialNoParity;
    int stopBits = kSerialOneStopBit;
    uint8_t eventChar = 0;
};

CSerial::CSerial() = default;

CSerial::~CSerial()
{
    Close();
}

int32_t CSerial::Open(const std::string& path, uint32_t inQueue, uint32_t outQueue, bool overlapped)
{
    // Queue sizes are fixed by the tty layer here.
    (void)inQueue;
    (void)outQueue;
    lastErrorCode = 0;
    if (port)
        return lastErrorCode = kSerialAlreadyInitialized;

    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lastErrorCode = fromErrno(errno);
    if (!::isatty(fd)) {
        ::close(fd);
        return lastErrorCode = kSerialInvalidFunction;
    }
    // One user at a time: TIOCEXCL stops other opens (except privileged ones),
    // the lock stops a second CSerial of any user.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return lastErrorCode = kSerialAccessDenied;
    }
    ::ioctl(fd, TIOCEXCL);

    port = std::make_unique<Port>();
    port->fd = fd;
    port->overlapped = overlapped;

    // Raw bytes both ways. VMIN 1 makes an empty non-blocking read report
    // EAGAIN, so that end of file means hang-up.
    termios tio {};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            lastErrorCode = fromErrno(errno);
        port->stopBits = (tio.c_cflag & CSTOPB) ? kSerialTwoStopBits : kSerialOneStopBit;
    } else {
        lastErrorCode = fromErrno(errno);
    }
    int32_t code = lastErrorCode;
    SetEventMask(kSerialEvRxChar | kSerialEvBreak | kSerialEvErr);
    if (code == 0)
        code = lastErrorCode;
    SetReadMode(ReadNonBlocking);
    if (code == 0)
        code = lastErrorCode;
    // The port stays open even when a setting failed; callers decide by IsOpen.
    return lastErrorCode = code;
}

int32_t CSerial::Close()
{
    lastErrorCode = 0;
    if (!port)
        return 0;
    ::ioctl(port->fd, TIOCNXCL);
    ::close(port->fd);
    port.reset();
    return 0;
}

bool CSerial::IsOpen() const
{
    return port != nullptr;
}

namespace {

// Reads the port's settings, lets `change` edit them and writes them back.
template <class Change>
int32_t editTermios(int fd, Change change)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0)
        return fromErrno(errno);
    int32_t code = change(tio);
    if (code != 0)
        return code;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return fromErrno(errno);
    return 0;
}

} // namespace

int32_t CSerial::SetLineFormat(uint32_t baudRate, int byteSize, int parity, int stopBits)
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    speed_t speed;
    if (!speedOf(baudRate, speed) || byteSize < 5 || byteSize > 8 || parity < kSerialNoParity ||
        parity > kSerialSpaceParity || stopBits < kSerialOneStopBit || stopBits > kSerialTwoStopBits)
        return lastErrorCode = kSerialInvalidParameter;
    lastErrorCode = editTermios(port->fd, [&](termios& tio) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        tio.c_cflag = (tio.c_cflag & ~CSIZE) | sizes[byteSize - 5];
        tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        tio.c_iflag &= ~INPCK;
        switch (parity) {
        case kSerialOddParity:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case kSerialEvenParity:
            tio.c_cflag |= PARENB;
            break;
        case kSerialMarkParity:
            tio.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case kSerialSpaceParity:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        if (parity != kSerialNoParity)
            tio.c_iflag |= INPCK;
        if (stopBits == kSerialOneStopBit)
            tio.c_cflag &= ~CSTOPB;
        else
            tio.c_cflag |= CSTOPB;
        return 0;
    });
    if (lastErrorCode == 0) {
        port->byteSize = byteSize;
        port->parity = parity;
        port->stopBits = stopBits;
    }
    return lastErrorCode;
}

int32_t CSerial::SetEventCharacter(uint8_t ch, bool adjustMask)
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    if (adjustMask && SetEventMask(GetEventMask() | kSerialEvRxFlag) != 0)
        return lastErrorCode;
    port->eventChar = ch;
    return lastErrorCode;
}

int32_t CSerial::SetEventMask(uint32_t mask)
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    eventMask = mask;
    return 0;
}

int32_t CSerial::SetFlowControl(int kind)
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    if (kind < FlowNone || kind > FlowSoftware)
        return lastErrorCode = kSerialInvalidArg;
    return lastErrorCode = editTermios(port->fd, [&](termios& tio) {
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (kind == FlowHardware)
            tio.c_cflag |= CRTSCTS;
        else if (kind == FlowSoftware)
            tio.c_iflag |= IXON | IXOFF;
        return 0;
    });
}

int32_t CSerial::SetReadMode(int mode)
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    if (mode != ReadNonBlocking && mode != ReadBlocking)
        return lastErrorCode = kSerialInvalidArg;
    port->readMode = mode;
    return 0;
}

namespace {

// A getter's frame: 6 with no port, the system's error when the settings
// cannot be read (both with the failure value -1), else `get` of them.
template <class Get>
int32_t readSetting(int fd, int32_t& lastError, Get get)
{
    lastError = 0;
    if (fd < 0) {
        lastError = kSerialInvalidHandle;
        return -1;
    }
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        lastError = fromErrno(errno);
        return -1;
    }
    return get(tio);
}

} // namespace

int32_t CSerial::GetBaudRate()
{
    return readSetting(port ? port->fd : -1, lastErrorCode,
                       [](const termios& tio) { return baudOf(::cfgetospeed(&tio)); });
}

int32_t CSerial::GetByteSize()
{
    return readSetting(port ? port->fd : -1, lastErrorCode, [this](const termios&) { return port->byteSize; });
}

int32_t CSerial::GetParity()
{
    return readSetting(port ? port->fd : -1, lastErrorCode, [this](const termios&) { return port->parity; });
}

int32_t CSerial::GetStopBits()
{
    return readSetting(port ? port->fd : -1, lastErrorCode, [this](const termios&) { return port->stopBits; });
}

int32_t CSerial::GetFlowControl()
{
    return readSetting(port ? port->fd : -1, lastErrorCode, [](const termios& tio) {
        if (tio.c_cflag & CRTSCTS)
            return static_cast<int>(FlowHardware);
        if ((tio.c_iflag & IXON) && (tio.c_iflag & IXOFF))
            return static_cast<int>(FlowSoftware);
        return static_cast<int>(FlowNone);
    });
}

namespace {

// A getter's frame when no system call is needed: 6 and `failure` with no port.
template <class T, class Get>
T ifOpen(bool open, int32_t& lastError, T failure, Get get)
{
    lastError = open ? 0 : kSerialInvalidHandle;
    return open ? get() : failure;
}

} // namespace

uint32_t CSerial::GetEventMask()
{
    return ifOpen(IsOpen(), lastErrorCode, 0u, [this] { return eventMask; });
}

uint8_t CSerial::GetEventCharacter()
{
    return ifOpen(IsOpen(), lastErrorCode, uint8_t {0}, [this] { return port->eventChar; });
}

int32_t CSerial::WaitForEvent(void* overlapped, uint32_t timeoutMs)
{
    if ((lastErrorCode = callAllowed(port != nullptr, port && port->overlapped, overlapped, timeoutMs)) != 0)
        return lastErrorCode;
    if ((eventMask & (kSerialEvRxChar | kSerialEvRxFlag)) == 0)
        return lastErrorCode = kSerialInvalidParameter;
    const bool infinite = timeoutMs == kSerialInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    for (;;) {
        pollfd p {port->fd, POLLIN, 0};
        int r = ::poll(&p, 1, pollWait(infinite, deadline));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return lastErrorCode = fromErrno(errno);
        }
        if (r == 0)
            return lastErrorCode = kSerialTimeout;
        if (p.revents & POLLIN) {
            int avail = 0;
            if (::ioctl(port->fd, FIONREAD, &avail) == 0 && avail > 0) {
                // The tty cannot be searched without reading, so the arrival of
                // any byte stands for both character events.
                lastEvent |= kSerialEvRxChar | kSerialEvRxFlag;
                return 0;
            }
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            lastEvent |= kSerialEvErr;
            return lastErrorCode = kSerialDeviceNotConnected;
        }
    }
}

int32_t CSerial::WriteText(const char* text, uint32_t* count, void* overlapped, uint32_t timeoutMs)
{
    size_t n = 0;
    while (text && text[n])
        ++n;
    return Write(text, n, count, overlapped, timeoutMs);
}

int32_t CSerial::Write(const void* data, size_t length, uint32_t* count, void* overlapped, uint32_t timeoutMs)
{
    uint32_t local = 0;
    if (!count)
        count = &local;
    *count = 0;
    if ((lastErrorCode = callAllowed(port != nullptr, port && port->overlapped, overlapped, timeoutMs)) != 0)
        return lastErrorCode;
    const bool infinite = timeoutMs == kSerialInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(port->fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            *count = static_cast<uint32_t>(done);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return lastErrorCode = fromErrno(errno);
        pollfd p {port->fd, POLLOUT, 0};
        int r = ::poll(&p, 1, pollWait(infinite, deadline));
        if (r < 0 && errno != EINTR)
            return lastErrorCode = fromErrno(errno);
        if (r == 0)
            return lastErrorCode = kSerialTimeout;
        if (r > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return lastErrorCode = kSerialDeviceNotConnected;
    }
    return 0;
}

int32_t CSerial::Read(void* buffer, size_t length, uint32_t* count, void* overlapped, uint32_t timeoutMs)
{
    uint32_t local = 0;
    if (!count)
        count = &local;
    *count = 0;
    if ((lastErrorCode = callAllowed(port != nullptr, port && port->overlapped, overlapped, timeoutMs)) != 0)
        return lastErrorCode;
    if (length == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int fd = port->fd;

    // Takes up to `want` bytes that are there; false with the code set on a
    // failure of the port.
    auto take = [&](size_t want) -> bool {
        for (;;) {
            ssize_t n = ::read(fd, bytes + *count, want);
            if (n > 0) {
                *count += static_cast<uint32_t>(n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            // End of file: the other side hung up.
            lastErrorCode = n == 0 ? kSerialDeviceNotConnected : fromErrno(errno);
            return false;
        }
    };

    if (port->readMode == ReadNonBlocking) {
        take(length);
        return lastErrorCode;
    }

    const bool infinite = timeoutMs == kSerialInfinite;
    const bool whole = length <= kSerialWholeReadLimit;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    for (;;) {
        int avail = 0;
        if (::ioctl(fd, FIONREAD, &avail) != 0)
            return lastErrorCode = fromErrno(errno);
        size_t need = length - *count;
        if (whole ? static_cast<size_t>(avail) >= need : avail > 0) {
            if (!take(std::min(need, static_cast<size_t>(avail))))
                return lastErrorCode;
            if (*count == length)
                return 0;
            continue;
        }
        int wait = pollWait(infinite, deadline);
        pollfd p {fd, POLLIN, 0};
        // With part of a whole read already there, poll would return at once:
        // look only for a hang-up and nap briefly instead. With no time left
        // (a read of what is there) a hang-up is still told from silence.
        int r = ::poll(&p, 1, avail > 0 || wait == 0 ? 0 : wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return lastErrorCode = fromErrno(errno);
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            ::ioctl(fd, FIONREAD, &avail);
            if (static_cast<size_t>(avail) < length - *count)
                return lastErrorCode = kSerialDeviceNotConnected;
            continue;
        }
        if (wait == 0)
            return lastErrorCode = kSerialTimeout;
        if (avail > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

int32_t CSerial::Purge()
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    if (::tcflush(port->fd, TCIOFLUSH) != 0)
        lastErrorCode = fromErrno(errno);
    return lastErrorCode;
}

int CSerial::CheckPort(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (fromErrno(errno)) {
        case kSerialFileNotFound:
            return 1;
        case kSerialAccessDenied:
            return 2;
        default:
            return -1;
        }
    }
    int result = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 2;
    ::close(fd);
    return result;
}

int32_t CSerial::SendBreak()
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    ::ioctl(port->fd, TIOCSBRK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::ioctl(port->fd, TIOCCBRK);
    return lastErrorCode;
}

uint32_t CSerial::GetEventType()
{
    uint32_t events = lastEvent & eventMask;
    lastEvent = 0;
    return events;
}

uint32_t CSerial::GetError()
{
    // The tty layer hands line errors over as data (or drops them) in raw
    // mode; there are no pending error bits to collect.
    return ifOpen(IsOpen(), lastErrorCode, 0u, [] { return 0u; });
}

namespace {

bool modemBit(int fd, int32_t& lastError, int bit)
{
    lastError = 0;
    if (fd < 0) {
        lastError = kSerialInvalidHandle;
        return false;
    }
    int status = 0;
    if (::ioctl(fd, TIOCMGET, &status) != 0) {
        lastError = fromErrno(errno);
        return false;
    }
    return status & bit;
}

} // namespace

bool CSerial::GetCTS()
{
    return modemBit(port ? port->fd : -1, lastErrorCode, TIOCM_CTS);
}

bool CSerial::GetDSR()
{
    return modemBit(port ? port->fd : -1, lastErrorCode, TIOCM_DSR);
}

bool CSerial::GetRing()
{
    return modemBit(port ? port->fd : -1, lastErrorCode, TIOCM_RI);
}

bool CSerial::GetRLSD()
{
    return modemBit(port ? port->fd : -1, lastErrorCode, TIOCM_CD);
}

std::string CSerial::PortPath(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    return "/dev/" + name;
}

std::string CSerial::ErrorText(int32_t code)
{
    switch (code) {
    case kSerialOk:
        return "no error";
    case kSerialInvalidFunction:
        return "not a serial port, or an operation the port was not opened for";
    case kSerialFileNotFound:
        return "no such port";
    case kSerialAccessDenied:
        return "the port is in use or access is denied";
    case kSerialInvalidHandle:
        return "the port is not open";
    case kSerialInvalidParameter:
    case kSerialInvalidArg:
        return "a setting the port does not accept";
    case kSerialDeviceNotConnected:
        return "the device was disconnected";
    case kSerialAlreadyInitialized:
        return "the port is already open";
    case kSerialTimeout:
        return "the operation timed out";
    default:
        return "system error " + std::to_string(code);
    }
}

} // namespace qalvo
