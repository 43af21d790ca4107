#include "terminal/DisplayFormat.h"

namespace qalvo {

namespace {

size_t trimFront(LineList& list)
{
    size_t dropped = 0;
    for (; list.size() > kMaxDisplayLines; ++dropped)
        list.pop_front();
    return dropped;
}

} // namespace

HexLayout HexLayout::FromCombos(int hexFormat, int displayLength)
{
    HexLayout l;
    l.bytesPerGroup = hexFormat == 1 ? 2 : hexFormat == 2 ? 4 : 1;
    l.bytesPerLine = displayLength == 1 ? 32 : 16;
    return l;
}

char HexDigit(unsigned nibble)
{
    nibble &= 0x0F;
    return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

size_t AppendTextLines(LineList& list, const std::string& text, size_t lead)
{
    if (list.empty())
        list.emplace_back();
    // Room left on the last line.
    auto room = [&] {
        const size_t used = list.back().size() + (list.size() == 1 ? lead : 0);
        return used < kMaxLineLength ? kMaxLineLength - used : 0;
    };
    for (size_t from = 0; from < text.size();) {
        const size_t end = text.find_first_of("\r\n", from);
        const size_t stop = end == std::string::npos ? text.size() : end;
        for (size_t r = room(); stop - from > r; r = room()) {
            list.back().append(text, from, r);
            from += r;
            list.emplace_back();
        }
        list.back().append(text, from, stop - from);
        if (end == std::string::npos)
            break;
        size_t skip = 1;
        if (end + 1 < text.size() && (text[end + 1] == '\r' || text[end + 1] == '\n') && text[end + 1] != text[end])
            skip = 2;
        from = end + skip;
        list.emplace_back();
    }
    return trimFront(list);
}

void AppendHexLines(ShowAsHexControlStruct& state, LineList& list, const std::string& text,
                    const HexLayout& layout, const char* nulMarks)
{
    if (text.empty())
        return;
    const size_t lineLength = static_cast<size_t>(layout.LineLength());
    const int hexPart = layout.HexPart();
    if (list.empty()) {
        list.emplace_back();
        state.column = 0;
    }
    state.currentLine = std::move(list.back());
    list.pop_back();
    if (state.currentLine.size() < lineLength)
        state.currentLine.resize(lineLength, ' ');
    for (size_t p = 0; p < text.size(); ++p) {
        unsigned char byte = static_cast<unsigned char>(text[p]);
        if (byte == '0' && nulMarks && nulMarks[p] == '0')
            byte = 0;
        // Compared without sign, so -1 starts a new line too.
        if (static_cast<unsigned>(state.column) >= static_cast<unsigned>(layout.bytesPerLine)) {
            list.push_back(std::move(state.currentLine));
            state.currentLine.assign(lineLength, ' ');
            state.column = 0;
        }
        const int c = state.column;
        const size_t at = static_cast<size_t>(c / layout.bytesPerGroup + 2 * c);
        state.currentLine[at] = HexDigit(byte >> 4);
        state.currentLine[at + 1] = HexDigit(byte);
        const bool dot = byte == 0 || byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
        state.currentLine[static_cast<size_t>(hexPart + 2 + c)] = dot ? '.' : static_cast<char>(byte);
        ++state.column;
    }
    list.push_back(state.currentLine);
    trimFront(list);
}

} // namespace qalvo
