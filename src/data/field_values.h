// Conversions of text fields as the summary-data readers take them.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

// A field is missing when it is exactly "NA" or "na".
inline bool field_is_na(std::string_view f) { return f == "NA" || f == "na"; }

// Integer from the leading decimal digits with an optional sign; 0 when the
// field does not begin with a number. Values beyond 32 bits saturate.
inline int field_to_int(std::string_view f) {
    size_t i = 0;
    bool negative = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
    int64_t v = 0;
    const int64_t limit = int64_t{std::numeric_limits<int>::max()} + 1;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
        v = v * 10 + (f[i] - '0');
        if (v > limit) v = limit;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// Decimal number from the longest leading numeric prefix (optional sign,
// digits, point, exponent, "inf", "nan"); 0 when the field does not begin with one.
inline double field_to_double(std::string_view f) {
    const char* p = f.data();
    const char* end = p + f.size();
    if (p < end && *p == '+') ++p;
    double v = 0;
    auto res = std::from_chars(p, end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow gives 0 and overflow the infinity of its sign, as strtod does.
        bool neg = p < end && *p == '-';
        const char* e = p;
        while (e < end && *e != 'e' && *e != 'E') ++e;
        bool tiny = e + 1 < end && e[1] == '-';
        v = tiny ? 0.0 : (neg ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity());
    } else if (res.ec != std::errc()) {
        v = 0;
    }
    return v;
}

// Chromosome text of the data files: "X"/"x" is 23, "Y"/"y" is 24, else an integer.
inline int field_to_chromosome(std::string_view f) {
    if (f.size() == 1) {
        if (f[0] == 'X' || f[0] == 'x') return 23;
        if (f[0] == 'Y' || f[0] == 'y') return 24;
    }
    return field_to_int(f);
}
