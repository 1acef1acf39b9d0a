// The multi-SNP ZOX test: the QTL-significant SNPs of a region, thinned
// greedily for LD in the reference, combined into one statistic whose p-value
// is that of an eigenvalue-weighted sum of 1-df chi-squares; and its probe
// loop over the probes' cis regions or over named regions (SNP sets, genes).
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/loop_output.h"

struct BfileData;
struct GwasData;
struct EqtlData;
struct ProbeLoopSettings;

// ---- Test core (multi_snp_test.cpp) ----

// The multi-SNP test over the candidate SNPs of one region: snp_positions are
// their positions in the reference's SNP include list (= aligned SNP rows), the
// four vectors their QTL and GWAS effects, parallel to it. A candidate is an
// instrument when |b_eqtl / se_eqtl| reaches the 1-df z of p_threshold; the
// instruments are pruned so that no two kept ones have r^2 above ld_r2 (the
// stronger |z_eqtl| kept, see prune_snps_by_ld). Writes the p-value of
// T = sum z_g^2 z_e^2 / (z_g^2 + z_e^2) and those of sum z_g^2 and sum z_e^2
// over the kept SNPs (1-df tails for one SNP, else weighted by the eigenvalues
// of their LD matrix; 1 for a statistic below 1e-8), appends the kept SNPs'
// reference names to snp_names in candidate order, prints its progress lines
// and returns the number kept. Returns -9, writing nothing, when no candidate
// is an instrument.
int32_t multi_snp_zox_test(const BfileData& reference, const std::vector<int32_t>& snp_positions,
                           const std::vector<double>& b_eqtl, const std::vector<double>& se_eqtl,
                           const std::vector<double>& b_gwas, const std::vector<double>& se_gwas, double p_threshold,
                           double ld_r2, double* p_multi, double* p_gwas_sum, double* p_eqtl_sum,
                           std::vector<std::string>& snp_names);

// The LD matrix of the columns of genotypes (individuals x instruments),
// pruned at |r| above r_threshold when that is below 1 (count instruments,
// z_e their QTL z): kept gets the kept positions ascending, count their
// number, eigenvalues the eigenvalues of their LD matrix in ascending order.
// A correlation that is not a number counts 0 (1 on the diagonal).
void pruned_ld_eigenvalues(const Eigen::MatrixXd& genotypes, Eigen::VectorXd& eigenvalues, int32_t& count,
                           double r_threshold, std::vector<int32_t>& kept, const std::vector<double>& z_e);

// Greedy pruning by QTL strength over the n = z.size() positions of ld: the
// remaining position of largest |z| (a later one wins within 1e-6) is kept and
// every remaining position with |r| above r_threshold to it is removed, until
// none remains. removed gets the removed positions, ascending.
void prune_snps_by_ld(const Eigen::MatrixXd& ld, double r_threshold, std::vector<int32_t>& removed,
                      const std::vector<double>& z);

// The id of ids whose value values[id] has the largest |value| (a later id wins
// within 1e-6). An empty list ends the run (status 1) with
// "ERROR: no id values found!".
int32_t max_abs_id(const std::vector<double>& values, const std::vector<int32_t>& ids);

// ---- Probe loop (multi_snp_loop.cpp) ----

// Named regions of the multi-SNP analysis, one entry per region in file order:
// a SNP set (name, chromosome, span of its known SNPs, their names) or a gene
// (name, chromosome, start, end; no SNP list).
struct SnpRegions {
    std::vector<std::string> name;
    std::vector<int32_t> chr;
    std::vector<int32_t> start;
    std::vector<int32_t> end;
    std::vector<std::vector<std::string>> snps;  // SNP sets only

    size_t size() const { return name.size(); }
};

// The multi-SNP loop over qtl.probe_include as the exposure-to-outcome
// analysis runs it: per probe the cis region (--cis-wind, or a wider
// --set-wind), its top SNP (or target) as the single-SNP instrument, the
// multi-SNP test over the region (or a --set-wind window around the
// instrument), the top-SNP HEIDI test with the overlap correlation when
// sample_overlap is set. One record per tested probe in memory, or in file
// mode one .mzox line (side files 0 and 1: the SNP list and the probe region
// list). The three data sets must be aligned row for row and the reference
// must hold its frequencies; gwas is not changed.
void run_multi_snp_probe_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                              const ProbeLoopSettings& settings);
// The same loop over the listed probe rows in place of qtl.probe_include.
void run_multi_snp_probe_loop_on_probes(LoopOutput& out, const BfileData& reference, const GwasData& gwas,
                                        const EqtlData& qtl, const std::vector<int>& probes,
                                        const ProbeLoopSettings& settings);

// The loop of --zox-multi, always to files (side files as above): over every
// probe when regions is empty (no overlap correlation, fewer messages), else
// over the regions, each tested as the probe of its name on its own SNPs.
void run_multi_snp_analysis_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                 const ProbeLoopSettings& settings, const SnpRegions& regions);
