/*
 * Turns the counts one file's reading left in a ValueTally into at most three warnings on stdout,
 * one per kind of problem, however many rows had it.
 */
#include "besd/text/value_fields.h"

#include <cinttypes>
#include <cstdio>

void print_value_tally(const ValueTally& t, const std::string& file) {
    // The call that raises this count from 0 also stores the field quoted here.
    if (t.not_numbers > 0)
        std::printf("WARNING: %" PRIu64
                    " values in the file %s are not numbers (such as \"%s\") and are read as missing (\"NA\").\n",
                    t.not_numbers, file.c_str(), t.first_not_number.c_str());
    if (t.se_not_positive > 0)
        std::printf("WARNING: %" PRIu64 " rows of the file %s are omitted because their SE is not a positive number.\n",
                    t.se_not_positive, file.c_str());
    if (t.beyond_float > 0)
        std::printf("WARNING: %" PRIu64
                    " rows of the file %s are omitted because their effect or SE lies beyond single precision (it "
                    "would be stored as infinity or 0).\n",
                    t.beyond_float, file.c_str());
}
