// The eTrait analysis: the probes of one QTL data set (the eTraits) against
// the probes of a second (the exposure data set) near each of them, over the
// SNPs that both share with a PLINK reference. Per eTrait it builds GWAS-like
// summary data from the eTrait's stored effects, lists the nearby exposure
// probes and runs a test stage that gathers each listed probe's common cis
// SNPs. It writes no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BfileData;
struct GwasData;
struct EqtlData;

// The values the routine reads; empty texts are absent.
struct EtraitSettings {
    std::string bfile;          // PLINK reference prefix; required
    std::string etrait_besd;    // eTrait data set prefix; required
    std::string exposure_besd;  // exposure data set prefix; required
    double maf = 0.0;           // above 0: MAF filter of the reference
    std::string keep_file;
    std::string extract_snp_file;  // applied to both data sets and the reference
    double p_threshold = 5e-8;     // its 1-df critical value is formed and set aside
    int32_t m_hetero = 3;          // least common SNPs of an eTrait; negative: no limit
    std::string remove_file;
    std::string exclude_snp_file;
    int32_t cis_wind = 2000;     // Kb around each listed exposure probe
    int32_t etrait_wind = 2000;  // Kb around the eTrait in which exposure probes are listed
    std::string etrait_probe;    // the one eTrait to analyse; empty: all
};

// The common cis SNPs of one listed exposure probe, as the test stage gathers them.
struct CommonCisSnps {
    std::vector<double> b_exposure, se_exposure, b_etrait, se_etrait;
    std::vector<int32_t> snp;  // exposure SNP number (also the aligned reference position)
    std::vector<std::string> name;
    std::vector<int32_t> chr;
    std::vector<std::string> a1, a2;
    std::vector<int32_t> bp;
    std::vector<double> freq;  // half the reference's mean count
    void clear();
    size_t size() const { return snp.size(); }
};

// Reads, selects and aligns the three inputs and analyses every eTrait.
// Throws the messages for a missing reference, eTrait or exposure data set;
// ends the run (status 1) when a data set holds no value.
void run_etrait_analysis(const EtraitSettings& settings);

// Fills summary (replacing it) with the eTrait's stored values at the SNPs of
// the eTrait data set's include list; returns the count k of common SNPs.
uint64_t build_etrait_summary(const EqtlData& etrait, int probe, GwasData& summary);
// The included exposure probes on chr within window_kb Kb of bp (lower bound
// at least 0), in include order.
std::vector<int32_t> list_exposure_probes(const EqtlData& exposure, int chr, int bp, int window_kb);
// Gathers the SNPs of exposure probe p within cis_bp of it whose eTrait index
// is among the summary's SNPs (exposure SNP s stands at place s of the aligned
// include lists of the eTrait data set and the reference).
void gather_common_cis_snps(const EqtlData& exposure, const EqtlData& etrait, const GwasData& summary,
                            const BfileData& reference, int p, int64_t cis_bp, CommonCisSnps& out);
// The test stage of one eTrait: the announcement, the progress bar over the
// listed probes and the gathering for each; then empties the summary.
void run_etrait_test_stage(GwasData& summary, const std::vector<int32_t>& exposure_probes, int64_t cis_bp,
                           const BfileData& reference, const EqtlData& etrait, const EqtlData& exposure);
