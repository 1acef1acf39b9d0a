// A small QTL data set for the inspection tasks (query, recode, descriptive
// summaries) and the independent readings the tests compare their tables with.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/besd_writer.h"

// 90 SNPs on chromosomes 1, 2 and X (30 each, 10 kb apart from 10 kb, with
// alleles in both orders and some frequencies missing) and 9 probes, 3 per
// chromosome; about 70% of the pairs are present, a share of them strong. Two
// pairs have no p-value: probe 0 x SNP 3 has a standard error of 0 (z^2 is
// infinite) and probe 1 x SNP 4 has effect and standard error 0.
TestQtlData make_inspection_data(uint32_t seed = 7);

// Writes the data set in format word w; the .esi and .epi write chromosome 23
// as "X" so that the tasks show it as 23.
void write_inspection_set(const std::string& prefix, const TestQtlData& d, TestBesdWord w);

// The 1-df p-value of b / se computed here from the complementary error
// function (not the program's chi-square code); negative when b / se is not finite.
double reference_p(float b, float se);
// Default stream formatting (6 significant digits), as the tables write numbers.
std::string stream_text(double v);
// Frequency cell: "NA" for -9, else stream_text.
std::string freq_text(float f);

// True when pair (probe i, SNP j) is stored: its se is not the missing -9.
inline bool present(const TestQtlData& d, size_t i, size_t j) { return d.se[i][j] != -9.0f; }

// Query lines expected for the probes and SNPs the predicates keep, in probe
// order and SNP order, at threshold thr.
std::vector<std::string> expected_query_lines(const TestQtlData& d, double thr,
                                              const std::function<bool(size_t)>& keep_probe,
                                              const std::function<bool(size_t)>& keep_snp,
                                              const std::function<bool(size_t, size_t)>& keep_pair = nullptr);
// The data lines of a table file (header dropped).
std::vector<std::string> table_rows(const std::string& path);
