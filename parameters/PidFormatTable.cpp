/*
 * Turns OBD-II mode $01 reply lines into display text. Each row of pidFormatTable pairs a PID with
 * the number of data bytes its reply must carry and a formatter. Every formatter goes through
 * format(), which gets that byte count through findPidRow, checks and parses the line with
 * readReply, and only then passes the bytes to a lambda that scales them. Units follow the shared
 * metricUnits flag, read again on each call. The file also splits raw replies at CR, checks the
 * PID $00 reply and names vehicle makes.
 */
#include "parameters/PidFormatTable.h"

#include "platform/HexDigit.h"
#include <charconv>

namespace qalvo {

// Starts at 0, so output is imperial until something sets it; metric() treats any nonzero value as
// metric.
uint8_t metricUnits = 0;

namespace {

// Appended as a single char after temperature and timing-advance numbers.
constexpr char kDegree = '\xB0';
constexpr double kPsiPerKpa = 0.145037738;
constexpr double kMilesPerKm = 0.62137;

// "%0.<decimals>f" without the locale: the program runs under GTK's locale,
// which may use a decimal comma.
std::string fixed(double value, int decimals)
{
    char buf[64];
    // Rounds to `decimals` places with no locale involved; the call fails when the fixed text
    // needs more than 64 chars.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return "nan";
    // to_chars writes no terminator, so the length comes from r.ptr.
    return std::string(buf, r.ptr);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits on space, tab, CR and LF; runs of blanks give no empty tokens, so " 41  0C\r" becomes
// {"41", "0C"}.
std::vector<std::string> tokens(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    // Each pass skips blanks and then takes one token; trailing blanks leave i == start, so
    // nothing is pushed.
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A token counts only when every character is a hexadecimal digit. `value`
// saturates so that a long token never equals a small number; `low` keeps
// the low 8 bits, the only ones a data byte uses.
bool readHex(const std::string& token, uint64_t& value, uint8_t& low)
{
    if (token.empty())
        return false;
    value = 0;
    low = 0;
    for (char c : token) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        const unsigned d = unsigned(digit);
        // Once value passes UINT64_MAX >> 4, another shift would wrap, so it pins at UINT64_MAX
        // and stays there for the rest of the digits.
        value = value > (UINT64_MAX >> 4) ? UINT64_MAX : (value << 4) | d;
        // Wraps on purpose: for "1FF", value is 0x1FF and low is 0xFF.
        low = uint8_t((low << 4) | d);
    }
    return true;
}

// Holds either the text to show (ok false) or the parsed data bytes (ok true).
struct Reply {
    std::string text;            // the result when `ok` is false
    bool ok = false;
    std::vector<uint8_t> bytes;  // A, B, C, D ...
    // Example: "41 0C 1A F8" gives bytes {0x1A, 0xF8} and v = 0x1AF8 = 6904; with up to eight
    // bytes, no byte is shifted out.
    uint64_t v = 0;              // the bytes as one number, A most significant
};

// The steps every formatter shares: a reply to mode $01 for this PID with the
// expected number of whole hexadecimal bytes, or the text to show instead.
Reply readReply(int pid, const std::string& line, int expected)
{
    Reply r;
    std::vector<std::string> t = tokens(line);
    uint64_t mode = 0, echoed = 0;
    uint8_t low;
    // A reply to mode $01 starts with 0x41 (0x40 plus the mode) and echoes the PID's low byte;
    // other lines, such as status messages, are passed back unchanged.
    if (t.size() < 2 || !readHex(t[0], mode, low) || !readHex(t[1], echoed, low) || mode != 0x41
        || echoed != uint64_t(pid & 0xFF)) {
        r.text = line;
        return r;
    }
    // Counts the tokens after the mode and the PID echo.
    const size_t count = t.size() - 2;
    // Example: "41 0C 1A" for PID 0x0C, which expects 2, gives "Error: 1 bytes (2 expected)".
    if (count != size_t(expected)) {
        r.text = "Error: " + std::to_string(count) + " bytes (" + std::to_string(expected)
            + " expected)";
        return r;
    }
    for (size_t i = 2; i < t.size(); ++i) {
        uint64_t value;
        uint8_t b;
        // Stops at the first token that is not hex; each data token adds its low byte.
        if (!readHex(t[i], value, b)) {
            r.text = "Error: Invalid hex " + t[i];
            return r;
        }
        r.bytes.push_back(b);
        r.v = (r.v << 8) | b;
    }
    r.ok = true;
    return r;
}

// A PID not in the table expects 0 data bytes.
int expectedBytes(int pid)
{
    int row = findPidRow(pid);
    return row < 0 ? 0 : pidFormatTable[row].dataBytes;
}

bool metric() { return metricUnits != 0; }

// body runs only when readReply succeeded, so r.bytes holds exactly the table's byte count; the
// lambdas index bytes[0..n-1] on that basis.
template <class F>
std::string format(int pid, const std::string& line, F body)
{
    Reply r = readReply(pid, line, expectedBytes(pid));
    if (!r.ok)
        return r.text;
    return body(r);
}

// Fahrenheit is C * 9/5 + 32; for example, 90 °C gives "194.0 °F".
std::string temperatureText(double celsius)
{
    if (metric())
        return fixed(celsius, 1) + " " + kDegree + "C";
    return fixed(celsius * 9 / 5 + 32, 1) + " " + kDegree + "F";
}

// Fuel trims and the EGR error: (A - 128) * 100/128 %.
double trimPercent(uint8_t a) { return (double(a) - 128) * 100.0 / 128.0; }

// Joins, with "+", the names of the set bits, bit 0 first; a = 0x03 gives "O2S11+O2S12" and a = 0
// gives "".
std::string sensorList(uint8_t a, const char* const names[8])
{
    std::string s;
    for (int bit = 0; bit < 8; ++bit)
        if (a & (1u << bit))
            s += std::string(names[bit]) + "+";
    // Removes the trailing "+".
    if (!s.empty())
        s.pop_back();
    return s;
}

std::string monitorStatus(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // Bit 7 is the MIL flag and the low 7 bits the count: 0x83 gives "MIL ON, 3". Bytes B to D
        // must be present but are not read.
        uint8_t a = r.bytes[0];
        return std::string(a & 0x80 ? "MIL ON" : "MIL OFF") + ", " + std::to_string(a & 0x7F);
    });
}

std::string freezeFrameCode(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // A zero value means no stored code.
        if (r.v == 0)
            return std::string("None");
        static const char letters[] = "PCBU";
        char buf[16];
        // Bits 14–15 of the 16-bit value pick the letter and the low 14 bits become four hex
        // digits: 0x0133 gives "P0133", and 0x4123 gives "C0123".
        buf[0] = letters[(r.v >> 14) & 3];
        static const char hex[] = "0123456789ABCDEF";
        unsigned code = unsigned(r.v & 0x3FFF);
        for (int i = 0; i < 4; ++i)
            buf[1 + i] = hex[(code >> (12 - 4 * i)) & 0xF];
        // buf has no terminator, so its length is given.
        return std::string(buf, 5);
    });
}

std::string fuelSystemStatus(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        static const char* const names[5] = {"OL", "CL", "OL-Drive", "OL-Fault", "CL-Fault"};
        // The lowest set bit of bits 0–4 wins; 0x02 gives "CL", and 0 or only higher bits give
        // "INVALID".
        auto name = [](uint8_t b) -> std::string {
            for (int bit = 0; bit < 5; ++bit)
                if (b & (1u << bit))
                    return names[bit];
            return "INVALID";
        };
        return name(r.bytes[0]) + ", " + name(r.bytes[1]);
    });
}

std::string percentOf255(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // v * 100 / 255: A = 0x80 gives 12800/255 = 50.196, shown as "50.2 %"; two-byte PIDs use
        // the same scale on the 16-bit value.
        return fixed(double(float(r.v * 100)) / 255, 1) + " %";
    });
}

std::string temperature(int pid, const std::string& line)
{
    // A - 40 degrees Celsius: 0x7B = 123 gives 83 °C.
    return format(pid, line, [](const Reply& r) { return temperatureText(double(r.bytes[0]) - 40); });
}

std::string signedPercent(int pid, const std::string& line)
{
    // 0x80 gives 0.0 %, 0x00 gives -100.0 % and 0xFF gives 99.2 %.
    return format(pid, line, [](const Reply& r) { return fixed(trimPercent(r.bytes[0]), 1) + " %"; });
}

// The number of decimals is set separately for kPa and for psi.
std::string pressureText(double kpa, int metricDecimals, int imperialDecimals)
{
    if (metric())
        return fixed(kpa, metricDecimals) + " kPa";
    return fixed(kpa * kPsiPerKpa, imperialDecimals) + " psi";
}

std::string fuelPressure(int pid, const std::string& line)
{
    // 3 kPa per count: A = 100 gives "300 kPa", or 300 * 0.145037738 = 43.51, shown as "43.5 psi".
    return format(pid, line, [](const Reply& r) { return pressureText(double(r.bytes[0]) * 3, 0, 1); });
}

std::string absolutePressure(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) { return pressureText(double(r.bytes[0]), 0, 1); });
}

std::string engineSpeed(int pid, const std::string& line)
{
    // A quarter rpm per count: 0x1AF8 = 6904 gives "1726.0 rpm".
    return format(pid, line, [](const Reply& r) { return fixed(double(r.v) * 0.25, 1) + " rpm"; });
}

std::string vehicleSpeed(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // A = 100 gives "100.0 kph", or 62.137, shown as "62.1 MPH".
        double kph = double(r.bytes[0]);
        if (metric())
            return fixed(kph, 1) + " kph";
        return fixed(kph * kMilesPerKm, 1) + " MPH";
    });
}

std::string timingAdvance(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // Half a degree per count, centred on 128: 0x90 = 144 gives "8.0 °".
        return fixed((double(r.bytes[0]) - 128) * 0.5, 1) + " " + kDegree;
    });
}

std::string airFlow(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // Hundredths of a gram per second: v = 1000 gives "10.00 gm/s".
        if (metric())
            return fixed(double(r.v) / 100, 2) + " gm/s";
        return fixed(double(r.v) * 0.000022046, 5) + " lb/s";
    });
}

std::string secondaryAirStatus(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        uint8_t a = r.bytes[0];
        // The first set bit among bits 0, 1 and 2 picks the text; if none of them is set, the
        // result is "INVALID".
        return std::string(a & 1 ? "UPS" : a & 2 ? "DNS" : a & 4 ? "OFF" : "INVALID");
    });
}

std::string oxygenSensors2Banks(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        static const char* const names[8] = {"O2S11", "O2S12", "O2S13", "O2S14",
                                             "O2S21", "O2S22", "O2S23", "O2S24"};
        // Bits 0–3 are bank 1 sensors 1–4 and bits 4–7 bank 2.
        return sensorList(r.bytes[0], names);
    });
}

std::string oxygenSensors4Banks(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        static const char* const names[8] = {"O2S11", "O2S12", "O2S21", "O2S22",
                                             "O2S31", "O2S32", "O2S41", "O2S42"};
        // Same bit layout as the two-bank list, but two sensors for each of four banks.
        return sensorList(r.bytes[0], names);
    });
}

std::string oxygenSensorVoltageTrim(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // A/200 volts and a trim from B: A = 0x5A = 90 gives "0.450 V"; B = 0x80 gives "0.0 %".
        return fixed(double(r.bytes[0]) / 200, 3) + " V, " + fixed(trimPercent(r.bytes[1]), 1)
            + " %";
    });
}

std::string obdStandard(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // Slot 0 is null; the range check below keeps index 0 from being read.
        static const char* const names[14] = {
            nullptr,
            "OBD II (California ARB)",
            "OBD (Federal EPA)",
            "OBD and OBD II",
            "OBD I",
            "NO OBD",
            "EOBD",
            "EOBD and OBD II",
            "EOBD and OBD",
            "EOBD, OBD, and OBD II",
            "JOBD",
            "JOBD and OBD II",
            "JOBD and EOBD",
            "JOBD, EOBD, and OBD II",
        };
        uint8_t a = r.bytes[0];
        // 0 and values from 14 up give "INVALID".
        return std::string(a >= 1 && a <= 13 ? names[a] : "INVALID");
    });
}

std::string ptoStatus(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) { return std::string(r.bytes[0] & 1 ? "ON" : "OFF"); });
}

std::string runTime(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // Seconds split into minutes: 0x0E10 = 3600 gives "60 min, 0 sec".
        return std::to_string(r.v / 60) + " min, " + std::to_string(r.v % 60) + " sec";
    });
}

std::string distance(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        if (metric())
            return fixed(double(r.v), 1) + " km";
        return fixed(double(r.v) * kMilesPerKm, 1) + " mi";
    });
}

std::string railPressureVacuum(int pid, const std::string& line)
{
    // 0.079 kPa per count: v = 1000 gives "79.00 kPa".
    return format(pid, line, [](const Reply& r) { return pressureText(double(r.v) * 0.079, 2, 2); });
}

std::string railPressureGauge(int pid, const std::string& line)
{
    // 10 kPa per count: v = 500 gives "5000 kPa".
    return format(pid, line, [](const Reply& r) { return pressureText(double(r.v) * 10, 0, 1); });
}

// Wide-range oxygen sensors: equivalence ratio AB * 2/65536 first.
uint32_t wordAB(const Reply& r) { return uint32_t(r.bytes[0]) << 8 | r.bytes[1]; }
// Bytes C and D as one word; only used on the four-byte PIDs.
uint32_t wordCD(const Reply& r) { return uint32_t(r.bytes[2]) << 8 | r.bytes[3]; }
// 0x8000 = 32768 gives 1.00000, and 0xFFFF gives 1.99997.
double equivalenceRatio(uint32_t word) { return double(word) * 2.0 / 65536.0; }

std::string wideRangeVoltage(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // CD * 8/65536 volts: 0x8000 gives "4.0000 V".
        return fixed(equivalenceRatio(wordAB(r)), 5) + ", "
            + fixed(double(wordCD(r)) * 8.0 / 65536.0, 4) + " V";
    });
}

std::string wideRangeCurrent(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // CD offset by 32768, in 1/256 mA: 0x8000 gives "0.000 mA" and 0x8100 gives "1.000 mA".
        return fixed(equivalenceRatio(wordAB(r)), 5) + ", "
            + fixed((double(wordCD(r)) - 32768) / 256.0, 3) + " mA";
    });
}

std::string count(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) { return std::to_string(r.bytes[0]); });
}

// Evaporative system vapour pressure: a signed 16-bit count of 0.25 Pa.
std::string vapourPressure(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // The 16 bits are read as a signed value: 0xFFFC is -4 counts, which is "-1.0 Pa"; for
        // psi, dividing by 1000 gives kPa first.
        double pa = double(int16_t(uint16_t(r.v))) * 0.25;
        if (metric())
            return fixed(pa, 1) + " Pa";
        return fixed(pa / 1000 * kPsiPerKpa, 5) + " psi";
    });
}

std::string catalystTemperature(int pid, const std::string& line)
{
    // Tenths of a degree offset by 40: 0x1130 = 4400 gives 400 °C.
    return format(pid, line, [](const Reply& r) { return temperatureText(double(r.v) / 10 - 40); });
}

std::string moduleVoltage(int pid, const std::string& line)
{
    // Millivolts: 0x3390 = 13200 gives "13.200 V".
    return format(pid, line, [](const Reply& r) { return fixed(double(r.v) / 1000, 3) + " V"; });
}

std::string equivalenceRatioText(int pid, const std::string& line)
{
    // The whole two-byte value is the word: 0x8000 gives "1.00000".
    return format(pid, line, [](const Reply& r) { return fixed(equivalenceRatio(uint32_t(r.v)), 5); });
}

std::string minutes(int pid, const std::string& line)
{
    return format(pid, line, [](const Reply& r) {
        // v counts minutes: 125 gives "2 hr, 5 min".
        return std::to_string(r.v / 60) + " hr, " + std::to_string(r.v % 60) + " min";
    });
}

// Formatter of the terminator row; it returns the error without parsing the line.
std::string noFormatter(int, const std::string&) { return "Error: no processing function found"; }

} // namespace

// Rows in PID order, ending in the pid 0 row that findPidRow stops at; dataBytes sets readReply's
// length check for each formatter.
const PidFormatEntry pidFormatTable[kPidFormatRows] = {
    {0x01, "STATUS, DTC_CNT", 4, monitorStatus},
    {0x02, "DTCFRZF", 2, freezeFrameCode},
    {0x03, "FUELSYS1, FUELSYS2", 2, fuelSystemStatus},
    {0x04, "LOAD_PCT", 1, percentOf255},
    {0x05, "ECT", 1, temperature},
    {0x06, "SHRTFT1", 1, signedPercent},
    {0x07, "LONGFT1", 1, signedPercent},
    {0x08, "SHRTFT2", 1, signedPercent},
    {0x09, "LONGFT2", 1, signedPercent},
    {0x0A, "FRP", 1, fuelPressure},
    {0x0B, "MAP", 1, absolutePressure},
    {0x0C, "ENGSPD", 2, engineSpeed},
    {0x0D, "VSS", 1, vehicleSpeed},
    {0x0E, "SPARKADV", 1, timingAdvance},
    {0x0F, "IAT", 1, temperature},
    {0x10, "MAF", 2, airFlow},
    {0x11, "TP", 1, percentOf255},
    {0x12, "AIR_STAT", 1, secondaryAirStatus},
    {0x13, "O2SLOC (B 12)", 1, oxygenSensors2Banks},
    {0x14, "O2S11, SHRTFT11", 2, oxygenSensorVoltageTrim},
    {0x15, "O2S12, SHRTFT12", 2, oxygenSensorVoltageTrim},
    {0x16, "O2S13, SHRTFT13", 2, oxygenSensorVoltageTrim},
    {0x17, "O2S14, SHRTFT14", 2, oxygenSensorVoltageTrim},
    {0x18, "O2S21, SHRTFT21", 2, oxygenSensorVoltageTrim},
    {0x19, "O2S22, SHRTFT22", 2, oxygenSensorVoltageTrim},
    {0x1A, "O2S23, SHRTFT23", 2, oxygenSensorVoltageTrim},
    {0x1B, "O2S24, SHRTFT24", 2, oxygenSensorVoltageTrim},
    {0x1C, "OBDSUP", 1, obdStandard},
    {0x1D, "O2SLOC (B 1234)", 1, oxygenSensors4Banks},
    {0x1E, "PTO_STAT", 1, ptoStatus},
    {0x1F, "RUNTM", 2, runTime},
    {0x21, "MIL_DIST", 2, distance},
    {0x22, "FRP (vs manifold vac)", 2, railPressureVacuum},
    {0x23, "FRP (vs atmosphere)", 2, railPressureGauge},
    {0x24, "EQRAT11, O2S11", 4, wideRangeVoltage},
    {0x25, "EQRAT12, O2S12", 4, wideRangeVoltage},
    {0x26, "EQRAT13, O2S13", 4, wideRangeVoltage},
    {0x27, "EQRAT14, O2S14", 4, wideRangeVoltage},
    {0x28, "EQRAT21, O2S21", 4, wideRangeVoltage},
    {0x29, "EQRAT22, O2S22", 4, wideRangeVoltage},
    {0x2A, "EQRAT23, O2S23", 4, wideRangeVoltage},
    {0x2B, "EQRAT24, O2S24", 4, wideRangeVoltage},
    {0x2C, "EGR_PCT", 1, percentOf255},
    {0x2D, "EGR_ERR", 1, signedPercent},
    {0x2E, "EVAP_PCT", 1, percentOf255},
    {0x2F, "FLI", 1, percentOf255},
    {0x30, "WARM_UPS", 1, count},
    {0x31, "CLR_DIST", 2, distance},
    {0x32, "EVAP_VP", 2, vapourPressure},
    {0x33, "BARO", 1, absolutePressure},
    {0x34, "EQRAT11, O2S11", 4, wideRangeCurrent},
    {0x35, "EQRAT12, O2S12", 4, wideRangeCurrent},
    {0x36, "EQRAT13, O2S13", 4, wideRangeCurrent},
    {0x37, "EQRAT14, O2S14", 4, wideRangeCurrent},
    {0x38, "EQRAT21, O2S21", 4, wideRangeCurrent},
    {0x39, "EQRAT22, O2S22", 4, wideRangeCurrent},
    {0x3A, "EQRAT23, O2S23", 4, wideRangeCurrent},
    {0x3B, "EQRAT24, O2S24", 4, wideRangeCurrent},
    {0x3C, "CATEMP11", 2, catalystTemperature},
    {0x3D, "CATEMP21", 2, catalystTemperature},
    {0x3E, "CATEMP12", 2, catalystTemperature},
    {0x3F, "CATEMP22", 2, catalystTemperature},
    {0x42, "VPWR", 2, moduleVoltage},
    {0x43, "LOAD_ABS", 2, percentOf255},
    {0x44, "EQ_RAT", 2, equivalenceRatioText},
    {0x45, "TP_R", 1, percentOf255},
    {0x46, "AAT", 1, temperature},
    {0x47, "TP_B", 1, percentOf255},
    {0x48, "TP_C", 1, percentOf255},
    {0x49, "APP_D", 1, percentOf255},
    {0x4A, "APP_E", 1, percentOf255},
    {0x4B, "APP_F", 1, percentOf255},
    {0x4C, "TAC_PCT", 1, percentOf255},
    {0x4D, "MIL_TIME", 2, minutes},
    {0x4E, "CLR_TIME", 2, minutes},
    {0x00, "", 0, noFormatter},
};

// Linear scan that ends at the terminator, so PID 0 always gives -1.
int findPidRow(int pid)
{
    for (int i = 0; pidFormatTable[i].pid != 0; ++i)
        if (pidFormatTable[i].pid == pid)
            return i;
    return -1;
}

// Example: "41 00 BE 1F\r\r>" gives {"41 00 BE 1F"}: the empty piece between the two CRs and the
// ">" prompt are dropped. Only CR splits, so an LF after it stays at the start of the next line,
// where tokens() treats it as a blank.
std::vector<std::string> splitResponseLines(const std::string& reply)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= lets the text after the last CR, or a reply with no CR at all, become a line.
    while (start <= reply.size()) {
        size_t cr = reply.find('\r', start);
        if (cr == std::string::npos)
            cr = reply.size();
        if (cr > start) {
            std::string line = reply.substr(start, cr - start);
            if (line != ">")
                lines.push_back(std::move(line));
        }
        // After the last piece, start is size + 1, which ends the loop.
        start = cr + 1;
    }
    return lines;
}

std::string checkSupportedPids(const std::string& line)
{
    // PID 0 has no table row, so its four-byte length is given here.
    Reply r = readReply(0, line, 4);
    return r.ok ? "OK" : r.text;
}

std::string MakeName(unsigned index)
{
    static const char* const names[] = {
        "Generic", "Aston Martin", "BMW", "Chrysler", "Daewoo", "DCX/Mercedes", "Ford", "GM",
        "Honda/Acura", "Hyundai", "Isuzu", "Jaguar/Land Rover", "Jaguar (pre-2006)", "Kia",
        "LandRover (pre-2006)", "Mazda", "Mitsubishi", "Nissan/Infiniti", "Porsche", "Saab",
        "Subaru", "Suzuki", "Toyota/Lexus", "Volvo (2003-2004)", "Volvo", "Volkswagen/Audi", "None",
    };
    // The bound comes from the array, so a name added to the list is reachable with no other
    // change.
    constexpr unsigned n = sizeof names / sizeof names[0];
    return index < n ? names[index] : "Unknown";
}

} // namespace qalvo
