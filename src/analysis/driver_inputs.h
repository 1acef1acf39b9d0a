// The input steps that the GWAS-based analysis drivers (cis and trans) share.
#pragma once

#include <string>
#include <vector>

#include "common/options.h"
#include "harmonise/reference_alignment.h"

struct BfileData;
struct GwasData;
struct EqtlData;

// The files an analysis writes: out_prefix + table_suffix and, with the
// frequency check on, the failed-frequency list.
std::vector<std::string> analysis_outputs(const Options& opt, const char* table_suffix);
// Throws the message of the first required input (--bfile unless HEIDI is
// off, --gwas-summary, --eqtl-summary) that is missing, refuses an output
// over an input, then reads the GWAS data, the QTL data with the SNP and probe selections and,
// unless HEIDI is off, the PLINK reference, aligned row for row. With
// freq_check the frequency check and its stop rule run as well. Ends the run
// (status 1) when no QTL value is left.
void read_trans_inputs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl, bool freq_check);
