// The decode engine: one reply (hexadecimal text) and a record's positions,
// mask and decode spec to the text of one value, converting units on request.
#include "parameters/Decode.h"
#include "parameters/DecodeSpec.h"
#include "parameters/PidData.h"
#include "parameters/ValueDecode.h"
#include "platform/DebugLog.h"

#include <cctype>
#include <cstdio>

namespace qalvo {

namespace {

// Result for a value spec with a missing field or a zero denominator, for a T value that no range
// holds, for a C spec with missing fields and for a D value that no nested range holds.
const char* const kBadData = "Bad Data";

// The engine's debug-log section; a null log writes nothing.
class EngineTrace {
public:
    // Opens a section at level 2 only when a debug log exists; code_ keeps what Start returned,
    // because Write and Stop need it.
    EngineTrace()
    {
        if (debugLog)
            code_ = debugLog->Start("PidData::processData", 2);
    }
    ~EngineTrace() { end(); }
    EngineTrace(const EngineTrace&) = delete;
    EngineTrace& operator=(const EngineTrace&) = delete;

    void write(const std::string& text, int level)
    {
        if (debugLog && open_)
            debugLog->Write(code_, text, level);
    }
    // Stops the section at most once. open_ turns false here, so a later call from the destructor
    // writes nothing.
    void end()
    {
        if (debugLog && open_)
            debugLog->Stop(code_);
        open_ = false;
    }

private:
    std::string code_;
    bool open_ = true;
};

// Formats up to three integers into a 128-byte buffer, and snprintf cuts anything longer; a
// pattern with fewer conversions ignores the extra arguments.
std::string number(const char* pattern, long long a, long long b = 0, long long c = 0)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, pattern, a, b, c);
    return buf;
}

// Clamps a decimal count that a conversion lowered.
void clampDecimals(int& decimals)
{
    // After a conversion the count is never below 0, so a negative count from the spec is also
    // dropped once a conversion applies; without a conversion formatDecimals still receives it.
    if (decimals < 0)
        decimals = 0;
}

std::string decodeBcd(const std::string& selected)
{
    if (selected.empty())
        return selected;
    // The last hex digit counts as a sign nibble only when it is A to F. B and D give a minus
    // sign, and the others drop the nibble with no sign: "123D" gives "-123", "123C" gives "123",
    // and "1234" is kept whole.
    int last = readHex32(selected.substr(selected.size() - 1));
    if (last < 10)
        return selected;
    std::string digits = selected.substr(0, selected.size() - 1);
    if (last == 0xB || last == 0xD)
        return "-" + digits;
    return digits;
}

std::string decodeAscii(const std::string& selected)
{
    std::string out;
    for (size_t i = 0; i + 1 < selected.size(); i += 2) {
        std::string pair = selected.substr(i, 2);
        bool hex = std::isxdigit(static_cast<unsigned char>(pair[0])) && std::isxdigit(static_cast<unsigned char>(pair[1]));
        // A pair that is not hex becomes a space, and an odd final character is never read:
        // "41423" gives "AB".
        char c = hex ? static_cast<char>(readHex32(pair)) : ' ';
        if (c == '\0')
            break; // a zero byte ends the text, as the decoder object does
        out += c;
    }
    return out;
}

} // namespace

// Units must match exactly, case included; any other unit returns x with units and decimals
// untouched. Each conversion moves the decimal count with the scale: 100 kph is 62.137 MPH,
// decimals 0 become 1, and formatDecimals gives "62.1".
double toImperial(std::string& units, double x, int& decimals)
{
    if (units == "kph") {
        units = "MPH";
        x /= 1.60934400061;
        decimals += 1;
    } else if (units == "C") {
        units = "F";
        x = x * 1.8 + 32;
        decimals -= 1;
    } else if (units == "g/s") {
        units = "lb/s";
        x *= 0.00220462262;
        decimals += 3;
    } else if (units == "km") {
        units = "mi";
        x /= 1.60934400061;
        decimals += 1;
    } else if (units == "kPa") {
        units = "psi";
        x *= 0.145037738;
        decimals += 1;
    } else {
        return x;
    }
    clampDecimals(decimals);
    return x;
}

// Reverses each conversion of toImperial with the opposite change to decimals: 212 F gives 100 C,
// and decimals 0 become 1.
double toMetric(std::string& units, double x, int& decimals)
{
    if (units == "MPH") {
        units = "kph";
        x *= 1.60934400061;
        decimals -= 1;
    } else if (units == "F") {
        units = "C";
        x = (x - 32) / 1.8;
        decimals += 1;
    } else if (units == "lb/s") {
        units = "g/s";
        x /= 0.00220462262;
        decimals -= 3;
    } else if (units == "mi") {
        units = "km";
        x *= 1.60934400061;
        decimals -= 1;
    } else if (units == "psi") {
        units = "kPa";
        x /= 0.145037738;
        decimals -= 1;
    } else {
        return x;
    }
    clampDecimals(decimals);
    return x;
}

// The bytes at `positions` of the reply (hexadecimal text, byte 0 first) and
// their value under the mask; false when the reply is too short.
static bool selectField(const std::string& reply, const std::vector<int32_t>& positions, uint64_t mask,
                        std::string& selected, uint64_t& value, EngineTrace* trace)
{
    selected.clear();
    for (int32_t p : positions) {
        if (trace)
            trace->write(number("byt.at(i) = %lld", p), 4);
        // Byte p is characters 2p and 2p+1 of the reply, so the reply needs 2p + 2 characters.
        if (p < 0 || reply.size() < 2 * static_cast<size_t>(p) + 2) {
            if (trace) {
                trace->write("Out of Bounds Error", 2);
                trace->write(number("Byt.at(i) = %lld  Datain.Len() = %lld (%lld)", p,
                                    static_cast<long long>(reply.size()), static_cast<long long>(reply.size() / 2)),
                             2);
            }
            return false;
        }
        selected += reply.substr(2 * static_cast<size_t>(p), 2);
    }
    // Reply "0A1B2C" with positions {1, 2} selects "1B2C"; with mask FF00 the value is 1B, the
    // high byte moved down by the mask's 8 trailing zeros.
    value = (PidData::parseHex64(selected) & mask) >> trailingZeroBits(mask);
    return true;
}

// Uses the record's own positions and mask without tracing and discards the selected text.
bool PidData::fieldValue(int64_t index, const std::string& reply, uint64_t& value) const
{
    const PidRecord& r = recordAt(index);
    std::string selected;
    return selectField(reply, r.positions, r.mask, selected, value, nullptr);
}

std::string PidData::processData(int64_t index, const std::string& reply, const std::vector<int32_t>& positions,
                                  uint64_t mask, const std::string& decodeSpec, DecodeFlags flags) const
{
    EngineTrace trace;
    trace.write("Decode = " + decodeSpec, 2);
    trace.write("Datain = " + reply, 2);

    std::string selected;
    uint64_t v = 0;
    if (!selectField(reply, positions, mask, selected, v, &trace)) {
        trace.write("returning Insufficient Data", 2);
        return FieldDecode::kInsufficientData;
    }
    const int shift = trailingZeroBits(mask);
    trace.write("RelaventBytes = " + selected, 2);
    trace.write(number("Dataval = %llx", static_cast<long long>(v & 0xFFFFFFFFu)), 3);

    // valueChars is the length of the selected text, so each T value has two hex digits per
    // selected byte.
    const char letter = decodeSpec.empty() ? '\0' : decodeSpec[0];
    DecodeSpec spec = parseDecodeSpec(decodeSpec, selected.size());
    std::string result;
    switch (letter) {
    case 'X':
        trace.write("Hexadecimal Decode", 1);
        // Shows only the low 32 bits, in lower-case hex.
        result = number("%llx", static_cast<long long>(v & 0xFFFFFFFFu));
        break;
    case 'A':
        trace.write("ASCII Decode", 1);
        result = decodeAscii(selected);
        break;
    case 'B':
        trace.write("BCD Decode", 1);
        result = decodeBcd(selected);
        break;
    case 'J':
    case 'V': {
        trace.write("Value Decode", 1);
        if (letter == 'J') {
            // For J, an indicator text for the value and mask, when ValueDecode gives one,
            // replaces all of the arithmetic below.
            if (const char* text = ValueDecode::indicatorText(v, mask)) {
                result = text;
                break;
            }
        }
        if (!spec.wellFormed || !spec.scaleValid) {
            result = kBadData;
            break;
        }
        // "V,C\1\-40\0" with value 120 gives 80. Converted to imperial this becomes 176 F,
        // decimals 0 - 1 clamp to 0, and the result is "176", plus " F" when units are appended.
        double x = static_cast<double>(v) * spec.scale + spec.offset;
        std::string units = spec.units;
        int decimals = spec.decimals;
        if (flags & kDecodeConvertUnits)
            x = (flags & kDecodeToMetric) ? toMetric(units, x, decimals) : toImperial(units, x, decimals);
        result = formatDecimals(x, decimals);
        trace.write("Dateout = " + result, 1);
        if ((flags & kDecodeAppendUnits) && result != kBadData)
            result += " " + units;
        break;
    }
    case 'T': {
        trace.write("Test Decode", 1);
        trace.write("Decode Post Test = " + spec.rest, 4);
        result = kBadData;
        // The first range in spec order that holds the value wins. wellFormed is not checked, so
        // entries read before a malformed one still count. With a one-byte field, "T,00Off^01On"
        // and value 01 give "On".
        for (size_t i = 0; i < spec.lows.size(); ++i) {
            trace.write(number("Teststring = %llX", static_cast<long long>(spec.lows[i])), 4);
            if (spec.lows[i] <= v && v <= spec.highs[i]) {
                trace.write("Test Passed", 4);
                result = spec.texts[i];
                break;
            }
        }
        trace.write("Dataout = " + result, 4);
        break;
    }
    case 'C': {
        trace.write("Compare Decode", 1);
        if (!spec.wellFormed) {
            result = kBadData;
            break;
        }
        // Each part is masked from the already shifted value and then moved down by its own mask's
        // trailing zeros. Flag bits 4, 2 and 1 accept less, greater and equal: flags 5 with a = 3
        // and b = 7 give trueText, and flags 0 always give falseText.
        uint64_t a = (v & spec.maskA) >> trailingZeroBits(spec.maskA);
        uint64_t b = (v & spec.maskB) >> trailingZeroBits(spec.maskB);
        bool holds = ((spec.compareFlags & 4) && a < b) || ((spec.compareFlags & 2) && a > b) ||
                     ((spec.compareFlags & 1) && a == b);
        result = holds ? spec.trueText : spec.falseText;
        break;
    }
    case 'D': {
        trace.write("Dependant Decode", 1);
        // The value is shifted back to its place in the selected bytes before dependMask applies:
        // with mask F0 and value A this gives A0, and dependMask 30 then gives 2.
        uint64_t sub = shift < 64 ? ((v << shift) & spec.dependMask) >> trailingZeroBits(spec.dependMask) : 0;
        // parseNested rejects nested specs that start with D, so the recursion below goes at most
        // one level deep. The nested call reads its own positions from the same whole reply.
        for (const NestedDefinition& n : spec.nested) {
            if (n.low <= sub && sub <= n.high) {
                // Ends this section before the nested call opens its own; the destructor then
                // writes nothing more.
                trace.end();
                return processData(index, reply, n.positions, n.mask, n.spec, flags);
            }
        }
        result = kBadData;
        break;
    }
    default:
        // Reached by any letter without a case here, S among them, and by an empty spec.
        trace.write("No Decode", 1);
        result = "Not implemented";
        break;
    }
    return result;
}

} // namespace qalvo
