/*
 * Formats doubles through std::to_chars into a caller's buffer or onto a string, with the append
 * functions layered so that the missing-value rules sit above one formatting routine.
 */
#include "common/number_text.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

char* put_number(char* out, double value, NumberForm form, int precision) {
    // Checked first because a negative precision would wrap to a huge size in number_text_room.
    if (precision < 0 || precision > kMaxNumberPrecision)
        throw std::logic_error("put_number: precision " + std::to_string(precision) + " outside 0 .. 40");
    const std::chars_format format = form == NumberForm::General      ? std::chars_format::general
                                     : form == NumberForm::Scientific ? std::chars_format::scientific
                                                                      : std::chars_format::fixed;
    const std::to_chars_result r =
        std::to_chars(out, out + number_text_room(form, precision), value, format, precision);
    // The room holds every double's text, so this cannot happen.
    if (r.ec != std::errc()) throw std::logic_error("put_number: the text does not fit its room");
    return r.ptr;
}

void append_number(std::string& text, double value, NumberForm form, int precision) {
    char buf[kNumberTextRoom];
    // No terminating zero is written, so the length comes from the returned end.
    text.append(buf, static_cast<size_t>(put_number(buf, value, form, precision) - buf));
}

void append_number_or_na(std::string& text, double value, NumberForm form, int precision) {
    if (std::isfinite(value))
        append_number(text, value, form, precision);
    else
        text += "NA";
}

void append_p_value_or_na(std::string& text, double p) {
    // A negative p or a NaN fails p >= 0 and becomes NaN, which prints as "NA"; infinity passes
    // here and is caught by the finite test.
    append_number_or_na(text, p >= 0 ? p : std::numeric_limits<double>::quiet_NaN(), NumberForm::Scientific, 6);
}
