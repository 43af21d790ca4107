#include "terminal/ComPort.h"

#include "platform/FileUtils.h"
#include "platform/LowFile.h"
#include "transport/CSerial.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// Bytes given to the port in one write; the port takes what fits.
constexpr size_t kWriteChunk = 4096;
// How long the port's thread naps when the port neither gave nor took anything.
constexpr auto kIdleNap = std::chrono::milliseconds(5);

// The names in `folder`, sorted; none when it cannot be read.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// "1,234": counts of bytes a person reads.
std::string grouped(size_t n)
{
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

std::string ByteCount(size_t n)
{
    return grouped(n) + (n == 1 ? " byte" : " bytes");
}

std::string SendProgress::Text() const
{
    return grouped(Sent) + " of " + ByteCount(Total);
}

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
    std::vector<std::string> ports = ListSerialPorts(root);
    // Bluetooth serial links.
    for (const std::string& name : namesIn(JoinPath(root, "dev")))
        if (name.compare(0, 6, "rfcomm") == 0 && name.size() > 6 &&
            name.find_first_not_of("0123456789", 6) == std::string::npos)
            ports.push_back(name);
    // The names that stay the same whichever ttyACM a device gets.
    for (const std::string& name : namesIn(JoinPath(root, "dev/serial/by-id")))
        ports.push_back("/dev/serial/by-id/" + name);
    return ports;
}

bool IsPortName(const std::string& name)
{
    if (name.empty())
        return false;
    if (name[0] == '/')
        return name.size() > 1 && name.back() != '/';
    return name.find('/') == std::string::npos && name != "." && name != "..";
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
    return Port[0] == '/' ? root_ + Port : root_ + "/dev/" + Port;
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
        throw ComPortError(setUpError(code));
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        received_.clear();
        queuedBytes_ = 0;
    }
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        pending_.clear();
        pendingFrom_ = 0;
        progress_ = SendProgress();
        writeError_.clear();
        portName_ = Port;
    }
    serial_ = std::move(serial);
    stop_ = false;
    linkLost_ = false;
    io_ = std::thread([this] { ioLoop(); });
}

std::string ComPort::setUpError(int32_t code) const
{
    std::string text = "Unable to set up com port " + Port + ": ";
    // The settings that the port refused, named as the set-up shows them.
    if (code == kSerialInvalidParameter)
        return text + "it does not take " + BaudRateToStr(Settings.BaudRate) + " baud with " +
               DataBitsToStr(Settings.DataBits) + " data bits, parity " + ParityToStr(Settings.Parity) + " and " +
               StopBitsToStr(Settings.StopBits) + " stop bits";
    return text + CSerial::ErrorText(code);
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
        throw ComPortError(setUpError(code));
}

void ComPort::Close()
{
    if (io_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(writeMutex_);
            stop_ = true;
            wake_ = true;
        }
        writeWake_.notify_one();
        io_.join();
    }
    {
        std::lock_guard<std::mutex> lock(serialMutex_);
        serial_.reset();
    }
    // What had not gone is dropped with the port.
    std::lock_guard<std::mutex> lock(writeMutex_);
    pending_.clear();
    pendingFrom_ = 0;
    progress_.Total = progress_.Sent;
}

bool ComPort::Connected() const
{
    std::lock_guard<std::mutex> lock(serialMutex_);
    return serial_ && serial_->IsOpen();
}

void ComPort::WriteStr(const std::string& bytes)
{
    if (!Connected())
        throw ComPortError("Com port " + Port + " is not open");
    if (bytes.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        // Under the lock the thread takes to give up: bytes given here are
        // either refused now or told as not sent by the thread.
        if (linkLost_)
            throw ComPortError("Error writing to com port " + Port + ": " +
                               CSerial::ErrorText(kSerialDeviceNotConnected));
        // A new send starts counting afresh.
        if (!progress_.Active())
            progress_ = SendProgress();
        if (pendingFrom_ == pending_.size()) {
            pending_.clear();
            pendingFrom_ = 0;
        }
        pending_ += bytes;
        progress_.Total += bytes.size();
        wake_ = true;
    }
    writeWake_.notify_one();
}

SendProgress ComPort::Progress() const
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    return progress_;
}

SendProgress ComPort::StopSending()
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    const SendProgress got = progress_;
    pending_.clear();
    pendingFrom_ = 0;
    progress_.Total = progress_.Sent;
    return got;
}

bool ComPort::WaitSent(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!Progress().Active())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(kIdleNap);
    }
}

std::string ComPort::TakeWriteError(SendProgress* at)
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    std::string error;
    error.swap(writeError_);
    if (at)
        *at = failedAt_;
    return error;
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

void ComPort::failWrites(int32_t code)
{
    // Called with writeMutex_ held.
    if (progress_.Active()) {
        writeError_ = "Error writing to com port " + portName_ + ": " + CSerial::ErrorText(code) + "; " +
                      progress_.Text() + " were sent.";
        failedAt_ = progress_;
    }
    pending_.clear();
    pendingFrom_ = 0;
    progress_.Total = progress_.Sent;
}

int ComPort::readSome(std::string& buffer)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // A stream faster than the window waits in the port.
        if (queuedBytes_ >= kMaxQueuedBytes)
            return 0;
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
        return 1;
    }
    return code != kSerialOk && code != kSerialTimeout ? -1 : 0;
}

bool ComPort::writeSome()
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (pendingFrom_ == pending_.size())
        return false;
    const size_t length = std::min(kWriteChunk, pending_.size() - pendingFrom_);
    uint32_t count = 0;
    int32_t code;
    {
        // No waiting here: the port takes what fits now, the rest goes on
        // the next round, and reads go on meanwhile.
        std::lock_guard<std::mutex> serialLock(serialMutex_);
        code = serial_->Write(pending_.data() + pendingFrom_, length, &count, nullptr, 0);
    }
    pendingFrom_ += count;
    progress_.Sent += count;
    if (pendingFrom_ == pending_.size()) {
        pending_.clear();
        pendingFrom_ = 0;
    }
    if (code != kSerialOk && code != kSerialTimeout)
        failWrites(code);
    return count > 0;
}

void ComPort::ioLoop()
{
    // Non-blocking reads and writes under the port's lock keep this thread
    // and the GUI thread's settings from ever using the port at once.
    std::string buffer(4096, '\0');
    while (!stop_) {
        const int read = readSome(buffer);
        if (read < 0) {
            std::lock_guard<std::mutex> lock(writeMutex_);
            linkLost_ = true;
            failWrites(kSerialDeviceNotConnected);
            return;
        }
        const bool wrote = writeSome();
        if (read > 0 || wrote)
            continue;
        std::unique_lock<std::mutex> lock(writeMutex_);
        writeWake_.wait_for(lock, kIdleNap, [this] { return wake_; });
        wake_ = false;
    }
}

} // namespace qalvo
