// Numbers as the text printf writes for them in the C locale, made without
// printf, for the writers of large text tables (printf's formatting would be
// most of their time). std::to_chars with a precision is specified to write
// printf's text: the exact binary value rounded with ties to even, an exponent
// of at least two digits, "inf", "-inf", "nan" and "-nan".
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// The printf conversion a number is written in.
enum class NumberForm {
    General,     // %g: the shorter of fixed and exponent form, trailing zeros dropped
    Scientific,  // %e
    Fixed,       // %f
};

// The largest precision taken.
inline constexpr int kMaxNumberPrecision = 40;

// Characters that any double takes in the form at the precision: a sign, then
// for %f up to 309 integer digits, the point and `precision` digits; for %e
// and %g one digit, the point, up to `precision` digits and "e+308".
constexpr size_t number_text_room(NumberForm form, int precision) {
    return (form == NumberForm::Fixed ? 311 : 8) + static_cast<size_t>(precision);
}
inline constexpr size_t kNumberTextRoom = number_text_room(NumberForm::Fixed, kMaxNumberPrecision);
// Characters that any 64-bit integer takes ("-9223372036854775808").
inline constexpr size_t kIntegerTextRoom = 20;

// Writes value at out as printf writes it for "%.<precision>g", "%.<precision>e"
// or "%.<precision>f" (form) and returns the end of the text; out has room for
// number_text_room(form, precision) characters. A precision outside
// 0 .. kMaxNumberPrecision throws std::logic_error (a bug of the caller).
char* put_number(char* out, double value, NumberForm form = NumberForm::General, int precision = 6);

// Writes the decimal text of an integer (printf's %d, %ld, %lld, %u, ...) at
// out and returns its end; out has room for kIntegerTextRoom characters.
template <class Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>, int> = 0>
inline char* put_integer(char* out, Int value) {
    static_assert(sizeof(Int) <= 8, "at most 64 bits");
    return std::to_chars(out, out + kIntegerTextRoom, value).ptr;
}

// The same texts appended to text.
void append_number(std::string& text, double value, NumberForm form = NumberForm::General, int precision = 6);
// The text of append_number, or "NA" for a value that is not finite (the
// tables show no "nan" or "inf").
void append_number_or_na(std::string& text, double value, NumberForm form = NumberForm::General, int precision = 6);
// A p-value as %e (precision 6), or "NA" unless it is finite and at least 0
// (-9 codes a missing p-value).
void append_p_value_or_na(std::string& text, double p);
template <class Int>
inline void append_integer(std::string& text, Int value) {
    char buf[kIntegerTextRoom];
    text.append(buf, static_cast<size_t>(put_integer(buf, value) - buf));
}
