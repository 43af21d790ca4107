#pragma once
// The value of one hexadecimal digit. Header-only so that the Windows build of
// the pass-through library, which compiles no other platform code, shares it.

namespace qalvo {

// 0 to 15 for a digit of either case; -1 for any other character.
inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The same, where a character that is not a digit counts as 0.
inline int hexDigitOrZero(char c)
{
    const int value = hexDigit(c);
    return value < 0 ? 0 : value;
}

} // namespace qalvo
