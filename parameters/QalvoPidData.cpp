/*
 * Builds a fixed table of the logger's own sensors, one PidRecord per kSensors entry, and decodes
 * their hex replies by PID. Three sensors use linear formulas, and the DAQ modules 0x21–0x25 give
 * two channels whose kind and connection come from a status word. Every other PID decodes to
 * "NULL". For a DAQ module, csvHeader gives four columns, matching the two "value,unit," pairs
 * that decodeValue returns.
 */
#include "parameters/QalvoPidData.h"

#include "parameters/NumberText.h"

#include <cctype>
#include <cstdio>

namespace qalvo {

namespace {

struct BuiltIn {
    int pid;
    const char* name;
};

const BuiltIn kSensors[] = {
    {0x00, "Cabin Temperature (F)"},
    {0x01, "Battery Voltage (V)"},
    {0x02, "X acceleration (g)"},
    {0x03, "Y acceleration (g)"},
    {0x11, "Set Physical Address to ECU#1"},
    {0x21, "Wireless DAQ Module #1"},
    {0x22, "Wireless DAQ Module #2"},
    {0x23, "Wireless DAQ Module #3"},
    {0x24, "Wireless DAQ Module #4"},
    {0x25, "Wireless DAQ Module #5"},
};

// Up to `width` hexadecimal digits from `pos` (blanks before them skipped),
// as "%0Nx" reads them; 0 when none.
uint32_t readHexField(const std::string& text, size_t& pos, size_t width)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    uint64_t v = 0;
    // pos is clamped to the end so that substr never starts past the text.
    std::string field = text.substr(pos < text.size() ? pos : text.size(), width);
    size_t used = 0;
    while (used < field.size() && std::isxdigit(static_cast<unsigned char>(field[used])))
        ++used;
    if (used > 0)
        scanHex(field.substr(0, used), v);
    pos += used;
    return uint32_t(v);
}

// One DAQ channel: its mode from two status bits, its thermocouple bit.
std::string channelText(unsigned mode, bool connected, uint32_t raw)
{
    // Mode 0 gives raw/10000 V, mode 1 five times that, mode 2 raw*8/10000 mA, and mode 3 a
    // temperature of raw/50 °C; raw 5000 in mode 1 gives "2.5000,V,".
    switch (mode) {
    case 0: return formatFixed(raw / 10000.0, 4) + ",V,";
    case 1: return formatFixed((raw * 5) / 10000.0, 4) + ",V,";
    case 2: return formatFixed((raw * 8) / 10000.0, 4) + ",mA,";
    default: return connected ? formatFixed((raw * 2) / 100.0, 2) + ",C," : std::string("Disconnected,,");
    }
}

} // namespace

QalvoPidData::QalvoPidData() : PidData(0)
{
    for (const auto& s : kSensors) {
        PidRecord r;
        r.mode = 0;
        r.pid = s.pid;
        r.positions = {0};
        r.mask = 0;
        r.name = s.name;
        r.decodeSpec = "NULL";
        r.years = {0};
        r.models = {"ALL"};
        // Each record's key is the PID times 1000.
        r.key = uint64_t(s.pid) * 1000;
        appendRecord(r);
    }
}

QalvoPidData::~QalvoPidData() = default;

std::string QalvoPidData::deviceCode(int64_t index) const
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "G%08X", unsigned(recordAt(index).pid));
    return buf;
}

std::string QalvoPidData::csvHeader(int64_t index) const
{
    int pid = recordAt(index).pid;
    // The address command has no CSV column.
    if (pid == 0x11)
        return "NULL";
    // Only the DAQ modules lie above 32: 0x21 becomes "AN1", and so on up to "AN5".
    if (pid > 32) {
        int n = pid - 32;
        char buf[128];
        std::snprintf(buf, sizeof buf, "AN%i CH1 Value,AN%i CH1 Units,AN%i CH2 Value,AN%i CH2 Units", n, n, n, n);
        return buf;
    }
    return displayNameUnits(index);
}

std::string QalvoPidData::decodeValue(int64_t index, const std::string& reply, DecodeFlags) const
{
    int pid = recordAt(index).pid;
    uint64_t whole = 0;
    // A reply that fails to parse is decoded as 0.
    uint32_t v = scanHex(reply, whole) ? uint32_t(whole) : 0;
    switch (pid) {
    case 0x00: return formatFixed(v * 0.87890625 - 58, 1);
    case 0x01: return formatFixed(v * 0.02783203125 + 0.3, 2);
    case 0x02:
    case 0x03: return formatFixed((double(v) - 512) * 0.01953125 / 3, 3);
    default: break;
    }
    // 0x11 and any PID outside the DAQ range give "NULL".
    if (pid < 0x21 || pid > 0x25)
        return "NULL";
    if (reply == "TIMEOUT")
        return "Timeout,,Timeout,";
    size_t pos = 0;
    // Bits 12–13 are the mode of channel 1 and bit 5 its connected flag; bits 8–9 and bit 4 do the
    // same for channel 2, whose value is the low half of `data`.
    uint32_t status = readHexField(reply, pos, 4);
    uint32_t data = readHexField(reply, pos, 8);
    uint32_t high = data >> 16, low = data & 0xFFFF;
    return channelText((status >> 12) & 3, (status & 0x20) != 0, high) +
           channelText((status >> 8) & 3, (status & 0x10) != 0, low);
}

std::string QalvoPidData::decodePlain(int64_t index, const std::string& reply) const
{
    return decodeValue(index, reply, 0);
}

} // namespace qalvo
