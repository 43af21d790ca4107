#include "terminal/Escapes.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string sent;
};

const EscapeCase kEscapeCases[] = {
    {"plain", "ATZ", "ATZ"},
    {"carriage return", "ATZ\\r", "ATZ\r"},
    {"every simple letter", "\\\"\\'\\?\\a\\b\\f\\n\\r\\t\\v\\\\", "\"'?\a\b\f\n\r\t\v\\"},
    {"a made backslash is data", "\\\\\\a", "\\\a"},
    {"doubled backslash is one backslash", "\\\\n", "\\n"},
    {"two hex escapes", "\\x41\\x42", "AB"},
    {"hex digits in pairs", "\\x414243", "ABC"},
    {"odd digit then no digit", "\\x4G", std::string("\x04G", 2)},
    {"framed text", "\\x02hello\\x03", "\x02hello\x03"},
    {"unknown letter stops decoding", "abc\\q\\n", "abc\\q\\n"},
    {"lone backslash", "\\", "\\"},
    {"backslash x alone", "\\x", "\\x"},
    {"trailing backslash kept", "AT\\r\\", "AT\r\\"},
    {"byte zero is sent", "\\x00G", std::string("\0G", 2)},
    {"digits go on in pairs after a byte", "\\x00A", std::string("\0\n", 2)},
    {"capital X is no escape", "\\X41", "\\X41"},
    {"x without digits stays", "\\xZ", "\\xZ"},
    {"x without digits at the end stays", "AT\\x", "AT\\x"},
    {"x without digits after a decoded escape", "\\x41\\r\\x", "A\r\\x"},
    {"hex byte 5C is data", "\\x5Cn", "\\n"},
    {"hex byte 5C before another escape", "\\x5C\\x41\\r", "\x5C\x41\r"},
    {"hex byte 5C before x and digits", "\\x5Cx41", "\\x41"},
    {"odd digit count", "\\x123", "\x12\x03"},
    {"escape after undecodable rest stays", "\\q\\x41", "\\q\\x41"},
    {"empty", "", ""},
};

class DecodeEscapesTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(DecodeEscapesTest, SendsTheDocumentedBytes)
{
    EXPECT_EQ(DecodeEscapes(GetParam().text), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeEscapesTest, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(ParseHexByte, ReadsUpToTwoDigitsFromAOneBasedPosition)
{
    struct {
        std::string text;
        size_t pos;
        int count;
        unsigned value;
    } cases[] = {
        {"x4142", 2, 2, 0x41}, {"ab", 1, 2, 0xAB}, {"Fg", 1, 1, 0xF}, {"g1", 1, 0, 0},
        {"1", 1, 1, 1},        {"12", 2, 1, 2},    {"12", 3, 0, 0},   {"12", 0, 0, 0},
    };
    for (const auto& c : cases) {
        HexByteParse r = ParseHexByte(c.text, c.pos);
        EXPECT_EQ(r.count, c.count) << c.text << " @" << c.pos;
        EXPECT_EQ(r.value, c.value) << c.text << " @" << c.pos;
    }
}

} // namespace
