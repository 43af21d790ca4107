#pragma once
// The find of the terminal's text areas: on from the end of the selection,
// once more from the start when that misses.
#include <string>

namespace qalvo {

// The 0-based position of `what` in `text`, or -1. The search starts at the
// end of the selection (selStart + selLength) when something is selected,
// else at the start, and wraps to the start once. Positions count the
// string's elements: bytes, or characters of a wide string (as a text
// control counts them).
long FindText(const std::string& text, const std::string& what, bool matchCase, long selStart, long selLength);
long FindText(const std::wstring& text, const std::wstring& what, bool matchCase, long selStart, long selLength);

} // namespace qalvo
