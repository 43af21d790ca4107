// Frames of the logger's byte stream read by their layout: each command's
// time, length, identifier and second count, ending exactly at the check
// byte.
#include "transport/LoggerFrameParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qalvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(LoggerFrameParser, EachCommandsFrameEndsAtItsCheckByte)
{
    struct Case {
        const char* name;
        Bytes frame; // without its check byte
    };
    const Bytes longTime = {0x00, 0x00, 0x12, 0x34}, shortTime = {0x80, 0x12};
    const std::vector<Case> cases = {
        {"0x00: second count after the length", Join({{0x00}, longTime, {0x02}, {0x01}, {0xAA, 0xBB}, {0xCC}})},
        {"0x02, short time, no data", Join({{0x02}, shortTime, {0x00}, {0x02}, {0x11, 0x22}})},
        {"0x03: one identifier byte", Join({{0x03}, shortTime, {0x01}, {0x7E}, {0x55}})},
        {"0xE0: 11-bit CAN", Join({{0xE0}, longTime, {0x03}, {0x07, 0xE8}, {0x41, 0x0D, 0x32}})},
        {"0xE1: 29-bit CAN, eight bytes", Join({{0xE1}, shortTime, {0x08}, {0x18, 0xDA, 0xF1, 0x10}, Bytes(8, 0x5A)})},
        {"0xF2: three identifier bytes", Join({{0xF2}, longTime, {0x01}, {0x01, 0x02, 0x03}, {0x44}})},
        {"0xFA: second count after the identifier",
         Join({{0xFA}, longTime, {0x02}, {0x12, 0x34, 0x56}, {0x02}, {0x01, 0x02}, {0x03, 0x04}})},
        {"0xFB: second count after the identifier, no data",
         Join({{0xFB}, shortTime, {0x00}, {0x12, 0x34, 0x56}, {0x03}, {0x07, 0x08, 0x09}})},
        {"0xFF: two length bytes", Join({{0xFF}, longTime, {0x01, 0x00}, {0x00, 0x00, 0x07, 0xE8}, Bytes(256, 0x33)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoggerFrameParser::isCommand(c.frame[0]));
        std::uint8_t check = 0;
        for (std::uint8_t b : c.frame)
            check ^= b;
        for (bool goodCheck : {true, false}) {
            Bytes frame = c.frame;
            frame.push_back(goodCheck ? check : static_cast<std::uint8_t>(check ^ 0x5A));
            LoggerFrameParser parser;
            parser.start(frame[0]);
            for (std::size_t k = 1; k + 1 < frame.size(); ++k)
                ASSERT_EQ(parser.next(frame[k]), LoggerFrameParser::Step::More) << "byte " << k;
            EXPECT_EQ(parser.next(frame.back()), LoggerFrameParser::Step::Complete);
            EXPECT_EQ(parser.count(), frame.size());
            EXPECT_EQ(parser.checkOk(), goodCheck);
        }
    }
}

TEST(LoggerFrameParser, ACanFrameOfMoreThanEightBytesIsNoFrame)
{
    LoggerFrameParser parser;
    parser.start(0xE2);
    for (std::uint8_t b : {0x80, 0x01})
        ASSERT_EQ(parser.next(b), LoggerFrameParser::Step::More);
    EXPECT_EQ(parser.next(0x09), LoggerFrameParser::Step::BadLength);
    EXPECT_FALSE(LoggerFrameParser::isCommand(0x04));
    EXPECT_FALSE(LoggerFrameParser::isCommand(0xEA));
}

} // namespace
} // namespace qalvo
