#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Conversion {
    NumberForm form;
    int precision;
};

// printf's own text, the reference.
std::string printf_text(Conversion c, double v) {
    char buf[512];
    const int n = c.form == NumberForm::General      ? std::snprintf(buf, sizeof buf, "%.*g", c.precision, v)
                  : c.form == NumberForm::Scientific ? std::snprintf(buf, sizeof buf, "%.*e", c.precision, v)
                                                     : std::snprintf(buf, sizeof buf, "%.*f", c.precision, v);
    return std::string(buf, static_cast<size_t>(n));
}

// put_number's text, given exactly the room it asks for (a longer text would
// throw rather than fit).
std::string own_text(Conversion c, double v) {
    std::vector<char> room(number_text_room(c.form, c.precision));
    const char* end = put_number(room.data(), v, c.form, c.precision);
    return std::string(room.data(), static_cast<size_t>(end - room.data()));
}

std::string name(Conversion c) {
    const char letter = c.form == NumberForm::General ? 'g' : c.form == NumberForm::Scientific ? 'e' : 'f';
    return "%." + std::to_string(c.precision) + letter;
}

// Every value against printf; stops at the first few differences.
void expect_as_printf(Conversion c, const std::vector<double>& values) {
    int shown = 0;
    for (double v : values) {
        const std::string want = printf_text(c, v), got = own_text(c, v);
        if (want == got) continue;
        ADD_FAILURE() << name(c) << " of " << std::hexfloat << v << ": printf \"" << want << "\", put_number \"" << got
                      << "\"";
        if (++shown == 5) return;
    }
}

double from_bits(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float float_from_bits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The forms the table writers use (%g, %e, %f at precision 6) and others
// around them.
const Conversion kInUse[] = {{NumberForm::General, 6}, {NumberForm::Scientific, 6}, {NumberForm::Fixed, 6}};
const Conversion kOthers[] = {
    {NumberForm::General, 0},    {NumberForm::General, 1},     {NumberForm::General, 3},  {NumberForm::General, 10},
    {NumberForm::General, 15},   {NumberForm::General, 17},    {NumberForm::General, 40}, {NumberForm::Scientific, 0},
    {NumberForm::Scientific, 2}, {NumberForm::Scientific, 16}, {NumberForm::Fixed, 0},    {NumberForm::Fixed, 2},
    {NumberForm::Fixed, 10},     {NumberForm::Fixed, 40},
};

std::vector<double> hard_values() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> v = {
        0.0, -0.0, 1, -1, -9, 0.5, 1.5, 2.5, -2.5, 3.5, 0.125, 0.375, 0.03125, 0.1, 0.15, 0.2, 2.675, 1.005,
        // %g's switch to the exponent form below 1e-4 and at 10^precision,
        // before and after rounding
        1e-5, -1e-5, 0.0001, 0.00001, 9.9999995e-5, 9.99999949e-5, 9.999995e-5, 0.000099999951, 1e-4 - 1e-20, 99999.95,
        999999, 999999.4999999, 999999.5, -999999.5, 1e6, 9.9999995, 9.99999949, 99999.5, 1e15 + 0.5,
        // ties at 6 significant digits (exact in binary), to even
        1234565, 1234575, 1000005, 9999995, 123456.5, 123457.5, 12345650000.0, 0.0000152587890625,
        // exponents of one to three digits
        1e-9, 1e9, 1e-10, 1e10, 1e99, 1e100, 1e-99, 1e-100, 1e-300, 1e300, 1e22, 1e23, 9007199254740993.0,
        // the ends of the range
        DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, std::nextafter(DBL_MIN, 0.0), std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(), 2.2250738585072014e-308, inf, -inf, nan, -nan,
        from_bits(0x7ff0000000000001ULL), from_bits(0xfff8000000000123ULL)};
    // single-precision values as the tables write them, widened
    const float floats[] = {0.1f,  0.5f,          16777217.0f, 3.4028235e38f, 1.17549435e-38f, 1e-45f,     -0.0f,
                            1e-5f, 9.9999995e-5f, 999999.5f,   0.000123457f,  -0.0605625f,     0.0447271f, 0.3f};
    for (float f : floats) v.push_back(static_cast<double>(f));
    return v;
}

// Random doubles of every kind: all bit patterns (subnormals, infinities and
// NaNs with payloads included) or, with `moderate`, magnitudes of 2^-60 to
// 2^80 whose fixed form stays short.
std::vector<double> random_doubles(uint64_t seed, size_t n, bool moderate) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(n);
    for (double& x : v) x = moderate ? std::ldexp(u(rng), static_cast<int>(rng() % 140) - 60) : from_bits(rng());
    return v;
}

// Doubles at or next to decimal rounding ties of the conversion: exact
// binary ties odd / 2^j, whose j fraction digits end in the 5 just past the
// digits kept, and the doubles nearest to such decimal texts (just above or
// below a tie), at exponents from -40 to 40.
std::vector<double> tie_values(uint64_t seed, size_t n, Conversion c) {
    std::mt19937_64 rng(seed);
    // The significant digits of a tie: those kept and the 5 (%f: the fraction digits and the 5).
    const int kept = c.form == NumberForm::General ? std::max(c.precision, 1) : c.precision + 1;
    const int sig = c.form == NumberForm::Fixed ? c.precision + 1 : kept + 1;
    std::vector<double> v;
    v.reserve(n);
    while (v.size() < n) {
        const double sign = rng() % 2 ? -1.0 : 1.0;
        std::string text;
        if (rng() % 2 == 0 && c.form == NumberForm::Fixed) {
            const uint64_t odd = (rng() % (uint64_t{1} << 22)) | 1;
            v.push_back(sign * std::ldexp(static_cast<double>(odd), -sig));
            continue;
        }
        if (rng() % 2 == 0 && c.form != NumberForm::Fixed && sig <= 16) {
            // j fraction digits and sig - j integer digits
            const int j = 1 + static_cast<int>(rng() % static_cast<uint64_t>(sig - 1));
            const uint64_t lo = static_cast<uint64_t>(std::ldexp(std::pow(10.0, sig - 1 - j), j)), hi = 10 * lo;
            const uint64_t odd = (lo + rng() % (hi - lo)) | 1;
            if (odd < hi) v.push_back(sign * std::ldexp(static_cast<double>(odd), -j));
            continue;
        }
        if (c.form == NumberForm::Fixed) {
            text = std::to_string(rng() % 1000000) + ".";
            for (int k = 1; k < sig; ++k) text += static_cast<char>('0' + rng() % 10);
            text += '5';
        } else {
            text = std::to_string(1 + rng() % 9);
            for (int k = 2; k < std::min(sig, 18); ++k) text += static_cast<char>('0' + rng() % 10);
            text += "5e" + std::to_string(static_cast<int>(rng() % 81) - 40);
        }
        v.push_back(sign * std::strtod(text.c_str(), nullptr));
    }
    return v;
}

}  // namespace

TEST(PutNumber, HardValuesAsPrintf) {
    const std::vector<double> values = hard_values();
    for (Conversion c : kInUse) expect_as_printf(c, values);
    for (Conversion c : kOthers) expect_as_printf(c, values);
    // A few texts spelled out, for the reader.
    EXPECT_EQ(own_text({NumberForm::General, 6}, 0.00001), "1e-05");
    EXPECT_EQ(own_text({NumberForm::General, 6}, 999999.5), "1e+06");
    EXPECT_EQ(own_text({NumberForm::General, 6}, 1234565), "1.23456e+06");
    EXPECT_EQ(own_text({NumberForm::General, 6}, -0.0), "-0");
    EXPECT_EQ(own_text({NumberForm::Scientific, 6}, 1e-100), "1.000000e-100");
    EXPECT_EQ(own_text({NumberForm::Fixed, 0}, 2.5), "2");
    EXPECT_EQ(own_text({NumberForm::General, 6}, -std::numeric_limits<double>::quiet_NaN()), "-nan");
    EXPECT_EQ(own_text({NumberForm::Fixed, 6}, -std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(own_text({NumberForm::Fixed, 6}, -DBL_MAX).size(), 317u);
}

TEST(PutNumber, RandomDoublesAsPrintfG) {
    expect_as_printf(kInUse[0], random_doubles(1, 1000000, false));
    expect_as_printf(kInUse[0], random_doubles(2, 500000, true));
}

TEST(PutNumber, RandomDoublesAsPrintfE) { expect_as_printf(kInUse[1], random_doubles(3, 1000000, false)); }

TEST(PutNumber, RandomDoublesAsPrintfF) {
    expect_as_printf(kInUse[2], random_doubles(4, 500000, true));
    expect_as_printf(kInUse[2], random_doubles(5, 20000, false));  // up to 309 integer digits
}

TEST(PutNumber, RandomFloatsAsPrintfInUse) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<double> widened(1500000);
    for (size_t i = 0; i < widened.size(); ++i)
        widened[i] = static_cast<double>(i % 3 ? float_from_bits(static_cast<uint32_t>(rng()))
                                               : std::ldexp(u(rng), static_cast<int>(rng() % 40) - 30));
    expect_as_printf(kInUse[0], widened);
    expect_as_printf(kInUse[1], widened);
}

TEST(PutNumber, RoundingTiesAsPrintf) {
    uint64_t seed = 7;
    for (Conversion c : kInUse) expect_as_printf(c, tie_values(seed++, 500000, c));
    for (Conversion c : kOthers) expect_as_printf(c, tie_values(seed++, 20000, c));
}

TEST(PutNumber, RandomDoublesAsPrintfAtOtherPrecisions) {
    uint64_t seed = 100;
    for (Conversion c : kOthers)
        expect_as_printf(c, random_doubles(seed++, c.form == NumberForm::Fixed ? 2000 : 50000, false));
    for (Conversion c : kOthers) expect_as_printf(c, random_doubles(seed++, 50000, true));
}

TEST(PutNumber, AppendsAndRefusesOtherPrecisions) {
    std::string line = "b\t";
    append_number(line, 0.0447271);
    line += '\t';
    append_number(line, 5e-8, NumberForm::Scientific);
    line += '\t';
    append_number(line, 0.125, NumberForm::Fixed, 2);
    EXPECT_EQ(line, "b\t0.0447271\t5.000000e-08\t0.12");
    char buf[kNumberTextRoom];
    EXPECT_THROW(put_number(buf, 1.0, NumberForm::General, -1), std::logic_error);
    EXPECT_THROW(put_number(buf, 1.0, NumberForm::Fixed, kMaxNumberPrecision + 1), std::logic_error);
}

// The tables show "NA" where printf would show nan or inf, and for p-values
// below 0 (the -9 code).
TEST(PutNumber, MissingValuesAreNa) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        const char* number;
        const char* p;
    };
    const Case cases[] = {
        {nan, "NA", "NA"},
        {-nan, "NA", "NA"},
        {inf, "NA", "NA"},
        {-inf, "NA", "NA"},
        {-9, "-9", "NA"},
        {-1e-300, "-1e-300", "NA"},
        {0, "0", "0.000000e+00"},
        {1, "1", "1.000000e+00"},
        {5e-8, "5e-08", "5.000000e-08"},
        {DBL_MIN, "2.22507e-308", "2.225074e-308"},
    };
    for (const Case& c : cases) {
        std::string number, p;
        append_number_or_na(number, c.v);
        append_p_value_or_na(p, c.v);
        EXPECT_EQ(number, c.number) << c.v;
        EXPECT_EQ(p, c.p) << c.v;
    }
}

TEST(PutNumber, IntegersAsPrintf) {
    std::vector<int64_t> values = {0, -9, 9, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MAX, -1};
    std::mt19937_64 rng(8);
    for (int i = 0; i < 100000; ++i) values.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
    for (int64_t v : values) {
        char want[32], got[kIntegerTextRoom];
        const int n = std::snprintf(want, sizeof want, "%" PRId64, v);
        ASSERT_EQ(std::string(got, put_integer(got, v)), std::string(want, static_cast<size_t>(n)));
    }
    std::string text;
    append_integer(text, UINT64_MAX);
    append_integer(text, static_cast<int32_t>(-2147483647 - 1));
    append_integer(text, static_cast<uint8_t>(255));
    EXPECT_EQ(text, "18446744073709551615-2147483648255");
}
