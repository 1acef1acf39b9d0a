// The analysis tasks the dispatch calls. Each takes the whole parsed command
// line and reads only the values it needs; failures throw ZoxError.
#pragma once

#include "common/options.h"

// Cis ZOX and HEIDI analysis (the default task); writes out_prefix + ".zox".
void run_zox_analysis(const Options& opt);
// Trans ZOX and HEIDI analysis with the PLINK reference; writes out_prefix + ".zox".
void run_trans_zox_analysis(const Options& opt);
// Trans ZOX and HEIDI analysis with one test per trans eQTL (no command runs
// it): reads the GWAS data, the QTL data (with the SNP and probe selections)
// and, unless --heidi-off, the PLINK reference, aligns them and writes
// out_prefix + ".zox" in the cis layout. Ends the run (status 1) when no QTL
// value is left.
void run_trans_snp_zox_analysis(const Options& opt);
// ZOX and HEIDI between two QTL data sets (first: exposure, second: outcome);
// writes ".zox", or ".mzox" with --zox-multi.
void run_exposure_outcome_zox(const Options& opt);
// Multi-SNP ZOX test; writes ".mzox", ".snps4mzox.list" and ".prbregion4mzox.list".
void run_multi_snp_zox_analysis(const Options& opt);
