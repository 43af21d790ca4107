#pragma once
// The terminal page's screen: received bytes pass through a VT100/ANSI
// emulation (escape sequences are consumed) or, with the emulation off, go
// through as they are. Every character put on the screen is also handed to
// OnChar.
#include <functional>
#include <string>
#include <vector>

namespace qalvo {

enum class TerminalEmulation { None, VT100 };

// The received line end that starts a new line on the screen. The other
// character keeps its plain meaning (CR: back to column 0, LF: down one
// row); with CR, an LF right after the CR belongs to it, so a device that
// ends its lines with CR LF shows the same.
enum class LineEnd { CR, LF, CRLF };

// Text forms of the line end ("CR", "LF", "CR LF"), as the configuration
// files and the terminal set-up show them. The reader returns false (and
// leaves the setting alone) for a text it does not know; any letter case counts.
std::string LineEndToStr(LineEnd lineEnd);
bool StrToLineEnd(const std::string& text, LineEnd& lineEnd);
std::vector<std::string> LineEndChoices();

class ComTerminal {
public:
    explicit ComTerminal(int rows = 25, int columns = 80);

    TerminalEmulation Emulation = TerminalEmulation::VT100;
    // The logger ends its lines with CR alone.
    LineEnd ReceiveLineEnd = LineEnd::CR;
    std::function<void(char)> OnChar;

    void PutString(const std::string& bytes);
    void Clear();

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    const std::vector<std::string>& Screen() const { return screen_; }
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }
    // The first row to show when only `shownRows` rows fit: the top ones
    // while the cursor is among them, else those that end with the cursor's
    // row, so that the prompt and the newest answer are always in view.
    int FirstShownRow(int shownRows) const;

private:
    void putChar(unsigned char c);
    void lineFeed();
    void runSequence(char final);

    int rows_;
    int columns_;
    std::vector<std::string> screen_;
    int row_ = 0;
    int column_ = 0;
    enum class Escape { Ground, Esc, Csi, Osc } state_ = Escape::Ground;
    std::string params_;
    bool afterCr_ = false;
};

} // namespace qalvo
