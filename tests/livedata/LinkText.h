#pragma once
// What a reply reader gets of the bytes the logger sent: the text, with the
// stream's frames taken out and NUL padding dropped, as the connection's
// text readers give it once the port has fallen silent.
#include "transport/FramedText.h"

#include <string>

namespace qalvo::test {

inline std::string textThroughLink(const std::string& sent)
{
    FramedText link;
    for (char c : sent)
        link.push(static_cast<uint8_t>(c));
    link.silence();
    std::string text;
    for (uint8_t b; link.pop(b);)
        if (b != 0)
            text += static_cast<char>(b);
    return text;
}

} // namespace qalvo::test
