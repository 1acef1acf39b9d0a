/*
 * Pins the exact text that the number and string conversions and the two progress displays
 * produce. Small tables fix chosen results, and a larger run compares the three double notations
 * with snprintf over edge values and seeded random ones. The progress tests capture standard
 * output and compare whole strings, so that carriage returns and padding count too.
 */
#include "common/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

TEST(ValueText, IntegerTexts) {
    // Only int_to_string_na turns -9 into NA; the other integer conversions here print it as a
    // number. The smallest int has no positive counterpart in int, so negating it first would
    // overflow.
    int na = -9, m8 = -8, big = std::numeric_limits<int>::min();
    EXPECT_EQ(int_to_string_na(na), "NA");
    EXPECT_EQ(int_to_string_na(m8), "-8");
    EXPECT_EQ(int_to_string(na), "-9");
    EXPECT_EQ(int_to_string(big), "-2147483648");
    EXPECT_EQ(int_value_to_string(-9), "-9");
    EXPECT_EQ(size_to_string(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
}

TEST(ValueText, DefaultNotationTable) {
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits, with an exponent when it is below -4 or at least 6: 123456 (exponent
    // 5) stays plain, 1234567 (6) does not; 0.0001 (-4) stays plain, 0.00001 (-5) does not.
    const Case cases[] = {
        {0.5, "0.5"},           {1234567, "1.23457e+06"}, {0.0001, "0.0001"},      {0.00001, "1e-05"}, {3.0, "3"},
        {-2.5e-10, "-2.5e-10"}, {123456, "123456"},       {0.1234567, "0.123457"}, {1e100, "1e+100"},
    };
    for (const auto& c : cases) EXPECT_EQ(double_to_string(c.value), c.text) << c.value;
    EXPECT_EQ(float_to_string(0.1f), "0.1");
    EXPECT_EQ(float_to_string(16777217.0f), "1.67772e+07");
}

TEST(ValueText, ScientificAndFixedTable) {
    struct Case {
        double value;
        const char* sci;
        const char* fixed;
    };
    const Case cases[] = {
        {1e-300, "1.000000e-300", "0.000000"},
        {0.05, "5.000000e-02", "0.050000"},
        {-9, "-9.000000e+00", "-9.000000"},
        {0.000123, "1.230000e-04", "0.000123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(double_to_sci_string(c.value), c.sci);
        EXPECT_EQ(double_to_fixed_string(c.value), c.fixed);
    }
    // 1e308 has 309 digits before the point; the point and six decimals make 316.
    EXPECT_EQ(double_to_fixed_string(1e308).size(), 316u);
}

// The texts are those of printf's %g, %e and %f over doubles of every kind.
TEST(ValueText, NotationsAgreeWithPrintf) {
    auto printf_text = [](char conversion, double v) {
        char buf[512];
        const int n = conversion == 'g'   ? std::snprintf(buf, sizeof buf, "%g", v)
                      : conversion == 'e' ? std::snprintf(buf, sizeof buf, "%e", v)
                                          : std::snprintf(buf, sizeof buf, "%f", v);
        return std::string(buf, static_cast<size_t>(n));
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  -9.0,
                                  0.5,
                                  999999.5,
                                  9.9999995e-5,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 rng(15);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t bits = rng();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
        values.push_back(std::ldexp(u(rng), static_cast<int>(rng() % 120) - 60));
        values.push_back(static_cast<double>(static_cast<float>(u(rng))));
        values.push_back(std::round(u(rng) * 1e6) / 1e6);  // six-digit decimals sit on rounding ties
    }
    for (double v : values) {
        // Texts are compared rather than numbers, so NaN and the sign of -0.0 are checked too.
        ASSERT_EQ(double_to_string(v), printf_text('g', v));
        ASSERT_EQ(double_to_sci_string(v), printf_text('e', v));
        ASSERT_EQ(double_to_fixed_string(v), printf_text('f', v));
    }
}

TEST(ValueText, CopiesAndCStrings) {
    EXPECT_EQ(char_to_string('x'), "x");
    EXPECT_EQ(text_to_string("abc"), "abc");
    EXPECT_EQ(cstring_to_string("ab\0cd"), "ab");
    char* s = nullptr;
    // An empty string still gets its own array holding the terminator. The caller owns the array
    // and frees it with delete[] before reusing the pointer.
    string_to_new_cstring(s, "");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], '\0');
    delete[] s;
    string_to_new_cstring(s, "rs12");
    EXPECT_STREQ(s, "rs12");
    delete[] s;
}

namespace {
std::string percent_lines(int n) {
    // threshold lives outside the loop so that one run of calls shares it.
    double threshold = 0;
    testing::internal::CaptureStdout();
    for (int i = 0; i < n; ++i) show_progress_percent(i, threshold, n);
    return testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(ValueText, ProgressPercentSteps) {
    // Step i of n shows i / (n - 1), so with n = 101 step i is i percent, and just five of the
    // steps print.
    EXPECT_EQ(percent_lines(101), "  0%\r  5%\r 25%\r 75%\r100%\r");
    // Three steps: the second passes the 5% threshold and shows its own progress.
    EXPECT_EQ(percent_lines(3), "  0%\r 50%\r100%\r");
    // A single step counts as done and prints once.
    EXPECT_EQ(percent_lines(1), "100%\r");
}

TEST(ValueText, ProgressBarTable) {
    struct Case {
        float fraction;
        int full;
        bool head;
        const char* percent;
    };
    // 0.7f lies just below 0.7: times 100 it is 69.999999 and truncates to 69, while the float
    // product with 70 rounds to 49.
    const Case cases[] = {
        {0.0f, 0, true, "0"},   {0.5f, 35, true, "50"},  {1.0f, 70, false, "100"},
        {0.7f, 49, true, "69"}, {0.29f, 20, true, "28"},
    };
    for (const auto& c : cases) {
        std::string bar = std::string(c.full, '=') + (c.head ? ">" : "");
        // The bar is 70 wide: at 0.5 there are 35 '=', the head and 34 spaces.
        bar += std::string(70 - bar.size(), ' ');
        testing::internal::CaptureStdout();
        show_progress_bar(c.fraction);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[" + bar + "] " + c.percent + " %\r") << c.fraction;
    }
}
