// Test support for the trans and exposure-to-outcome analyses: a reference
// panel with LD (a mosaic of founder haplotypes), traits driven by planted
// causal SNPs, marginal regression summary statistics on the panel, and the
// files of a run (PLINK reference, GWAS summary file, BESD data sets).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/besd_writer.h"

struct Panel {
    int individuals = 0;
    std::vector<int> chr, bp;
    std::vector<std::string> snp, a1, a2;
    std::vector<std::vector<double>> dosage;  // [snp][individual]: copies of a1
    size_t size() const { return snp.size(); }
    double freq(size_t s) const;  // a1 frequency in the panel
};

// chromosomes x snps_per_chr SNPs, SNP k of chromosome c at spacing * (k + 1).
Panel make_panel(int chromosomes, int snps_per_chr, int spacing, int individuals, uint64_t seed);

// A standardised trait: sum of effect x standardised dosage of the causal SNPs
// plus unit normal noise.
std::vector<double> make_trait(const Panel& panel, const std::vector<std::pair<int, double>>& causal,
                               std::mt19937_64& rng);

// Marginal regression of the trait on every SNP: effect of a1 and its standard error.
void marginal_stats(const Panel& panel, const std::vector<double>& y, std::vector<double>& b, std::vector<double>& se);

// Writes prefix.bed/.bim/.fam of the panel (people F0/I0, F1/I1, ... of sex
// 1, 2, 1, ...) with the simulator's PLINK writer.
void write_plink(const std::string& prefix, const Panel& panel);
// Writes a GWAS summary file; p[s] is written as given.
void write_gwas(const std::string& path, const Panel& panel, const std::vector<double>& b,
                const std::vector<double>& se, const std::vector<double>& p);
// The SNP table of a QTL data set over the panel (no probes yet).
TestQtlData qtl_data_over(const Panel& panel);
// Appends a probe with values at the given SNP rows (others missing).
void add_probe(TestQtlData& d, const std::string& name, int chr, int bp, const std::vector<double>& b,
               const std::vector<double>& se, const std::vector<int>& rows);

// Upper tail of a 1-df chi-square at z^2, from the complementary error function.
double chi1_tail_of_z(double z);
// Splits a tab-separated line into cells.
std::vector<std::string> tab_cells(const std::string& line);
