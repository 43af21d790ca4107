#pragma once
// The two formatters of received data: plain text lines and a hexadecimal
// dump with a text column. Lines are bytes; both lists keep at most
// kMaxDisplayLines lines.
#include <cstddef>
#include <deque>
#include <string>

namespace qalvo {

using LineList = std::deque<std::string>;

constexpr size_t kMaxDisplayLines = 1024;
// Text lines wrap at this width (a wide terminal's, and a 32-byte dump
// line's), so that a stream without line ends (binary data, progress
// output) costs the view about what a line-ended one does: long lines are
// laid out anew at every change.
constexpr size_t kMaxLineLength = 132;

// Dump layout: the group size follows HexFormatCombo (0 byte, 1 word,
// 2 double word), the line length HexDisplayLengthCombo (0 16, 1 32 bytes).
struct HexLayout {
    int bytesPerGroup = 1;
    int bytesPerLine = 16;
    static HexLayout FromCombos(int hexFormat, int displayLength);
    int HexPart() const { return bytesPerLine * 2 + bytesPerLine / bytesPerGroup; }
    int LineLength() const { return HexPart() + bytesPerLine + 2; }
};

// State of a running dump: the column of the next byte (-1: the next byte
// starts a new line) and the line being filled.
struct ShowAsHexControlStruct {
    int column = -1;
    std::string currentLine;
};

char HexDigit(unsigned nibble);

// Appends `text` to the list: its last line continues, CR, LF, CR LF and
// LF CR end lines, and a line that reaches kMaxLineLength goes on in a new
// one. `lead` characters stand before the list's first line elsewhere (the
// line it continues). Returns how many lines the limit dropped from the front.
size_t AppendTextLines(LineList& list, const std::string& text, size_t lead = 0);

// Appends the dump of `text` to the list; the list's last line is the
// partly filled line that the dump continues. A character '0' whose mark in
// `nulMarks` (one per character, may be null) is '0' stands for a byte 0.
void AppendHexLines(ShowAsHexControlStruct& state, LineList& list, const std::string& text,
                    const HexLayout& layout, const char* nulMarks = nullptr);

} // namespace qalvo
