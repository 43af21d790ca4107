#pragma once
// The value of one hexadecimal digit. Header-only so that the Windows build of
// the pass-through library, which compiles no other platform code, shares it.

namespace qalvo {

// 0 to 15 for a digit of either case; -1 for any other character.
inline int hexDigit(char c)
{
    // A table: long runs of mixed digits and letters (text logs) read
    // without a branch per character.
    struct Table {
        signed char value[256];
        constexpr Table() : value()
        {
            for (int i = 0; i < 256; ++i)
                value[i] = i >= '0' && i <= '9' ? char(i - '0')
                           : i >= 'a' && i <= 'f' ? char(i - 'a' + 10)
                           : i >= 'A' && i <= 'F' ? char(i - 'A' + 10)
                                                  : -1;
        }
    };
    static constexpr Table table;
    return table.value[static_cast<unsigned char>(c)];
}

// The same, where a character that is not a digit counts as 0.
inline int hexDigitOrZero(char c)
{
    const int value = hexDigit(c);
    return value < 0 ? 0 : value;
}

} // namespace qalvo
