// The allele checks and the record copies of the plot exports.
#pragma once

struct BfileData;
struct EqtlData;
struct GwasData;

// Aligns the GWAS data on the QTL SNPs (the included ones when the include
// list is narrowed, else all) by SNP id: the same allele pair passes, the pair
// in swapped order negates the GWAS effect (alleles and frequency stay), any
// other pair leaves both include lists. Every GWAS row takes part, included or
// not; SNPs of one side only stay. The GWAS record is not compacted. Throws
// "Error: no common SNPs found." when no QTL SNP has a GWAS row.
void check_gwas_eqtl_alleles_for_plot(GwasData& gwas, EqtlData& eqtl);
// Aligns `first` (values read) on `second` by SNP id, as above: a swapped SNP
// has its effects negated in every probe of `first` that holds a present pair
// of it, a mismatched SNP leaves both include lists. Only the included SNPs of
// both take part when either include list is narrowed. Throws "Error: no SNPs
// in common." when none is shared.
void check_eqtl_eqtl_alleles_for_plot(EqtlData& first, EqtlData& second);

// The tables of a record into a fresh one; values, probe variances and
// hybridisation regions are not copied (value_num is, telling the layout).
void copy_eqtl_data(const EqtlData& from, EqtlData& to);
// Every GWAS column, the include list and the row count; the name map is left
// to the compaction that follows.
void copy_gwas_data(const GwasData& from, GwasData& to);
// The SNP and individual tables with their maps, include lists and counts and
// the allele means; not the genotypes.
void copy_bfile_data(const BfileData& from, BfileData& to);
