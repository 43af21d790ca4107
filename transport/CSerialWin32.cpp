// Win32 backend of CSerial: a COM port opened with CreateFileA, overlapped
// I/O bounded by WaitForSingleObject and cancelled with CancelIo. Reads look
// at the driver's input count first, so a non-blocking read never leaves a
// request pending and a blocking read with a time-out consumes nothing when
// it times out (wine does not complete every read time-out form as Windows
// does).
#include "transport/CSerial.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace qalvo {

namespace {

using Clock = std::chrono::steady_clock;

int32_t lastSystemError()
{
    DWORD e = GetLastError();
    return e == 0 ? kSerialGenFailure : static_cast<int32_t>(e);
}

} // namespace

struct CSerial::Port {
    HANDLE handle = nullptr;
    bool overlapped = false; // opened for overlapped I/O: each request has an event of its own
    int readMode = ReadNonBlocking;
    // An event wait of this port once never settled (wine, a pseudo-terminal):
    // later waits are short naps instead.
    bool eventWaitsStuck = false;
};

CSerial::CSerial() = default;

CSerial::~CSerial()
{
    Close();
}

int32_t CSerial::Open(const std::string& path, uint32_t inQueue, uint32_t outQueue, bool overlapped)
{
    lastErrorCode = 0;
    if (port)
        return lastErrorCode = kSerialAlreadyInitialized;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastErrorCode = lastSystemError();
    port = std::make_unique<Port>();
    port->handle = handle;
    port->overlapped = overlapped;
    if (inQueue || outQueue) {
        if (!SetupComm(handle, inQueue, outQueue)) {
            int32_t code = lastSystemError();
            Close();
            return lastErrorCode = code;
        }
    }
    SetEventMask(kSerialEvRxChar | kSerialEvBreak | kSerialEvErr);
    int32_t code = lastErrorCode;
    SetReadMode(ReadNonBlocking);
    if (code == 0)
        code = lastErrorCode;
    // The driver's default settings, where it offers them.
    COMMCONFIG config;
    ZeroMemory(&config, sizeof config);
    config.dwSize = sizeof config;
    DWORD size = sizeof config;
    if (GetDefaultCommConfigA(path.c_str(), &config, &size))
        SetCommConfig(handle, &config, size);
    // The port stays open even when a setting failed; callers decide by IsOpen.
    return lastErrorCode = code;
}

int32_t CSerial::Close()
{
    lastErrorCode = 0;
    if (!port)
        return 0;
    CloseHandle(port->handle);
    port.reset();
    return 0;
}

bool CSerial::IsOpen() const
{
    return port != nullptr;
}

namespace {

template <class Change>
int32_t editDcb(HANDLE handle, Change change)
{
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        return lastSystemError();
    int32_t code = change(dcb);
    if (code != 0)
        return code;
    if (!SetCommState(handle, &dcb))
        return lastSystemError();
    return 0;
}

bool readDcb(HANDLE handle, DCB& dcb, int32_t& lastError)
{
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        lastError = lastSystemError();
        return false;
    }
    return true;
}

} // namespace

int32_t CSerial::SetLineFormat(uint32_t baudRate, int byteSize, int parity, int stopBits)
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    return lastErrorCode = editDcb(port->handle, [&](DCB& dcb) {
               dcb.BaudRate = baudRate;
               dcb.ByteSize = static_cast<BYTE>(byteSize);
               dcb.Parity = static_cast<BYTE>(parity);
               dcb.StopBits = static_cast<BYTE>(stopBits);
               dcb.fParity = parity != 0;
               return 0;
           });
}

int32_t CSerial::SetEventCharacter(uint8_t ch, bool adjustMask)
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    if (adjustMask && SetEventMask(GetEventMask() | kSerialEvRxFlag) != 0)
        return lastErrorCode;
    return lastErrorCode = editDcb(port->handle, [&](DCB& dcb) {
               dcb.EvtChar = static_cast<char>(ch);
               return 0;
           });
}

int32_t CSerial::SetEventMask(uint32_t mask)
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    if (!SetCommMask(port->handle, mask))
        return lastErrorCode = lastSystemError();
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
    return lastErrorCode = editDcb(port->handle, [&](DCB& dcb) {
               bool hardware = kind == FlowHardware;
               bool software = kind == FlowSoftware;
               dcb.fOutxCtsFlow = hardware;
               dcb.fOutxDsrFlow = hardware;
               dcb.fDtrControl = hardware ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
               dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
               dcb.fOutX = software;
               dcb.fInX = software;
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
    COMMTIMEOUTS t;
    if (!GetCommTimeouts(port->handle, &t))
        return lastErrorCode = lastSystemError();
    t.ReadIntervalTimeout = mode == ReadNonBlocking ? MAXDWORD : 0;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(port->handle, &t))
        return lastErrorCode = lastSystemError();
    port->readMode = mode;
    return 0;
}

namespace {

// A getter of the port's settings: `value` reads them from the DCB; with no
// open port or a failing GetCommState the result is `failure`.
template <class Value, class Result>
Result dcbGetter(HANDLE handle, int32_t& lastError, Result failure, Value value)
{
    lastError = 0;
    if (!handle) {
        lastError = kSerialInvalidHandle;
        return failure;
    }
    DCB dcb;
    if (!readDcb(handle, dcb, lastError))
        return failure;
    return static_cast<Result>(value(dcb));
}

} // namespace

int32_t CSerial::GetBaudRate()
{
    return dcbGetter(port ? port->handle : nullptr, lastErrorCode, -1, [](const DCB& d) { return d.BaudRate; });
}

int32_t CSerial::GetByteSize()
{
    return dcbGetter(port ? port->handle : nullptr, lastErrorCode, -1, [](const DCB& d) { return d.ByteSize; });
}

int32_t CSerial::GetParity()
{
    return dcbGetter(port ? port->handle : nullptr, lastErrorCode, -1,
                     [](const DCB& d) { return d.fParity ? d.Parity : kSerialNoParity; });
}

int32_t CSerial::GetStopBits()
{
    return dcbGetter(port ? port->handle : nullptr, lastErrorCode, -1, [](const DCB& d) { return d.StopBits; });
}

int32_t CSerial::GetFlowControl()
{
    return dcbGetter(port ? port->handle : nullptr, lastErrorCode, -1, [](const DCB& d) {
        if (d.fDtrControl == DTR_CONTROL_HANDSHAKE && d.fRtsControl == RTS_CONTROL_HANDSHAKE)
            return static_cast<int>(FlowHardware);
        if (d.fOutX && d.fInX)
            return static_cast<int>(FlowSoftware);
        return static_cast<int>(FlowNone);
    });
}

uint32_t CSerial::GetEventMask()
{
    lastErrorCode = 0;
    if (!port) {
        lastErrorCode = kSerialInvalidHandle;
        return 0;
    }
    return eventMask;
}

uint8_t CSerial::GetEventCharacter()
{
    return dcbGetter(port ? port->handle : nullptr, lastErrorCode, static_cast<uint8_t>(0),
                     [](const DCB& d) { return d.EvtChar; });
}

namespace {

// What every read, write and event wait checks first: an open port, and a
// record or finite time-out only on a port opened for overlapped I/O.
int32_t ioRefused(bool open, bool overlappedPort, void* overlapped, uint32_t timeoutMs)
{
    if (!open)
        return kSerialInvalidHandle;
    if (!overlappedPort && (overlapped || timeoutMs != kSerialInfinite))
        return kSerialInvalidFunction;
    return 0;
}

// An event of one request's own, closed when the request is settled: a
// completion signalled on an event shared by requests (or left signalled by an
// earlier one) would end the wait of a request that is still pending.
class RequestEvent {
public:
    RequestEvent() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~RequestEvent()
    {
        if (handle_)
            CloseHandle(handle_);
    }
    RequestEvent(const RequestEvent&) = delete;
    RequestEvent& operator=(const RequestEvent&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Until the record itself says its request is done, the system may still
// write into it: wine can signal the event before it stores the result (a
// cancelled event wait stored STATUS_CANCELLED into a record whose frame was
// gone). The alertable sleep lets a completion that is delivered to this
// thread take place.
void untilRecordSettled(OVERLAPPED* record)
{
    while (!HasOverlappedIoCompleted(record))
        SleepEx(1, TRUE);
}

// The same with a bound: false when the record is still pending after `ms`.
bool recordSettledWithin(OVERLAPPED* record, DWORD ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!HasOverlappedIoCompleted(record)) {
        if (Clock::now() >= until)
            return false;
        SleepEx(1, TRUE);
    }
    return true;
}

// An event wait's record and event, on the heap: a wait that never settles
// after its cancel (seen under wine) is left to the system with them, rather
// than hold its caller for good or complete into a frame that is gone.
struct EventWait {
    OVERLAPPED record;
    DWORD events = 0;
    EventWait() { ZeroMemory(&record, sizeof record); }
    ~EventWait()
    {
        if (record.hEvent)
            CloseHandle(record.hEvent);
    }
};

// How long a cancelled event wait may take to settle.
constexpr DWORD kSettleMs = 500;

// The overlapped scheme shared by reads, writes and event waits. `issue`
// starts the system call on the record and returns its BOOL result.
template <class Issue>
int32_t runOverlapped(HANDLE handle, bool overlappedPort, void* callerRecord, uint32_t timeoutMs, DWORD* transferred,
                      Issue issue)
{
    if (callerRecord || !overlappedPort) {
        // The caller's own record (the caller completes it), or a port
        // without overlapped I/O (the call returns when it is done).
        OVERLAPPED* record = static_cast<OVERLAPPED*>(callerRecord);
        if (issue(record)) {
            if (record && record->hEvent)
                SetEvent(record->hEvent);
            return 0;
        }
        DWORD e = GetLastError();
        return e == ERROR_IO_PENDING && record ? 0 : static_cast<int32_t>(e);
    }
    RequestEvent own;
    if (!own.get())
        return lastSystemError();
    OVERLAPPED local;
    ZeroMemory(&local, sizeof local);
    local.hEvent = own.get();
    if (issue(&local))
        return 0;
    DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING)
        return static_cast<int32_t>(e);
    // Whatever ends the wait, the request is complete (or cancelled and
    // complete) before the record, on this stack, goes away: nothing may
    // complete later into it or into the caller's buffer.
    auto settle = [&](int32_t code) -> int32_t {
        CancelIo(handle);
        DWORD done = 0;
        GetOverlappedResult(handle, &local, &done, TRUE);
        untilRecordSettled(&local);
        // Bytes moved before the cancel count either way.
        if (transferred)
            *transferred = static_cast<DWORD>(local.InternalHigh);
        // A success status: it completed before the cancel took hold.
        return static_cast<LONG>(local.Internal) >= 0 ? 0 : code;
    };
    switch (WaitForSingleObject(own.get(), timeoutMs)) {
    case WAIT_OBJECT_0:
        untilRecordSettled(&local);
        if (transferred && !GetOverlappedResult(handle, &local, transferred, FALSE))
            return lastSystemError();
        return 0;
    case WAIT_TIMEOUT:
        return settle(kSerialTimeout);
    default: {
        int32_t code = lastSystemError();
        return settle(code);
    }
    }
}

} // namespace

int32_t CSerial::WaitForEvent(void* overlapped, uint32_t timeoutMs)
{
    lastErrorCode = 0;
    if (int32_t refused = ioRefused(port != nullptr, port && port->overlapped, overlapped, timeoutMs))
        return lastErrorCode = refused;
    DWORD* eventsOut = reinterpret_cast<DWORD*>(&lastEvent);
    if (overlapped || !port->overlapped) {
        // The wait's own result is collected too: wine aborts event waits on
        // some ports (995) instead of completing them.
        DWORD ignored = 0;
        int32_t code = runOverlapped(port->handle, port->overlapped, overlapped, timeoutMs, &ignored,
                                     [&](OVERLAPPED* record) { return WaitCommEvent(port->handle, eventsOut, record); });
        return lastErrorCode = code;
    }
    if (port->eventWaitsStuck) {
        Sleep(std::min<DWORD>(timeoutMs, 1));
        return lastErrorCode = kSerialTimeout;
    }
    auto wait = std::make_unique<EventWait>();
    wait->record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!wait->record.hEvent)
        return lastErrorCode = lastSystemError();
    if (WaitCommEvent(port->handle, &wait->events, &wait->record)) {
        lastEvent = wait->events;
        return lastErrorCode = 0;
    }
    if (GetLastError() != ERROR_IO_PENDING)
        return lastErrorCode = lastSystemError();
    int32_t code = 0;
    switch (WaitForSingleObject(wait->record.hEvent, timeoutMs)) {
    case WAIT_OBJECT_0:
        break;
    case WAIT_TIMEOUT:
        code = kSerialTimeout;
        CancelIo(port->handle);
        break;
    default:
        code = lastSystemError();
        CancelIo(port->handle);
        break;
    }
    if (!recordSettledWithin(&wait->record, kSettleMs)) {
        // Left pending for good: its memory stays with it, and this port
        // waits by napping from now on.
        wait.release();
        port->eventWaitsStuck = true;
        return lastErrorCode = code ? code : kSerialTimeout;
    }
    DWORD ignored = 0;
    if (GetOverlappedResult(port->handle, &wait->record, &ignored, FALSE)) {
        // Done, also when it completed just before the cancel took hold.
        lastEvent = wait->events;
        return lastErrorCode = 0;
    }
    return lastErrorCode = code ? code : lastSystemError();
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
    lastErrorCode = 0;
    uint32_t local = 0;
    if (!count)
        count = &local;
    *count = 0;
    if (int32_t refused = ioRefused(port != nullptr, port && port->overlapped, overlapped, timeoutMs))
        return lastErrorCode = refused;
    DWORD done = 0;
    int32_t code = runOverlapped(port->handle, port->overlapped, overlapped, timeoutMs, &done, [&](OVERLAPPED* record) {
        return WriteFile(port->handle, data, static_cast<DWORD>(length), &done, record);
    });
    *count = done;
    return lastErrorCode = code;
}

int32_t CSerial::Read(void* buffer, size_t length, uint32_t* count, void* overlapped, uint32_t timeoutMs)
{
    lastErrorCode = 0;
    uint32_t local = 0;
    if (!count)
        count = &local;
    *count = 0;
    if (int32_t refused = ioRefused(port != nullptr, port && port->overlapped, overlapped, timeoutMs))
        return lastErrorCode = refused;
    if (length == 0)
        return 0;
    if (overlapped) {
        // The caller's own record: issue the read and let the caller complete it.
        DWORD done = 0;
        int32_t code = runOverlapped(port->handle, port->overlapped, overlapped, timeoutMs, nullptr,
                                     [&](OVERLAPPED* record) {
                                         return ReadFile(port->handle, buffer, static_cast<DWORD>(length), &done,
                                                         record);
                                     });
        *count = done;
        return lastErrorCode = code;
    }

    auto queued = [&](DWORD& inQueue) -> bool {
        COMSTAT stat;
        DWORD errors = 0;
        if (!ClearCommError(port->handle, &errors, &stat)) {
            lastErrorCode = lastSystemError();
            return false;
        }
        inQueue = stat.cbInQue;
        return true;
    };
    // Reads `want` bytes that the driver already holds, so the request
    // completes at once.
    auto take = [&](DWORD want) -> int32_t {
        DWORD done = 0;
        int32_t code = runOverlapped(port->handle, port->overlapped, nullptr, kSerialInfinite, &done,
                                     [&](OVERLAPPED* record) {
                                         return ReadFile(port->handle, static_cast<char*>(buffer) + *count, want,
                                                         &done, record);
                                     });
        *count += done;
        return code;
    };

    DWORD inQueue = 0;
    if (port->readMode == ReadNonBlocking) {
        if (!queued(inQueue))
            return lastErrorCode;
        if (inQueue == 0)
            return 0;
        return lastErrorCode = take(static_cast<DWORD>(std::min<size_t>(length, inQueue)));
    }

    const bool infinite = timeoutMs == kSerialInfinite;
    const bool whole = length <= kSerialWholeReadLimit;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    for (;;) {
        if (!queued(inQueue))
            return lastErrorCode;
        size_t need = length - *count;
        if (whole ? inQueue >= need : inQueue > 0) {
            int32_t code = take(static_cast<DWORD>(std::min<size_t>(need, inQueue)));
            if (code != 0 || *count == length)
                return lastErrorCode = code;
            continue;
        }
        // Nothing (or too little) there: an overlapped read of what is still
        // needed (of one byte for a long read, which then takes what came)
        // waits on its own event for the time that is left.
        DWORD wait = INFINITE;
        if (!infinite) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return lastErrorCode = kSerialTimeout;
            wait = static_cast<DWORD>(left);
        }
        const DWORD want = static_cast<DWORD>(whole ? need : 1);
        DWORD done = 0;
        int32_t code = runOverlapped(port->handle, port->overlapped, nullptr, wait, &done, [&](OVERLAPPED* record) {
            return ReadFile(port->handle, static_cast<char*>(buffer) + *count, want, &done, record);
        });
        *count += done;
        if (code != 0 || *count == length)
            return lastErrorCode = code;
    }
}

int32_t CSerial::Purge()
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    if (!PurgeComm(port->handle, PURGE_TXCLEAR | PURGE_RXCLEAR))
        lastErrorCode = lastSystemError();
    return lastErrorCode;
}

int CSerial::CheckPort(const std::string& path)
{
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return 0;
    }
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
        return 1;
    case ERROR_ACCESS_DENIED:
        return 2;
    default:
        return -1;
    }
}

int32_t CSerial::SendBreak()
{
    lastErrorCode = 0;
    if (!port)
        return lastErrorCode = kSerialInvalidHandle;
    SetCommBreak(port->handle);
    Sleep(100);
    ClearCommBreak(port->handle);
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
    lastErrorCode = 0;
    if (!port) {
        lastErrorCode = kSerialInvalidHandle;
        return 0;
    }
    DWORD errors = 0;
    if (!ClearCommError(port->handle, &errors, nullptr)) {
        lastErrorCode = lastSystemError();
        return 0;
    }
    return errors;
}

namespace {

bool modemBit(HANDLE handle, int32_t& lastError, DWORD bit)
{
    lastError = 0;
    DWORD status = 0;
    if (!handle) {
        lastError = kSerialInvalidHandle;
        return false;
    }
    if (!GetCommModemStatus(handle, &status)) {
        lastError = lastSystemError();
        return false;
    }
    return (status & bit) != 0;
}

} // namespace

bool CSerial::GetCTS()
{
    return modemBit(port ? port->handle : nullptr, lastErrorCode, MS_CTS_ON);
}

bool CSerial::GetDSR()
{
    return modemBit(port ? port->handle : nullptr, lastErrorCode, MS_DSR_ON);
}

bool CSerial::GetRing()
{
    return modemBit(port ? port->handle : nullptr, lastErrorCode, MS_RING_ON);
}

bool CSerial::GetRLSD()
{
    return modemBit(port ? port->handle : nullptr, lastErrorCode, MS_RLSD_ON);
}

std::string CSerial::PortPath(const std::string& name)
{
    if (name.rfind("\\\\.\\", 0) == 0)
        return name;
    return "\\\\.\\" + name;
}

std::string CSerial::ErrorText(int32_t code)
{
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result;
    if (n && text) {
        result.assign(text, n);
        while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == ' '))
            result.pop_back();
    }
    if (text)
        LocalFree(text);
    if (result.empty())
        result = "system error " + std::to_string(code);
    return result;
}

} // namespace qalvo
