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
    std::string s = text;
    // Positions below are 0-based; npos stands for "no backslash".
    size_t i = s.size() == 1 ? std::string::npos : s.find('\\');
    while (i != std::string::npos) {
        if (i + 1 >= s.size())
            break;  // a backslash at the end stays
        const char e = s[i + 1];
        const int simple = simpleEscape(e);
        if (simple >= 0) {
            s.erase(i, 1);
            s[i] = static_cast<char>(simple);
            // A backslash made from a doubled one combines with what follows.
            i = s.find('\\');
        } else if (e == 'x') {
            if (s.size() < 3)
                break;
            s.erase(i, 2);
            for (HexByteParse h = ParseHexByte(s, i + 1); h.count > 0; h = ParseHexByte(s, i + 1)) {
                if (h.count == 2)
                    s.erase(i, 1);
                s[i] = static_cast<char>(h.value);
                ++i;
            }
            i = s.find('\\');
        } else {
            break;
        }
    }
    return s;
}

} // namespace qalvo
