// Conversions of text fields as the summary-data readers take them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// A field is missing when it is exactly "NA" or "na".
inline bool field_is_na(std::string_view f) { return f == "NA" || f == "na"; }

// True when the whole field is one decimal number: an optional sign, digits
// with an optional point (or a point and digits), an optional exponent with
// digits. "nan", "inf", "abc", "0.5x" and "1e" are not numbers.
inline bool field_is_number(std::string_view f) {
    size_t i = 0;
    const size_t n = f.size();
    auto digits = [&]() {
        const size_t start = i;
        while (i < n && static_cast<unsigned>(f[i] - '0') < 10) ++i;
        return i > start;
    };
    if (i < n && (f[i] == '+' || f[i] == '-')) ++i;
    bool mantissa = digits();
    if (i < n && f[i] == '.') {
        ++i;
        mantissa |= digits();
    }
    if (!mantissa) return false;
    if (i < n && (f[i] == 'e' || f[i] == 'E')) {
        ++i;
        if (i < n && (f[i] == '+' || f[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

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

// As field_to_int, but false (value untouched) when the leading number lies
// outside the 32-bit range instead of saturating.
inline bool field_to_int_checked(std::string_view f, int& value) {
    size_t i = 0;
    bool negative = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
    int64_t v = 0;
    const int64_t limit = int64_t{std::numeric_limits<int>::max()} + 1;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
        v = v * 10 + (f[i] - '0');
        if (v > limit) return false;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
    value = static_cast<int>(v);
    return true;
}

// The general conversion of field_to_double.
inline double field_to_double_general(std::string_view f) {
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
        v = tiny ? 0.0 : (neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    } else if (res.ec != std::errc()) {
        v = 0;
    }
    return v;
}

namespace field_detail {
// A decimal text read once: sign, up to 19 significant digits as an integer,
// the power of ten, and where the number ends.
struct Decimal {
    uint64_t m = 0;
    int exponent = 0;
    bool negative = false;
    bool any_digit = false;
    bool general = false;        // too many digits for the exact product
    const char* end = nullptr;   // after the number (before an 'e' without digits)
    bool bare_exponent = false;  // an 'e' follows without digits ("1e", "1e-")
};

inline Decimal scan_decimal(std::string_view f) {
    Decimal d;
    const char* p = f.data();
    const char* const end = p + f.size();
    if (p < end && (*p == '-' || *p == '+')) d.negative = *p++ == '-';
    int digits = 0, point_shift = 0;
    const char* const int_start = p;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p, ++digits) d.m = d.m * 10 + (*p - '0');
    d.any_digit = p > int_start;
    if (p < end && *p == '.') {
        const char* const frac_start = ++p;
        for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p, ++digits) d.m = d.m * 10 + (*p - '0');
        point_shift = static_cast<int>(p - frac_start);
        d.any_digit |= p > frac_start;
    }
    d.general = digits > 19;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool exp_negative = false;
        if (q < end && (*q == '-' || *q == '+')) exp_negative = *q++ == '-';
        const char* const exp_start = q;
        for (; q < end && static_cast<unsigned>(*q - '0') < 10; ++q)
            if (q - exp_start < 4) d.exponent = d.exponent * 10 + (*q - '0');
        if (q == exp_start) {
            d.bare_exponent = true;
            d.exponent = 0;
        } else {
            d.general |= q - exp_start > 4;
            if (exp_negative) d.exponent = -d.exponent;
            p = q;
        }
    }
    d.exponent -= point_shift;
    d.end = p;
    return d;
}

// Plain decimal text of at most 19 digits whose value is m * 10^e with
// m <= 2^53 and |e| <= 22: m and 10^e are exact doubles, so one rounded
// product or quotient is the correctly rounded value, the same as the general
// conversion gives. Everything else goes to the general conversion.
inline double decimal_value(const Decimal& d, std::string_view f) {
    static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    int exponent = d.exponent;
    if (d.general || d.m > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) {
        if (d.general || d.m != 0) return field_to_double_general(f);
        exponent = 0;
    }
    const double v = static_cast<double>(d.m);
    const double x = exponent < 0 ? v / kPow10[-exponent] : v * kPow10[exponent];
    return d.negative ? -x : x;
}
}  // namespace field_detail

// Decimal number from the longest leading numeric prefix (optional sign,
// digits, point, exponent, "inf", "nan"); 0 when the field does not begin with one.
inline double field_to_double(std::string_view f) {
    const field_detail::Decimal d = field_detail::scan_decimal(f);
    if (!d.any_digit) return field_to_double_general(f);
    return field_detail::decimal_value(d, f);
}

// The whole field as one decimal number (the form field_is_number accepts)
// into v, with the value field_to_double gives; false, v untouched, for any
// other field. One pass over the digits: the readers' hot path.
inline bool field_to_number(std::string_view f, double& v) {
    const field_detail::Decimal d = field_detail::scan_decimal(f);
    if (!d.any_digit || d.bare_exponent || d.end != f.data() + f.size()) return false;
    v = field_detail::decimal_value(d, f);
    return true;
}

// Splits a data row into its words: maximal runs of printable ASCII other than
// blank and comma (every other byte separates). Stores the first `cap` words in
// out and returns the number of words in the row.
inline uint32_t split_row(std::string_view line, std::string_view* out, uint32_t cap) {
    const char* const s = line.data();
    const size_t n = line.size();
    uint32_t count = 0;
    size_t start = 0;  // of the word still open at the end of the last block
    auto emit = [&](size_t from, size_t to) {
        if (count < cap) out[count] = std::string_view(s + from, to - from);
        ++count;
    };
    // The words of 64 bytes from `base` (word-byte mask m), given whether the
    // byte before them was a word byte: the changes of m are the word starts
    // and ends, one after the other.
    auto block = [&](size_t base, uint64_t m, uint64_t carry) {
        uint64_t e = m ^ ((m << 1) | carry);
        if (carry && e != 0) {
            emit(start, base + static_cast<size_t>(__builtin_ctzll(e)));
            e &= e - 1;
        }
        while (e != 0) {
            const size_t from = base + static_cast<size_t>(__builtin_ctzll(e));
            e &= e - 1;
            if (e == 0) {
                start = from;
                break;
            }
            emit(from, base + static_cast<size_t>(__builtin_ctzll(e)));
            e &= e - 1;
        }
    };
    uint64_t carry = 0;
    size_t i = 0;
#ifdef __SSE2__
    auto word_mask = [](const char* p) {
        const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F), comma = _mm_set1_epi8(',');
        uint64_t m = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            // Signed compares: bytes from 0x80 up are negative, so not above blank.
            const __m128i word = _mm_andnot_si128(_mm_cmpeq_epi8(v, comma),
                                                  _mm_and_si128(_mm_cmpgt_epi8(v, space), _mm_cmplt_epi8(v, del)));
            m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(word))) << (16 * k);
        }
        return m;
    };
#else
    auto word_mask = [](const char* p) {
        uint64_t m = 0;
        for (int k = 0; k < 64; ++k) {
            const unsigned char c = static_cast<unsigned char>(p[k]);
            m |= static_cast<uint64_t>(c > 0x20 && c < 0x7F && c != ',') << k;
        }
        return m;
    };
#endif
    for (; i + 64 <= n; i += 64) {
        const uint64_t m = word_mask(s + i);
        block(i, m, carry);
        carry = m >> 63;
    }
    if (i < n) {
        // The tail, padded with NUL bytes (separators) to 64.
        char tail[64] = {};
        std::memcpy(tail, s + i, n - i);
        block(i, word_mask(tail) & ((uint64_t{1} << (n - i)) - 1), carry);
    } else if (carry) {
        block(i, 0, carry);  // a word that ends the line
    }
    return count;
}

// Appends f to v with a-z in upper case (an allele code).
inline void append_upper(std::vector<std::string>& v, std::string_view f) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (f.size() == 1) {  // the common case of one base
        v.emplace_back(1, up(f[0]));
        return;
    }
    for (char& c : v.emplace_back(f)) c = up(c);
}

// Chromosome text of the data files: "X"/"x" is 23, "Y"/"y" is 24, else an integer.
inline int field_to_chromosome(std::string_view f) {
    if (f.size() == 1) {
        if (f[0] == 'X' || f[0] == 'x') return 23;
        if (f[0] == 'Y' || f[0] == 'y') return 24;
    }
    return field_to_int(f);
}

// The whole field as a decimal integer with an optional sign in the 32-bit
// range, into v (the value field_to_int gives); false, v untouched, for any
// other field ("12x", "1e5", "100.7", "+-1", "", beyond 32 bits).
inline bool field_to_whole_int(std::string_view f, int& v) {
    const char* p = f.data();
    const char* const end = p + f.size();
    if (p < end && *p == '+') ++p;  // from_chars takes '-' only
    if (p == end || (p > f.data() && *p == '-')) return false;
    const auto r = std::from_chars(p, end, v);
    return r.ec == std::errc() && r.ptr == end;
}

// A chromosome word read whole: "X"/"x" 23, "Y"/"y" 24, else a whole integer
// (field_to_whole_int), the value field_to_chromosome gives; false for any
// other word ("MT", "chr1", "1.5").
inline bool field_to_chromosome_word(std::string_view f, int& chr) {
    if (f.size() == 1 && (f[0] == 'X' || f[0] == 'x' || f[0] == 'Y' || f[0] == 'y')) {
        chr = field_to_chromosome(f);
        return true;
    }
    return field_to_whole_int(f, chr);
}

// A table's frequency field into freq when the whole field is a finite
// number in single precision; false, freq untouched, for any other text
// ("NA", "abc", "inf", "1e99"): a missing frequency, never 0.
inline bool field_to_frequency(std::string_view f, float& freq) {
    double number = 0;
    if (!field_to_number(f, number)) return false;
    const float value = static_cast<float>(number);
    if (!std::isfinite(value)) return false;
    freq = value;
    return true;
}
