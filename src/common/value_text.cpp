/*
 * Turns numbers, characters and strings into std::string text and draws two console progress
 * displays. The floating-point converters share one helper that formats with precision 6, while
 * the integer ones rely on std::to_string. Both displays end in a carriage return, so a later draw
 * overwrites the line. The percent display keeps no state of its own: the caller holds the
 * threshold between calls.
 */
#include "common/value_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/number_text.h"

namespace {
std::string printed(NumberForm form, double value) {
    // Sized for the fixed form even when another is asked for: a double near 1.8e308 has 309
    // digits before the point.
    char buf[number_text_room(NumberForm::Fixed, 6)];
    return std::string(buf, put_number(buf, value, form, 6));
}
}  // namespace

std::string int_to_string_na(const int& value) { return value == -9 ? std::string("NA") : std::to_string(value); }

std::string int_to_string(const int& value) { return std::to_string(value); }

std::string size_to_string(uint64_t value) { return std::to_string(value); }

std::string double_to_string(double value) { return printed(NumberForm::General, value); }

std::string float_to_string(float value) { return printed(NumberForm::General, static_cast<double>(value)); }

std::string char_to_string(char value) { return std::string(1, value); }

std::string text_to_string(const std::string& value) { return value; }

std::string cstring_to_string(const char* value) { return value ? std::string(value) : ""; }

std::string double_to_sci_string(double value) { return printed(NumberForm::Scientific, value); }

std::string double_to_fixed_string(double value) { return printed(NumberForm::Fixed, value); }

std::string int_value_to_string(int value) { return std::to_string(value); }

void string_to_new_cstring(char*& dest, std::string text) {
    dest = new char[text.size() + 1];
    std::memcpy(dest, text.c_str(), text.size() + 1);
}

void show_progress_percent(int& i, double& threshold, int n) {
    // With n = 5, i = 2 gives 2 / 4 = 0.5, and the last index 4 gives 1.
    int64_t divisor = static_cast<int64_t>(n) - 1;
    double progress = divisor > 0 ? static_cast<double>(i) / static_cast<double>(divisor) : 1.0;
    if (progress < threshold) return;
    console_printf("%3.0f%%\r", 100.0 * progress);
    std::fflush(stdout);
    // Exact comparison works because the tested values are the very literals assigned here. One
    // call moves one step, even if progress has jumped further.
    if (threshold == 0.0)
        threshold = 0.05;
    else if (threshold == 0.05)
        threshold = 0.25;
    else if (threshold == 0.25)
        threshold = 0.75;
    else
        threshold += 0.25;
}

void show_progress_bar(float fraction) {
    char bar[71];
    int k = static_cast<int>(70.0f * fraction);
    // A fraction of 0.5 gives k = 35: cells 0 to 34 are '=', cell 35 is '>'. At 1.0, k is 70 and
    // no arrow is drawn.
    for (int i = 0; i < 70; ++i) bar[i] = i < k ? '=' : (i == k ? '>' : ' ');
    bar[70] = '\0';
    long percent = static_cast<long>(static_cast<double>(fraction) * 100.0);
    console_printf("[%s] %ld %%\r", bar, percent);
    std::fflush(stdout);
}
