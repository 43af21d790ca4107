#pragma once
// A decode spec read once into its fields. The decoder factory and the decode
// engine both interpret specs through this reader, so the grammar is read in
// one place and malformed specs are caught the same way.
//
// Grammar: letter, one separator character, then by letter
//   V, J, S  units '\' scale '\' offset '\' decimals   (scale may be num/den)
//   T        entry { '^' entry }, entry = low[-high]text, values 2n hex digits
//   C        flags '\' maskA '\' maskB '\' trueText '\' falseText
//   D        mask '\' low[-high]"definition" { '^' ... }, definition =
//            mode\PID\positions\mask\name\spec, quotes '"' or byte 0x94
//   A, B, X  nothing further
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

// A nested definition inside a D spec.
struct NestedDefinition {
    uint64_t low = 0;
    uint64_t high = 0;
    std::vector<int32_t> positions;
    uint64_t mask = 0;  // read as signed 32 bits and widened with its sign
    std::string spec;
};

// Decimal counts are read clamped to this magnitude. A wider count shows
// nothing more (six decimals at most, and a double has at most 309 integer
// digits to zero), and the unit conversions can still move it by a few
// without overflowing.
constexpr int kDecimalsLimit = 400;

struct DecodeSpec {
    char letter = 0;        // the first character, 0 for an empty spec
    bool wellFormed = true; // false: a field, quote or value is missing
    std::string rest;       // the spec from its third character

    // V, J, S
    std::string units;
    double scale = 0;
    double offset = 0;
    int decimals = 0;       // within +-kDecimalsLimit
    bool scaleValid = true; // false after a division by zero

    // T (lows, highs, texts) and D (lows, highs, nested); ranges are unsigned
    // 32-bit values with low <= high.
    std::vector<uint64_t> lows;
    std::vector<uint64_t> highs;
    std::vector<std::string> texts;

    // C
    uint64_t compareFlags = 0;
    uint64_t maskA = 0;
    uint64_t maskB = 0;
    std::string trueText;
    std::string falseText;

    // D
    uint64_t dependMask = 0;
    std::vector<NestedDefinition> nested;
};

// Reads a spec; valueChars is the length of a T value (two per position).
// Entries before a malformed one are kept, and wellFormed is cleared.
DecodeSpec parseDecodeSpec(const std::string& spec, size_t valueChars);

// C-style conversions that ignore the locale and stop at the first character
// they cannot use; an unreadable text gives 0.
uint32_t readHex32(const std::string& text);  // "%x"
// "%llx" of at most maxDigits digits; `read` tells whether a digit was read.
uint64_t readHex64(const std::string& text, size_t maxDigits = 16, bool* read = nullptr);
int readInt(const std::string& text);         // "%i": decimal, 0x hex, 0 octal
int readDecimal(const std::string& text);     // "%d"
float readFloat(const std::string& text);     // "%f", single precision

} // namespace qalvo
