// Decode specs: the spec reader (parseDecodeSpec), the decoder factory
// (makeDecodeFromSpec) and the decode engine (PidData::processData), with and
// without unit conversion and units. The input's first line is a table record
// line or a bare spec, then the reply as hexadecimal text, and for a bare spec
// its positions ("2^3") and mask (hexadecimal). Properties: the spec reader's
// ranges are ordered and its lists parallel; every result is bounded text; a
// value (V, J, S) is a plain decimal number with the decimals its spec asks
// for (conversions move them by at most 3), followed by its units when asked;
// no "nan" or "inf" appears that neither the spec nor the reply's bytes hold.
#include "parameters/Decode.h"
#include "parameters/DecodeSpec.h"
#include "parameters/PidData.h"
#include "parameters/TableFile.h"
#include "parameters/ValueDecode.h"
#include "tests/fuzz/FuzzSeeds.h"

#include <algorithm>
#include <cstdint>

using namespace qalvo;

std::vector<std::string> fuzzSeeds()
{
    return {
        "01\\0C\\2^3\\FFFF\\Engine RPM\\V\\rpm\\1/4\\0\\0\\ALL\n410C1AF8",
        "01\\05\\2\\FF\\Engine Coolant Temperature\\V\\C\\1\\-40\\0\\ALL\n41057B",
        "01\\0D\\2\\FF\\Vehicle Speed\\V\\kph\\1\\0\\1\\ALL\n410D64",
        "-J\\F004\\4^3\\FFFF\\Engine Speed\\J\\rpm\\0.125\\0\\0\\ALL\nFFFFFFFE12",
        "22\\1234\\3\\FF\\Gear\\T\\00Park^01Reverse^02-05Drive\\2005Camry\n62123403",
        "21\\01\\2^3^4\\FFFFFF\\Part\\A\\ALL\n610141425A",
        "21\\02\\2^3\\FFFF\\Code\\B\\ALL\n6102123D",
        "-C\\10\\0\\FF\\Raw\\X\\ALL\n5A",
        "01\\42\\2\\FF\\Mode\\D\\F0\\0-3\"0\\0\\1\\FF\\Low\\V\\V\\0.1\\0\\1\"^4-F\"0\\0\\2^3\\FFFF\\High\\X\"\\ALL\n2564",
        "S\\deg\\0.1\\-40\\1\nFF10\n0^1\nFFFF",
        "C\\4\\F0\\0F\\Low\\High\n5A\n0\nFF",
        "V\\psi\\0.5\\0\\2\n0102\n1\nFF",
        "V\\MPH\\1\\0\\0\n64\n0\nFF",
        "V\\g/s\\1/100\\0\\2\n1234\n0^1\nFFFF",
    };
}

namespace {

std::vector<std::string> splitLines(const std::string& text, size_t most)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (lines.size() + 1 < most) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::vector<int32_t> readPositions(const std::string& text)
{
    std::vector<int32_t> positions;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('^', start);
        positions.push_back(readDecimal(text.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos)
            return positions;
        start = end + 1;
    }
}

// The reply's bytes as the logger sends them: each pair of hexadecimal digits.
std::vector<uint8_t> replyBytes(const std::string& reply)
{
    std::vector<uint8_t> data(reply.size() / 2);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(readHex64(reply.substr(2 * i, 2), 2));
    return data;
}

// "-12", "3.25": what formatDecimals writes; `decimals` gets the digits after the point.
bool isNumberText(const std::string& s, size_t& decimals)
{
    size_t i = s[0] == '-' ? 1 : 0;
    const size_t first = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i == first)
        return false;
    decimals = 0;
    if (i == s.size())
        return true;
    if (s[i] != '.')
        return false;
    const size_t point = i++;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    decimals = i - point - 1;
    return i == s.size() && decimals > 0;
}

bool isFixedText(const std::string& s, bool j1939)
{
    if (s == "Bad Data" || s == FieldDecode::kInsufficientData)
        return true;
    return j1939 && (s == "Parameter-specific indicator" || s == "Reserved indicator" || s == "Error indicator" ||
                     s == "Not available");
}

int64_t shownDecimals(int64_t decimals)
{
    return std::clamp<int64_t>(decimals, 0, 6);
}

// A value text: a fixed text, or the number with its decimals and the units.
void checkValueText(const std::string& result, const DecodeSpec& spec, int64_t lowest, int64_t highest,
                    const std::string* units)
{
    if (isFixedText(result, spec.letter == 'J'))
        return;
    std::string number = result;
    if (units) {
        const std::string tail = " " + *units;
        FUZZ_CHECK(result.size() > tail.size() && result.compare(result.size() - tail.size(), tail.size(), tail) == 0,
                   "a value ends in its units: " + result);
        number.resize(result.size() - tail.size());
    }
    size_t decimals = 0;
    FUZZ_CHECK(!number.empty() && isNumberText(number, decimals), "a value is a decimal number: " + result);
    FUZZ_CHECK(int64_t(decimals) >= shownDecimals(lowest) && int64_t(decimals) <= shownDecimals(highest),
               "a value shows the decimals of its spec: " + result);
}

bool holdsNanOrInf(const std::string& s)
{
    return s.find("nan") != std::string::npos || s.find("inf") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> lines = splitLines(std::string(reinterpret_cast<const char*>(data), size), 4);
    std::string specText = lines[0];
    const std::string reply = lines.size() > 1 ? lines[1] : "0102030405060708";
    std::vector<int32_t> positions = readPositions(lines.size() > 2 ? lines[2] : "0");
    uint64_t mask = lines.size() > 3 ? parseHex64(lines[3]) : 0xFF;
    try {
        PidRecord record = parseTableLine(specText, true);
        specText = record.decodeSpec;
        positions = record.positions;
        mask = record.mask;
    } catch (int) {
        // not a record line: a bare spec
    }

    const DecodeSpec spec = parseDecodeSpec(specText, positions.size() * 2);
    FUZZ_CHECK(spec.lows.size() == spec.highs.size(), "ranges come in pairs");
    for (size_t i = 0; i < spec.lows.size(); ++i)
        FUZZ_CHECK(spec.lows[i] <= spec.highs[i] && spec.highs[i] <= 0xFFFFFFFFu, "ranges are ordered 32-bit values");
    if (spec.letter == 'T')
        FUZZ_CHECK(spec.texts.size() == spec.lows.size(), "each test range has its text");
    if (spec.letter == 'D')
        FUZZ_CHECK(spec.nested.size() == spec.lows.size(), "each dependant range has its definition");

    // Free text comes from the spec and, through ASCII specs, from the reply.
    const std::vector<uint8_t> bytes = replyBytes(reply);
    const bool mayShowNanOrInf = holdsNanOrInf(specText) || holdsNanOrInf(std::string(bytes.begin(), bytes.end()));
    // A position may name one byte many times: A and B show each time.
    const size_t bound = 400 + specText.size() + reply.size() + 2 * positions.size();
    // The table engine takes the reply as text, and its BCD and ASCII
    // decodes show what characters they select as they stand.
    const bool textMayShowNanOrInf = mayShowNanOrInf || holdsNanOrInf(reply);
    auto checkText = [&](const std::string& result, bool fromText) {
        FUZZ_CHECK(result.size() <= bound, "a result is bounded by its spec, reply and positions");
        FUZZ_CHECK((fromText ? textMayShowNanOrInf : mayShowNanOrInf) || !holdsNanOrInf(result),
                   "no nan or inf: " + result);
    };
    const bool valueSpec = (spec.letter == 'V' || spec.letter == 'J' || spec.letter == 'S') && spec.wellFormed;

    const std::string decoded = makeDecodeFromSpec(positions, mask, specText)->decode(bytes);
    checkText(decoded, false);
    if (valueSpec)
        checkValueText(decoded, spec, spec.decimals, spec.decimals, nullptr);

    const PidData table;
    const DecodeFlags allFlags[] = {0,
                                    kDecodeAppendUnits,
                                    kDecodeConvertUnits,
                                    kDecodeConvertUnits | kDecodeToMetric,
                                    kDecodeConvertUnits | kDecodeAppendUnits,
                                    kDecodeConvertUnits | kDecodeToMetric | kDecodeAppendUnits};
    for (DecodeFlags flags : allFlags) {
        const std::string result = table.processData(0, reply, positions, mask, specText, flags);
        checkText(result, true);
        // The engine reads V and J; S belongs to the decoder objects.
        if (!valueSpec || spec.letter == 'S' || !spec.scaleValid)
            continue;
        std::string units = spec.units;
        const bool convert = flags & kDecodeConvertUnits;
        if (convert) {
            int unused = 0;
            (flags & kDecodeToMetric) ? toMetric(units, 0, unused) : toImperial(units, 0, unused);
        }
        const int64_t d = spec.decimals;
        checkValueText(result, spec, convert ? d - 3 : d, convert ? d + 3 : d,
                       (flags & kDecodeAppendUnits) ? &units : nullptr);
    }
    return 0;
}
