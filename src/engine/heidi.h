// The HEIDI heterogeneity test: the p-value of the per-SNP ZOX estimates, the
// default method (significance, LD window, pruning, strongest-|z| cap) and the
// original method (significance and an LD upper limit only).
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/workspace.h"

struct BfileData;
struct LdSnpInfo;

// The HEIDI settings of one probe-loop call.
struct HeidiSettings {
    double threshold = 10.0;      // z^2 threshold, from --peqtl-heidi
    double ld_upper = 0.9;        // --ld-upper-limit (r^2), also the pruning limit
    double ld_lower = 0.05;       // --ld-lower-limit (r^2)
    int32_t min_m = 3;            // --heidi-min-m
    int32_t max_m = 20;           // --heidi-max-m
    bool sample_overlap = false;  // --sample-overlap: use the overlap covariance
    double rho = 0.0;             // overlap correlation estimated by the probe loop
};

// Plain-form covariance of the per-SNP estimates b_xy = b_gwas / b_eqtl into C
// (m x m); C is left as it is when fewer than two SNPs are given.
void compute_zox_estimate_covariance(Eigen::MatrixXd& C, const Eigen::VectorXd& z_eqtl, const Eigen::VectorXd& b_xy,
                                     const Eigen::VectorXd& se_gwas, const Eigen::VectorXd& b_eqtl,
                                     const Eigen::MatrixXd& ld);
// Sample-overlap covariance into C, made symmetric (the mean of C and its
// transpose) so that the test does not depend on the SNP order.
void compute_zox_estimate_covariance_overlap(Eigen::MatrixXd& C, const Eigen::VectorXd& b_gwas,
                                             const Eigen::VectorXd& b_eqtl, const Eigen::VectorXd& se_gwas,
                                             const Eigen::VectorXd& se_eqtl, const Eigen::MatrixXd& ld, double rho);
// HEIDI p-value of nsnp SNPs (vectors of nsnp entries, ld nsnp x nsnp). Fewer than
// two SNPs: returns -1 and sets nsnp to -9; else sets nsnp to the number of
// differences tested (nsnp - 1) and returns the p-value rounded to float.
float compute_heidi_pvalue(const Eigen::VectorXd& b_gwas, const Eigen::VectorXd& b_eqtl, const Eigen::VectorXd& se_gwas,
                           const Eigen::VectorXd& se_eqtl, const Eigen::VectorXd& z_eqtl, const Eigen::MatrixXd& ld,
                           int32_t& nsnp);
// The same with the sample-overlap covariance and correlation rho.
float compute_heidi_pvalue_overlap(const Eigen::VectorXd& b_gwas, const Eigen::VectorXd& b_eqtl,
                                   const Eigen::VectorXd& se_gwas, const Eigen::VectorXd& se_eqtl,
                                   const Eigen::VectorXd& z_eqtl, const Eigen::MatrixXd& ld, int32_t& nsnp, double rho);

// The HEIDI SNPs of the probes that pass the plot's threshold: the k-th
// passing probe's SNPs are entries offsets[k] up to offsets[k + 1] of names
// and r (their LD r with that probe's strongest HEIDI SNP).
struct HeidiSnpBlocks {
    std::vector<int32_t> offsets;  // starts with 0
    std::vector<std::string> names;
    std::vector<double> r;
};

// Default method around the SNP of largest |z_eqtl| among the significant ones,
// LD from the reference genotypes. Returns p_HEIDI, or -9 (nsnp untouched) when
// too few SNPs remain at any stage; the workspace is not changed.
double heidi_test_top_snp(const BfileData& reference, const ProbeWorkspace& ws, const HeidiSettings& settings,
                          int32_t& nsnp);
// Default method around the given instrument position, which always takes part.
double heidi_test_target_snp(const BfileData& reference, const ProbeWorkspace& ws, const HeidiSettings& settings,
                             int32_t& nsnp, int32_t target);

// An LD file as the HEIDI test reads it.
struct LdFileReference {
    const LdSnpInfo* info = nullptr;             // its SNP table with the pair offsets
    std::FILE* bld = nullptr;                    // the open .bld (none under --heidi-off)
    bool r_squared = false;                      // the file holds r^2, not r
    const std::vector<int8_t>* signs = nullptr;  // per LD-file row: -1 where the alleles were swapped
};
// Default method around the given instrument position with the LD read from
// the file: r is multiplied by the signs of both SNPs; r^2 values enter as
// their square roots (signs unknown, taken as positive); pairs the file does
// not store count as 0. Returns as heidi_test_target_snp.
double heidi_test_target_snp_ld_file(const LdFileReference& ld, const ProbeWorkspace& ws, const HeidiSettings& settings,
                                     int32_t& nsnp, int32_t target);

// The top-SNP default method of the plot exports: SNPs whose r^2 with the top
// SNP is at most ld_upper (within 1e-6) stay, and when phet <= p_HEIDI the
// final SNPs are appended to blocks. Returns as heidi_test_top_snp.
double heidi_test_top_snp_for_plot(const BfileData& reference, const ProbeWorkspace& ws, const HeidiSettings& settings,
                                   int32_t& nsnp, double phet, HeidiSnpBlocks& blocks);
// The original method of the plot exports: when phet <= p_HEIDI the selected
// SNPs are appended to blocks. Returns as heidi_test_original.
double heidi_test_original_for_plot(const BfileData& reference, const ProbeWorkspace& ws, int32_t instrument,
                                    double ld_upper, double threshold, int32_t min_m, int32_t& nsnp, double phet,
                                    HeidiSnpBlocks& blocks);

// Original method: every SNP with z^2 above the threshold (z = b/se in double) and,
// unless ld_upper is 1, r^2 with the instrument at most ld_upper; no cap. Too few
// SNPs: prints the INFO line and returns -9 with nsnp untouched.
double heidi_test_original(const BfileData& reference, const ProbeWorkspace& ws, int32_t instrument, double ld_upper,
                           double threshold, int32_t min_m, int32_t& nsnp);

// The z^2 threshold of the HEIDI SNPs for --peqtl-heidi p: the 1-df chi-square
// critical value of p, or 0 when p is 1 or more (every SNP passes).
double heidi_z2_threshold(double peqtl_heidi);

// Appends every j with z_j^2 - threshold > 1e-6.
void select_heidi_snps_by_chisq(PositionList& positions, const std::vector<double>& z, double threshold);
// Appends every j with z_j^2 - threshold > 1e-6 and, for j other than reference,
// r_j^2 - limit < 1e-6.
void select_heidi_snps_by_chisq_and_ld(PositionList& positions, const std::vector<double>& z, double threshold,
                                       const std::vector<double>& r, int32_t reference, double limit);
// As select_heidi_snps_by_chisq (it also ranks the selected z and discards the ranks).
void select_heidi_snps_by_chisq_ranked(PositionList& positions, const std::vector<double>& z, double threshold);
// As select_heidi_snps_by_chisq_and_ld with r_j = ld(reference, j).
void select_heidi_snps_by_chisq_and_ld_matrix(PositionList& positions, const std::vector<double>& z, double threshold,
                                              const Eigen::MatrixXd& ld, int32_t reference, double limit);

// The plain vectors of one probe's region for heidi_test_original_from_vectors.
struct HeidiRegionVectors {
    std::vector<double> z;           // z of every SNP
    std::vector<int32_t> snp_index;  // reference positions of the SNPs
    std::vector<double> b_gwas, se_gwas, b_eqtl, se_eqtl;
};
// The original method on plain vectors; too few SNPs returns -9 without a message.
double heidi_test_original_from_vectors(const BfileData& reference, const HeidiRegionVectors& region,
                                        int32_t instrument, double ld_upper, double threshold, int32_t min_m,
                                        int32_t& nsnp);
