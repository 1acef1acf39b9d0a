// Allele harmonisation: bring the LD reference, the GWAS data and the QTL data
// (or an outcome and an exposure QTL data set) to one set of SNPs in one order,
// every effect and frequency coded against the anchor's first allele.
//
// The anchor (the QTL data, or the exposure) never changes but for its include
// list. The data set in the GWAS role is flipped where its alleles are the
// anchor's in swapped order: alleles exchanged, effect negated, a frequency
// f > 0 replaced by 1 - f. The PLINK reference records a swap by exchanging
// ref_allele and other_allele. Alleles are compared as exact texts (no strand
// complement). Afterwards entry k of every include list names the same SNP.
#pragma once

#include <cstdint>
#include <vector>

struct BfileData;
struct EqtlData;
struct GwasData;
struct LdSnpInfo;

// ---- PLINK reference, GWAS and QTL data (allele_check.cpp) ----

// Keeps the SNPs common to the three data sets whose alleles match, in
// reference include order, flipping the GWAS data and the reference's counted
// allele to the QTL coding; narrows the reference name map. Throws a message
// text, changing nothing, when no SNP is common. The names are looked up on
// `threads` threads.
void check_reference_gwas_eqtl_alleles(BfileData& ref, GwasData& gwas, EqtlData& eqtl, int threads = 1);
// As above, but returns false (changing nothing, printing nothing) when no SNP
// is common, and a GWAS flip only negates the effect.
bool try_check_reference_gwas_eqtl_alleles(BfileData& ref, GwasData& gwas, EqtlData& eqtl);
// As above in GWAS include order, keeping only SNPs with at most two distinct
// alleles over the three data sets; a GWAS flip only negates the effect.
void check_reference_gwas_eqtl_alleles_in_gwas_order(BfileData& ref, GwasData& gwas, EqtlData& eqtl);
// After MAF pruning of the compacted reference: the GWAS and QTL include lists
// keep the positions that the reference include list still names. Throws when
// a position lies outside them.
void align_gwas_eqtl_to_reference(const BfileData& ref, GwasData& gwas, EqtlData& eqtl);
// Rewrites the GWAS columns so that row i is old row snp_include[i]; the include
// list becomes 0..n-1 and the name map is rebuilt (the first row keeps a name).
// Empty columns stay empty. The columns are copied on `threads` threads.
void compact_gwas_to_include_list(GwasData& gwas, int threads = 1);

// ---- LD file and no reference (allele_check_ld.cpp) ----

// One pass over the QTL include list: keeps the SNPs present in the GWAS data
// and the LD file that pass the MAF test on the LD-file frequency, the allele
// test and the frequency-difference test; flips the GWAS data and swaps the
// LD-file alleles and frequency to the QTL coding; replaces the three include
// lists and name maps. Returns, per LD-file row, -1 when its alleles were
// swapped (its LD values then change sign against the QTL coding), else 1.
std::vector<int8_t> check_ld_file_gwas_eqtl_alleles(LdSnpInfo& ld, GwasData& gwas, EqtlData& eqtl, double maf,
                                                    const double& diff_freq);
// Keeps the QTL SNPs (in QTL include order) present in the GWAS data with
// matching alleles, flipping the GWAS data. Throws a message text when no SNP
// is common.
void check_gwas_eqtl_alleles(GwasData& gwas, EqtlData& eqtl);
// The same check with the QTL column held in GWAS layout; a flip only negates
// the GWAS effect.
void check_gwas_eqtl_alleles_gwas_layout(GwasData& gwas, GwasData& qtl);

// ---- Exposure and outcome (allele_check_outcome.cpp) ----

// The three-way check with the exposure as anchor and the outcome in the GWAS
// role; a flip of the outcome negates its stored effects in every probe and
// leaves standard errors alone. Throws a message text when no SNP is common.
void check_reference_outcome_exposure_alleles(BfileData& ref, EqtlData& outcome, EqtlData& exposure);
// After MAF pruning: the outcome and exposure include lists keep the positions
// that the reference include list still names.
void align_outcome_exposure_to_reference(const BfileData& ref, EqtlData& outcome, EqtlData& exposure);
// The check without a reference, in exposure order. Throws when none is common.
void check_outcome_exposure_alleles(EqtlData& outcome, EqtlData& exposure);
