#include "terminal/Escapes.h"

#include "platform/HexDigit.h"

namespace qalvo {

namespace {


// The byte of a simple escape letter, or -1.
int simpleEscape(char e)
{
    switch (e) {
    case '"': return 0x22;
    case '\'': return 0x27;
    case '?': return 0x3F;
    case '\\': return 0x5C;
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'v': return 0x0B;
    default: return -1;
    }
}

} // namespace

HexByteParse ParseHexByte(const std::string& text, size_t position)
{
    HexByteParse r;
    for (size_t p = position; p >= 1 && p <= text.size() && r.count < 2; ++p) {
        int d = hexDigit(text[p - 1]);
        if (d < 0)
            break;
        r.value = r.value * 16 + static_cast<unsigned>(d);
        ++r.count;
    }
    return r;
}

std::string DecodeEscapes(const std::string& text)
{
    // What an escape stands for is data: the scan goes on after it, so a
    // backslash made by \\ or \x5C never starts another escape.
    std::string out;
    size_t i = 0;  // the next character of `text` not yet taken
    for (size_t slash; (slash = text.find('\\', i)) != std::string::npos;) {
        out.append(text, i, slash - i);
        i = slash;
        if (i + 1 >= text.size())
            break;  // a backslash at the end (or alone) stays
        const char e = text[i + 1];
        const int simple = simpleEscape(e);
        if (simple >= 0) {
            out += static_cast<char>(simple);
            i += 2;
        } else if (e == 'x') {
            // \x without a hexadecimal digit is no escape: it and the rest
            // go out as they are rather than vanish.
            if (ParseHexByte(text, i + 3).count == 0)
                break;
            i += 2;
            for (HexByteParse h = ParseHexByte(text, i + 1); h.count > 0; h = ParseHexByte(text, i + 1)) {
                out += static_cast<char>(h.value);
                i += static_cast<size_t>(h.count);
            }
        } else {
            break;  // no escape: the rest goes out unchanged
        }
    }
    out.append(text, i, std::string::npos);
    return out;
}

} // namespace qalvo
