#pragma once
// Texts between the logic (8-bit bytes in std::string) and the toolkit.
#include <string>

#include <wx/string.h>

namespace qalvo {

// Bytes as Latin-1 characters, one character a byte.
inline wxString fromBytes(const std::string& text)
{
    return wxString::From8BitData(text.data(), text.size());
}

// A person's text as bytes: each character with a Latin-1 byte is that byte,
// any other character its UTF-8 bytes, so that nothing typed is ever lost.
inline std::string toBytes(const wxString& text)
{
    std::string bytes;
    bytes.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const unsigned long v = (*it).GetValue();
        if (v < 0x100) {
            bytes += static_cast<char>(v);
        } else if (v < 0x800) {
            bytes += static_cast<char>(0xC0 | (v >> 6));
            bytes += static_cast<char>(0x80 | (v & 0x3F));
        } else if (v < 0x10000) {
            bytes += static_cast<char>(0xE0 | (v >> 12));
            bytes += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (v & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (v >> 18));
            bytes += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (v & 0x3F));
        }
    }
    return bytes;
}

// What toBytes made of a person's text, shown as that text again: the UTF-8
// bytes of a character beyond Latin-1 are that character, every other byte
// its Latin-1 character. Bytes from elsewhere (a device, a file of another
// program) are shown with fromBytes.
inline wxString fromTextBytes(const std::string& bytes)
{
    wxString text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const size_t n = b > 0xF4 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC4 ? 2 : 1;
        unsigned long v = n == 4 ? b & 0x07 : n == 3 ? b & 0x0F : b & 0x1F;
        bool ok = n > 1 && i + n <= bytes.size();
        for (size_t k = 1; ok && k < n; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            ok = (c & 0xC0) == 0x80;
            v = (v << 6) | (c & 0x3F);
        }
        // Exactly the form toBytes gives: the shortest, no surrogates.
        static const unsigned long lowest[] = {0, 0, 0x100, 0x800, 0x10000};
        ok = ok && v >= lowest[n] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
        if (ok) {
            text += wxUniChar(v);
            i += n;
        } else {
            text += wxUniChar(static_cast<unsigned long>(b));
            ++i;
        }
    }
    return text;
}

} // namespace qalvo
