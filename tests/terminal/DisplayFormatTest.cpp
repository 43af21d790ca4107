#include "terminal/DisplayFormat.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

LineList lines(std::initializer_list<const char*> l)
{
    LineList out;
    for (const char* s : l)
        out.emplace_back(s);
    return out;
}

TEST(AppendTextLines, BreaksAtEveryKindOfLineEnd)
{
    struct {
        const char* text;
        LineList expected;
    } cases[] = {
        {"OK\r\n>", lines({"OK", ">"})},
        {"a\n\rb", lines({"a", "b"})},
        {"a\r\rb", lines({"a", "", "b"})},
        {"a\n\nb", lines({"a", "", "b"})},
        {"a\rb\nc", lines({"a", "b", "c"})},
        {"abc", lines({"abc"})},
        {"", lines({""})},
    };
    for (const auto& c : cases) {
        LineList list;
        AppendTextLines(list, c.text);
        EXPECT_EQ(list, c.expected) << c.text;
    }
}

TEST(AppendTextLines, ContinuesTheLastLineAndSplitsCrLfAcrossChunks)
{
    LineList list = lines({"first", "AT"});
    AppendTextLines(list, "Z\r");
    AppendTextLines(list, "\nOK");
    EXPECT_EQ(list, lines({"first", "ATZ", "", "OK"}));
}

TEST(AppendTextLines, WrapsAFullLine)
{
    const size_t w = kMaxLineLength;
    const std::string full(w, 'a');
    struct {
        const char* name;
        LineList start;
        std::string text;
        size_t lead;
        LineList expected;
    } cases[] = {
        {"one past the width", {}, full + "b", 0, LineList {full, "b"}},
        {"a full line then its line end", {}, full + "\r\n>", 0, LineList {full, ">"}},
        {"three widths", {}, full + full + full, 0, LineList {full, full, full}},
        {"behind a lead", {}, "abcd", w - 2, LineList {"ab", "cd"}},
        {"a lead fills the line", {}, "x", w, LineList {"", "x"}},
        {"the lead counts for the first line only", LineList {"", "q"}, full, w, LineList {"", "q" + full.substr(1), "a"}},
    };
    for (const auto& c : cases) {
        LineList list = c.start;
        AppendTextLines(list, c.text, c.lead);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

TEST(AppendTextLines, KeepsTheLast1024Lines)
{
    LineList list;
    std::string text;
    for (int i = 0; i < 1100; ++i)
        text += std::to_string(i) + "\n";
    AppendTextLines(list, text);
    ASSERT_EQ(list.size(), kMaxDisplayLines);
    EXPECT_EQ(list.back(), "");
    EXPECT_EQ(list.front(), "77");
}

TEST(HexLayout, LineLengthsOfEveryCombination)
{
    struct {
        int format, length, hexPart, line;
    } cases[] = {{0, 1, 96, 130}, {1, 1, 80, 114}, {2, 1, 72, 106},
                 {0, 0, 48, 66},  {1, 0, 40, 58},  {2, 0, 36, 54}};
    for (const auto& c : cases) {
        HexLayout l = HexLayout::FromCombos(c.format, c.length);
        EXPECT_EQ(l.HexPart(), c.hexPart);
        EXPECT_EQ(l.LineLength(), c.line);
    }
}

TEST(AppendHexLines, ByteLayoutWithNulMarksAndDots)
{
    ShowAsHexControlStruct state;
    LineList list;
    const char marks[] = {' ', ' ', '0', ' '};
    AppendHexLines(state, list, std::string("AB0\r"), HexLayout::FromCombos(0, 0), marks);
    ASSERT_EQ(list.size(), 1u);
    std::string expected = "41 42 00 0D ";
    expected.resize(50, ' ');
    expected += "AB..";
    expected.resize(66, ' ');
    EXPECT_EQ(list[0], expected);
    EXPECT_EQ(state.column, 4);
}

TEST(AppendHexLines, WordAndDoubleWordGroups)
{
    struct {
        int format;
        const char* hex;
    } cases[] = {{1, "0102 0304 "}, {2, "01020304 "}};
    for (const auto& c : cases) {
        ShowAsHexControlStruct state;
        LineList list;
        AppendHexLines(state, list, "\x01\x02\x03\x04", HexLayout::FromCombos(c.format, 0));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].substr(0, std::string(c.hex).size()), c.hex);
        EXPECT_EQ(list[0].substr(static_cast<size_t>(HexLayout::FromCombos(c.format, 0).HexPart()) + 2, 4),
                  "\x01\x02\x03\x04");
    }
}

TEST(AppendHexLines, SeventeenBytesMakeTwoLinesAndTheNextChunkContinues)
{
    ShowAsHexControlStruct state;
    LineList list;
    const HexLayout layout = HexLayout::FromCombos(0, 0);
    AppendHexLines(state, list, std::string(17, 'a'), layout);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].substr(0, 3), "61 ");
    EXPECT_EQ(list[1][3], ' ');
    AppendHexLines(state, list, "b", layout);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].substr(0, 6), "61 62 ");
    EXPECT_EQ(list[1].substr(50, 2), "ab");
}

TEST(AppendHexLines, AFreshStateStartsANewLineAndTheCharacterZeroIs30WithoutMarks)
{
    ShowAsHexControlStruct state;
    LineList list = lines({"old text"});
    AppendHexLines(state, list, "0", HexLayout::FromCombos(0, 0));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].substr(0, 8), "old text");
    EXPECT_EQ(list[1].substr(0, 2), "30");
    EXPECT_EQ(list[1][50], '0');
}

TEST(AppendHexLines, EmptyTextChangesNothing)
{
    ShowAsHexControlStruct state;
    LineList list;
    AppendHexLines(state, list, "", HexLayout());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(state.column, -1);
}

} // namespace
