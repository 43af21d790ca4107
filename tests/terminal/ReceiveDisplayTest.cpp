#include "terminal/ReceiveDisplay.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

void receive(ReceiveDisplay& rx, const std::string& bytes)
{
    rx.CountPackets(bytes);
    for (char c : bytes)
        rx.ComTerminal1Char(c);
}

TEST(ReceiveDisplay, TextDisplayBreaksLinesAndDropsByteZero)
{
    ReceiveDisplay rx;
    receive(rx, std::string("O\0K\r\n>", 6));
    EXPECT_TRUE(rx.ProcessBufferTimerTimer());
    EXPECT_EQ(rx.RawLines, (LineList {"OK", ">"}));
    EXPECT_EQ(rx.RxLength, 0);
    EXPECT_EQ(rx.PrevRxLength, 6);
    // The next tick continues the prompt's line.
    receive(rx, "ATZ\r");
    rx.ProcessBufferTimerTimer();
    EXPECT_EQ(rx.RawLines, (LineList {"OK", ">ATZ", ""}));
}

TEST(ReceiveDisplay, HexDisplayRewritesThePartLineAndShowsByteZero)
{
    ReceiveDisplay rx;
    rx.HexToolButtonClick(true);
    receive(rx, std::string("AB\0\r", 4));
    rx.ProcessBufferTimerTimer();
    ASSERT_EQ(rx.RawLines.size(), 1u);
    EXPECT_EQ(rx.RawLines[0].substr(0, 12), "41 42 00 0D ");
    EXPECT_EQ(rx.RawLines[0].substr(50, 4), "AB..");
    EXPECT_EQ(rx.DisplayLines.size(), 1u);
    EXPECT_FALSE(rx.PendingDisplay);
    receive(rx, std::string(13, 'C'));
    rx.ProcessBufferTimerTimer();
    ASSERT_EQ(rx.RawLines.size(), 2u);
    EXPECT_EQ(rx.RawLines[0].substr(50, 16), "AB..CCCCCCCCCCCC");
    EXPECT_EQ(rx.RawLines[1].substr(0, 3), "43 ");
}

TEST(ReceiveDisplay, ACharacterZeroReceivedIsNotAByteZero)
{
    ReceiveDisplay rx;
    rx.HexToolButtonClick(true);
    receive(rx, std::string("0\0", 2));
    rx.ProcessBufferTimerTimer();
    EXPECT_EQ(rx.RawLines[0].substr(0, 6), "30 00 ");
    EXPECT_EQ(rx.RawLines[0].substr(50, 2), "0.");
}

TEST(ReceiveDisplay, SwitchingTheLayoutStartsANewLine)
{
    ReceiveDisplay rx;
    rx.HexToolButtonClick(true);
    receive(rx, "ab");
    rx.ProcessBufferTimerTimer();
    rx.HexFormatComboChange(1);
    receive(rx, "cd");
    rx.ProcessBufferTimerTimer();
    ASSERT_EQ(rx.RawLines.size(), 2u);
    EXPECT_EQ(rx.RawLines[1].substr(0, 5), "6364 ");
}

TEST(ReceiveDisplay, TextAfterTheHexDisplayDoesNotRepeatTheDumpLine)
{
    ReceiveDisplay rx;
    rx.HexToolButtonClick(true);
    receive(rx, "AB");
    rx.ProcessBufferTimerTimer();
    const std::string dump = rx.RawLines.back();
    rx.HexToolButtonClick(false);
    receive(rx, "x\n");
    rx.ProcessBufferTimerTimer();
    EXPECT_EQ(rx.RawLines, (LineList {dump + "x", ""}));
}

TEST(ReceiveDisplay, ADumpAfterTextStartsBelowTheTextsLastLine)
{
    const std::string dump = "41 42 ";
    struct {
        const char* name;
        std::string text;
        LineList before;  // the text's lines, kept as they are
    } cases[] = {
        {"the prompt stays", "ATI\rELM\r\r>", {"ATI", "ELM", "", ">"}},
        {"an empty last line is taken", "OK\r\n", {"OK"}},
    };
    for (const auto& c : cases) {
        ReceiveDisplay rx;
        receive(rx, c.text);
        rx.ProcessBufferTimerTimer();
        EXPECT_FALSE(rx.HexToolButtonClick(true)) << c.name;
        receive(rx, "AB");
        rx.ProcessBufferTimerTimer();
        ASSERT_EQ(rx.RawLines.size(), c.before.size() + 1) << c.name;
        EXPECT_EQ(LineList(rx.RawLines.begin(), rx.RawLines.end() - 1), c.before) << c.name;
        EXPECT_EQ(rx.RawLines.back().substr(0, 6), dump) << c.name;
        // The dump line itself goes on in place.
        receive(rx, "C");
        rx.ProcessBufferTimerTimer();
        EXPECT_EQ(rx.RawLines.size(), c.before.size() + 1) << c.name;
        EXPECT_EQ(rx.RawLines.back().substr(0, 9), "41 42 43 ") << c.name;
    }
}

TEST(ReceiveDisplay, LinesHeldBackAtASwitchAreShownInTheirOwnForm)
{
    ReceiveDisplay rx;
    rx.DisplayUpdateChunk = 1;
    receive(rx, "OK\r>");
    EXPECT_FALSE(rx.ProcessBufferTimerTimer());  // held back
    EXPECT_TRUE(rx.HexToolButtonClick(true));
    EXPECT_EQ(rx.RawLines, (LineList {"OK", ">"}));
    receive(rx, "AB");
    EXPECT_FALSE(rx.ProcessBufferTimerTimer());  // held back
    EXPECT_TRUE(rx.HexToolButtonClick(false));
    ASSERT_EQ(rx.RawLines.size(), 3u);
    EXPECT_EQ(rx.RawLines[2].substr(0, 6), "41 42 ");
    EXPECT_EQ(rx.RawLines[2].substr(50, 3), "AB ");
    // Text goes on at the end of the dump line, which is not repeated.
    receive(rx, "x");
    rx.ProcessBufferTimerTimer();
    rx.ProcessBufferTimerTimer();
    EXPECT_EQ(rx.RawLines.size(), 3u);
    EXPECT_EQ(rx.RawLines[2].back(), 'x');
}

TEST(ReceiveDisplay, ABurstIsHeldBackUntilTheSecondIdleTick)
{
    ReceiveDisplay rx;
    ASSERT_EQ(rx.DisplayUpdateChunk, 1024);
    std::string burst;
    for (int i = 0; i < 5000; ++i)
        burst += "0123456789";
    receive(rx, burst);
    EXPECT_FALSE(rx.ProcessBufferTimerTimer());
    EXPECT_TRUE(rx.RawLines.empty());
    EXPECT_FALSE(rx.ProcessBufferTimerTimer());
    EXPECT_TRUE(rx.RawLines.empty());
    EXPECT_TRUE(rx.ProcessBufferTimerTimer());
    // Without line ends the text wraps at the line width.
    ASSERT_EQ(rx.RawLines.size(), (burst.size() + kMaxLineLength - 1) / kMaxLineLength);
    std::string shown;
    for (const std::string& line : rx.RawLines) {
        EXPECT_LE(line.size(), kMaxLineLength);
        shown += line;
    }
    EXPECT_EQ(shown, burst);
}

// The view is changed where it changed: its changes, applied to its text as
// the window applies them to its control, give the lines joined, through
// lines, wrapping, the hex view, a new line and the line limit.
TEST(ReceiveDisplay, TheViewsChangesGiveItsText)
{
    ReceiveDisplay rx;
    std::string view;
    size_t resets = 0;
    auto tickAndApply = [&] {
        rx.ProcessBufferTimerTimer();
        const RawViewChange c = rx.TakeViewChange();
        ASSERT_EQ(c.LengthBefore, view.size());
        if (c.Reset) {
            ++resets;
            view.clear();
            for (size_t i = 0; i < rx.RawLines.size(); ++i)
                view += (i ? "\n" : "") + rx.RawLines[i];
        } else {
            view.erase(0, c.FrontRemoved);
            view.erase(view.size() - c.TailRemoved);
            view += c.Appended;
        }
        std::string joined;
        for (size_t i = 0; i < rx.RawLines.size(); ++i)
            joined += (i ? "\n" : "") + rx.RawLines[i];
        ASSERT_EQ(view, joined);
        EXPECT_EQ(c.LengthAfter, view.size());
    };
    for (const char* step : {"OK\r\n>", "ATI\r"}) {
        receive(rx, step);
        tickAndApply();
    }
    for (int i = 0; i < 30; ++i) {  // no line ends, steady: shown every tick
        receive(rx, std::string(300, static_cast<char>('a' + i % 26)));
        tickAndApply();
    }
    rx.HexToolButtonClick(true);
    for (int i = 0; i < 5; ++i) {
        receive(rx, "0123456789abcdefXYZ");
        tickAndApply();
    }
    rx.HexToolButtonClick(false);
    rx.NewLineToolButtonClick();
    for (int i = 0; i < 40; ++i) {  // past the line limit, line by line
        std::string text;
        for (int k = 0; k < 40; ++k)
            text += "line " + std::to_string(i * 40 + k) + "\r";
        receive(rx, text);
        tickAndApply();
    }
    EXPECT_EQ(rx.RawLines.size(), kMaxDisplayLines);
    EXPECT_EQ(resets, 0u);  // all of it by appending and trimming
}

TEST(ReceiveDisplay, AStreamWithinTheThrottleIsShownEveryTick)
{
    ReceiveDisplay rx;
    for (int tick = 0; tick < 5; ++tick) {
        receive(rx, std::string(100, 'x') + "\n");
        EXPECT_TRUE(rx.ProcessBufferTimerTimer()) << tick;
    }
    EXPECT_EQ(rx.RawLines.size(), 6u);
}

TEST(ReceiveDisplay, TheViewKeepsTheLast1024Lines)
{
    ReceiveDisplay rx;
    for (int tick = 0; tick < 3; ++tick) {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "line " + std::to_string(tick * 100 + i) + "\n";
        receive(rx, text);
        rx.ProcessBufferTimerTimer();
    }
    // 2000 lines arrive in the next tick, more than the throttle lets pass at
    // once: it shows two ticks later.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "more " + std::to_string(i) + "\n";
    receive(rx, text);
    rx.ProcessBufferTimerTimer();
    rx.ProcessBufferTimerTimer();
    rx.ProcessBufferTimerTimer();
    ASSERT_EQ(rx.RawLines.size(), kMaxDisplayLines);
    EXPECT_EQ(rx.RawLines.back(), "");
    EXPECT_EQ(rx.RawLines[rx.RawLines.size() - 2], "more 1999");
}

TEST(ReceiveDisplay, ALineGoesOnWhenOneTickFillsTheView)
{
    struct {
        size_t lineEnds;
        const char* first;  // the view's first line
    } cases[] = {{1022, "OK"}, {1023, ">ATI"}, {1024, ""}};
    for (const auto& c : cases) {
        ReceiveDisplay rx;
        receive(rx, "OK\r>AT");
        rx.ProcessBufferTimerTimer();
        receive(rx, "I" + std::string(c.lineEnds, '\n'));
        EXPECT_TRUE(rx.ProcessBufferTimerTimer());
        ASSERT_EQ(rx.RawLines.size(), kMaxDisplayLines) << c.lineEnds;
        EXPECT_EQ(rx.RawLines.front(), c.first) << c.lineEnds;
        EXPECT_EQ(rx.RawLines.back(), "") << c.lineEnds;
    }
}

TEST(ReceiveDisplay, MoreThanAMillionBytesInOneTickAreDropped)
{
    ReceiveDisplay rx;
    rx.DisplayUpdateChunk = 2000000;
    receive(rx, std::string(kRxBufferSize + 10, 'z'));
    EXPECT_EQ(rx.RxLength, kRxBufferSize);
    rx.ProcessBufferTimerTimer();
    EXPECT_EQ(rx.TotalBytes, static_cast<uint32_t>(kRxBufferSize + 10));
}

TEST(ReceiveDisplay, CountersAndTheirReset)
{
    ReceiveDisplay rx;
    rx.CountPackets("abc");
    rx.CountPackets("de");
    EXPECT_EQ(rx.RxCountText(), "2");
    EXPECT_EQ(rx.RxSizeText(), "2");
    EXPECT_EQ(rx.RxBytesText(), "5");
    rx.SpeedButton1Click();
    EXPECT_EQ(rx.RxCountText(), "0");
    EXPECT_EQ(rx.RxSizeText(), "0");
    EXPECT_EQ(rx.RxBytesText(), "0");
}

TEST(ReceiveDisplay, CaptureIsACopyAtThatMoment)
{
    ReceiveDisplay rx;
    receive(rx, "one\n");
    rx.ProcessBufferTimerTimer();
    rx.CaptureDataBtnClick();
    receive(rx, "two\n");
    rx.ProcessBufferTimerTimer();
    EXPECT_EQ(rx.CapturedLines, (LineList {"one", ""}));
    EXPECT_EQ(rx.RawLines, (LineList {"one", "two", ""}));
}

TEST(ReceiveDisplay, NewLineAddsAnEmptyLineAndDropsStagedLines)
{
    ReceiveDisplay rx;
    receive(rx, "abc");
    rx.ProcessBufferTimerTimer();
    rx.NewLineToolButtonClick();
    receive(rx, "def");
    rx.ProcessBufferTimerTimer();
    EXPECT_EQ(rx.RawLines, (LineList {"abc", "def"}));
}

TEST(ReceiveDisplay, ToHexUsesAFreshStateAndTheCurrentLayout)
{
    ReceiveDisplay rx;
    rx.HexDisplayLengthComboChange(1);
    LineList hex = rx.ToHexLines("0A");
    ASSERT_EQ(hex.size(), 1u);
    EXPECT_EQ(hex[0].size(), 130u);
    EXPECT_EQ(hex[0].substr(0, 6), "30 41 ");
}

} // namespace

#include "terminal/TextFind.h"

namespace {

TEST(FindText, GoesOnFromTheSelectionAndWrapsOnce)
{
    const std::string text = "OK\n>ATI\nok";
    struct {
        const char* what;
        bool matchCase;
        long selStart, selLength;
        long found;
    } cases[] = {
        {"ok", false, 0, 0, 0},    // nothing selected: from the start
        {"ok", false, 0, 2, 8},    // on from the previous hit
        {"ok", false, 8, 2, 0},    // wraps to the start
        {"ok", true, 0, 2, 8},     // exact case
        {"OK", true, 8, 2, 0},
        {"xyz", false, 0, 0, -1},  // two misses
        {"", false, 0, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qalvo::FindText(text, c.what, c.matchCase, c.selStart, c.selLength), c.found) << c.what;
}

} // namespace
