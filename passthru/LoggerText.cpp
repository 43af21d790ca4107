#include "passthru/PassThruDevice.h"

#include "passthru/MessageText.h"
#include "platform/HexDigit.h"

#include <cctype>
#include <charconv>
#include <cstring>

// The logger's texts the library reads: monitor lines, snapshots, the
// battery voltage and the answers that say a frame did not go out.
namespace qalvo {

namespace {

constexpr J2534_ULONG kMaxCanData = 8;

bool Has(const std::string& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

} // namespace

bool Is_snapshot_request(const PASSTHRU_MSG& msg)
{
    static const unsigned char kRequest[7] = {0x00, 0x00, 0x07, 0x77, 0x77, 0x77, 0x77};
    return msg.DataSize >= 8 && std::memcmp(msg.Data, kRequest, sizeof kRequest) == 0;
}

bool Parse_monitor_line(const std::string& line, J2534_ULONG protocolId, PASSTHRU_MSG& out, J2534_ULONG stamp)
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
    double loggerTime = 0; // read to know the line; the time it arrived is what counts
    auto r = std::from_chars(b, t, loggerTime);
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
    // No CAN frame has an identifier beyond 29 bits: the line is garbled.
    if (count == 0 || values[0] > 0x1FFFFFFF)
        return false;
    const J2534_ULONG size = static_cast<J2534_ULONG>(4 + count - 1);
    out.ProtocolID = protocolId;
    out.RxStatus = idDigits > 3 || values[0] > 0x7FF ? CAN_29BIT_ID : 0;
    out.TxFlags = 0;
    out.Timestamp = stamp;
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

bool Parse_monitor_line(const std::string& line, J2534_ULONG protocolId, PASSTHRU_MSG& out)
{
    return Parse_monitor_line(line, protocolId, out, Timestamp_now());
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

} // namespace qalvo
