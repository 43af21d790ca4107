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

} // namespace
