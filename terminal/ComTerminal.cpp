#include "terminal/ComTerminal.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <strings.h>

namespace qalvo {

namespace {

const char* const kLineEndText[] = {"CR", "LF", "CR LF"};
const char* const kCompactLineEndText[] = {"CR", "LF", "CRLF"};

} // namespace

std::string LineEndToStr(LineEnd lineEnd)
{
    return kLineEndText[static_cast<int>(lineEnd)];
}

bool StrToLineEnd(const std::string& text, LineEnd& lineEnd)
{
    // "CRLF" and "CR LF" alike.
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t')
            compact += c;
    for (size_t i = 0; i < std::size(kLineEndText); ++i)
        if (::strcasecmp(compact.c_str(), kCompactLineEndText[i]) == 0) {
            lineEnd = static_cast<LineEnd>(i);
            return true;
        }
    return false;
}

std::vector<std::string> LineEndChoices()
{
    return std::vector<std::string>(std::begin(kLineEndText), std::end(kLineEndText));
}

ComTerminal::ComTerminal(int rows, int columns) : rows_(rows), columns_(columns)
{
    Clear();
}

int ComTerminal::FirstShownRow(int shownRows) const
{
    shownRows = std::clamp(shownRows, 1, rows_);
    return std::clamp(row_ - shownRows + 1, 0, rows_ - shownRows);
}

void ComTerminal::Clear()
{
    screen_.assign(static_cast<size_t>(rows_), std::string(static_cast<size_t>(columns_), ' '));
    row_ = column_ = 0;
    afterCr_ = false;
}

void ComTerminal::PutString(const std::string& bytes)
{
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (Emulation == TerminalEmulation::VT100) {
            switch (state_) {
            case Escape::Ground:
                if (c == 0x1B) {
                    state_ = Escape::Esc;
                    continue;
                }
                break;
            case Escape::Esc:
                if (c == '[') {
                    state_ = Escape::Csi;
                    params_.clear();
                } else if (c == ']') {
                    state_ = Escape::Osc;
                } else {
                    state_ = Escape::Ground;  // a two-character sequence
                }
                continue;
            case Escape::Csi:
                if (c >= 0x40 && c <= 0x7E) {
                    state_ = Escape::Ground;
                    runSequence(static_cast<char>(c));
                } else if (params_.size() < 32) {
                    params_ += static_cast<char>(c);
                }
                continue;
            case Escape::Osc:
                if (c == 0x07 || c == 0x1B)
                    state_ = Escape::Ground;
                continue;
            }
        }
        putChar(c);
        if (OnChar)
            OnChar(ch);
    }
}

void ComTerminal::lineFeed()
{
    if (++row_ >= rows_) {
        screen_.erase(screen_.begin());
        screen_.emplace_back(static_cast<size_t>(columns_), ' ');
        row_ = rows_ - 1;
    }
}

void ComTerminal::putChar(unsigned char c)
{
    const bool afterCr = afterCr_;
    afterCr_ = c == '\r';
    switch (c) {
    case '\r':
        column_ = 0;
        if (ReceiveLineEnd == LineEnd::CR)
            lineFeed();
        return;
    case '\n':
        if (ReceiveLineEnd == LineEnd::CR && afterCr)
            return;
        if (ReceiveLineEnd == LineEnd::LF)
            column_ = 0;
        lineFeed();
        return;
    case '\b': column_ = std::max(0, column_ - 1); return;
    case '\t': column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8); return;
    default: break;
    }
    if (c < 0x20 && Emulation == TerminalEmulation::VT100)
        return;
    if (column_ >= columns_) {
        column_ = 0;
        lineFeed();
    }
    screen_[static_cast<size_t>(row_)][static_cast<size_t>(column_++)] = c < 0x20 ? '.' : static_cast<char>(c);
}

void ComTerminal::runSequence(char final)
{
    std::vector<int> n;
    size_t from = 0;
    while (from <= params_.size()) {
        size_t semi = params_.find(';', from);
        std::string part = params_.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        // A count beyond any screen moves as far as the screen goes; added
        // to the cursor unclamped it would overflow.
        n.push_back(static_cast<int>(std::clamp(std::strtol(part.c_str(), nullptr, 10), -1L, 9999L)));
        if (semi == std::string::npos)
            break;
        from = semi + 1;
    }
    auto arg = [&](size_t i, int fallback) { return i < n.size() && n[i] > 0 ? n[i] : fallback; };
    std::string& line = screen_[static_cast<size_t>(row_)];
    switch (final) {
    case 'A': row_ = std::max(0, row_ - arg(0, 1)); break;
    case 'B': row_ = std::min(rows_ - 1, row_ + arg(0, 1)); break;
    case 'C': column_ = std::min(columns_ - 1, column_ + arg(0, 1)); break;
    case 'D': column_ = std::max(0, column_ - arg(0, 1)); break;
    case 'H':
    case 'f':
        row_ = std::min(rows_, arg(0, 1)) - 1;
        column_ = std::min(columns_, arg(1, 1)) - 1;
        break;
    case 'J':
        if (!n.empty() && n[0] == 2)
            Clear();
        else
            for (int r = row_; r < rows_; ++r)
                std::fill(screen_[static_cast<size_t>(r)].begin() + (r == row_ ? std::min(column_, columns_) : 0),
                          screen_[static_cast<size_t>(r)].end(), ' ');
        break;
    case 'K':
        std::fill(line.begin() + std::min(column_, columns_), line.end(), ' ');
        break;
    default:
        break;  // colours and modes change nothing on this screen
    }
}

} // namespace qalvo
