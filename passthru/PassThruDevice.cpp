#include "passthru/PassThruDevice.h"

#include "passthru/MessageText.h"
#include "platform/HexDigit.h"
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
const char* const kNotSupported = "Not supported";

constexpr std::chrono::milliseconds kSettle{100};
constexpr std::chrono::milliseconds kMonitorWindow{50};
// A monitor line is some 40 characters; text far beyond that without a line
// end is not one.
constexpr std::size_t kMaxMonitorLine = 4096;

// Bytes of payload one CAN frame carries after the ISO 15765 length byte.
constexpr J2534_ULONG kMaxIsoPayload = 7;
constexpr J2534_ULONG kMaxCanData = 8;

struct ConfigName {
    J2534_ULONG id;
    const char* name;
    const char* setLine; // the log line of SET_CONFIG, with the value
};

// The parameters the library knows by name; LOOPBACK, NODE_ADDRESS and
// ACTIVE_CHANNELS are the ones it keeps.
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
    std::vector<std::string> tokens;
    std::string current;
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    if (tokens.size() < 2)
        return false;
    double stamp = 0;
    auto t = std::from_chars(tokens[0].data(), tokens[0].data() + tokens[0].size(), stamp);
    if (t.ec != std::errc() || t.ptr != tokens[0].data() + tokens[0].size())
        return false;
    std::uint32_t values[1 + kMaxCanData];
    std::size_t count = 0;
    for (std::size_t i = 1; i < tokens.size() && count < 1 + kMaxCanData; ++i) {
        const std::string& tok = tokens[i];
        std::uint32_t v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v, 16);
        if (r.ec != std::errc() || r.ptr != tok.data() + tok.size() || tok.size() > (count == 0 ? 8u : 2u))
            break;
        values[count++] = v;
    }
    if (count == 0)
        return false;
    out = Make_message(protocolId, static_cast<J2534_ULONG>(4 + count - 1));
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

PassThruDevice::PassThruDevice(DeviceBuild build) : J2534Device(std::move(build)) {}

PassThruDevice::~PassThruDevice() = default;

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
    if (deviceId != QALVO_DEVICE_ID)
        return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
    if (protocol != ISO15765 && protocol != CAN && protocol != QALVO_ANALOG_IN && protocol != ANALOG_IN_1)
        return Fail(ERR_NOT_SUPPORTED, "Protocol not supported");
    if (!pChannelID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    IO_Link* line = Line();
    if (!line)
        return Fail(ERR_DEVICE_NOT_CONNECTED, "Device not connected");

    elmMode = 0;
    protocolId = protocol;
    monitorCarry.clear();
    if (protocol == ISO15765) {
        bool extended = (flags & CAN_29BIT_ID) != 0;
        bool fast = baudRate == 500000;
        elmMode = extended ? (fast ? 7 : 9) : (fast ? 6 : 8);
        Command(Format_log_line("ATSP%d\r", elmMode));
        Command("ATH1\r");
        Command("ATCAF0\r");
        if (extended) {
            Command("ATCP18\r");
            Command("ATSHDB33F1\r");
        } else {
            Command("ATSH7DF\r");
        }
        std::string reply = Command("020100\r");
        if (extended)
            Collect_29bit_responses(reply);
        else
            Collect_11bit_responses(reply);
        log(Format_log_line("Connecting to %s @ %u baud\n\n", "ISO15765", static_cast<unsigned>(baudRate)));
    } else if (protocol == CAN) {
        line->Put_line("canecho\r");
        line->Getline_newline();
        line->Getline_newline();
        log(Format_log_line("Connecting to %s @ %u baud\n\n", "CAN", static_cast<unsigned>(baudRate)));
    } else {
        Command("snap\r");
        log(Format_log_line("Connecting to ANALOG_IN_1 @ %u baud\n\n", static_cast<unsigned>(baudRate)));
    }
    rxQueue.Clear();
    *pChannelID = QALVO_CHANNEL_ID;
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Disconnect(J2534_ULONG /*channelId*/)
{
    lastError = kNoError;
    IO_Link* line = Line();
    if (line && (Is_can() || Is_analog())) {
        // The monitor keeps streaming until told to stop; leave the logger in
        // its text dialogue so the next command gets its answer.
        line->Put_line("\x1A");
        std::this_thread::sleep_for(kSettle);
        line->Purge();
        line->Put_line("exit\r");
        std::this_thread::sleep_for(kSettle);
        line->Purge();
        monitorCarry.clear();
    }
    return STATUS_NOERROR;
}

int PassThruDevice::Collect_11bit_responses(const std::string& reply)
{
    RecordLog sink(*this);
    return collector11.Collect(reply, protocolId, rxQueue, &sink, &lastError);
}

int PassThruDevice::Collect_29bit_responses(const std::string& reply)
{
    RecordLog sink(*this);
    return collector29.Collect(reply, protocolId, rxQueue, &sink, &lastError);
}

J2534_ULONG PassThruDevice::Write_msgs(J2534_ULONG /*channelId*/, const PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                       J2534_ULONG /*timeout*/)
{
    lastError = kNoError;
    if (!pMsg || !pNumMsgs)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    const J2534_ULONG count = *pNumMsgs;
    for (J2534_ULONG i = 0; i < count; ++i) {
        const PASSTHRU_MSG& m = pMsg[i];
        bool snapshot = Is_snapshot_request(m) && m.DataSize <= 4 + kMaxCanData;
        bool fits = protocolId == ISO15765 ? m.DataSize >= 5 && m.DataSize <= 4 + kMaxIsoPayload
                                           : m.DataSize >= 4 && m.DataSize <= 4 + kMaxCanData;
        if (!snapshot && !fits) {
            *pNumMsgs = i;
            return Fail(ERR_INVALID_MSG, Format_log_line("Message %u: size %u does not fit one frame",
                                                         static_cast<unsigned>(i), static_cast<unsigned>(m.DataSize)));
        }
        if (snapshot) {
            Read_daq_snapshot(m.Data[7]);
            continue;
        }
        log(Dump_message(" WRITE ProtocolID: %u, RxStatus: %u\n", m));
        IO_Link* line = protocolId == ISO15765 ? Line() : nullptr;
        if (line) {
            if (elmMode == 7 || elmMode == 9) {
                Command(Format_log_line("ATCP%02X\r", m.Data[0]));
                Command(Format_log_line("ATSH%02X%02X%02X\r", m.Data[1], m.Data[2], m.Data[3]));
            } else {
                Command(Format_log_line("ATSH%01X%02X\r", m.Data[2] & 0x0F, m.Data[3]));
            }
            std::string payload = Format_log_line("%02X", static_cast<unsigned>(m.DataSize - 4));
            for (J2534_ULONG k = 4; k < m.DataSize; ++k)
                payload += Format_log_line("%02X", m.Data[k]);
            line->Put_line(payload + "\r");

            PASSTHRU_MSG done = Make_message(m.ProtocolID, 4);
            done.TxFlags = m.TxFlags;
            done.RxStatus = TX_MSG_TYPE | TX_DONE;
            done.ExtraDataIndex = 0;
            std::memcpy(done.Data, m.Data, 4);
            Queue(done);
            log("TxDone indication for ISO15765\n");
        }
        if (loopback) {
            PASSTHRU_MSG copy = m;
            copy.RxStatus = TX_MSG_TYPE;
            copy.ExtraDataIndex = copy.DataSize;
            copy.Timestamp = Timestamp_now();
            Queue(copy);
            log("Loopback of message added\n");
        }
        if (line) {
            std::string reply = line->Get_line();
            if (elmMode == 6 || elmMode == 8)
                Collect_11bit_responses(reply);
            else
                Collect_29bit_responses(reply);
        }
    }
    return STATUS_NOERROR;
}

void PassThruDevice::Read_daq_snapshot(unsigned channel)
{
    daqChannel = channel;
    log(Format_log_line(" WRITE DAQ Request, radio channel: %u\n\n", channel));
    std::string reply = Command("snap\r");
    std::string lines;
    PASSTHRU_MSG msg = Decode_snapshot(reply, protocolId, &lines);
    log(lines);
    Queue(msg);
}

J2534_ULONG PassThruDevice::Read_msgs(J2534_ULONG /*channelId*/, PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                      J2534_ULONG /*timeout*/)
{
    lastError = kNoError;
    if (!pMsg || !pNumMsgs)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    return Is_can() ? Read_monitor_lines(pMsg, pNumMsgs) : Read_queue(pMsg, pNumMsgs);
}

J2534_ULONG PassThruDevice::Read_queue(PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs)
{
    const J2534_ULONG wanted = *pNumMsgs;
    J2534_ULONG j = 0;
    while (j < wanted && rxQueue.Pop(pMsg[j]))
        ++j;
    *pNumMsgs = j;
    std::size_t lost = rxQueue.Take_lost_count();
    if (lost)
        return Fail(ERR_BUFFER_OVERFLOW,
                    Format_log_line("Receive buffer overflowed, %u messages lost", static_cast<unsigned>(lost)));
    if (j == wanted)
        return STATUS_NOERROR;
    if (j == 0)
        return Fail(ERR_BUFFER_EMPTY, "No messages available");
    return Fail(ERR_TIMEOUT, "Not able to fill buffer");
}

J2534_ULONG PassThruDevice::Read_monitor_lines(PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs)
{
    const J2534_ULONG wanted = *pNumMsgs;
    J2534_ULONG i = 0;
    IO_Link* line = Line();
    const auto start = std::chrono::steady_clock::now();
    while (line && i < wanted && std::chrono::steady_clock::now() - start < kMonitorWindow) {
        std::string piece = line->Getline_newline();
        if (piece.empty())
            break; // nothing arrived within the reader's budget
        monitorCarry += piece;
        if (!Is_line_end(monitorCarry.back())) {
            if (monitorCarry.size() > kMaxMonitorLine) {
                log(Format_log_line("Dropped monitor text of %u bytes without a line end\n",
                                    static_cast<unsigned>(monitorCarry.size())));
                monitorCarry.clear();
            }
            continue; // the rest of the line comes with a later read
        }
        std::string text;
        text.swap(monitorCarry);
        while (!text.empty() && Is_line_end(text.back()))
            text.pop_back();
        if (text.find_first_not_of(" \t\r\n") == std::string::npos)
            continue; // the LF of a CR LF pair
        if (Parse_monitor_line(text, protocolId, pMsg[i]))
            ++i;
        else
            log(Format_log_line("Ignored monitor line: %s\n", text.substr(0, 200).c_str()));
    }
    *pNumMsgs = i;
    if (i == wanted)
        return STATUS_NOERROR;
    if (i == 0)
        return Fail(ERR_BUFFER_EMPTY, "No messages available");
    return Fail(ERR_TIMEOUT, "Not able to fill buffer");
}

J2534_ULONG PassThruDevice::Start_periodic_msg(J2534_ULONG, const PASSTHRU_MSG* pMsg, J2534_ULONG* pMsgID,
                                               J2534_ULONG)
{
    lastError = kNoError;
    if (!pMsg || !pMsgID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    return Fail(ERR_NOT_SUPPORTED, kNotSupported);
}

J2534_ULONG PassThruDevice::Stop_periodic_msg(J2534_ULONG, J2534_ULONG)
{
    return Fail(ERR_NOT_SUPPORTED, kNotSupported);
}

J2534_ULONG PassThruDevice::Start_msg_filter(J2534_ULONG, J2534_ULONG, const PASSTHRU_MSG* pMaskMsg,
                                             const PASSTHRU_MSG* pPatternMsg, const PASSTHRU_MSG* pFlowControlMsg,
                                             J2534_ULONG* pFilterID)
{
    lastError = kNoError;
    if (!pFilterID)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    if (pMaskMsg)
        log(Dump_message(" Mask ProtocolID: %u, RxStatus: %u\n", *pMaskMsg));
    if (pPatternMsg)
        log(Dump_message(" Pattern ProtocolID: %u, RxStatus: %u\n", *pPatternMsg));
    if (pFlowControlMsg)
        log(Dump_message(" FlowControl ProtocolID: %u, RxStatus: %u\n", *pFlowControlMsg));
    *pFilterID = 0;
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Stop_msg_filter(J2534_ULONG, J2534_ULONG)
{
    lastError = kNoError;
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Set_programming_voltage(J2534_ULONG deviceId, J2534_ULONG, J2534_ULONG)
{
    lastError = kNoError;
    if (deviceId != QALVO_DEVICE_ID)
        return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
    return ERR_NOT_SUPPORTED;
}

J2534_ULONG PassThruDevice::Read_version(J2534_ULONG deviceId, char* pFirmwareVersion, char* pDllVersion,
                                         char* pApiVersion)
{
    lastError = kNoError;
    if (deviceId != QALVO_DEVICE_ID)
        return Fail(ERR_INVALID_DEVICE_ID, kInvalidDeviceId);
    if (!pFirmwareVersion || !pDllVersion || !pApiVersion)
        return Fail(ERR_NULL_PARAMETER, kNullParameter);
    Copy_text(pFirmwareVersion, "1.4");
    Copy_text(pDllVersion, "0.4b");
    Copy_text(pApiVersion, "04.04");
    return STATUS_NOERROR;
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
        J2534_ULONG* kept = p.Parameter == LOOPBACK          ? &loopback
                            : p.Parameter == NODE_ADDRESS    ? &nodeAddress
                            : p.Parameter == ACTIVE_CHANNELS ? &activeChannels
                                                             : nullptr;
        if (set) {
            const ConfigName* c = Find_config(p.Parameter);
            if (c && c->setLine)
                log(Format_log_line(c->setLine, static_cast<unsigned>(p.Value)));
            else
                log(Format_log_line("  *** UNKNOWN pInput[%d] = {%u, 0x%X}\n", static_cast<int>(i),
                                    static_cast<unsigned>(p.Parameter), static_cast<unsigned>(p.Value)));
        }
        if (!kept)
            return Fail(ERR_NOT_SUPPORTED, "Parameter not supported: " + Config_name(p.Parameter));
        if (set)
            *kept = p.Value;
        else
            p.Value = *kept;
    }
    return STATUS_NOERROR;
}

J2534_ULONG PassThruDevice::Ioctl(J2534_ULONG /*channelId*/, J2534_ULONG ioctlId, void* pInput, void* pOutput)
{
    lastError = kNoError;
    switch (ioctlId) {
    case GET_CONFIG:
        return Config(false, static_cast<const SCONFIG_LIST*>(pInput));
    case SET_CONFIG:
        return Config(true, static_cast<const SCONFIG_LIST*>(pInput));
    case READ_VBATT: {
        log(" Read Battery Voltage requested\n");
        if (!pOutput)
            return Fail(ERR_NULL_PARAMETER, kNullParameter);
        if (!Line())
            return Fail(ERR_DEVICE_NOT_CONNECTED, "Device not connected");
        std::string reply = Command("ATRV\r");
        J2534_ULONG mv = 0;
        if (!Parse_battery_millivolts(reply, mv))
            return Fail(ERR_FAILED, "No battery voltage in the answer");
        *static_cast<J2534_ULONG*>(pOutput) = mv;
        return STATUS_NOERROR;
    }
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
        log(" Cleared RX Buffer\n");
        return STATUS_NOERROR;
    case CLEAR_PERIODIC_MSGS:
        log(" CLEAR_PERIODIC_MSGS - not supported\n");
        return STATUS_NOERROR;
    case CLEAR_MSG_FILTERS:
        log(" CLEAR_MSG_FILTERS - not supported\n");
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
    case READ_PROG_VOLTAGE:
        log(" Read Prog Voltage requested, UNSUPPORTED\n");
        if (!pOutput)
            return Fail(ERR_NULL_PARAMETER, kNullParameter);
        *static_cast<J2534_ULONG*>(pOutput) = 0;
        return STATUS_NOERROR;
    default:
        log(" Unknown IoctlID\n");
        return Fail(ERR_INVALID_IOCTL_ID, Format_log_line("Unknown IoctlID %u", static_cast<unsigned>(ioctlId)));
    }
}

} // namespace qalvo
