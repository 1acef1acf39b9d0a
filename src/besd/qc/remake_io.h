// Steps the two re-makes of a BESD data set share: the header's sample size
// and the .epi and .esi of the included rows.
#pragma once

#include <cstdint>
#include <string>

#include "common/text_io.h"
#include "data/summary_data.h"

// The first four bytes of PREFIX.besd read as a float and truncated toward
// zero: 0, 1, 2 and 3 for the legacy words 0.0 to 3.0, and 0 for the integer
// words 3 and 5 (tiny floats); -1 for a float that is no whole number in int
// range once truncated (not a number, infinite, or beyond). Opening failures
// as read_besd_head. No command calls it.
int read_besd_format_code(const std::string& prefix);

// Writes the included probes (SNPs) of e, in include order, as .epi (.esi)
// lines: chromosomes, positions and frequencies as numbers (a missing
// frequency "-9", X "23"). Returns the number of lines.
uint64_t write_remake_epi(FileWriter& out, const EqtlData& e);
uint64_t write_remake_esi(FileWriter& out, const EqtlData& e);

// The header's sample size: --add-n when given ("Adding the sample size  N to
// the file NAME.\n"), else the input's when known ("Saving the sample size N to
// the file NAME.\n"), else -9.
int32_t remake_sample_size(int add_n, int32_t input_sample_size, const std::string& besd_name);
