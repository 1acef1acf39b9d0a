// The quality control of a probe's estimated sample sizes (--beqtl-qc): the
// per-SNP estimate, the probe's statistics, the trimming of its low and high
// tails, and the two logs (<out>.outlier, <out>.qc.summary).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "besd/text/text_records.h"
#include "common/binary_io.h"
#include "common/text_io.h"
#include "data/summary_data.h"

// The estimated sample size of a SNP with frequency f of its first allele,
// effect b and standard error s: (1 - h b^2) / (h s^2), h = 2 f (1 - f); h and
// the two products in single precision, the difference and the quotient in
// double precision, the result narrowed to float. Checks nothing.
float compute_est_n(float f, float b, float s);

// Strict ordering by ascending est_n, an estimate that is not a number last
// (for std::stable_sort: ties keep their order).
bool compare_text_entries_by_est_n(const TextEntry& left, const TextEntry& right);

// The seven statistics of a probe, in this order in the list that
// remove_est_n_outliers fills: maxn, minn, avgn, mediann, sdn, ttlnum, rmnum.
constexpr size_t kEstNStatCount = 7;

// The two open logs of a run with quality control. open() creates both (under
// the temporary names of FileWriter) with their header lines; "Error: Failed to
// open log file.\n" on stdout and status 1 when either cannot be created.
struct EstNQcFiles {
    FileWriter outlier;
    FileWriter summary;
    void open(const std::string& prefix);
};

// The quality control of one probe's entries (at least one), each with its
// est_n. Sorts the entries by ascending est_n, appends the seven statistics to
// `stats` (computed over every entry, before any removal), then removes the low
// run and the high run of the method and writes one row per removed entry to
// `outlier` (the low run from the smallest estimate upward, then the high run
// from the largest downward). Method 0 trims ceil(n x 0.0005) entries at each
// end; method 1 takes the entries beyond 3 standard deviations below the mean,
// and those beyond z_thresh above it; method 2 ends the run ("ERROR: MAD method
// is comming soon.\n"); any other method removes nothing. The high run never
// reaches into the low run, so an entry is removed and written once. On return
// `entries` holds the kept entries in ascending est_n order (ties in their
// given order), or with AsGiven in their given order; `follow`, when given, has
// one element per entry and is reordered and shortened with them.
enum class KeptOrder { ByEstimate, AsGiven };
void remove_est_n_outliers(std::vector<TextEntry>& entries, const TextProbe& probe, int method, int z_thresh,
                           std::vector<float>& stats, FileWriter& outlier, std::vector<uint32_t>* follow = nullptr,
                           KeptOrder kept_order = KeptOrder::ByEstimate);

// The probe's row of the QC summary: its id, then each statistic after a tab,
// then "\n". A statistic that is not a finite number (the sdn of one entry) is
// written "NA".
void write_qc_summary_row(FileWriter& out, const char* probe_id, const std::vector<float>& stats);

// The same quality control over every included probe of a data set held in
// memory, which it leaves unchanged: for each probe the included SNPs with a
// value (dense) or every stored pair (sparse), with the SNP's frequency; a
// missing frequency drops the SNP (the first prints "WANRNING: one or more
// freqencies are NA, these SNPs would be removed. \n"); a standard error of 0
// or less ends the run ("ERROR: se >  0 . \n" dense, "ERROR: se >0. \n"
// sparse), and so does another frequency outside (0, 1) ("ERROR: frequency
// should be between 0 and 1. \n"). Writes <prefix>.outlier and
// <prefix>.qc.summary, committed when the last probe is done. No command runs it.
void run_est_n_qc_on_eqtl_data(const EqtlData& data, int method, int z_thresh, const std::string& prefix);

// Appends to `entries` the included SNPs of probe `probe_index` of an open
// legacy dense .besd (format word 0: the values from byte 4) whose standard
// error is present, with the SNP's table fields (texts in data's table) and no
// estimate. `buffer` receives the probe's S effects and S standard errors. The
// reads are checked (a short file ends the run) and the position is 64-bit. No
// command runs it.
void read_legacy_dense_besd_probe(std::vector<TextEntry>& entries, BinaryReader& file, uint64_t probe_index,
                                  std::vector<float>& buffer, const EqtlData& data);
