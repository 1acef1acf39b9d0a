// The stages of the multi-probe plot exporter (export_plot_data_multi_probe):
// per selected probe one turn that reads all inputs around it, tests every
// probe of its window in line, reads the plot region again and writes one
// plot file of four sections.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/types.h"
#include "plot/plot_lists.h"

struct BfileData;
struct EqtlData;
struct GwasData;
struct GeneAnnotation;
class PlotFileWriter;

// The cis region of the probe of one pass of a turn's probe loop: the SNPs of
// its chromosome within the cis window that have a QTL value. Entry k of every
// vector belongs to the k-th SNP taken.
struct ProbeRegion {
    std::vector<double> b_eqtl;      // stored values widened
    std::vector<double> se_eqtl;     //
    std::vector<double> b_gwas;      // the same SNP row of the GWAS data
    std::vector<double> se_gwas;     // -9: missing
    std::vector<int32_t> snp_index;  // SNP row (QTL = GWAS = reference position)
    Eigen::VectorXd z_eqtl;          // b_eqtl / se_eqtl in double
    int32_t target_snp_position = -9;
    int32_t min_bp = 0;  // smallest and largest of the probe's and the SNPs' positions
    int32_t max_bp = 0;

    size_t size() const { return b_eqtl.size(); }
};

// Fills the region of probe row i of e (values read, tables compacted, SNP rows
// aligned with the rows of gwas) within cis_wind_kb Kb (inclusive): dense rows
// ascending with present pairs, sparse pairs in stored order; the GWAS
// standard error is not tested. Returns false (nothing appended) when the
// named target SNP is not in the region or the region is empty; otherwise
// appends the probe's row to rows (gene bounds from the annotation, p-values -9)
// and computes z.
bool fill_probe_region(int32_t i, const EqtlData& e, const GwasData& gwas, int64_t cis_wind_kb,
                       const std::string& target_snp, const GeneAnnotation& genes, const NameMap& gene_index,
                       ProbeRegion& region, PlotProbeRows& rows);

// The option values of the inline tests.
struct InlineTestSettings {
    std::string target_snp;         // empty: the instrument is the SNP of largest |z|
    double peqtl_zox = 5e-8;        // gate of the instrument (not applied with a target)
    double heidi_threshold = 10.0;  // z^2 threshold of the HEIDI SNPs
    double ld_upper = 0.9;          // r^2 limit with the instrument (1: none)
    int32_t heidi_min_m = 3;
    bool heidi_off = false;  // no reference: no LD and no HEIDI
};
// The settings of the option values (the critical value of --peqtl-heidi,
// 0 when it is 1 or more).
InlineTestSettings inline_test_settings(const Options& opt);

// The tested probes of one turn with every region SNP and its LD r with the
// probe's instrument: tested probe k owns entries offsets[k] up to offsets[k + 1].
struct TestedProbes {
    std::vector<int32_t> probes;  // probe rows, in loop order
    std::vector<int32_t> offsets{0};
    std::vector<std::string> snp_name;
    std::vector<double> snp_r;  // -9 without a reference

    bool empty() const { return probes.empty(); }
};

// The tests of probe row j whose region was just filled and whose row is the
// last of rows: the instrument and its gate, p_ZOX, the widening of [lower,
// upper] over the region, the region SNPs with their LD r, and the original
// HEIDI method. An instrument without a GWAS standard error gives no p_ZOX, and
// SNPs without one take no part in HEIDI. A probe whose instrument fails the
// gate changes nothing.
void test_probe_inline(int32_t j, const ProbeRegion& region, const EqtlData& e, const BfileData& reference,
                       const InlineTestSettings& s, PlotProbeRows& rows, TestedProbes& tested, int32_t& lower,
                       int32_t& upper);

// The lists of one turn's plot file.
struct MultiPlotLists {
    PlotSnpTable snps;
    PlotGwasRows gwas;
    PlotQtlRows qtl;
};

// The plot region of the turn: the selected probe's chromosome and bounds.
struct TurnRegion {
    std::string selected_probe;
    int32_t chr = 0;
    int32_t lower = 0;
    int32_t upper = 0;
};

// Reads the GWAS data, the probe window and the QTL SNPs of the plot region
// and the reference's positions again, aligns the GWAS data on the QTL data
// and builds the SNP table (every QTL SNP of the region, then the GWAS SNPs),
// the GWAS rows and the rows of the tested probes with the r of their region
// SNPs. analysis_probes names the probe rows of the tested probes. No value in
// the region ends the run ("No data included from PREFIX in the analysis.").
void retrieve_plot_data(const Options& opt, const TurnRegion& turn, const TestedProbes& tested,
                        const std::vector<std::string>& analysis_probes, GwasData& plot_gwas, EqtlData& plot_eqtl,
                        MultiPlotLists& lists);

// Opens the plot file and writes its "$probe" (with the selected probe) and
// "$SNP" sections; empties plot_gwas.
void write_probe_and_snp_sections(PlotFileWriter& w, const std::string& file, const std::string& selected_probe,
                                  const PlotProbeRows& rows, const PlotSnpTable& snps, GwasData& plot_gwas);
// Writes the "$GWAS" and "$eQTL" sections, closes the file with its completion
// line and empties analysis_gwas.
void write_gwas_and_eqtl_sections(PlotFileWriter& w, const PlotGwasRows& gwas, const PlotQtlRows& qtl,
                                  const EqtlData& plot_eqtl, GwasData& analysis_gwas);
