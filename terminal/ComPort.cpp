#include "terminal/ComPort.h"

#include "platform/FileUtils.h"
#include "transport/CSerial.h"

#include <chrono>
#include <cstdlib>
#include <strings.h>

namespace qalvo {

namespace {

const char* const kStopBitsText[] = {"1", "1.5", "2"};
const char* const kParityText[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kFlowText[] = {"Hardware", "Software", "None"};

template <class Kind, size_t N>
bool fromTable(const char* const (&table)[N], const std::string& text, Kind& out)
{
    for (size_t i = 0; i < N; ++i)
        if (::strcasecmp(text.c_str(), table[i]) == 0) {
            out = static_cast<Kind>(i);
            return true;
        }
    return false;
}

template <size_t N>
std::vector<std::string> choices(const char* const (&table)[N])
{
    return std::vector<std::string>(table, table + N);
}

bool parsePositive(const std::string& text, int low, int high, int& out)
{
    if (text.empty() || text.size() > 9)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high)
        return false;
    out = v;
    return true;
}

constexpr uint32_t kWriteTimeoutMs = 2000;

} // namespace

std::string BaudRateToStr(int baud) { return std::to_string(baud); }
bool StrToBaudRate(const std::string& text, int& baud) { return parsePositive(text, 1, 100000000, baud); }
std::string DataBitsToStr(int bits) { return std::to_string(bits); }
bool StrToDataBits(const std::string& text, int& bits) { return parsePositive(text, 5, 8, bits); }
std::string StopBitsToStr(StopBitsKind s) { return kStopBitsText[static_cast<int>(s)]; }
bool StrToStopBits(const std::string& text, StopBitsKind& s) { return fromTable(kStopBitsText, text, s); }
std::string ParityToStr(ParityKind p) { return kParityText[static_cast<int>(p)]; }
bool StrToParity(const std::string& text, ParityKind& p) { return fromTable(kParityText, text, p); }
std::string FlowControlToStr(FlowControlKind f) { return kFlowText[static_cast<int>(f)]; }
bool StrToFlowControl(const std::string& text, FlowControlKind& f) { return fromTable(kFlowText, text, f); }

std::vector<std::string> BaudRateChoices()
{
    return {"110", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200",
            "230400", "460800", "921600"};
}
std::vector<std::string> DataBitsChoices() { return {"5", "6", "7", "8"}; }
std::vector<std::string> StopBitsChoices() { return choices(kStopBitsText); }
std::vector<std::string> ParityChoices() { return choices(kParityText); }
std::vector<std::string> FlowControlChoices() { return choices(kFlowText); }

std::vector<std::string> EnumComPorts(const std::string& root)
{
    return ListSerialPorts(root);
}

ComPort::ComPort(std::string root) : root_(std::move(root)) {}

ComPort::~ComPort()
{
    Close();
}

std::string ComPort::DevicePath() const
{
    if (root_.empty() || root_ == "/")
        return CSerial::PortPath(Port);
    return root_ + "/dev/" + Port;
}

void ComPort::Open()
{
    if (Connected())
        return;
    auto serial = std::make_unique<CSerial>();
    const std::string path = DevicePath();
    int32_t code = serial->Open(path, 131072, 0, true);
    if (code != kSerialOk || !serial->IsOpen())
        throw ComPortError("Unable to open com port " + Port + ": " + CSerial::ErrorText(code));
    code = applyTo(*serial, Settings);
    if (code == kSerialOk)
        code = serial->SetReadMode(CSerial::ReadNonBlocking);
    if (code != kSerialOk)
        throw ComPortError("Unable to set up com port " + Port + ": " + CSerial::ErrorText(code));
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        received_.clear();
        queuedBytes_ = 0;
    }
    serial_ = std::move(serial);
    stop_ = false;
    linkLost_ = false;
    reader_ = std::thread([this] { readerLoop(); });
}

int32_t ComPort::applyTo(CSerial& serial, const PortSettings& settings)
{
    static const int parity[] = {kSerialNoParity, kSerialOddParity, kSerialEvenParity, kSerialMarkParity,
                                 kSerialSpaceParity};
    static const int stop[] = {kSerialOneStopBit, kSerialOne5StopBits, kSerialTwoStopBits};
    static const int flow[] = {CSerial::FlowHardware, CSerial::FlowSoftware, CSerial::FlowNone};
    int32_t code = serial.SetLineFormat(static_cast<uint32_t>(settings.BaudRate), settings.DataBits,
                                        parity[static_cast<int>(settings.Parity)],
                                        stop[static_cast<int>(settings.StopBits)]);
    if (code == kSerialOk)
        code = serial.SetFlowControl(flow[static_cast<int>(settings.FlowControl)]);
    return code;
}

void ComPort::ApplySettings()
{
    std::lock_guard<std::mutex> lock(serialMutex_);
    if (!serial_)
        return;
    const int32_t code = applyTo(*serial_, Settings);
    if (code != kSerialOk)
        throw ComPortError("Unable to set up com port " + Port + ": " + CSerial::ErrorText(code));
}

void ComPort::Close()
{
    if (reader_.joinable()) {
        stop_ = true;
        reader_.join();
    }
    std::lock_guard<std::mutex> lock(serialMutex_);
    serial_.reset();
}

bool ComPort::Connected() const
{
    std::lock_guard<std::mutex> lock(serialMutex_);
    return serial_ && serial_->IsOpen();
}

void ComPort::WriteStr(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(serialMutex_);
    if (!serial_)
        throw ComPortError("Com port " + Port + " is not open");
    if (bytes.empty())
        return;
    uint32_t count = 0;
    int32_t code = serial_->Write(bytes.data(), bytes.size(), &count, nullptr, kWriteTimeoutMs);
    if (code != kSerialOk)
        throw ComPortError("Error writing to com port " + Port + ": " + CSerial::ErrorText(code));
}

std::vector<std::string> ComPort::TakeReceived()
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    std::vector<std::string> out(std::make_move_iterator(received_.begin()),
                                 std::make_move_iterator(received_.end()));
    received_.clear();
    queuedBytes_ = 0;
    return out;
}

void ComPort::readerLoop()
{
    // Non-blocking reads under the port's lock keep writes from the GUI
    // thread and reads here from ever using the port at once.
    std::string buffer(4096, '\0');
    while (!stop_) {
        bool full;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            full = queuedBytes_ >= kMaxQueuedBytes;
        }
        if (full) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        uint32_t count = 0;
        int32_t code;
        {
            std::lock_guard<std::mutex> lock(serialMutex_);
            code = serial_->Read(buffer.data(), buffer.size(), &count);
        }
        if (count > 0) {
            std::lock_guard<std::mutex> lock(queueMutex_);
            received_.emplace_back(buffer.data(), count);
            queuedBytes_ += count;
            continue;
        }
        if (code != kSerialOk && code != kSerialTimeout) {
            linkLost_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace qalvo
