// The cohorts' .besd files as the meta-analysis reads them: the format words
// of all cohorts first, then one probe at a time straight from each open file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/binary_io.h"
#include "data/besd_format.h"

// One cohort's .besd, open for the probe loop and checked against the line
// counts of its .esi and .epi.
struct CohortBesd {
    BinaryReader reader;
    BesdLayout layout;
};

// Prints "Reading eQTL summary data from PATH. ", then reads up to 16 32-bit
// words from the start of path into words (sized to 16; words past a short
// file keep their values). An unopenable file or one without a whole word
// ends the run with status 1.
void read_besd_header_words(const std::string& path, std::vector<int32_t>& words);
// formats receives word 0 of PREFIX.besd for every prefix, in order.
void read_cohort_besd_formats(const std::vector<std::string>& prefixes, std::vector<int32_t>& formats);

// Opens `file` and checks it whole against snp_count and probe_count (header
// counts, exact size, sparse offsets). An unopenable file prints "ERROR: in
// opening file FILE ." and ends the run with status 1; a damaged one ends it
// with the check's own message.
void open_cohort_besd(CohortBesd& cohort, const std::string& file, uint64_t snp_count, uint64_t probe_count);

// Probe `probe` of a sparse cohort: rows gets its k SNP rows (each below the
// cohort's SNP count), values its k betas then k SEs; k = 0 leaves both empty.
// Prints the header's sample size, when known, on every call.
void read_sparse_probe_values(CohortBesd& cohort, uint64_t probe, std::vector<uint32_t>& rows,
                              std::vector<float>& values);
// Probe `probe` of a dense cohort: values gets S betas then S SEs, in .esi
// order. Ends the run when the cohort has no probe or no SNP.
void read_dense_probe_values(CohortBesd& cohort, uint64_t probe, std::vector<float>& values);
// The same for the SNP lines [first, first + count) only: values gets their
// count betas then count SEs.
void read_dense_probe_span(CohortBesd& cohort, uint64_t probe, uint64_t first, uint64_t count,
                           std::vector<float>& values);
