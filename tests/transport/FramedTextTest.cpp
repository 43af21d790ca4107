// Text replies with the logger's stream frames between their bytes: every
// whole frame goes, by its layout, whatever its bytes look like as text.
#include "transport/FramedText.h"

#include "tools/logger-sim/LoggerFrame.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

std::string frame(uint8_t command, std::vector<uint8_t> data, int timeBytes = 4, uint32_t id = 0x0C9)
{
    return sim::LoggerFrame{command, 0x1234, timeBytes, id, std::move(data), {}}.encode();
}

// A frame whose check byte is the given character.
std::string frameEndingIn(char check)
{
    for (uint8_t d = 0;; ++d) {
        const std::string f = frame(0xE0, {0x00, 0x1A, d});
        if (f.back() == check)
            return f;
    }
}

std::string textOf(FramedText& t)
{
    std::string out;
    uint8_t b;
    while (t.pop(b))
        out.push_back(static_cast<char>(b));
    return out;
}

// The text of bytes that arrive and are followed by silence.
std::string through(const std::string& bytes)
{
    FramedText t;
    for (char c : bytes)
        t.push(static_cast<uint8_t>(c));
    t.silence();
    return textOf(t);
}

} // namespace

TEST(FramedText, FramesAnywhereInTheTextAreTakenOut)
{
    const std::string line = "7E8 06 43 02 01 33 01 AB\r";
    const std::string e0 = frame(0xE0, {0x00, 0x1A, 0xF8, 0x00, 0x32, 0x00, 0x00, 0x00});
    const std::string e3 = frame(0xE3, {0xFF, 0x00, 0x32}, 2, 0x18FEF100);
    // Data bytes that read as text: a prompt, a line end, digits.
    const std::string texty = frame(0xE0, {'>', '\r', '7', 'E', '8', ' ', 'A'}, 2);
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"before the reply", e0 + e3 + line + "\r>", line + "\r>"},
        {"check byte 'f' before the header", frameEndingIn('f') + line, line},
        {"check byte 'A' and a blank", frameEndingIn('A') + " " + line, " " + line},
        {"inside a line", "7E8 06 43 " + e0 + "02 01 33 01 AB\r", line},
        {"before the prompt", line + "\r" + texty + ">", line + "\r>"},
        {"one after another", e0 + texty + e3 + texty + line, line},
        // Bit 7 set is not text either: a byte outside the stream's commands stays.
        {"no frame", "AB\xB0>", "AB\xB0>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(through(c.bytes), c.text);
    }
}

TEST(FramedText, WhatIsNoFrameIsReadAgainAsText)
{
    const std::string e0 = frame(0xE0, {0x01, 0x02});
    std::string badCheck = e0;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 0x40);
    // Its bytes are no text the reply readers take, but the text after them
    // comes through whole.
    const std::string afterBadCheck = through(badCheck + "OK\r>");
    EXPECT_EQ(afterBadCheck.substr(afterBadCheck.size() - 4), "OK\r>");
    EXPECT_EQ(afterBadCheck.find('\xE0'), std::string::npos);
    // A CAN length above 8, and a lone command byte in front of text.
    const std::string badLength = std::string("\xE1\x82\x05\x09") + "OK\r";
    EXPECT_EQ(through(badLength + ">"), badLength.substr(1) + ">");
    EXPECT_EQ(through("\xE0" "41 0C 1A F8\r\r>"), "41 0C 1A F8\r\r>");
    // A broken frame that hides a whole one: the whole one still goes.
    EXPECT_EQ(through("\xE5" + e0 + "NO DATA\r"), "NO DATA\r");

    // A frame still open when the port falls silent was none.
    FramedText t;
    for (char c : std::string("\x02" "OK\r\r>"))
        t.push(static_cast<uint8_t>(c));
    EXPECT_EQ(textOf(t), "");
    t.silence();
    EXPECT_EQ(textOf(t), "OK\r\r>");
    EXPECT_FALSE(t.inFrame());
}

TEST(FramedText, AFrameMayArriveInPieces)
{
    const std::string e0 = frame(0xE0, {0x3E, 0x0D});
    FramedText t;
    for (char c : "7E8 " + e0.substr(0, 5))
        t.push(static_cast<uint8_t>(c));
    EXPECT_EQ(textOf(t), "7E8 ");
    EXPECT_TRUE(t.inFrame());
    for (char c : e0.substr(5) + "41\r")
        t.push(static_cast<uint8_t>(c));
    EXPECT_EQ(textOf(t), "41\r");
    EXPECT_FALSE(t.inFrame());
    EXPECT_EQ(t.takeFrameTrace(), "<1 frame>");
    EXPECT_EQ(t.takeFrameTrace(), "");

    // Dropping the text keeps a frame that has begun: its rest is no text.
    for (char c : "NO DATA\r" + e0.substr(0, 3))
        t.push(static_cast<uint8_t>(c));
    t.dropText();
    for (char c : e0.substr(3) + "OK\r")
        t.push(static_cast<uint8_t>(c));
    EXPECT_EQ(textOf(t), "OK\r");
}

// A frame of the stream that a changed byte damaged is dropped with all its
// bytes wherever it falls in a reply line: none of them becomes text, and
// the frames and text around it come through.
TEST(FramedText, ADamagedFrameGoesWithAllItsBytes)
{
    auto damaged = [](uint8_t command, std::vector<uint8_t> data, int timeBytes, uint32_t timeMs, size_t at) {
        std::string f = sim::LoggerFrame{command, timeMs, timeBytes, 0x7E8, std::move(data), {}}.encode();
        f[at] = static_cast<char>(f[at] ^ 0x10);
        return f;
    };
    const std::string frames[] = {
        damaged(0xE0, {0x00, 0x1A, 0xF8, 0x00}, 4, 0x1234, 8),               // a data byte
        damaged(0xE0, {0x02, 0x01, 0xE8, 0xFF, 0x0D, 0x3E}, 2, 0x6001, 12),  // the check byte; text-like data
        damaged(0xE1, {0x03}, 2, 0x7F02, 9),                                 // time E0-like, length 1-3
        damaged(0xE8, {}, 4, 0x01020304, 6),                                 // no data, an identifier byte
    };
    const std::string good = frame(0xE0, {0x11, 0x22});
    const std::string line = "7E8 06 43 02 01 33 01 AB\r";
    for (const std::string& d : frames) {
        for (size_t at : {size_t{0}, size_t{4}, size_t{11}, line.size() - 1, line.size()}) {
            SCOPED_TRACE(testing::Message() << "frame " << &d - frames << " at " << at);
            const std::string bytes = line.substr(0, at) + d + good + line.substr(at);
            FramedText t;
            for (char c : bytes)
                t.push(static_cast<uint8_t>(c));
            EXPECT_EQ(textOf(t), line);
            EXPECT_FALSE(t.inFrame());
            EXPECT_EQ(t.takeFrameTrace(), "<1 frame, 1 damaged>");
        }
    }
}

// A stray byte never holds the prompt back: a layout it cannot hold ends the
// frame it seemed to begin at once; the rest waits for the port's silence.
TEST(FramedText, AStrayByteNeverHoldsThePromptBack)
{
    for (const char* stray : {"\xFF", "\xE8", "\xE1"}) {
        SCOPED_TRACE(stray);
        FramedText t;
        for (char c : "7E8 04 41 0C 1A " + std::string(stray) + "F8\r\r>")
            t.push(static_cast<uint8_t>(c));
        EXPECT_EQ(textOf(t), "7E8 04 41 0C 1A F8\r\r>");
        EXPECT_FALSE(t.inFrame());
    }
    // A long 0xFF frame is still a frame.
    const std::string longFrame = sim::LoggerFrame{0xFF, 0x1234, 4, 0x01020304, std::vector<uint8_t>(300, 0x3E), {}}.encode();
    EXPECT_EQ(through("OK" + longFrame + "\r>"), "OK\r>");
}
