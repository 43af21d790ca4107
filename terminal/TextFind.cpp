#include "terminal/TextFind.h"

namespace qalvo {

namespace {

template <class Text>
Text upper(Text s)
{
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<typename Text::value_type>(c - 32);
    return s;
}

template <class Text>
long find(const Text& text, const Text& what, bool matchCase, long selStart, long selLength)
{
    if (what.empty())
        return -1;
    const Text hay = matchCase ? text : upper(text);
    const Text needle = matchCase ? what : upper(what);
    size_t start = selLength > 0 ? static_cast<size_t>(selStart + selLength) : 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (start <= hay.size()) {
            size_t at = hay.find(needle, start);
            if (at != Text::npos)
                return static_cast<long>(at);
        }
        start = 0;
    }
    return -1;
}

} // namespace

long FindText(const std::string& text, const std::string& what, bool matchCase, long selStart, long selLength)
{
    return find(text, what, matchCase, selStart, selLength);
}

long FindText(const std::wstring& text, const std::wstring& what, bool matchCase, long selStart, long selLength)
{
    return find(text, what, matchCase, selStart, selLength);
}

} // namespace qalvo
