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

// True when f is "NA" in any letter case.
inline bool is_na_any_case(std::string_view f) {
    return f.size() == 2 && (f[0] == 'N' || f[0] == 'n') && (f[1] == 'A' || f[1] == 'a');
}

// The field as a number into v. "NA" is missing in any letter case, or with
// any_case_na false (frequency fields, the converters) only as "NA" or "na".
inline ValueField read_value_field(std::string_view f, double& v, bool any_case_na = true) {
    if (any_case_na ? is_na_any_case(f) : field_is_na(f)) return ValueField::Missing;
    return field_to_number(f, v) ? ValueField::Number : ValueField::NotNumber;
}

// True when the value stays finite as a 32-bit float.
inline bool fits_float(double v) { return std::isfinite(static_cast<float>(v)); }

// The counts of one file.
struct ValueTally {
    uint64_t not_numbers = 0;      // value fields read as missing because they are not numbers
    uint64_t se_not_positive = 0;  // rows dropped: an SE read from the file that is not positive
    uint64_t beyond_float = 0;     // rows dropped: an effect or SE beyond single precision
    std::string first_not_number;  // the first such field met, named in the warning
    void count_not_number(std::string_view field) {
        if (not_numbers++ == 0) first_not_number.assign(field);
    }
    // read_value_field, a field that is not a number counted.
    ValueField read(std::string_view f, double& v, bool any_case_na = true) {
        const ValueField k = read_value_field(f, v, any_case_na);
        if (k == ValueField::NotNumber) count_not_number(f);
        return k;
    }
    // False, the row counted, for an effect beyond single precision.
    bool keeps_effect(double beta) {
        if (fits_float(beta)) return true;
        ++beyond_float;
        return false;
    }
    // False, the row counted, for an SE read from a file (not derived from p)
    // that is 0 or negative, infinite, or positive but 0 as a float.
    bool keeps_read_se(double se) {
        if (!(se > 0)) {
            ++se_not_positive;
            return false;
        }
        const float f = static_cast<float>(se);
        if (std::isfinite(f) && f > 0.0f) return true;
        ++beyond_float;
        return false;
    }
};

// Prints one warning for each count that is not 0, naming the file.
void print_value_tally(const ValueTally& t, const std::string& file);
