#pragma once
// One serial port with the status codes of the Win32 communications API, so
// that the line I/O above it behaves the same in every build. The class is
// declared once here; each platform supplies its own backend source
// (CSerialPosix.cpp over termios; a Win32 backend with overlapped I/O).
//
// Every operation returns a status code (0 = success) and keeps it as the
// last error; getters return a value and keep their status only. Nothing
// throws and nothing is logged.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qalvo {

// Status codes (Win32 values). Named with a k prefix so that they never clash
// with the platform's own macros in the Windows build.
constexpr int32_t kSerialOk = 0;
constexpr int32_t kSerialInvalidFunction = 1;     // record or finite time-out on a plain port
constexpr int32_t kSerialFileNotFound = 2;        // no such port
constexpr int32_t kSerialAccessDenied = 5;        // port in use or not permitted
constexpr int32_t kSerialInvalidHandle = 6;       // port not open
constexpr int32_t kSerialGenFailure = 31;         // any other failure of the system
constexpr int32_t kSerialInvalidParameter = 87;   // a setting the port cannot take
constexpr int32_t kSerialDeviceNotConnected = 1167;  // hang-up or unplugged while open
constexpr int32_t kSerialAlreadyInitialized = 1247;  // Open on an open port
constexpr int32_t kSerialTimeout = 1460;          // read, write or wait did not complete in time
constexpr int32_t kSerialInvalidArg = static_cast<int32_t>(0x80070057u);  // kind or mode out of range

constexpr uint32_t kSerialInfinite = 0xFFFFFFFFu;
// Longest blocking read that completes all at once or not at all.
constexpr size_t kSerialWholeReadLimit = 4000;

// Event mask bits.
constexpr uint32_t kSerialEvRxChar = 0x01;
constexpr uint32_t kSerialEvRxFlag = 0x02;
constexpr uint32_t kSerialEvBreak = 0x40;
constexpr uint32_t kSerialEvErr = 0x80;

// Parity codes (SetLineFormat / GetParity).
constexpr int kSerialNoParity = 0;
constexpr int kSerialOddParity = 1;
constexpr int kSerialEvenParity = 2;
constexpr int kSerialMarkParity = 3;
constexpr int kSerialSpaceParity = 4;
// Stop-bit codes.
constexpr int kSerialOneStopBit = 0;
constexpr int kSerialOne5StopBits = 1;
constexpr int kSerialTwoStopBits = 2;

class CSerial {
public:
    enum FlowControl { FlowNone = 0, FlowHardware = 1, FlowSoftware = 2 };
    enum ReadMode { ReadNonBlocking = 0, ReadBlocking = 1 };

    CSerial();
    virtual ~CSerial();  // closes the port when it is open
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // Opens `path` for exclusive use in raw mode (8 data bits, no echo, no line
    // editing), event mask 0xC1, non-blocking read mode. Queue sizes are hints
    // (0: the system's defaults). `overlapped` allows time-outs on Read, Write
    // and WaitForEvent; without it only kSerialInfinite and no record are valid.
    virtual int32_t Open(const std::string& path, uint32_t inQueue = 0, uint32_t outQueue = 0,
                         bool overlapped = true);
    virtual int32_t Close();

    virtual int32_t SetLineFormat(uint32_t baudRate, int byteSize, int parity, int stopBits);
    virtual int32_t SetEventCharacter(uint8_t ch, bool adjustMask = true);
    virtual int32_t SetEventMask(uint32_t mask);
    // Waits for one of the mask's events; the completed events go to lastEvent.
    // `overlapped` is the caller's own OVERLAPPED record in the Windows build;
    // the POSIX backend takes none (a record gives kSerialInvalidFunction).
    virtual int32_t WaitForEvent(void* overlapped = nullptr, uint32_t timeoutMs = kSerialInfinite);
    virtual int32_t SetFlowControl(int kind);
    virtual int32_t SetReadMode(int mode);

    virtual int32_t GetBaudRate();
    virtual int32_t GetByteSize();
    virtual int32_t GetParity();
    virtual int32_t GetStopBits();
    virtual int32_t GetFlowControl();
    virtual uint32_t GetEventMask();
    virtual uint8_t GetEventCharacter();

    // `count` (may be null) receives the bytes transferred. A write that times
    // out returns kSerialTimeout with the count written so far.
    virtual int32_t WriteText(const char* text, uint32_t* count = nullptr, void* overlapped = nullptr,
                              uint32_t timeoutMs = kSerialInfinite);
    virtual int32_t Write(const void* data, size_t length, uint32_t* count = nullptr,
                          void* overlapped = nullptr, uint32_t timeoutMs = kSerialInfinite);
    // Non-blocking mode: returns at once with whatever is there (up to
    // `length`, possibly nothing). Blocking mode: completes when `length` bytes
    // have arrived; when the time-out ends it first, the result is
    // kSerialTimeout, the count 0 and nothing is consumed (a read longer than
    // kSerialWholeReadLimit takes bytes as they come and reports the count it
    // took). Hang-up or unplug: kSerialDeviceNotConnected instead of waiting.
    virtual int32_t Read(void* buffer, size_t length, uint32_t* count = nullptr,
                         void* overlapped = nullptr, uint32_t timeoutMs = kSerialInfinite);

    // Empties both the input and the output queue.
    int32_t Purge();
    bool IsOpen() const;
    int32_t LastError() const { return lastErrorCode; }

    // 0 available, 1 no such port, 2 in use or not permitted, -1 other errors.
    static int CheckPort(const std::string& path);
    int32_t SendBreak();
    // The events of the last wait that are also in the mask; clears them.
    uint32_t GetEventType();
    // Pending line-error bits (framing, parity, overrun); 0 when none.
    uint32_t GetError();
    bool GetCTS();
    bool GetDSR();
    bool GetRing();
    bool GetRLSD();

    // The path to open for a port name: a name that is already a path ("/..."
    // here, "\\.\..." in the Windows build) stands as it is; a bare name such
    // as "ttyACM0" or "COM5" gets the platform's device prefix.
    static std::string PortPath(const std::string& name);
    // A readable text for a status code (the system's message where it has one).
    static std::string ErrorText(int32_t code);

protected:
    int32_t lastErrorCode = 0;
    uint32_t lastEvent = 0;
    uint32_t eventMask = 0;

private:
    struct Port;  // the backend's handle and state
    std::unique_ptr<Port> port;
};

} // namespace qalvo
