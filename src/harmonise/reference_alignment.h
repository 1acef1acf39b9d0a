// The PLINK reference read for an analysis and the GWAS and QTL data aligned on
// it, and the stop rule of the frequency check.
#pragma once

#include "common/options.h"

struct BfileData;
struct GwasData;
struct EqtlData;

// Ends the run (status 1, message on stdout) when the frequency check removed
// a larger share of the SNPs than --diff-freq-prop.
void stop_on_removed_share(double share, const Options& opt);
// Reads the PLINK reference (.fam with --keep/--remove, .bim with
// --extract-snp/--exclude-snp), aligns the alleles of the three data sets on
// it, reads the .bed, computes frequencies and prunes by --maf.
void load_reference_aligned(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl);
// The second half of load_reference_aligned on a reference whose .fam and .bim
// are read: the allele check, the .bed, frequencies and --maf.
void align_on_reference(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl);
// The frequency check of the aligned data sets with its stop rule (none with
// --disable-freq-ck).
void check_reference_freqs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl);
