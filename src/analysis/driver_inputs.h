// The input steps that the GWAS-based analysis drivers (cis and trans) share.
#pragma once

#include <string>
#include <vector>

#include "common/options.h"

struct BfileData;
struct GwasData;
struct EqtlData;

// The files an analysis writes: out_prefix + table_suffix and, with the
// frequency check on, the failed-frequency list.
std::vector<std::string> analysis_outputs(const Options& opt, const char* table_suffix);
// Ends the run (status 1, message on stdout) when the frequency check removed
// a larger share of the SNPs than --diff-freq-prop.
void stop_on_removed_share(double share, const Options& opt);
// Reads the PLINK reference (.fam with --keep/--remove, .bim with
// --extract-snp/--exclude-snp), aligns the alleles of the three data sets on
// it, reads the .bed, computes frequencies and prunes by --maf.
void load_reference_aligned(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl);
// load_reference_aligned, then the frequency check with its stop rule.
void load_reference(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl);
// Throws the message of the first required input (--bfile unless HEIDI is
// off, --gwas-summary, --eqtl-summary) that is missing, refuses an output
// over an input, then reads the GWAS data, the QTL data with the SNP and probe selections and,
// unless HEIDI is off, the PLINK reference, aligned row for row. With
// freq_check the frequency check and its stop rule run as well. Ends the run
// (status 1) when no QTL value is left.
void read_trans_inputs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl, bool freq_check);
