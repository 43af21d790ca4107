#pragma once
// Runs a test suite once under the "C" locale and once under a decimal-comma
// locale, where a "%f" or "%f"-reading would turn 1.5 into 1,5.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace qalvo::test {

class LocaleTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (GetParam() == "C")
            return;
        if (!std::setlocale(LC_ALL, GetParam().c_str()))
            GTEST_SKIP() << "locale " << GetParam() << " is not installed (scripts/install-deps.sh generates it)";
        if (std::string(std::localeconv()->decimal_point) != ",")
            GTEST_SKIP() << "locale " << GetParam() << " has no decimal comma";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

inline std::string localeName(const ::testing::TestParamInfo<std::string>& info)
{
    return info.param == "C" ? "C" : "DecimalComma";
}

} // namespace qalvo::test

#define QALVO_LOCALE_SUITE(Fixture)                                                                   \
    INSTANTIATE_TEST_SUITE_P(Locales, Fixture, ::testing::Values(std::string("C"), std::string("de_DE.UTF-8")), \
                             ::qalvo::test::localeName)
