// The trans analysis: per probe the QTL values of SNPs outside its cis window
// are grouped into trans regions, and each region's strongest SNP (or the
// target SNP) is the instrument of a ZOX test with a HEIDI test on the region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/options.h"
#include "engine/zox_result.h"

struct BfileData;
struct GwasData;
struct EqtlData;

// The option values the trans probe loop reads.
struct TransLoopSettings {
    int cis_wind_kb = 5000;     // --cis-wind (5000 under --trans unless given)
    int trans_wind_kb = 1000;   // --trans-wind
    double peqtl_trans = 5e-8;  // opens a trans region
    bool heidi_off = false;
    std::string target_snp;  // empty: none
    double peqtl_heidi = 1.5654e-3;
    double ld_upper = 0.9;
    int heidi_min_m = 3;
    double peqtl_zox = 5e-8;  // the instrument must reach it (without a target)
    double pzox = 1.0;        // HEIDI runs only when p_ZOX <= pzox
    bool heidi_default_method = true;
    bool candidate_selection = false;
    double ld_lower = 0.05;
    int heidi_max_m = 20;
};

// The loop settings named by the parsed options.
TransLoopSettings trans_loop_settings(const Options& opt);

// The trans result table's header line (with "\n").
std::string trans_table_header();
// Appends the cis-layout line of row (with "\n"); a trans table shows a HEIDI
// p-value of 0 or below as "NA".
void append_trans_zox_line(std::string& line, const ZoxRow& row);
// The same with the region cells (chromosome, left and right bound) after the
// four probe cells: one line of the trans result table.
void append_trans_region_line(std::string& line, const ZoxRow& row, int32_t region_chr, int64_t left_bound,
                              int64_t right_bound);

// Tests every trans region of every included probe. With a non-empty
// out_prefix it writes out_prefix + ".zox", one row per tested region (ending
// the run with status 1 on an open or write error); with an empty one it
// replaces results by one record per tested region. The three data sets must
// be aligned row for row; reference is not read when HEIDI is off.
void run_trans_zox_probe_loop(std::vector<ZoxResult>& results, const std::string& out_prefix,
                              const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                              const TransLoopSettings& settings);
