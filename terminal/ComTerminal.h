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

class ComTerminal {
public:
    explicit ComTerminal(int rows = 25, int columns = 80);

    TerminalEmulation Emulation = TerminalEmulation::VT100;
    std::function<void(char)> OnChar;

    void PutString(const std::string& bytes);
    void Clear();

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    const std::vector<std::string>& Screen() const { return screen_; }
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }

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
};

} // namespace qalvo
