#pragma once
// The terminal's serial port: a port name, its line settings in the text
// forms the configuration files use, and a thread of its own that queues
// what the port reads for the GUI thread and writes what the GUI thread
// gives it, as fast as the line takes it. Port failures are thrown as
// ComPortError.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qalvo {

class CSerial;

class ComPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class StopBitsKind { One, OneAndHalf, Two };
enum class ParityKind { None, Odd, Even, Mark, Space };
enum class FlowControlKind { Hardware, Software, None };

struct PortSettings {
    int BaudRate = 9600;
    int DataBits = 8;
    StopBitsKind StopBits = StopBitsKind::One;
    ParityKind Parity = ParityKind::None;
    FlowControlKind FlowControl = FlowControlKind::None;
};

// Text forms of the settings. The readers take any letter case and return
// false (and leave the setting alone) for a text they do not know.
std::string BaudRateToStr(int baud);
bool StrToBaudRate(const std::string& text, int& baud);
std::string DataBitsToStr(int bits);
bool StrToDataBits(const std::string& text, int& bits);
std::string StopBitsToStr(StopBitsKind s);
bool StrToStopBits(const std::string& text, StopBitsKind& s);
std::string ParityToStr(ParityKind p);
bool StrToParity(const std::string& text, ParityKind& p);
std::string FlowControlToStr(FlowControlKind f);
bool StrToFlowControl(const std::string& text, FlowControlKind& f);
// The choices the port set-up offers.
std::vector<std::string> BaudRateChoices();
std::vector<std::string> DataBitsChoices();
std::vector<std::string> StopBitsChoices();
std::vector<std::string> ParityChoices();
std::vector<std::string> FlowControlChoices();

// The system's serial ports below `root`: bare names such as "ttyACM0" or
// "rfcomm0" for the devices in /dev, then the stable names of USB serial
// devices as paths ("/dev/serial/by-id/...").
std::vector<std::string> EnumComPorts(const std::string& root = "/");
// A port name is a bare device name or an absolute path.
bool IsPortName(const std::string& name);

// "29,999 bytes": a count of bytes as a person reads it.
std::string ByteCount(size_t n);

// How far the bytes handed to the port since it was last idle have gone.
struct SendProgress {
    size_t Sent = 0;
    size_t Total = 0;
    bool Active() const { return Sent < Total; }
    // "17,409 of 29,999 bytes"
    std::string Text() const;
};

class ComPort {
public:
    // `root` stands for "/" where the devices are looked up (tests build a tree).
    explicit ComPort(std::string root = "/");
    ~ComPort();
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    std::string Port = "ttyACM0";
    PortSettings Settings;

    // The device path of Port.
    std::string DevicePath() const;
    // Opens the port with Settings and starts the reader; throws ComPortError.
    void Open();
    void Close();
    bool Connected() const;
    // Puts Settings into effect on the open port (nothing while closed);
    // throws ComPortError when the port cannot take them.
    void ApplySettings();
    // Hands the bytes to the port's thread, which writes them after those
    // given before, however long the line needs. Throws ComPortError when
    // the port is closed or known to be gone.
    void WriteStr(const std::string& bytes);
    SendProgress Progress() const;
    // Drops the bytes that have not gone yet; gives how far the send got.
    SendProgress StopSending();
    // Waits until every byte given went to the port, at most `timeout`;
    // false when some are still waiting.
    bool WaitSent(std::chrono::milliseconds timeout);
    // Why bytes could not be written (once; empty when nothing failed), and
    // how far that send got. The bytes not written then are dropped.
    std::string TakeWriteError(SendProgress* at = nullptr);
    // The strings read since the last call, in order (GUI thread). While
    // kMaxQueuedBytes wait here the reader leaves the rest in the port, so a
    // stream faster than the window keeps memory bounded.
    std::vector<std::string> TakeReceived();
    static constexpr size_t kMaxQueuedBytes = 4 << 20;
    // The port's thread saw the port hang up or fail.
    bool LinkLost() const { return linkLost_; }

private:
    void ioLoop();
    // 1 when bytes came, 0 when none, -1 when the port is gone.
    int readSome(std::string& buffer);
    bool writeSome();
    void failWrites(int32_t code);
    std::string setUpError(int32_t code) const;
    static int32_t applyTo(CSerial& serial, const PortSettings& settings);

    std::string root_;
    std::unique_ptr<CSerial> serial_;
    mutable std::mutex serialMutex_;
    std::mutex queueMutex_;
    std::deque<std::string> received_;
    size_t queuedBytes_ = 0;
    // Bytes waiting to be written (from pendingFrom_ on), how far the
    // present send got, and the failure not yet told.
    mutable std::mutex writeMutex_;
    std::condition_variable writeWake_;
    std::string pending_;
    size_t pendingFrom_ = 0;
    SendProgress progress_;
    std::string writeError_;
    SendProgress failedAt_;
    std::string portName_;  // the port open now, for the thread's messages
    bool wake_ = false;     // bytes to write, or the thread is to stop
    std::thread io_;
    std::atomic<bool> stop_ {false};
    std::atomic<bool> linkLost_ {false};
};

} // namespace qalvo
