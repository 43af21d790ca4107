#include "platform/ui/ViewText.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

// What a person types is kept whole: a character with a Latin-1 byte is that
// byte, any other its UTF-8 bytes, and the bytes show as the same text again.
TEST(TypedText, NothingTypedIsLostAndItShowsAsTyped)
{
    struct {
        const wchar_t* typed;
        std::string bytes;
    } cases[] = {
        {L"ATI\\r", "ATI\\r"},
        {L"ATI \u20AC 5\u00B0C", "ATI \xE2\x82\xAC 5\xB0" "C"},
        {L"\u00E9\u20AC\u00FC", "\xE9\xE2\x82\xAC\xFC"},
        {L"\u03A9 Volts", "\xCE\xA9 Volts"},
        {L"\u0100\u07FF\uFFFD\U0001F600", "\xC4\x80\xDF\xBF\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {L"", ""},
    };
    for (const auto& c : cases) {
        const wxString text(c.typed);
        EXPECT_EQ(toBytes(text), c.bytes) << text.utf8_str();
        EXPECT_EQ(fromTextBytes(c.bytes), text) << text.utf8_str();
    }
}

// Bytes that no character beyond Latin-1 made stay Latin-1 characters, and
// every byte value comes back as the same byte.
TEST(TypedText, OtherBytesAreLatin1BothWays)
{
    struct {
        std::string bytes;
        const wchar_t* shown;
    } cases[] = {
        {"5\xB0" "C", L"5\u00B0C"},
        {"\xC3\xA9", L"\u00C3\u00A9"},          // UTF-8 of a Latin-1 character: not made by toBytes
        {"\xE2\x82", L"\u00E2\u0082"},          // cut short
        {"\xC0\xAF", L"\u00C0\u00AF"},          // overlong
        {"\xED\xA0\x80", L"\u00ED\u00A0\u0080"},  // a surrogate
        {"\xF5\x80\x80\x80", L"\u00F5\u0080\u0080\u0080"},
        {"\xFC\x80\x80\x80", L"\u00FC\u0080\u0080\u0080"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromTextBytes(c.bytes), wxString(c.shown)) << c.bytes;
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(toBytes(fromBytes(all)), all);
    EXPECT_EQ(toBytes(fromTextBytes(all)), all);
}

} // namespace
