// Decimal texts of decoded values: the same as "%f" cut to the places the
// spec asks, for every value, however it is computed.
#include "parameters/Decode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace qalvo {
namespace {

// "%f" of x in the C locale, then cut as formatDecimals promises.
std::string reference(double x, int decimals)
{
    char buf[400];
    std::snprintf(buf, sizeof buf, "%f", x);
    std::string t = buf;
    const size_t dot = t.find('.');
    if (decimals > 0)
        return t.substr(0, std::min(t.size(), dot + 1 + size_t(decimals)));
    t.resize(dot);
    const size_t first = t[0] == '-' ? 1 : 0;
    const size_t zeroes = std::min(t.size() - first, size_t(decimals < 0 ? -decimals : 0));
    for (size_t i = t.size() - zeroes; i < t.size(); ++i)
        t[i] = '0';
    return t;
}

TEST(FormatDecimals, AgreesWithPrintfEverywhere)
{
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // Exact ties go to even, as printf rounds them; values next to ties;
    // signs of zero; the largest values of a 64-bit field; steps of
    // typical factors.
    const double edges[] = {0.0,       -0.0,         0.0078125,   -0.0078125,  0.0234375, 1e-7,      -1e-7,
                            5e-7,      -5e-7,        4.9999999e-7, 2.5,        1234.5,    -1234.5,   0.1,
                            0.3,       163.83,       1e15,         -1e15,       4e9,       3.999999e9, 4.0000001e9,
                            9.2e18,    1.8446744073709552e19, 123456.7890125, std::nextafter(0.0078125, 1.0),
                            std::nextafter(0.0078125, 0.0)};
    for (double x : edges)
        for (int d = -4; d <= 7; ++d)
            EXPECT_EQ(formatDecimals(x, d), reference(x, d)) << x << " " << d;

    const double factors[] = {1, 0.1, 0.01, 0.125, 0.25, 0.03125, 0.0039063, 0.05, 0.001, 1e-5, 0.4, 2.5, 1.8};
    const double offsets[] = {0, -40, -125, -273.15, 32, -0.5};
    uint64_t seed = 88172645463325252ull;
    for (double f : factors)
        for (double o : offsets)
            for (int i = 0; i < 1200; ++i) {
                seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
                const uint64_t raw = i < 400 ? uint64_t(i) : (seed >> (seed % 48));
                const double x = double(raw) * f + o;
                const int d = int(seed % 9) - 2;
                ASSERT_EQ(formatDecimals(x, d), reference(x, d)) << raw << " * " << f << " + " << o << ", " << d;
            }
    // Any double at all.
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        double x;
        uint64_t bits = seed;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x))
            continue;
        ASSERT_EQ(formatDecimals(x, 6), reference(x, 6)) << bits;
    }
    EXPECT_EQ(formatDecimals(std::nan(""), 2), "Bad Data");
}

} // namespace
} // namespace qalvo
