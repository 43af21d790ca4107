#include "terminal/TextFind.h"

namespace qalvo {

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

} // namespace

long FindText(const std::string& text, const std::string& what, bool matchCase, long selStart, long selLength)
{
    if (what.empty())
        return -1;
    const std::string hay = matchCase ? text : upper(text);
    const std::string needle = matchCase ? what : upper(what);
    size_t start = selLength > 0 ? static_cast<size_t>(selStart + selLength) : 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (start <= hay.size()) {
            size_t at = hay.find(needle, start);
            if (at != std::string::npos)
                return static_cast<long>(at);
        }
        start = 0;
    }
    return -1;
}

} // namespace qalvo
