/*
 * Reads a decode spec into a DecodeSpec: the first character picks one field parser, which fills
 * that letter's members and clears wellFormed where a field, quote or value is missing. The
 * parsers share splitFields for backslash-separated fields and orderRange for reversed ranges. All
 * numbers go through the C-style readers at the end, which skip leading space, stop at the first
 * character they cannot use and give 0 for unreadable text. A D spec adds one level of nested
 * definitions, each read like a record with its own positions, mask and spec.
 */
#include "parameters/DecodeSpec.h"

#include "platform/HexDigit.h"
#include "parameters/PidData.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <utility>

namespace qalvo {

namespace {

// The characters that may open or close a nested definition in a D spec; either one may close a
// definition that the other opened.
const char* const kQuotes = "\"\x94";

size_t skipSpace(const std::string& text, size_t i)
{
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

int clampToInt(long long v)
{
    // Saturates rather than wraps, so an oversized number becomes INT_MAX or INT_MIN.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Splits off the fields before the first `count` backslashes; false when the
// text has fewer. `fields` receives count + 1 entries, the last the rest.
bool splitFields(const std::string& text, size_t count, std::vector<std::string>& fields)
{
    // With count 3, "kPa\1\0\0" gives {"kPa", "1", "0", "0"}. The last field keeps any further
    // backslashes; when the text is short, fields holds what was found plus the remainder.
    fields.clear();
    size_t start = 0;
    for (size_t n = 0; n < count; ++n) {
        size_t p = text.find('\\', start);
        if (p == std::string::npos) {
            fields.push_back(text.substr(start));
            return false;
        }
        fields.push_back(text.substr(start, p - start));
        start = p + 1;
    }
    fields.push_back(text.substr(start));
    return true;
}

void orderRange(uint64_t& low, uint64_t& high)
{
    if (high < low)
        std::swap(low, high);
}

void parseValue(DecodeSpec& s)
{
    std::vector<std::string> f;
    s.wellFormed = splitFields(s.rest, 3, f);
    if (!s.wellFormed)
        return;
    s.units = f[0];
    const std::string& scale = f[1];
    size_t slash = scale.find('/');
    // A slash in first place is not taken as a ratio; readFloat then stops at the slash and gives
    // 0. "1/4" gives 0.25.
    if (slash != std::string::npos && slash > 0) {
        float numerator = readFloat(scale.substr(0, slash));
        float denominator = readFloat(scale.substr(slash + 1));
        if (denominator == 0.0f) {
            s.scaleValid = false;
            s.scale = 0;
        } else {
            // The ratio is computed in single precision and only then widened to double.
            float quotient = numerator / denominator;
            s.scale = quotient;
        }
    } else {
        s.scale = readFloat(scale);
    }
    s.offset = readFloat(f[2]);
    // readInt also accepts 0x hex and leading-0 octal. The fourth field holds everything after the
    // third backslash, and readInt stops at its first non-digit.
    s.decimals = std::clamp(readInt(f[3]), -kDecimalsLimit, kDecimalsLimit);
}

void parseTest(DecodeSpec& s, size_t valueChars)
{
    const std::string& r = s.rest;
    size_t i = 0;
    while (i < r.size()) {
        // Each value needs valueChars characters left; a shorter tail clears wellFormed and keeps
        // the earlier entries.
        if (r.size() - i < valueChars) {
            s.wellFormed = false;
            return;
        }
        uint64_t low = readHex32(r.substr(i, valueChars));
        i += valueChars;
        uint64_t high = low;
        if (i < r.size() && r[i] == '-') {
            ++i;
            if (r.size() - i < valueChars) {
                s.wellFormed = false;
                return;
            }
            high = readHex32(r.substr(i, valueChars));
            i += valueChars;
        }
        orderRange(low, high);
        // A text runs to the next '\' or '^'. '^' starts another entry, and '\' or the end stops
        // parsing, so anything after a backslash is ignored. With valueChars 2,
        // "00-0FLow^10-FFHigh" gives [0, F] "Low" and [10, FF] "High".
        size_t end = r.find_first_of("\\^", i);
        if (end == std::string::npos)
            end = r.size();
        s.lows.push_back(low);
        s.highs.push_back(high);
        s.texts.push_back(r.substr(i, end - i));
        i = end;
        if (i < r.size() && r[i] == '^') {
            ++i;
            continue;
        }
        break;
    }
}

void parseCompare(DecodeSpec& s)
{
    std::vector<std::string> f;
    s.wellFormed = splitFields(s.rest, 4, f);
    if (!s.wellFormed)
        return;
    // Flags and masks are read as 32 bits; falseText takes everything after the fourth backslash,
    // backslashes included.
    s.compareFlags = readHex32(f[0]);
    s.maskA = readHex32(f[1]);
    s.maskB = readHex32(f[2]);
    s.trueText = f[3];
    s.falseText = f[4];
}

bool parseNested(const std::string& definition, NestedDefinition& n)
{
    std::vector<std::string> f;
    if (!splitFields(definition, 5, f))
        return false;
    // Positions are decimal and separated by '^': "3^4" gives {3, 4}, and an empty field still
    // gives one position, 0.
    const std::string& positions = f[2];
    size_t start = 0;
    for (;;) {
        size_t p = positions.find('^', start);
        n.positions.push_back(readDecimal(positions.substr(start, p == std::string::npos ? p : p - start)));
        if (p == std::string::npos)
            break;
        start = p + 1;
    }
    // The mask is widened with its 32-bit sign: "FF000000" gives FFFFFFFFFF000000, while "FF"
    // stays FF.
    n.mask = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(readHex32(f[3]))));
    n.spec = f[5];
    // A nested spec cannot itself hold quoted entries.
    return n.spec.empty() || n.spec[0] != 'D';
}

void parseDependant(DecodeSpec& s)
{
    const std::string& r = s.rest;
    size_t p = r.find('\\');
    if (p == std::string::npos) {
        s.wellFormed = false;
        return;
    }
    s.dependMask = PidData::parseHex64(r.substr(0, p));
    size_t i = p + 1;
    while (i < r.size()) {
        // The low value is whatever comes before a '-' or a quote. Rest
        // "F0\1"01\0C\2\FF\Speed\X,"" gives dependMask F0 and one entry 1 to 1 with positions {2},
        // mask FF and spec "X,".
        size_t open = r.find_first_of(std::string("-") + kQuotes, i);
        if (open == std::string::npos) {
            s.wellFormed = false;
            return;
        }
        uint64_t low = readHex32(r.substr(i, open - i));
        uint64_t high = low;
        if (r[open] == '-') {
            size_t q = r.find_first_of(kQuotes, open + 1);
            if (q == std::string::npos) {
                s.wellFormed = false;
                return;
            }
            high = readHex32(r.substr(open + 1, q - open - 1));
            open = q;
        }
        size_t close = r.find_first_of(kQuotes, open + 1);
        if (close == std::string::npos) {
            s.wellFormed = false;
            return;
        }
        NestedDefinition n;
        orderRange(low, high);
        n.low = low;
        n.high = high;
        // An entry is added only when its definition parses, so a rejected definition ends parsing
        // with the earlier entries kept.
        if (!parseNested(r.substr(open + 1, close - open - 1), n)) {
            s.wellFormed = false;
            return;
        }
        s.nested.push_back(std::move(n));
        s.lows.push_back(low);
        s.highs.push_back(high);
        i = close + 1;
        if (i < r.size()) {
            // Entries must be joined by '^' directly after the closing quote; any other character
            // there clears wellFormed.
            if (r[i] != '^') {
                s.wellFormed = false;
                return;
            }
            ++i;
        }
    }
}

} // namespace

DecodeSpec parseDecodeSpec(const std::string& spec, size_t valueChars)
{
    DecodeSpec s;
    if (spec.empty())
        return s;
    s.letter = spec[0];
    // The second character is a separator and is never checked; a spec of one or two characters
    // leaves rest empty.
    if (spec.size() > 2)
        s.rest = spec.substr(2);
    bool needsRest = false;
    switch (s.letter) {
    case 'V':
    case 'J':
    case 'S':
        parseValue(s);
        needsRest = true;
        break;
    case 'T':
        parseTest(s, valueChars);
        needsRest = true;
        break;
    case 'C':
        parseCompare(s);
        needsRest = true;
        break;
    case 'D':
        parseDependant(s);
        needsRest = true;
        break;
    default:
        break;
    }
    // Catches one-character specs such as "T"; a T spec with an empty rest adds no entries and
    // would otherwise stay well formed.
    if (needsRest && spec.size() < 2)
        s.wellFormed = false;
    return s;
}

uint64_t readHex64(const std::string& text, size_t maxDigits, bool* read)
{
    size_t i = skipSpace(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The 0x prefix is skipped only when a hex digit follows it, so "0x" reads as 0 and stops at
    // the x.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    uint64_t v = 0;
    size_t n = 0;
    // When maxDigits allows more than 16 digits, the extra ones wrap modulo 2^64. A minus sign
    // negates in two's complement: "-1" gives all ones, and readHex32 keeps FFFFFFFF.
    for (int d; i < text.size() && n < maxDigits && (d = hexDigit(text[i])) >= 0; ++i, ++n)
        v = v * 16 + unsigned(d);
    if (read)
        *read = n > 0;
    return negative ? 0 - v : v;
}

uint32_t readHex32(const std::string& text)
{
    // Allows as many digits as the text has and keeps the low 32 bits of the result.
    return static_cast<uint32_t>(readHex64(text, text.size()));
}

int readInt(const std::string& text)
{
    // Base 0: "0x1F" gives 31, "017" gives 15 and "-2" gives -2.
    return clampToInt(std::strtoll(text.c_str(), nullptr, 0));
}

int readDecimal(const std::string& text)
{
    return clampToInt(std::strtoll(text.c_str(), nullptr, 10));
}

float readFloat(const std::string& text)
{
    size_t i = skipSpace(text, 0);
    // from_chars rejects a leading '+', so the '+' is skipped here.
    if (i < text.size() && text[i] == '+')
        ++i;
    float v = 0;
    auto res = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    // Text with no number, or with a number out of float range such as "1e50", gives 0.
    if (res.ec != std::errc())
        return 0;
    return v;
}

} // namespace qalvo
