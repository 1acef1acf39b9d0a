// Combination of one probe's values over the cohorts that supply it: inverse
// variance, and MeCS, which estimates a cohort correlation from the probe's
// null SNPs and combines each SNP by generalised least squares under it.
//
// The value buffers hold one column per cohort: the beta and SE of cohort c
// and SNP s at c * stride + s. An SE of -9 marks no value (the beta beside it is
// never read). Column 0 is also the output. Every routine that reads a column
// sets each SE it reads back to -9, so the buffers are clean for the next probe.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

// The columns of one probe: cohorts [0, cohorts), SNPs [first, first + count).
struct ValueColumns {
    float* beta = nullptr;
    float* se = nullptr;
    int64_t stride = 0;  // distance between two cohorts' columns
    int64_t first = 0;
    int64_t count = 0;
    int cohorts = 0;
    // The whole buffers of n SNPs and m cohorts.
    static ValueColumns whole(float* beta, float* se, int64_t n, int m) { return {beta, se, n, 0, n, m}; }
};

// True when the SE is a value, not the missing mark (|se + 9| > 1e-6).
bool value_is_present(float se);

// Replaces the symmetric matrix m by its pseudo-inverse from its eigen-
// decomposition. Eigenvalues below 1e-6 of the largest one in magnitude (and
// every eigenvalue of a zero matrix) are dropped and raise not_invertible, which
// is never cleared here.
void pseudo_inverse_symmetric(Eigen::MatrixXd& m, bool& not_invertible);
// result = the square block of r at the listed rows and columns, in list order.
// An empty list, more indices than r has columns, or an index outside r ends
// the run (status 1).
void extract_sub_matrix(Eigen::MatrixXd& result, const Eigen::MatrixXd& r, const std::vector<int>& indices);

// Fills the cohorts x cohorts matrix r (sized by the caller) with the Pearson
// correlation of the betas of each cohort pair over the SNPs that both supply
// and where neither has a 1-df chi-square (b/se)^2 at or above the quantile of
// p_threshold. A pair with fewer than min_snp_count such SNPs takes the mean of
// the estimated pairs; false when no pair is estimated. Changes no buffer.
bool estimate_cohort_correlation(Eigen::MatrixXd& r, const ValueColumns& v, double p_threshold, int min_snp_count);
bool estimate_cohort_correlation(Eigen::MatrixXd& r, const float* beta, const float* se, int snp_count,
                                 int cohort_count, double p_threshold, int min_snp_count);

// MeCS for one probe. False when the correlation is not estimable: column 0 is
// then left as it was and the other columns are cleared. Otherwise column 0
// holds the combined values; SNPs whose covariance dropped an eigenvalue go to
// non_invertible_snps, those whose total weight is not positive (no output) to
// negative_snps, each in ascending SNP order.
bool mecs_estimate_probe(const ValueColumns& v, double p_threshold, std::vector<int>& non_invertible_snps,
                         std::vector<int>& negative_snps, int min_snp_count);
bool mecs_estimate_probe(float* beta, float* se, int snp_count, int cohort_count, double p_threshold,
                         std::vector<int>& non_invertible_snps, std::vector<int>& negative_snps, int min_snp_count);

// Inverse-variance combination into column 0: beta = sum(b/se^2) / sum(1/se^2),
// se = sum(1/se^2)^(-1/2) over the cohorts that supply the SNP, in double
// precision from the stored floats.
void inverse_variance_combine(const ValueColumns& v);
void inverse_variance_combine(float* beta, float* se, int snp_count, int cohort_count);
