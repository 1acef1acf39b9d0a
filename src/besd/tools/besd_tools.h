// Maintenance and inspection of a BESD data set: updates of its .epi, .esi and
// frequencies, query, recode and descriptive summaries; and the routines that
// no command reaches: the effective sample size estimate, the readers of a
// result table and of probe variances, the legacy sparse BESD writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/options.h"
#include "data/summary_data.h"

// ---- Tasks ----

// Replaces the .esi frequencies of the first QTL data set from --update-freq;
// rows that cannot be used go to FREQFILE.unmatched.snp.list.
void update_esi_frequencies(const Options& opt);
// Writes the stored values of the first QTL data set as text (out_prefix + ".raw").
void recode_besd_to_text(const Options& opt);
// Writes the values at or below the query threshold (out_prefix + ".txt").
void query_besd(const Options& opt);
// --update-epi and/or --update-esi: reads and checks every update file given
// before either table is written, keeps a byte copy of each table as PREFIX.bak.epi
// / PREFIX.bak.esi (an existing backup is kept), then replaces the tables, the
// lines that no update line matched copied byte for byte.
void update_epi_and_esi(const Options& opt);
// The same for the .epi alone (--update-epi) or the .esi alone (--update-esi).
void update_epi(const Options& opt);
void update_esi(const Options& opt);
// Top cis SNP per probe (out_prefix + ".cis.summary.txt").
void describe_cis_eqtls(const Options& opt);
// Trans regions per probe (out_prefix + ".trans.summary.txt").
void describe_trans_eqtls(const Options& opt);

// ---- Routines no command reaches ----

// The effective sample size of a QTL study from its own summary data: the
// same-chromosome associations with p below --peqtl-zox (as a float) of
// --besd-flist's data sets (else of the first QTL data set), narrowed by
// --extract-snp, --exclude-snp, --extract-probe and --exclude-probe, are
// written to "tst.top.bse.txt" in the working folder and fitted by
// fit_effective_sample_size; prints N. Failures end the run (status 1) or throw.
void estimate_effective_sample_size(const Options& opt);
// Appends (probe, b, se, SNP) of every considered pair of a loaded data set
// whose SNP is on its probe's chromosome and whose p-value, of the float z^2,
// is below threshold (a pair without a p-value never is).
void collect_significant_same_chromosome_eqtls(const EqtlData& e, std::vector<std::string>& probes,
                                               std::vector<float>& b, std::vector<float>& se,
                                               std::vector<std::string>& snps, float threshold);
// The same, but at most one pair per probe: the first of its largest z^2
// (beyond the best so far by more than 1e-8), when that p is below threshold.
void collect_top_same_chromosome_eqtls(const EqtlData& e, std::vector<std::string>& probes, std::vector<float>& b,
                                       std::vector<float>& se, std::vector<std::string>& snps, float threshold);
// N = -1 / slope of the least-squares line of se^2 on b^2 - se^2, truncated
// toward zero. Ends the run (status 1) with a message when the lists differ
// in length, hold fewer than two entries, give no slope (every b^2 - se^2
// equal, or a slope of 0) or an N outside the 32-bit range.
int32_t fit_effective_sample_size(const std::vector<float>& b, const std::vector<float>& se);

// A ZOX result table of the exposure-to-outcome layout (25 columns) read back.
struct ZoxResultTable {
    int32_t row_count = 0;
    std::vector<std::string> expo_id;
    std::vector<int32_t> expo_chr;
    std::vector<std::string> expo_gene;
    std::vector<int32_t> expo_bp;
    std::vector<std::string> outco_id;
    std::vector<int32_t> outco_chr;
    std::vector<std::string> outco_gene;
    std::vector<int32_t> outco_bp;
    std::vector<std::string> top_snp;
    std::vector<int32_t> top_snp_chr;
    std::vector<int32_t> top_snp_bp;
    std::vector<std::string> a1;  // upper case
    std::vector<std::string> a2;  // upper case
    std::vector<float> freq;
    std::vector<double> b_zox;
    std::vector<double> se_zox;
    std::vector<double> p_zox;
    std::vector<double> p_heidi;      // "NA" is -9
    std::vector<int32_t> nsnp_heidi;  // as printed; "NA" is -9
    std::vector<int32_t> row_index;   // 0-based row among the file's data rows
};
// Appends the data rows of a result table (its first line is the header; empty
// lines are skipped). Throws "Error: can not open the file [NAME] to read.";
// a row of other than 25 words ends the run (status 1) naming the file and row.
void read_zox_result_table(ZoxResultTable& table, const std::string& file);
// Fills e.probe_variance (one per probe of e, in probe order) from a file of
// "probe variance" lines (no header; empty lines skipped; the first line of an
// id counts). Throws as above; a line of one word, or a probe of e without a
// line, ends the run (status 1).
void read_probe_variances(EqtlData& e, const std::string& file);

// Writes PREFIX.besd in the legacy sparse layout (no header; the word of the
// float 3.0) from arrays in the sparse layout: 2P + 1 offsets (first 0, last
// the value count), one SNP row per value, the values. Arrays that do not fit
// together, or a file that cannot be created, end the run (status 1). A pair
// that a .besd may not hold (besd_pair_storable) is left out, counted in a
// warning naming the file.
void write_legacy_sparse_besd(const std::string& prefix, const std::vector<uint64_t>& offsets,
                              const UnsetVector<uint32_t>& snp_index, const UnsetVector<float>& values);
