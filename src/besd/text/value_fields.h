// The value fields of the text inputs of BESD making (effects, standard
// errors, p-values, frequencies) and the checks that keep a .besd sound: a
// field that is not one whole number ("0.5xyz", "abc", "inf") is missing, as
// "NA" is; an SE read from a file must be positive; an effect or SE that would
// be stored as infinity, or a positive SE that would be stored as 0, drops its
// pair. What is dropped is counted and reported once per file.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/field_values.h"

// What a value field holds.
enum class ValueField {
    Missing,    // "NA" (in the letter cases the reader takes)
    NotNumber,  // any other text that is not one whole number: missing too, and counted
    Number,
};

// The field as a number into v. "NA" is missing in any letter case, or with
// any_case_na false (frequency fields, the converters) only as "NA" or "na".
inline ValueField read_value_field(std::string_view f, double& v, bool any_case_na = true) {
    if (any_case_na ? f.size() == 2 && (f[0] | 0x20) == 'n' && (f[1] | 0x20) == 'a' : field_is_na(f))
        return ValueField::Missing;
    return field_to_number(f, v) ? ValueField::Number : ValueField::NotNumber;
}

// True when the value stays finite as a 32-bit float.
inline bool fits_float(double v) { return std::isfinite(static_cast<float>(v)); }

// What an SE read from a file (not derived from p) gives.
enum class ReadSe {
    Usable,
    NotPositive,  // 0 or negative
    BeyondFloat,  // infinite, or a positive value that is 0 as a float
};
inline ReadSe check_read_se(double se) {
    if (!(se > 0)) return ReadSe::NotPositive;
    const float f = static_cast<float>(se);
    return std::isfinite(f) && f > 0.0f ? ReadSe::Usable : ReadSe::BeyondFloat;
}

// The counts of one file.
struct ValueTally {
    uint64_t not_numbers = 0;      // value fields read as missing because they are not numbers
    uint64_t se_not_positive = 0;  // rows dropped: an SE read from the file that is not positive
    uint64_t beyond_float = 0;     // rows dropped: an effect or SE beyond single precision
    std::string first_not_number;  // the first such field met, named in the warning
    bool any() const { return not_numbers + se_not_positive + beyond_float > 0; }
    void count_not_number(std::string_view field) {
        if (not_numbers++ == 0) first_not_number.assign(field);
    }
};

// Prints one warning for each count that is not 0, naming the file.
void print_value_tally(const ValueTally& t, const std::string& file);
