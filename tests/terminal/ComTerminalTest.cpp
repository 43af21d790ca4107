#include "terminal/ComTerminal.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

std::string passed(TerminalEmulation emulation, const std::string& bytes, ComTerminal* out = nullptr)
{
    ComTerminal local;
    ComTerminal& t = out ? *out : local;
    t.Emulation = emulation;
    std::string chars;
    t.OnChar = [&](char c) { chars += c; };
    t.PutString(bytes);
    return chars;
}

TEST(ComTerminal, TheEmulationConsumesEscapeSequences)
{
    struct {
        std::string bytes;
        std::string chars;
    } cases[] = {
        {"OK\r\n>", "OK\r\n>"},
        {"\x1b[2J\x1b[1;1HA", "A"},
        {"\x1b[31mred\x1b[0m", "red"},
        {"\x1b]0;title\x07x", "x"},
        {"\x1b" "cy", "y"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(passed(TerminalEmulation::VT100, c.bytes), c.chars);
}

TEST(ComTerminal, WithoutEmulationEveryByteGoesThrough)
{
    const std::string bytes("\x1b[2J\0\x01", 6);
    EXPECT_EQ(passed(TerminalEmulation::None, bytes), bytes);
}

// The first rows of the screen, blanks at the ends cut.
std::vector<std::string> rows(const ComTerminal& t, size_t n)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < n; ++r) {
        std::string line = t.Screen()[r];
        line.erase(line.find_last_not_of(' ') + 1);
        out.push_back(line);
    }
    return out;
}

TEST(ComTerminal, TheReceiveLineEndStartsANewLine)
{
    struct {
        LineEnd lineEnd;
        std::string bytes;
        std::vector<std::string> screen;
    } cases[] = {
        // The logger's answers end with CR alone.
        {LineEnd::CR, "ATI\rELM327 v1.5\r\r>", {"ATI", "ELM327 v1.5", "", ">"}},
        {LineEnd::CR, "OK\r\n>", {"OK", ">", ""}},          // CR LF is one line end
        {LineEnd::CR, "OK\r\n\n>", {"OK", "", ">"}},       // a second LF is not
        {LineEnd::CR, "ab\ncd", {"ab", "  cd", ""}},        // LF alone only moves down
        {LineEnd::LF, "ab\ncd", {"ab", "cd", ""}},
        {LineEnd::LF, "OK\r\n>", {"OK", ">", ""}},
        {LineEnd::LF, "abc\rX", {"Xbc", "", ""}},           // CR alone goes back to column 0
        {LineEnd::CRLF, "OK\r\n>", {"OK", ">", ""}},
        {LineEnd::CRLF, "ATI\rELM\r>", {">LM", "", ""}},   // every answer overwrites the row
    };
    for (const auto& c : cases) {
        ComTerminal t(5, 20);
        t.ReceiveLineEnd = c.lineEnd;
        t.PutString(c.bytes);
        EXPECT_EQ(rows(t, c.screen.size()), c.screen) << LineEndToStr(c.lineEnd) << " " << c.bytes;
    }
    // A CR at the end of one string and its LF at the start of the next.
    ComTerminal t(5, 20);
    t.PutString("OK\r");
    t.PutString("\n>");
    EXPECT_EQ(rows(t, 3), (std::vector<std::string> {"OK", ">", ""}));
}

TEST(ComTerminal, LineEndTextForms)
{
    EXPECT_EQ(LineEndChoices(), (std::vector<std::string> {"CR", "LF", "CR LF"}));
    for (LineEnd e : {LineEnd::CR, LineEnd::LF, LineEnd::CRLF}) {
        LineEnd back = e == LineEnd::CR ? LineEnd::LF : LineEnd::CR;
        EXPECT_TRUE(StrToLineEnd(LineEndToStr(e), back));
        EXPECT_EQ(back, e);
    }
    // Written with or without the blank, in any case.
    for (const char* text : {"CRLF", "crlf", "Cr Lf"}) {
        LineEnd read = LineEnd::LF;
        EXPECT_TRUE(StrToLineEnd(text, read)) << text;
        EXPECT_EQ(read, LineEnd::CRLF) << text;
    }
    LineEnd kept = LineEnd::LF;
    EXPECT_FALSE(StrToLineEnd("CR-LF", kept));
    EXPECT_EQ(kept, LineEnd::LF);
}

TEST(ComTerminal, ScreenFollowsLineEndsAndScrolls)
{
    ComTerminal t(3, 10);
    passed(TerminalEmulation::VT100, "ab\r\ncd\r\nef\r\ngh", &t);
    EXPECT_EQ(t.Screen()[0].substr(0, 2), "cd");
    EXPECT_EQ(t.Screen()[2].substr(0, 2), "gh");
    EXPECT_EQ(t.CursorRow(), 2);
    EXPECT_EQ(t.CursorColumn(), 2);
    passed(TerminalEmulation::VT100, "\x1b[1;1HX\x1b[K", &t);
    EXPECT_EQ(t.Screen()[0], "X         ");
}

TEST(ComTerminal, CursorMovesStopAtTheScreensEdgesWhateverTheirCount)
{
    struct {
        std::string bytes;
        int row, column;
    } cases[] = {
        {"AB\x1b[999CZ", 0, 10},
        {"AB\x1b[2147483647CZ", 0, 10},
        {"AB\x1b[99999999999999999999CZ", 0, 10},
        {"AB\x1b[2147483647BZ", 2, 3},
        {"AB\x1b[2147483647;2147483647HZ", 2, 10},
        {"\r\nAB\x1b[2147483647DZ\x1b[2147483647AY", 0, 2},
    };
    for (const auto& c : cases) {
        ComTerminal t(3, 10);
        passed(TerminalEmulation::VT100, c.bytes, &t);
        EXPECT_EQ(t.CursorRow(), c.row) << c.bytes;
        EXPECT_EQ(t.CursorColumn(), c.column) << c.bytes;
        EXPECT_EQ(t.Screen().size(), 3u);
    }
}

} // namespace
