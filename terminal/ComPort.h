#pragma once
// The terminal's serial port: a port name, its line settings in the text
// forms the configuration files use, and a reader thread that queues what
// the port reads for the GUI thread. Port failures are thrown as
// ComPortError.
#include <atomic>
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

// The system's serial ports (bare names such as "ttyACM0") below `root`.
std::vector<std::string> EnumComPorts(const std::string& root = "/");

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
    // Writes all bytes; throws ComPortError when the port is closed or fails.
    void WriteStr(const std::string& bytes);
    // The strings read since the last call, in order (GUI thread). While
    // kMaxQueuedBytes wait here the reader leaves the rest in the port, so a
    // stream faster than the window keeps memory bounded.
    std::vector<std::string> TakeReceived();
    static constexpr size_t kMaxQueuedBytes = 4 << 20;
    // The reader saw the port hang up or fail.
    bool LinkLost() const { return linkLost_; }

private:
    void readerLoop();
    static int32_t applyTo(CSerial& serial, const PortSettings& settings);

    std::string root_;
    std::unique_ptr<CSerial> serial_;
    mutable std::mutex serialMutex_;
    std::mutex queueMutex_;
    std::deque<std::string> received_;
    size_t queuedBytes_ = 0;
    std::thread reader_;
    std::atomic<bool> stop_ {false};
    std::atomic<bool> linkLost_ {false};
};

} // namespace qalvo
