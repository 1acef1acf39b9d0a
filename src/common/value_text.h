// Number-to-text conversions and the console progress displays.
#pragma once

#include <cstdint>
#include <string>

// "NA" for -9, else the decimal text.
std::string int_to_string_na(const int& value);
// Decimal text (-9 is written as the number).
std::string int_to_string(const int& value);
// Decimal text of a 64-bit unsigned value.
std::string size_to_string(uint64_t value);
// %g text at precision 6 (0.00001 gives "1e-05", 1234567 gives "1.23457e+06").
std::string double_to_string(double value);
// The float widened to double, then as double_to_string.
std::string float_to_string(float value);
// A one-character text.
std::string char_to_string(char value);
// An equal copy.
std::string text_to_string(const std::string& value);
// The characters before the NUL.
std::string cstring_to_string(const char* value);
// %e text (0.000123 gives "1.230000e-04").
std::string double_to_sci_string(double value);
// %f text, six digits after the point.
std::string double_to_fixed_string(double value);
// Decimal text of an integer taken by value.
std::string int_value_to_string(int value);
// dest receives a new[]-allocated NUL-terminated copy of text (caller frees with delete[]).
void string_to_new_cstring(char*& dest, std::string text);
// Prints "%3.0f%%\r" of i / (n - 1) on stdout when it reaches threshold, then
// moves threshold 0 -> 0.05 -> 0.25 -> 0.75 -> +0.25. n <= 1 counts as done.
// Both displays print through console_printf, so a worker gathers them.
void show_progress_percent(int& i, double& threshold, int n);
// Draws the 70-cell bar "[==>  ] P %\r" for fraction in [0, 1] on stdout.
void show_progress_bar(float fraction);
