// The per-SNP trans analysis: every trans eQTL of a probe (a QTL SNP outside
// its cis window at or below the trans p threshold) is the instrument of its
// own ZOX test, with a HEIDI test on the probe's SNPs around it.
#pragma once

#include <string>
#include <vector>

#include "analysis/trans_analysis.h"
#include "common/options.h"
#include "engine/zox_result.h"

struct BfileData;
struct GwasData;
struct EqtlData;

// Reads the GWAS data, the QTL data (with the SNP and probe selections) and,
// unless --heidi-off, the PLINK reference; aligns them and runs the loop into
// out_prefix + ".zox". Throws the input messages; ends the run (status 1) when
// no QTL value is left.
void run_trans_snp_zox_analysis(const Options& opt);

// Tests every trans eQTL of every included probe. With a non-empty out_prefix
// it writes out_prefix + ".zox" in the cis column layout, one row per tested
// trans eQTL (ending the run with status 1 on an open or write error); with an
// empty one it replaces results by one record per tested trans eQTL. The data
// sets must be aligned row for row. settings.candidate_selection is not read.
void run_trans_snp_zox_probe_loop(std::vector<ZoxResult>& results, const std::string& out_prefix,
                                  const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                  const TransLoopSettings& settings);
