// Library routines of BESD making that no option reaches: the reader of a
// summary-information table (SNP, two alleles, value columns), the copy of a
// QTL data set restricted to its included SNPs, and .esi / .epi text writers
// that show chromosomes 23 and 24 as X and Y and the missing code as "NA".
#pragma once

#include <string>
#include <vector>

#include "common/name_map.h"
#include "data/summary_data.h"

// Appends the rows of a summary-information file (plain or gzip): header
// "SNP A B name..." (the first word in any case), then per line a SNP id, its
// two alleles and one number per value column ("NA"/"na" gives -9). snp_map
// gives each id its 0-based row. Blank lines are skipped. Every failure prints
// its message and ends the run with status 1.
void read_summary_information_file(std::vector<std::string>& snp_ids, std::vector<std::string>& allele_a,
                                   std::vector<std::string>& allele_b, std::vector<std::vector<float>>& values,
                                   std::vector<std::string>& value_names, NameMap& snp_map, const std::string& file);

// Makes dst a copy of src keeping only the SNPs of src.snp_include (in that
// order), with the probe table and the values of those SNPs. src must be
// compacted (probe rows 0..P-1); dst is emptied first and must not be src.
void copy_eqtl_data_included_snps(const EqtlData& src, EqtlData& dst);

// Writes prefix.esi (snp_include order) and prefix.epi (probe_include order):
// chromosome X/Y/NA/number, genetic distance 0, bp NA for -9; the frequency
// through float_to_string_na, an orientation '*' as "NA". Prints the count line.
void write_esi_text_file(const std::string& prefix, const EqtlData& e);
void write_epi_text_file(const std::string& prefix, const EqtlData& e);

// "NA" for exactly -9, else the float's text at six significant digits.
std::string float_to_string_na(float value);
