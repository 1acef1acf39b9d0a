// Allele-frequency difference checks on aligned include lists (after the
// allele checks): SNPs whose frequencies differ by more than diff_freq between
// any compared pair of data sets leave every include list and are written to
// the failed-frequency list (out_prefix + ".snp_failed_freq_ck.list"). Each check returns the share of
// SNPs it dropped; the caller stops the run when the share exceeds
// --diff-freq-prop. A summary frequency counts when > 0, is missing when < 0,
// and exactly 0 (or NaN) leaves the SNP unchecked. Every failure ends the run
// (status 1, message on stdout): the list cannot be written, or no SNP is left.
// The list is complete at once but appears only when the run ends well or when
// it explains the stop: a caller's stop rule calls commit_run_outputs() first.
#pragma once

#include <string>

#include "common/options.h"

struct BfileData;
struct EqtlData;
struct GwasData;

// What a check reads: the largest allowed difference, the share shown against
// it, and the file of the SNPs that fail.
struct FreqCheckSettings {
    double diff_freq = 0.2;        // --diff-freq
    double diff_freq_prop = 0.05;  // --diff-freq-prop
    std::string failed_list;       // out_prefix + ".snp_failed_freq_ck.list"
    int threads = 1;               // --thread-num: the comparisons are made on this many threads
};
// The settings named by the parsed options.
FreqCheckSettings freq_check_settings(const Options& opt);

// Reference (mu / 2), GWAS and QTL frequencies; denominator: the reference list.
double check_reference_gwas_eqtl_freqs(BfileData& ref, GwasData& gwas, EqtlData& eqtl, const FreqCheckSettings& t);
// GWAS and QTL frequencies, compared only when both are present; denominator:
// the QTL list.
double check_gwas_eqtl_freqs(GwasData& gwas, EqtlData& eqtl, const FreqCheckSettings& t);
// The three-way check with the outcome in the GWAS role and the exposure as anchor.
double check_reference_outcome_exposure_freqs(BfileData& ref, EqtlData& outcome, EqtlData& exposure,
                                              const FreqCheckSettings& t);
// The two-way check of outcome against exposure; denominator: the exposure list.
double check_outcome_exposure_freqs(EqtlData& outcome, EqtlData& exposure, const FreqCheckSettings& t);
// The rule for three frequencies of which one may be missing: true when a
// compared pair differs by more than d (all present: any pair; one missing: the
// other two). False with two missing or any exact 0.
bool any_freq_pair_differs(double a, double b, double c, double d);
