// Test data of the merge: a whole QTL data set with unsorted and tied .esi
// positions, its parts split by probe, by chromosome or by SNP range, and the
// independent comparison of a merged data set with the whole.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/besd_pairs.h"
#include "support/besd_read_back.h"
#include "support/besd_writer.h"

// Three chromosomes (1, 2 and X) of `snps_per_chr` SNPs and `probes_per_chr`
// probes each, rows shuffled; every fifth SNP shares the position of the one
// before it. A probe holds a value for ~70% of the SNPs of its chromosome and
// ~5% of the others.
TestQtlData make_merge_whole(uint32_t seed, int snps_per_chr = 24, int probes_per_chr = 5);

// The rows of d given (in that order).
TestQtlData sub_data(const TestQtlData& d, const std::vector<size_t>& probe_rows, const std::vector<size_t>& snp_rows);
// All rows 0 .. n-1.
std::vector<size_t> all_rows(size_t n);
// The SNP rows (in d's order) that hold a value for one of the probe rows.
std::vector<size_t> snps_with_values(const TestQtlData& d, const std::vector<size_t>& probe_rows);

enum class Split { ByProbe, ByChromosome, BySnpRange };
const char* split_name(Split s);
// Three parts of d (ByChromosome: one per chromosome). With full_esi every part
// keeps d's whole .esi (the --geno-uni layout), else the SNPs with values
// (ByProbe, ByChromosome) or its range of positions (BySnpRange).
std::vector<TestQtlData> split_data(const TestQtlData& d, Split s, bool full_esi);
// Swaps the alleles of every third SNP of d (negating their effects).
void swap_some_alleles(TestQtlData& d);

// "" when the merged data set read back holds exactly the SNPs (alleles and
// frequencies included) and probes of d, each table sorted by chromosome, then
// position; else what differs.
std::string compare_tables(const ReadBackBesd& b, const TestQtlData& d);
