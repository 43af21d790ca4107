#include "passthru/PassThruDevice.h"

#include "passthru/MessageText.h"
#include "platform/HexDigit.h"
#include "transport/CSerial.h"
#include "transport/IO_Link.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace qalvo {

namespace {

const char* const kNoError = "No error";
const char* const kInvalidDeviceId = "Invalid Device ID";
const char* const kNullParameter = "Null parameter";
const char* const kInvalidChannelId = "Invalid Channel ID";

constexpr std::chrono::milliseconds kSettle{100};
// How often a waiting read looks at the CAN monitor's port, and at the port
// of other channels (to notice a logger that is gone).
constexpr std::chrono::milliseconds kMonitorSlice{2};
constexpr std::chrono::milliseconds kQueueSlice{50};
// A reply read after a request or a raw frame: room for the answers of many ECUs.
constexpr std::size_t kLongReply = 65536;
// A monitor line is some 40 characters; text far beyond that without a line
// end is not one.
constexpr std::size_t kMaxMonitorLine = 4096;

// Bytes of payload one CAN frame carries after the ISO 15765 length byte.
constexpr J2534_ULONG kMaxIsoPayload = 7;
constexpr J2534_ULONG kMaxCanData = 8;

struct ConfigName {
    J2534_ULONG id;
    const char* name;
    const char* setLine; // the log line of SET_CONFIG of a parameter that does not apply, with the value
};

// The parameters the library knows by name. Those it keeps (see
// PassThruDevice::Set_config) log "  <name> set to <value>" instead.
const ConfigName kConfigNames[] = {
    {DATA_RATE, "DATA_RATE", "  UNSUPPORTED Request set datarate to %u\n"},
    {LOOPBACK, "LOOPBACK", "  Loopback set to %u\n"},
    {NODE_ADDRESS, "NODE_ADDRESS", "  Node address set to %u\n"},
    {NETWORK_LINE, "NETWORK_LINE", "  UNSUPPORTED Request network line to %u\n"},
    {P1_MIN, "P1_MIN", nullptr},
    {P1_MAX, "P1_MAX", "  UNSUPPORTED Request P1_MAX to 0x%X\n"},
    {P2_MIN, "P2_MIN", nullptr},
    {P2_MAX, "P2_MAX", nullptr},
    {P3_MIN, "P3_MIN", "  UNSUPPORTED Request P3_MIN to 0x%X\n"},
    {P3_MAX, "P3_MAX", nullptr},
    {P4_MIN, "P4_MIN", "  UNSUPPORTED Request P4_MIN to 0x%X\n"},
    {P4_MAX, "P4_MAX", nullptr},
    {W1, "W1", "  UNSUPPORTED Request W1 to 0x%X\n"},
    {W2, "W2", "  UNSUPPORTED Request W2 to 0x%X\n"},
    {W3, "W3", "  UNSUPPORTED Request W3 to 0x%X\n"},
    {W4, "W4", "  UNSUPPORTED Request W4 to 0x%X\n"},
    {W5, "W5", "  UNSUPPORTED Request W5 to 0x%X\n"},
    {TIDLE, "TIDLE", "  UNSUPPORTED Request TIDLE to 0x%X\n"},
    {TINIL, "TINIL", "  UNSUPPORTED Request TINIL to 0x%X\n"},
    {TWUP, "TWUP", "  UNSUPPORTED Request TWUP to 0x%X\n"},
    {PARITY, "PARITY", "  UNSUPPORTED Request PARITY to 0x%X\n"},
    {BIT_SAMPLE_POINT, "BIT_SAMPLE_POINT", "  UNSUPPORTED Request Bit Sample Point to %u\n"},
    {SYNC_JUMP_WIDTH, "SYNC_JUMP_WIDTH", "  UNSUPPORTED Request Sync Jump Width to %u\n"},
    {W0, "W0", "  UNSUPPORTED Request W0 to 0x%X\n"},
    {T1_MAX, "T1_MAX", "  UNSUPPORTED Request T1_MAX to 0x%X\n"},
    {T2_MAX, "T2_MAX", "  UNSUPPORTED Request T2_MAX to 0x%X\n"},
    {T4_MAX, "T4_MAX", "  UNSUPPORTED Request T4_MAX to 0x%X\n"},
    {T5_MAX, "T5_MAX", "  UNSUPPORTED Request T5_MAX to 0x%X\n"},
    {ISO15765_BS, "ISO15765_BS", "  UNSUPPORTED Request ISO15765 Block Size to %u\n"},
    {ISO15765_STMIN, "ISO15765_STMIN", "  UNSUPPORTED Request ISO15765 Separation Time to %u\n"},
    {DATA_BITS, "DATA_BITS", "  UNSUPPORTED Request Data Bits to %u\n"},
    {FIVE_BAUD_MOD, "FIVE_BAUD_MOD", "  UNSUPPORTED Request 5baud init mode to %u\n"},
    {BS_TX, "BS_TX", "  UNSUPPORTED Request TX Block Size to %u\n"},
    {STMIN_TX, "STMIN_TX", "  UNSUPPORTED Request TX Separation Time to %u\n"},
    {T3_MAX, "T3_MAX", "  UNSUPPORTED Request T3_MAX to 0x%X\n"},
    {ISO15765_WFT_MAX, "ISO15765_WFT_MAX", "  UNSUPPORTED Request ISO15765 Max Wait Flow Control Frames to %u\n"},
    {CAN_MIXED_FORMAT, "CAN_MIXED_FORMAT", "  UNSUPPORTED Request CAN_MIXED_FORMAT to %u\n"},
    {ACTIVE_CHANNELS, "ACTIVE_CHANNELS", "  Active channels set to 0x%X\n"},
    {SAMPLE_RATE, "SAMPLE_RATE", "  UNSUPPORTED Request SAMPLE_RATE to %u\n"},
    {SAMPLES_PER_READING, "SAMPLES_PER_READING", "  UNSUPPORTED Request SAMPLES_PER_READING to %u\n"},
    {READINGS_PER_MSG, "READINGS_PER_MSG", "  UNSUPPORTED Request READINGS_PER_MSG to %u\n"},
    {AVERAGING_METHOD, "AVERAGING_METHOD", "  UNSUPPORTED Request AVERAGING_METHOD to %u\n"},
    {SAMPLE_RESOLUTION, "SAMPLE_RESOLUTION", "  UNSUPPORTED Request SAMPLE_RESOLUTION to %u\n"},
    {INPUT_RANGE_LOW, "INPUT_RANGE_LOW", "  UNSUPPORTED Request INPUT_RANGE_LOW to %u\n"},
    {INPUT_RANGE_HIGH, "INPUT_RANGE_HIGH", "  UNSUPPORTED Request INPUT_RANGE_HIGH to %u\n"},
};

const ConfigName* Find_config(J2534_ULONG id)
{
    for (const ConfigName& c : kConfigNames)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::string Config_name(J2534_ULONG id)
{
    const ConfigName* c = Find_config(id);
    return c ? Format_log_line("%s (0x%X)", c->name, static_cast<unsigned>(id))
             : Format_log_line("0x%X", static_cast<unsigned>(id));
}

bool Is_line_end(char c) { return c == '\r' || c == '\n'; }

void Copy_text(char* dest, const char* text)
{
    std::memcpy(dest, text, std::strlen(text) + 1);
}

} // namespace

bool Is_snapshot_request(const PASSTHRU_MSG& msg)
{
    static const unsigned char kRequest[7] = {0x00, 0x00, 0x07, 0x77, 0x77, 0x77, 0x77};
    return msg.DataSize >= 8 && std::memcmp(msg.Data, kRequest, sizeof kRequest) == 0;
}

bool Parse_monitor_line(const std::string& line, J2534_ULONG protocolId, PASSTHRU_MSG& out)
{
    // No allocation: a saturated bus brings thousands of lines a second.
    const char* p = line.data();
    const char* const e = p + line.size();
    auto next = [&](const char*& begin, const char*& end) {
        while (p < e && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        begin = p;
        while (p < e && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        end = p;
        return begin < end;
    };
    const char *b = nullptr, *t = nullptr;
    if (!next(b, t))
        return false;
    double stamp = 0;
    auto r = std::from_chars(b, t, stamp);
    if (r.ec != std::errc() || r.ptr != t)
        return false;
    std::uint32_t values[1 + kMaxCanData];
    std::size_t count = 0;
    std::size_t idDigits = 0;
    while (count < 1 + kMaxCanData && next(b, t)) {
        std::uint32_t v = 0;
        auto h = std::from_chars(b, t, v, 16);
        const std::size_t digits = static_cast<std::size_t>(t - b);
        if (h.ec != std::errc() || h.ptr != t || digits > (count == 0 ? 8u : 2u))
            break;
        if (count == 0)
            idDigits = digits;
        values[count++] = v;
    }
    if (count == 0)
        return false;
    const J2534_ULONG size = static_cast<J2534_ULONG>(4 + count - 1);
    out.ProtocolID = protocolId;
    out.RxStatus = idDigits > 3 || values[0] > 0x7FF ? CAN_29BIT_ID : 0;
    out.TxFlags = 0;
    out.Timestamp = Timestamp_now();
    out.DataSize = size;
    out.ExtraDataIndex = size;
    out.Data[0] = static_cast<unsigned char>(values[0] >> 24);
    out.Data[1] = static_cast<unsigned char>(values[0] >> 16);
    out.Data[2] = static_cast<unsigned char>(values[0] >> 8);
    out.Data[3] = static_cast<unsigned char>(values[0]);
    for (std::size_t k = 1; k < count; ++k)
        out.Data[3 + k] = static_cast<unsigned char>(values[k]);
    return true;
}

bool Parse_battery_millivolts(const std::string& reply, J2534_ULONG& millivolts)
{
    std::size_t at = 0;
    while (at < reply.size() && std::isspace(static_cast<unsigned char>(reply[at])))
        ++at;
    float volts = 0;
    auto r = std::from_chars(reply.data() + at, reply.data() + reply.size(), volts, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr == reply.data() + at || !(volts >= 0) || volts > 1000)
        return false;
    // The float's exact value times 1000, truncated: 11.9 gives 11899.
    millivolts = static_cast<J2534_ULONG>(static_cast<double>(volts) * 1000.0);
    return true;
}

PASSTHRU_MSG Decode_snapshot(const std::string& reply, J2534_ULONG protocolId, std::string* log)
{
    static const char* const kModeNames[] = {"ANL", "ANH", "CURRENT", "THERMO", "FREQ"};
    std::string text = reply;
    if (text.compare(0, 4, "snap") == 0) {
        std::size_t cr = text.find('\r');
        text = cr == std::string::npos ? std::string() : text.substr(cr + 1);
    }
    // A LF after the echo's CR is no digit of the snapshot.
    std::size_t begin = text.find_first_not_of("\r\n");
    text = begin == std::string::npos ? std::string() : text.substr(begin);
    std::size_t cr = text.find('\r');
    if (cr != std::string::npos)
        text.resize(cr);

    // Digits missing from a short answer count as 0.
    unsigned inputs[20];
    for (std::size_t k = 0; k < 20; ++k) {
        int hi = 2 * k < text.size() ? hexDigitOrZero(text[2 * k]) : 0;
        int lo = 2 * k + 1 < text.size() ? hexDigitOrZero(text[2 * k + 1]) : 0;
        inputs[k] = static_cast<unsigned>(16 * hi + lo);
    }
    int modes[8];
    for (int c = 0; c < 4; ++c)
        modes[c] = (inputs[0] >> (6 - 2 * c)) & 3;
    for (int c = 4; c < 8; ++c)
        modes[c] = (inputs[1] >> (6 - 2 * (c - 4))) & 3;
    if (inputs[2] & 0x80)
        modes[0] = 4;
    if (inputs[2] & 0x40)
        modes[1] = 4;

    PASSTHRU_MSG msg = Make_message(protocolId, 32);
    for (int c = 0; c < 8; ++c) {
        std::uint32_t raw = inputs[4 + 2 * c] * 256 + inputs[5 + 2 * c];
        std::uint32_t value = 0;
        switch (modes[c]) {
        case 0: value = raw / 10; break;
        case 1: value = raw * 5 / 10; break;
        case 2: value = raw * 8 / 10; break;
        case 3: value = raw * 20; break;
        default: value = raw * 1000; break;
        }
        for (int b = 0; b < 4; ++b)
            msg.Data[4 * c + b] = static_cast<unsigned char>(value >> (8 * b));
        bool thermo = (inputs[3] >> (7 - c)) & 1;
        if (log)
            *log += Format_log_line("CH%d: %d input: 0x%X = %d, mode %s, thermo %c\n", c, static_cast<int>(value),
                                    static_cast<unsigned>(raw), static_cast<int>(raw), kModeNames[modes[c]],
                                    thermo ? 'C' : '-');
    }
    return msg;
}

class PassThruDevice::RecordLog : public LogSink {
public:
    explicit RecordLog(PassThruDevice& device) : device_(device) {}
    void Write(const std::string& text) override { device_.log(text); }

private:
    PassThruDevice& device_;
};

namespace {

bool Has(const std::string& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

// An answer of the logger that says the frame did not go out.
const char* Send_error(const std::string& reply)
{
    for (const char* e : {"CAN ERROR", "BUS ERROR", "UNABLE TO CONNECT", "BUFFER FULL"})
        if (Has(reply, e))
            return e;
    std::size_t at = reply.find_first_not_of("\r\n ");
    if (at != std::string::npos && reply[at] == '?')
        return "?";
    return nullptr;
}

std::string Hex_bytes(const unsigned char* data, std::size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t k = 0; k < n; ++k) {
        text += digits[data[k] >> 4];
        text += digits[data[k] & 15];
    }
    return text;
}

std::uint32_t Id_of(const PASSTHRU_MSG& m)
{
    return static_cast<std::uint32_t>(m.Data[0]) << 24 | static_cast<std::uint32_t>(m.Data[1]) << 16 |
           static_cast<std::uint32_t>(m.Data[2]) << 8 | m.Data[3];
}

bool Is_analog_protocol(J2534_ULONG p) { return p == QALVO_ANALOG_IN || p == ANALOG_IN_1; }

} // namespace

PassThruDevice::PassThruDevice(DeviceBuild build, Gate& gate) : J2534Device(std::move(build)), gate(gate) {}

PassThruDevice::~PassThruDevice()
{
    if (periodicThread.joinable()) {
        {
            std::lock_guard<Gate> lock(gate);
            closed = true;
        }
        periodicChanged.Notify_all();
        periodicThread.join();
    }
}

IO_Link* PassThruDevice::Line()
{
    SerialLink* link = Link();
    if (!link || !link->Is_open())
        return nullptr;
    return dynamic_cast<IO_Link*>(link);
}

std::string PassThruDevice::Command(const std::string& text)
{
    IO_Link* line = Line();
    if (!line)
        return std::string();
    line->Put_line(text);
    return line->Get_line();
}

J2534_ULONG PassThruDevice::Fail(J2534_ULONG status, const std::string& text)
{
    lastError = text;
    return status;
}

void PassThruDevice::Queue(const PASSTHRU_MSG& msg)
{
    if (!rxQueue.Push(msg))
        log("Receive queue full, message dropped\n");
    rxArrived.Notify_all();
}

bool PassThruDevice::Device_alive()
{
    if (lost)
        return false;
    IO_Link* line = Line();
    int32_t failure = line ? line->Failure() : 0;
    if (line && failure == 0 && line->Fill())
        return true;
    if (line)
        failure = line->Failure();
    lost = true;
    lostReason = line ? "Device not connected: the logger's port failed (" + CSerial::ErrorText(failure) + ")"
                      : std::string("Device not connected: the logger's port is not open");
    log(lostReason + "\n");
    rxArrived.Notify_all();
    periodicChanged.Notify_all();
    return false;
}

J2534_ULONG PassThruDevice::Lost()
{
    return Fail(ERR_DEVICE_NOT_CONNECTED, lostReason);
}

J2534_ULONG PassThruDevice::Check_device(J2534_ULONG deviceId)
{
    if (closed || deviceId != QALVO_DEVICE_ID)
        return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
    if (!Device_alive())
        return Lost();
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Check_channel(J2534_ULONG channelId)
{
    if (closed || channelId != QALVO_CHANNEL_ID || !channel.open)
        return Fail(ERR_INVALID_CHANNEL_ID, kInvalidChannelId);
    if (!Device_alive())
        return Lost();
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Open(const char* /*name*/, J2534_ULONG* pDeviceID)
{
    lastError = kNoError;
    if (!pDeviceID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    *pDeviceID = QALVO_DEVICE_ID;
    int found = Find_device();
    log(Format_log_line("Connect: %d\n", found));
    return found == 1 ? STATUS_NOERROR : ERR_DEVICE_NOT_CONNECTED;
}

J2534_ULONG PassThruDevice::Connect(J2534_ULONG deviceId, J2534_ULONG protocol, J2534_ULONG flags,
                                    J2534_ULONG baudRate, J2534_ULONG* pChannelID)
{
    lastError = kNoError;
    if (closed || deviceId != QALVO_DEVICE_ID)
        return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
    if (protocol != ISO15765 && protocol != CAN && !Is_analog_protocol(protocol))
        return Fail(ERR_INVALID_PROTOCOL_ID, "Protocol not supported");
    if (!pChannelID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    if (!Device_alive())
        return Lost();
    IO_Link* line = Line();
    // A second connect replaces the channel: the first one ends as on disconnect.
    if (channel.open)
        End_channel();

    auto answered = [&](const std::string& reply) -> J2534_ULONG {
        if (line->Failure() != 0)
            return Device_alive() ? STATUS_NOERROR : Lost();
        if (!Ends_with_prompt(reply))
            return Fail(ERR_FAILED, "No answer from the logger");
        return STATUS_NOERROR;
    };

    elmMode = 0;
    protocolId = protocol;
    collector11.Reset();
    collector29.Reset();
    rxQueue.Clear();
    rxQueue.Set_capacity(protocol == CAN ? RxQueue::kMonitorCapacity : RxQueue::kCapacity);
    channel = Channel{};
    ++channelGeneration;
    channel.flags = flags;
    channel.baudRate = baudRate;
    if (protocol == ISO15765) {
        bool extended = (flags & CAN_29BIT_ID) != 0;
        bool fast = baudRate == 500000;
        elmMode = extended ? (fast ? 7 : 9) : (fast ? 6 : 8);
        std::vector<std::string> commands = {Format_log_line("ATSP%d\r", elmMode), "ATH1\r", "ATCAF0\r"};
        if (extended) {
            commands.push_back("ATCP18\r");
            commands.push_back("ATSHDB33F1\r");
        } else {
            commands.push_back("ATSH7DF\r");
        }
        for (const std::string& c : commands)
            if (J2534_ULONG s = answered(Command(c)))
                return s;
        std::string reply = line->Put_line("020100\r") == 0 ? line->Get_line(kLongReply) : std::string();
        if (J2534_ULONG s = answered(reply))
            return s;
        for (const char* refusal : {"CAN ERROR", "UNABLE TO CONNECT"})
            if (Has(reply, refusal))
                return Fail(ERR_FAILED, std::string("The logger answered ") + refusal);
        if (extended)
            Collect_29bit_responses(reply);
        else
            Collect_11bit_responses(reply);
        log(Format_log_line("Connecting to %s @ %u baud\n\n", "ISO15765", static_cast<unsigned>(baudRate)));
    } else if (protocol == CAN) {
        line->Put_line("canecho\r");
        std::string first = line->Getline_newline();
        line->Getline_newline();
        if (line->Failure() != 0 && !Device_alive())
            return Lost();
        if (first.find_first_not_of("\r\n") == std::string::npos)
            return Fail(ERR_FAILED, "No answer from the logger");
        log(Format_log_line("Connecting to %s @ %u baud\n\n", "CAN", static_cast<unsigned>(baudRate)));
    } else {
        if (J2534_ULONG s = answered(Command("snap\r")))
            return s;
        log(Format_log_line("Connecting to ANALOG_IN_1 @ %u baud\n\n", static_cast<unsigned>(baudRate)));
    }
    rxQueue.Clear();
    channel.open = true;
    *pChannelID = QALVO_CHANNEL_ID;
    rxArrived.Notify_all();
    return STATUS_NOERROR;
}

void PassThruDevice::End_channel()
{
    IO_Link* line = lost ? nullptr : Line();
    if (line && (Is_can() || Is_analog())) {
        // The monitor keeps streaming until told to stop; leave the logger in
        // its text dialogue so the next command gets its answer.
        line->Put_line("\x1A");
        std::this_thread::sleep_for(kSettle);
        line->Purge();
        line->Put_line("exit\r");
        std::this_thread::sleep_for(kSettle);
        line->Purge();
    }
    channel.open = false;
    ++channelGeneration;
    channel.filters.clear();
    channel.periodic.clear();
    rxArrived.Notify_all();
    periodicChanged.Notify_all();
}

J2534_ULONG PassThruDevice::Disconnect(J2534_ULONG channelId)
{
    lastError = kNoError;
    if (closed || channelId != QALVO_CHANNEL_ID || !channel.open)
        return Fail(ERR_INVALID_CHANNEL_ID, kInvalidChannelId);
    bool alive = Device_alive();
    End_channel();
    return alive ? STATUS_NOERROR : Lost();
}

void PassThruDevice::Close(std::unique_lock<Gate>& lock)
{
    closed = true;
    rxArrived.Notify_all();
    Stop_periodic_thread(lock);
    if (channel.open)
        End_channel();
    Release_link();
}

CollectOptions PassThruDevice::Collect_options()
{
    CollectOptions options;
    options.rxStatus = elmMode == 7 || elmMode == 9 ? CAN_29BIT_ID : 0;
    options.firstFrameIndication = true;
    options.accept = [this](const PASSTHRU_MSG& m) { return Accepted(m); };
    return options;
}

int PassThruDevice::Collect_11bit_responses(const std::string& reply)
{
    RecordLog sink(*this);
    int n = collector11.Collect(reply, protocolId, rxQueue, &sink, &lastError, Collect_options());
    rxArrived.Notify_all();
    return n;
}

int PassThruDevice::Collect_29bit_responses(const std::string& reply)
{
    RecordLog sink(*this);
    int n = collector29.Collect(reply, protocolId, rxQueue, &sink, &lastError, Collect_options());
    rxArrived.Notify_all();
    return n;
}

bool PassThruDevice::Accepted(const PASSTHRU_MSG& msg) const
{
    // Without filters everything is received, as before filters existed.
    if (channel.filters.empty())
        return true;
    if (Is_can() && !(channel.flags & CAN_ID_BOTH)) {
        bool extended = (msg.RxStatus & CAN_29BIT_ID) != 0;
        if (extended != ((channel.flags & CAN_29BIT_ID) != 0))
            return false;
    }
    auto match = [&](const MsgFilter& f) {
        if (msg.DataSize < f.mask.size())
            return false;
        for (std::size_t i = 0; i < f.mask.size(); ++i)
            if ((msg.Data[i] & f.mask[i]) != (f.pattern[i] & f.mask[i]))
                return false;
        return true;
    };
    bool pass = false;
    for (const MsgFilter& f : channel.filters) {
        if (!match(f))
            continue;
        if (f.type == BLOCK_FILTER)
            return false;
        pass = true;
    }
    return pass;
}

J2534_ULONG PassThruDevice::Check_message(const PASSTHRU_MSG& m)
{
    auto invalid = [&](const char* why) {
        return Fail(ERR_INVALID_MSG, Format_log_line("Message of size %u: %s", static_cast<unsigned>(m.DataSize), why));
    };
    if (Is_snapshot_request(m) && m.DataSize <= 4 + kMaxCanData)
        return STATUS_NOERROR;
    if (Is_analog()) {
        if (!Is_analog_protocol(m.ProtocolID))
            return Fail(ERR_MSG_PROTOCOL_ID, Format_log_line("Message of protocol %u on an analog channel",
                                                             static_cast<unsigned>(m.ProtocolID)));
        if (m.DataSize < 4 || m.DataSize > 4 + kMaxCanData)
            return invalid("does not fit one frame");
        return STATUS_NOERROR;
    }
    if (m.ProtocolID != protocolId)
        return Fail(ERR_MSG_PROTOCOL_ID, Format_log_line("Message of protocol %u on a channel of protocol %u",
                                                         static_cast<unsigned>(m.ProtocolID),
                                                         static_cast<unsigned>(protocolId)));
    if (Is_iso15765()) {
        if (m.DataSize < 5 || m.DataSize > 4 + kMaxIsoPayload)
            return invalid("does not fit one frame");
        // With flow-control filters set, a physical request goes to the
        // flow-control id of one of them; functional requests always go out.
        std::uint32_t id = Id_of(m);
        bool functional = id == 0x7DF || (id & 0x1FFFFFFF) == 0x18DB33F1;
        bool anyFlowControl = false, matched = false;
        for (const MsgFilter& f : channel.filters) {
            if (f.type != FLOW_CONTROL_FILTER)
                continue;
            anyFlowControl = true;
            matched = matched || std::memcmp(f.flowControl.data(), m.Data, 4) == 0;
        }
        if (anyFlowControl && !functional && !matched)
            return Fail(ERR_NO_FLOW_CONTROL, Format_log_line("No flow-control filter for id 0x%X", id));
        return STATUS_NOERROR;
    }
    // Raw CAN.
    if (m.DataSize < 5 || m.DataSize > 4 + kMaxCanData)
        return invalid("a CAN frame carries 1 to 8 data bytes");
    bool extended = (channel.flags & CAN_29BIT_ID) || (m.TxFlags & CAN_29BIT_ID);
    if (Id_of(m) > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return invalid("the identifier does not fit");
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Write_msgs(J2534_ULONG channelId, const PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                       J2534_ULONG /*timeout*/)
{
    lastError = kNoError;
    if (!pMsg || !pNumMsgs)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    const J2534_ULONG count = *pNumMsgs;
    if (J2534_ULONG s = Check_channel(channelId)) {
        *pNumMsgs = 0;
        return s;
    }
    for (J2534_ULONG i = 0; i < count; ++i) {
        J2534_ULONG s = Check_message(pMsg[i]);
        if (s == STATUS_NOERROR)
            s = Send(pMsg[i], false);
        if (s != STATUS_NOERROR) {
            *pNumMsgs = i;
            return s;
        }
    }
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Send(const PASSTHRU_MSG& m, bool periodic)
{
    if (Is_snapshot_request(m) && m.DataSize <= 4 + kMaxCanData) {
        Read_daq_snapshot(m.Data[7]);
        return Device_alive() ? STATUS_NOERROR : Lost();
    }
    log(Dump_message(periodic ? " PERIODIC WRITE ProtocolID: %u, RxStatus: %u\n" : " WRITE ProtocolID: %u, RxStatus: %u\n",
                     m));
    auto loopback = [&] {
        if (!channel.loopback)
            return;
        PASSTHRU_MSG copy = m;
        copy.RxStatus = TX_MSG_TYPE;
        if ((channel.flags & CAN_29BIT_ID) || (m.TxFlags & CAN_29BIT_ID))
            copy.RxStatus |= CAN_29BIT_ID;
        copy.ExtraDataIndex = copy.DataSize;
        copy.Timestamp = Timestamp_now();
        Queue(copy);
        log("Loopback of message added\n");
    };
    if (Is_iso15765())
        return Send_iso15765(m, periodic, loopback);
    if (Is_can())
        return Send_raw_can(m, loopback);
    // An analog channel sends nothing but snapshot requests.
    loopback();
    return STATUS_NOERROR;
}

template <class Loopback>
J2534_ULONG PassThruDevice::Send_iso15765(const PASSTHRU_MSG& m, bool periodic, Loopback loopback)
{
    IO_Link* line = Line();
    auto failed = [&](const std::string& reply, const char* what) -> J2534_ULONG {
        if (line->Failure() != 0 && !Device_alive())
            return Lost();
        if (!Ends_with_prompt(reply))
            return Fail(ERR_FAILED, std::string("No answer from the logger to ") + what);
        if (const char* e = Send_error(reply))
            return Fail(ERR_FAILED, std::string("The logger could not send the ") + what + ": " + e);
        return STATUS_NOERROR;
    };
    std::vector<std::string> header;
    if (elmMode == 7 || elmMode == 9) {
        header.push_back(Format_log_line("ATCP%02X\r", m.Data[0]));
        header.push_back(Format_log_line("ATSH%02X%02X%02X\r", m.Data[1], m.Data[2], m.Data[3]));
    } else {
        header.push_back(Format_log_line("ATSH%01X%02X\r", m.Data[2] & 0x0F, m.Data[3]));
    }
    for (const std::string& c : header)
        if (J2534_ULONG s = failed(Command(c), "header command"))
            return s;
    std::string payload = Format_log_line("%02X", static_cast<unsigned>(m.DataSize - 4)) +
                          Hex_bytes(m.Data + 4, m.DataSize - 4) + "\r";
    line->Put_line(payload);
    std::string reply = line->Failure() == 0 ? line->Get_line(kLongReply) : std::string();
    if (J2534_ULONG s = failed(reply, "request"))
        return s;
    if (!periodic) {
        PASSTHRU_MSG done = Make_message(m.ProtocolID, 4);
        done.TxFlags = m.TxFlags;
        done.RxStatus = TX_MSG_TYPE | TX_DONE;
        done.ExtraDataIndex = 0;
        std::memcpy(done.Data, m.Data, 4);
        Queue(done);
        log("TxDone indication for ISO15765\n");
    }
    loopback();
    if (elmMode == 6 || elmMode == 8)
        Collect_11bit_responses(reply);
    else
        Collect_29bit_responses(reply);
    return STATUS_NOERROR;
}

void PassThruDevice::Queue_text_lines(const std::string& text, bool monitor, bool extended)
{
    std::size_t begin = 0;
    PASSTHRU_MSG msg;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n>", begin);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(begin, end - begin);
        begin = end + 1;
        if (piece.find_first_not_of(" \t") == std::string::npos)
            continue;
        bool parsed = monitor ? Parse_monitor_line(piece, protocolId, msg) : Parse_frame_line(piece, extended, msg);
        if (parsed && Accepted(msg))
            Queue(msg);
    }
}

bool PassThruDevice::Parse_frame_line(const std::string& piece, bool extended, PASSTHRU_MSG& msg)
{
    // "7E8 06 41 00 ..." or "18 DA F1 10 06 41 00 ...": headers on, all eight bytes.
    std::uint32_t values[4 + kMaxCanData];
    std::size_t count = 0;
    const char* p = piece.data();
    const char* e = p + piece.size();
    const std::size_t idTokens = extended ? 4 : 1;
    while (count < idTokens + kMaxCanData) {
        while (p < e && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        const char* b = p;
        while (p < e && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (b == p)
            break;
        std::uint32_t v = 0;
        auto r = std::from_chars(b, p, v, 16);
        std::size_t digits = static_cast<std::size_t>(p - b);
        if (r.ec != std::errc() || r.ptr != p || digits > (count == 0 && !extended ? 3u : 2u))
            break;
        values[count++] = v;
    }
    if (count <= idTokens)
        return false;
    std::uint32_t id = extended ? values[0] << 24 | values[1] << 16 | values[2] << 8 | values[3] : values[0];
    msg = Make_message(CAN, static_cast<J2534_ULONG>(4 + count - idTokens));
    msg.RxStatus = extended ? CAN_29BIT_ID : 0;
    msg.Data[0] = static_cast<unsigned char>(id >> 24);
    msg.Data[1] = static_cast<unsigned char>(id >> 16);
    msg.Data[2] = static_cast<unsigned char>(id >> 8);
    msg.Data[3] = static_cast<unsigned char>(id);
    for (std::size_t k = idTokens; k < count; ++k)
        msg.Data[4 + k - idTokens] = static_cast<unsigned char>(values[k]);
    return true;
}

void PassThruDevice::Leave_monitor()
{
    IO_Link* line = Line();
    // The logger ends the monitor with a line end and the prompt; the bus
    // lines before them are the host's received messages.
    line->Put_line("\x1A");
    std::string text = line->Failure() == 0 ? line->Get_line(kLongReply) : std::string();
    Queue_text_lines(text, true, false);
}

bool PassThruDevice::Enter_monitor()
{
    IO_Link* line = Line();
    line->Put_line("canecho\r");
    std::string ok = line->Failure() == 0 ? line->Getline_newline() : std::string();
    return ok.find_first_not_of("\r\n") != std::string::npos;
}

template <class Loopback>
J2534_ULONG PassThruDevice::Send_raw_can(const PASSTHRU_MSG& m, Loopback loopback)
{
    IO_Link* line = Line();
    const bool extended = (channel.flags & CAN_29BIT_ID) || (m.TxFlags & CAN_29BIT_ID);
    const bool fast = channel.baudRate == 500000;
    const std::uint32_t id = Id_of(m);
    // Leave the monitor, set the protocol and header, send the data
    // unformatted, go back to the monitor.
    Leave_monitor();
    std::vector<std::string> commands = {Format_log_line("ATSP%d\r", extended ? (fast ? 7 : 9) : (fast ? 6 : 8)),
                                         "ATH1\r", "ATCAF0\r"};
    if (extended) {
        commands.push_back(Format_log_line("ATCP%02X\r", (id >> 24) & 0x1F));
        commands.push_back(Format_log_line("ATSH%06X\r", id & 0xFFFFFF));
    } else {
        commands.push_back(Format_log_line("ATSH%03X\r", id & 0x7FF));
    }
    J2534_ULONG status = STATUS_NOERROR;
    for (const std::string& c : commands) {
        std::string reply = Command(c);
        if (line->Failure() != 0 || !Ends_with_prompt(reply)) {
            status = line->Failure() != 0 && !Device_alive() ? Lost() : Fail(ERR_FAILED, "No answer from the logger to " + c.substr(0, c.size() - 1));
            break;
        }
    }
    if (status == STATUS_NOERROR) {
        line->Put_line(Hex_bytes(m.Data + 4, m.DataSize - 4) + "\r");
        std::string reply = line->Failure() == 0 ? line->Get_line(kLongReply) : std::string();
        if (line->Failure() != 0 && !Device_alive()) {
            status = Lost();
        } else if (!Ends_with_prompt(reply)) {
            status = Fail(ERR_FAILED, "No answer from the logger to the frame");
        } else if (const char* e = Send_error(reply)) {
            status = Fail(ERR_FAILED, std::string("The logger could not send the frame: ") + e);
        } else {
            loopback();
            // What the bus answered, as the monitor would have shown it.
            Queue_text_lines(reply, false, extended);
        }
    }
    if (!lost && !Enter_monitor() && status == STATUS_NOERROR && line->Failure() != 0 && !Device_alive())
        status = Lost();
    return status;
}

void PassThruDevice::Read_daq_snapshot(unsigned channelNumber)
{
    daqChannel = channelNumber;
    log(Format_log_line(" WRITE DAQ Request, radio channel: %u\n\n", channelNumber));
    std::string reply = Command("snap\r");
    std::string lines;
    PASSTHRU_MSG msg = Decode_snapshot(reply, protocolId, &lines);
    log(lines);
    Queue(msg);
}

J2534_ULONG PassThruDevice::Take_monitor_lines(PASSTHRU_MSG* pMsg, J2534_ULONG wanted)
{
    IO_Link* line = Line();
    if (!line)
        return 0;
    if (!line->Fill())
        Device_alive();
    J2534_ULONG n = 0;
    std::string text;
    while (n < wanted && line->Take_line(text)) {
        if (text.size() > kMaxMonitorLine) {
            log(Format_log_line("Dropped monitor text of %u bytes that is no monitor line\n",
                                static_cast<unsigned>(text.size())));
            continue;
        }
        if (text.find_first_not_of(" \t\r\n") == std::string::npos)
            continue; // the LF of a CR LF pair
        if (!Parse_monitor_line(text, protocolId, pMsg[n])) {
            while (!text.empty() && Is_line_end(text.back()))
                text.pop_back();
            log(Format_log_line("Ignored monitor line: %s\n", text.substr(0, 200).c_str()));
            continue;
        }
        if (Accepted(pMsg[n]))
            ++n;
    }
    if (n < wanted && line->Buffered() > kMaxMonitorLine) {
        log(Format_log_line("Dropped monitor text of %u bytes without a line end\n",
                            static_cast<unsigned>(line->Buffered())));
        line->Drop(line->Buffered());
    }
    return n;
}

J2534_ULONG PassThruDevice::Read_msgs(J2534_ULONG channelId, PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                      J2534_ULONG timeout, std::unique_lock<Gate>& lock)
{
    lastError = kNoError;
    if (!pMsg || !pNumMsgs)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    const J2534_ULONG wanted = *pNumMsgs;
    *pNumMsgs = 0;
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    const unsigned generation = channelGeneration;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    J2534_ULONG got = 0;
    for (;;) {
        while (got < wanted && rxQueue.Pop(pMsg[got]))
            ++got;
        if (got < wanted && Is_can() && !lost)
            got += Take_monitor_lines(pMsg + got, wanted - got);
        if (got == wanted || lost)
            break;
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        // The lock is free while the read waits: writes go on meanwhile.
        rxArrived.Wait_until(lock, std::min(deadline, now + (Is_can() ? kMonitorSlice : kQueueSlice)));
        if (closed || !channel.open || channelGeneration != generation) {
            *pNumMsgs = got;
            return Fail(ERR_INVALID_CHANNEL_ID, kInvalidChannelId);
        }
        if (!Is_can() && rxQueue.Empty())
            Device_alive();
    }
    *pNumMsgs = got;
    if (lost && got == 0)
        return Lost();
    std::size_t dropped = rxQueue.Take_lost_count();
    if (dropped)
        return Fail(ERR_BUFFER_OVERFLOW,
                    Format_log_line("Receive buffer overflowed, %u messages lost", static_cast<unsigned>(dropped)));
    if (got == wanted)
        return STATUS_NOERROR;
    if (got == 0)
        return Fail(ERR_BUFFER_EMPTY, "No messages available");
    return Fail(ERR_TIMEOUT, "Not able to fill buffer");
}

J2534_ULONG PassThruDevice::Start_periodic_msg(J2534_ULONG channelId, const PASSTHRU_MSG* pMsg, J2534_ULONG* pMsgID,
                                               J2534_ULONG interval)
{
    lastError = kNoError;
    if (!pMsg || !pMsgID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    if (Is_analog())
        return Fail(ERR_NOT_SUPPORTED, "Periodic messages need a CAN or ISO15765 channel");
    if (interval < 5 || interval > 65535)
        return Fail(ERR_INVALID_TIME_INTERVAL,
                    Format_log_line("Interval %u ms is not within 5-65535 ms", static_cast<unsigned>(interval)));
    if (J2534_ULONG s = Check_message(*pMsg))
        return s;
    if (channel.periodic.size() >= kMaxPeriodic)
        return Fail(ERR_EXCEEDED_LIMIT, "Ten periodic messages are running already");
    PeriodicMsg p;
    p.id = nextPeriodicId++;
    p.msg = *pMsg;
    p.interval = std::chrono::milliseconds(interval);
    p.due = Clock::now();
    channel.periodic.push_back(p);
    *pMsgID = p.id;
    log(Format_log_line(" Periodic message %u every %u ms\n", static_cast<unsigned>(p.id),
                        static_cast<unsigned>(interval)));
    if (!periodicThread.joinable())
        periodicThread = std::thread([this] { Run_periodic(); });
    periodicChanged.Notify_all();
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Stop_periodic_msg(J2534_ULONG channelId, J2534_ULONG msgId)
{
    lastError = kNoError;
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    for (auto it = channel.periodic.begin(); it != channel.periodic.end(); ++it) {
        if (it->id == msgId) {
            channel.periodic.erase(it);
            periodicChanged.Notify_all();
            return STATUS_NOERROR;
        }
    }
    return Fail(ERR_INVALID_MSG_ID, Format_log_line("No periodic message %u", static_cast<unsigned>(msgId)));
}

void PassThruDevice::Run_periodic()
{
    std::unique_lock<Gate> lock(gate);
    while (!closed) {
        if (lost || !channel.open || channel.periodic.empty()) {
            periodicChanged.Wait(lock);
            continue;
        }
        auto next = channel.periodic.front().due;
        for (const PeriodicMsg& p : channel.periodic)
            next = std::min(next, p.due);
        auto now = Clock::now();
        if (next > now) {
            periodicChanged.Wait_until(lock, next);
            continue;
        }
        for (std::size_t i = 0; i < channel.periodic.size() && !lost; ++i) {
            PeriodicMsg& p = channel.periodic[i];
            if (p.due > now)
                continue;
            p.due += p.interval;
            if (p.due <= now)
                p.due = now + p.interval;
            PASSTHRU_MSG m = p.msg;
            // The host's last-error text is its own calls'.
            std::string keep = lastError;
            Send(m, true);
            lastError = keep;
        }
    }
}

void PassThruDevice::Stop_periodic_thread(std::unique_lock<Gate>& lock)
{
    periodicChanged.Notify_all();
    if (!periodicThread.joinable())
        return;
    lock.unlock();
    periodicThread.join();
    lock.lock();
}

J2534_ULONG PassThruDevice::Start_msg_filter(J2534_ULONG channelId, J2534_ULONG filterType,
                                             const PASSTHRU_MSG* pMaskMsg, const PASSTHRU_MSG* pPatternMsg,
                                             const PASSTHRU_MSG* pFlowControlMsg, J2534_ULONG* pFilterID)
{
    lastError = kNoError;
    if (!pFilterID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    if (pMaskMsg)
        log(Dump_message(" Mask ProtocolID: %u, RxStatus: %u\n", *pMaskMsg));
    if (pPatternMsg)
        log(Dump_message(" Pattern ProtocolID: %u, RxStatus: %u\n", *pPatternMsg));
    if (pFlowControlMsg && filterType == FLOW_CONTROL_FILTER)
        log(Dump_message(" FlowControl ProtocolID: %u, RxStatus: %u\n", *pFlowControlMsg));
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    if (filterType != PASS_FILTER && filterType != BLOCK_FILTER && filterType != FLOW_CONTROL_FILTER)
        return Fail(ERR_INVALID_FLAGS, Format_log_line("Invalid filter type %u", static_cast<unsigned>(filterType)));
    if (filterType == FLOW_CONTROL_FILTER && !Is_iso15765())
        return Fail(ERR_INVALID_FLAGS, "Flow-control filters are for ISO15765 channels only");
    if (!pMaskMsg || !pPatternMsg || (filterType == FLOW_CONTROL_FILTER && !pFlowControlMsg))
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    auto protocolOf = [&](const PASSTHRU_MSG& m) {
        return m.ProtocolID == protocolId || (Is_analog() && Is_analog_protocol(m.ProtocolID));
    };
    if (!protocolOf(*pMaskMsg) || !protocolOf(*pPatternMsg) ||
        (filterType == FLOW_CONTROL_FILTER && !protocolOf(*pFlowControlMsg)))
        return Fail(ERR_MSG_PROTOCOL_ID, "Filter message of another protocol than the channel's");
    if (pMaskMsg->DataSize != pPatternMsg->DataSize || pMaskMsg->DataSize == 0 || pMaskMsg->DataSize > 12)
        return Fail(ERR_INVALID_MSG, "Mask and pattern must have the same size, 1 to 12 bytes");
    if (filterType == FLOW_CONTROL_FILTER && (pMaskMsg->DataSize != 4 || pFlowControlMsg->DataSize != 4))
        return Fail(ERR_INVALID_MSG, "Flow-control filters take a 4-byte mask, pattern and flow-control id");
    if (channel.filters.size() >= kMaxFilters)
        return Fail(ERR_EXCEEDED_LIMIT, "Ten filters are set already");
    MsgFilter f;
    f.type = filterType;
    f.mask.assign(pMaskMsg->Data, pMaskMsg->Data + pMaskMsg->DataSize);
    f.pattern.assign(pPatternMsg->Data, pPatternMsg->Data + pPatternMsg->DataSize);
    if (filterType == FLOW_CONTROL_FILTER) {
        f.flowControl.assign(pFlowControlMsg->Data, pFlowControlMsg->Data + 4);
        for (const MsgFilter& other : channel.filters) {
            if (other.type == FLOW_CONTROL_FILTER &&
                (other.pattern == f.pattern || other.flowControl == f.flowControl))
                return Fail(ERR_NOT_UNIQUE, "A flow-control filter with this pattern or flow-control id exists");
        }
    }
    f.id = nextFilterId++;
    channel.filters.push_back(f);
    *pFilterID = f.id;
    log(Format_log_line(" Filter %u set\n", static_cast<unsigned>(f.id)));
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Stop_msg_filter(J2534_ULONG channelId, J2534_ULONG filterId)
{
    lastError = kNoError;
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    for (auto it = channel.filters.begin(); it != channel.filters.end(); ++it) {
        if (it->id == filterId) {
            channel.filters.erase(it);
            return STATUS_NOERROR;
        }
    }
    return Fail(ERR_INVALID_FILTER_ID, Format_log_line("No filter %u", static_cast<unsigned>(filterId)));
}

J2534_ULONG PassThruDevice::Set_programming_voltage(J2534_ULONG deviceId, J2534_ULONG, J2534_ULONG)
{
    lastError = kNoError;
    if (J2534_ULONG s = Check_device(deviceId))
        return s;
    return ERR_NOT_SUPPORTED;
}

J2534_ULONG PassThruDevice::Read_version(J2534_ULONG deviceId, char* pFirmwareVersion, char* pDllVersion,
                                         char* pApiVersion)
{
    lastError = kNoError;
    if (J2534_ULONG s = Check_device(deviceId))
        return s;
    if (!pFirmwareVersion || !pDllVersion || !pApiVersion)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    Copy_text(pFirmwareVersion, "1.4");
    Copy_text(pDllVersion, "0.4b");
    Copy_text(pApiVersion, "04.04");
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Set_config(SCONFIG& p)
{
    const J2534_ULONG v = p.Value;
    const bool iso = Is_iso15765();
    const bool can = Is_can() || iso;
    auto keep = [&](J2534_ULONG& field, bool applies, bool inRange) -> J2534_ULONG {
        if (!applies)
            return ERR_NOT_SUPPORTED;
        if (!inRange)
            return Fail(ERR_INVALID_IOCTL_VALUE, "Value " + std::to_string(v) + " out of range for " +
                                                     Config_name(p.Parameter));
        field = v;
        return STATUS_NOERROR;
    };
    J2534_ULONG scratch = 0;
    switch (p.Parameter) {
    case DATA_RATE: return keep(scratch, can, v == channel.baudRate);
    case LOOPBACK: return keep(channel.loopback, true, v <= 1);
    case NODE_ADDRESS: return keep(nodeAddress, true, true);
    case ACTIVE_CHANNELS: return keep(activeChannels, true, true);
    case ISO15765_BS: return keep(channel.blockSize, iso, v <= 0xFF);
    case ISO15765_STMIN: return keep(channel.separationTime, iso, v <= 0xFF);
    case BS_TX: return keep(channel.blockSizeTx, iso, v <= 0xFF || v == 0xFFFF);
    case STMIN_TX: return keep(channel.separationTimeTx, iso, v <= 0xFF || v == 0xFFFF);
    case ISO15765_WFT_MAX: return keep(channel.waitFramesMax, iso, v <= 0xFF);
    case CAN_MIXED_FORMAT: return keep(channel.mixedFormat, can, v <= CAN_MIXED_FORMAT_ALL_FRAMES);
    default: return ERR_NOT_SUPPORTED;
    }
}

J2534_ULONG PassThruDevice::Get_config(SCONFIG& p)
{
    const bool iso = Is_iso15765();
    const bool can = Is_can() || iso;
    auto give = [&](J2534_ULONG value, bool applies) -> J2534_ULONG {
        if (!applies)
            return ERR_NOT_SUPPORTED;
        p.Value = value;
        return STATUS_NOERROR;
    };
    switch (p.Parameter) {
    case DATA_RATE: return give(channel.baudRate, can);
    case LOOPBACK: return give(channel.loopback, true);
    case NODE_ADDRESS: return give(nodeAddress, true);
    case ACTIVE_CHANNELS: return give(activeChannels, true);
    case ISO15765_BS: return give(channel.blockSize, iso);
    case ISO15765_STMIN: return give(channel.separationTime, iso);
    case BS_TX: return give(channel.blockSizeTx, iso);
    case STMIN_TX: return give(channel.separationTimeTx, iso);
    case ISO15765_WFT_MAX: return give(channel.waitFramesMax, iso);
    case CAN_MIXED_FORMAT: return give(channel.mixedFormat, can);
    default: return ERR_NOT_SUPPORTED;
    }
}

J2534_ULONG PassThruDevice::Config(bool set, const SCONFIG_LIST* list)
{
    if (!list || (list->NumOfParams && !list->ConfigPtr))
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    if (set)
        log(Format_log_line(" SET_CONFIG pInput = {%u}\n", static_cast<unsigned>(list->NumOfParams)));
    else
        log(" GET_CONFIG\n");
    for (J2534_ULONG i = 0; i < list->NumOfParams; ++i) {
        SCONFIG& p = list->ConfigPtr[i];
        J2534_ULONG status = set ? Set_config(p) : Get_config(p);
        if (set) {
            const ConfigName* c = Find_config(p.Parameter);
            if (status == STATUS_NOERROR)
                log(Format_log_line("  %s set to %u\n", c ? c->name : "?", static_cast<unsigned>(p.Value)));
            else if (c && c->setLine)
                log(Format_log_line(c->setLine, static_cast<unsigned>(p.Value)));
            else
                log(Format_log_line("  *** UNKNOWN pInput[%d] = {%u, 0x%X}\n", static_cast<int>(i),
                                    static_cast<unsigned>(p.Parameter), static_cast<unsigned>(p.Value)));
        }
        if (status == ERR_NOT_SUPPORTED)
            return Fail(ERR_NOT_SUPPORTED, "Parameter not supported: " + Config_name(p.Parameter));
        if (status != STATUS_NOERROR)
            return status;
    }
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Ioctl(J2534_ULONG channelId, J2534_ULONG ioctlId, void* pInput, void* pOutput)
{
    lastError = kNoError;
    if (ioctlId == READ_VBATT || ioctlId == READ_PROG_VOLTAGE) {
        // Controls of the device: its id, or (as before) the channel's.
        if (closed || (channelId != QALVO_DEVICE_ID && channelId != QALVO_CHANNEL_ID))
            return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
        if (ioctlId == READ_PROG_VOLTAGE) {
            log(" Read Prog Voltage requested, UNSUPPORTED\n");
            if (!pOutput)
                return Fail(ERR_NULL_PARAMETER, kNullParameter);
            *static_cast<J2534_ULONG*>(pOutput) = 0;
            return STATUS_NOERROR;
        }
        log(" Read Battery Voltage requested\n");
        if (!pOutput)
            return Fail(ERR_NULL_PARAMETER, kNullParameter);
        if (!Device_alive())
            return Lost();
        const bool monitoring = channel.open && Is_can();
        if (monitoring)
            Leave_monitor();
        std::string reply = Command("ATRV\r");
        if (monitoring)
            Enter_monitor();
        if (!Device_alive())
            return Lost();
        J2534_ULONG mv = 0;
        if (!Parse_battery_millivolts(reply, mv))
            return Fail(ERR_FAILED, "No battery voltage in the answer");
        *static_cast<J2534_ULONG*>(pOutput) = mv;
        return STATUS_NOERROR;
    }
    if (J2534_ULONG s = Check_channel(channelId))
        return s;
    switch (ioctlId) {
    case GET_CONFIG:
        return Config(false, static_cast<const SCONFIG_LIST*>(pInput));
    case SET_CONFIG:
        return Config(true, static_cast<const SCONFIG_LIST*>(pInput));
    case FIVE_BAUD_INIT: {
        log(" Five Baud Init requested, UNSUPPORTED\n");
        if (pInput) {
            const SBYTE_ARRAY* in = static_cast<const SBYTE_ARRAY*>(pInput);
            log(Format_log_line("  Bytes: %u, Data: 0x%X\n", static_cast<unsigned>(in->NumOfBytes),
                                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(in->BytePtr))));
        }
        return STATUS_NOERROR;
    }
    case FAST_INIT:
        log(" Fast Init requested, UNSUPPORTED\n");
        if (pInput)
            log(Dump_message("  Fast Init ProtocolID: %u, RxStatus: %u\n", *static_cast<const PASSTHRU_MSG*>(pInput),
                             "  "));
        return STATUS_NOERROR;
    case CLEAR_TX_BUFFER:
        log(" Cleared TX Buffer\n");
        return STATUS_NOERROR;
    case CLEAR_RX_BUFFER:
        rxQueue.Clear();
        if (Is_can()) {
            // The whole bus lines already read are received messages too.
            IO_Link* line = Line();
            std::string text;
            while (line && line->Take_line(text)) {
            }
        }
        log(" Cleared RX Buffer\n");
        return STATUS_NOERROR;
    case CLEAR_PERIODIC_MSGS:
        channel.periodic.clear();
        periodicChanged.Notify_all();
        log(" Cleared periodic messages\n");
        return STATUS_NOERROR;
    case CLEAR_MSG_FILTERS:
        channel.filters.clear();
        log(" Cleared message filters\n");
        return STATUS_NOERROR;
    case CLEAR_FUNCT_MSG_LOOKUP_TABLE:
        lookupTable.clear();
        log(" Cleared Funct_Msg_Lookup_Table\n");
        return STATUS_NOERROR;
    case ADD_TO_FUNCT_MSG_LOOKUP_TABLE:
    case DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE: {
        const SBYTE_ARRAY* in = static_cast<const SBYTE_ARRAY*>(pInput);
        if (!in || (in->NumOfBytes && !in->BytePtr))
            return Fail(ERR_NULL_PARAMETER, kNullParameter);
        bool add = ioctlId == ADD_TO_FUNCT_MSG_LOOKUP_TABLE;
        log(Format_log_line(add ? " ADD_FUNC_MSG_TABLE NumB = %u\n" : " DELETE_FUNC_MSG_TABLE NumB = %u\n",
                            static_cast<unsigned>(in->NumOfBytes)));
        for (J2534_ULONG k = 0; k < in->NumOfBytes; ++k) {
            if (add && lookupTable.size() < kLookupCapacity)
                lookupTable.push_back(in->BytePtr[k]);
            log(Format_log_line(add ? "  Byte[%d] = {0x%X} (added)\n" : "  Byte[%d] = {0x%X} (IGNORED)\n",
                                static_cast<int>(k), in->BytePtr[k]));
        }
        return STATUS_NOERROR;
    }
    default:
        log(" Unknown IoctlID\n");
        return Fail(ERR_INVALID_IOCTL_ID, Format_log_line("Unknown IoctlID %u", static_cast<unsigned>(ioctlId)));
    }
}

} // namespace qalvo
