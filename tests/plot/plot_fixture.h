// Test support for the plot exports: a reference panel with LD, QTL data sets
// over it (SNPs left out and SNPs reported on the other allele), a GWAS file
// with swapped, mismatched and missing rows, a gene list; the plot file read
// back by a strict parser of its own; and small helpers of the expected values.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/besd_writer.h"
#include "support/example_data.h"
#include "support/qtl_fixture.h"

// One probe of a generated QTL data set.
struct PlotProbeSpec {
    std::string name;
    int chr = 1;
    int bp = 0;
    std::vector<std::pair<int, double>> causal;  // panel rows and standardised effects
    int reach_bp = 450000;                       // values stored within this distance
};

// A QTL data set over the panel: table row t is panel row panel_row[t], its
// effect allele the panel's a2 where swapped[t].
struct PlotQtlSet {
    std::vector<int> panel_row;
    std::vector<bool> swapped;
    TestQtlData data;
    std::vector<int> table_of_panel;  // panel row -> table row, -1 when absent

    int table_row(const std::string& snp) const;
};

// The panel's SNPs table_rule(s) keeps, swapped where swap_rule(s) holds;
// probes with marginal statistics of their traits at the panel SNPs within
// reach of the probe (every 11th left missing).
PlotQtlSet make_plot_qtl_set(const Panel& panel, const std::vector<PlotProbeSpec>& probes,
                             const std::function<bool(int)>& keep, const std::function<bool(int)>& swap,
                             std::mt19937_64& rng);

// How the GWAS file reports a panel SNP.
enum class PlotGwasKind { Absent, Same, Swapped, Mismatched, MissingSe };
struct PlotGwas {
    std::vector<PlotGwasKind> kind;  // per panel row
    std::vector<double> b, se;       // per panel row as written (the row's own allele 1); -9 missing se
    std::vector<std::string> a1, a2;
};
// Writes the GWAS file of a trait driven by causal; kind(s) tells each panel row's form.
PlotGwas write_plot_gwas(const std::string& path, const Panel& panel, const std::vector<std::pair<int, double>>& causal,
                         const std::function<PlotGwasKind(int)>& kind, std::mt19937_64& rng);

// The plot file as written, checked line by line for the format rules.
struct PlotFileBlock {
    std::string probe;
    std::vector<std::vector<std::string>> rows;
};
struct PlotFileSection {
    std::vector<std::string> header;  // cells after the "$name"
    std::vector<std::vector<std::string>> rows;
    std::vector<PlotFileBlock> blocks;  // QTL sections
};
struct ParsedPlotFile {
    std::vector<std::string> order;
    std::map<std::string, PlotFileSection> sections;
    const PlotFileSection& at(const std::string& name) const { return sections.at(name); }
};
// Parses text; sections named in qtl_sections hold blocks. Every format
// violation is a test failure.
ParsedPlotFile parse_plot_file(const std::string& text, const std::vector<std::string>& qtl_sections);

// %g at precision 6 of a float widened, and %e of a double, as plot files write them.
std::string g6(double v);
std::string e6(double v);
// The independent 1-df upper tail of a chi-square (Boost).
double chi1_tail(double x);
// The z^2 whose 1-df tail is p.
double chi1_critical_of(double p);
// Pearson correlation.
double pearson(const std::vector<double>& x, const std::vector<double>& y);

// Plot p-value cell check: "NA" when want < 0, else within rel of want.
void expect_p_cell(const std::string& cell, double want, double rel, const std::string& what);

// The values of a trait at the panel SNPs (the GWAS data, or one probe's QTL
// values as an outcome), each on the allele a1 of its own row.
struct TraitColumn {
    std::vector<bool> present;
    std::vector<std::string> a1, a2;
    std::vector<double> b, se;
};
TraitColumn gwas_column(const PlotGwas& g);
// Probe j's stored values of a QTL set at the panel SNPs in [from_bp, to_bp] of chr.
TraitColumn probe_column(const Panel& panel, const PlotQtlSet& q, int j, int chr, int64_t from_bp, int64_t to_bp);

// The data set a probe loop tests: the exposure's SNPs of chr in [from_bp,
// to_bp] that the trait and the reference hold with consistent alleles, the
// trait and the genotypes coded on the exposure's allele 1, in table order.
struct TestSet {
    ExampleInputs in;
    std::vector<int> table_row;  // in row -> exposure table row
};
TestSet aligned_test_set(const Panel& panel, const PlotQtlSet& exposure, const TraitColumn& trait, int chr,
                         int64_t from_bp, int64_t to_bp);

// The expected results of exposure probe j of a test set with a cis window:
// false when the probe gives no result (no cis SNP, instrument p above 5e-8).
struct ProbeTest {
    double p_zox = -9;
    double p_heidi = -9;                  // -9: too few HEIDI SNPs
    std::map<std::string, double> heidi;  // original method: the HEIDI SNPs' r with the strongest of them
};
bool expected_probe_test(const TestSet& t, int j, int probe_bp, int cis_bp, bool default_heidi, ProbeTest* out);

// The SNP rows of a plot file from the rows in the order first met: by
// position, and at one position the one met later first.
std::vector<std::vector<std::string>> ordered_snp_rows(const std::vector<std::vector<std::string>>& met);
// The index of the first entry equal to name, or -1.
int index_in(const std::vector<std::string>& names, const std::string& name);

// The generated inputs of a plot run: a panel of two chromosomes of 300 SNPs 5
// Kb apart with one more SNP ("rsdup", row 600) at the position of row 150; a
// QTL data set of the given probes without row 600 and every row r % 23 == 3,
// reported on the other allele where r % 7 == 2; a GWAS file of a trait driven
// by rows 151, 135 and 179 whose rows 148 and 160 have the strand complement
// alleles, row 141 a missing SE, rows r % 19 == 5 are absent and rows
// r % 5 == 2 reported on the other allele. No gene list is written.
struct PlotScenario {
    TempDir dir;
    Panel panel;
    PlotQtlSet qtl;
    PlotGwas gwas;
    std::vector<std::vector<std::string>> genes;  // chr, start, end, name, strand
    std::string ref, gwas_path, qtl_prefix, gene_path;
};
std::unique_ptr<PlotScenario> make_plot_scenario(const std::vector<PlotProbeSpec>& probes, TestBesdWord word);
