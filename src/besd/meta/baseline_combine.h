// Combination of several BESD data sets against the first as baseline: only
// the SNPs and probes present in every data set take part, the first data set
// fixes the alleles and the order, and each probe's common SNPs are combined
// by inverse variance or by generalised least squares under a data-set
// correlation estimated from the spread of the effect differences. No command
// reaches these routines.
#pragma once

#include <Eigen/Dense>
#include <string>
#include <vector>

#include "data/summary_data.h"

// Reads PREFIX.esi and PREFIX.epi of every prefix into data_sets (appended),
// keeps the SNPs every data set holds with at most two distinct alleles and
// the probes every data set holds, in the baseline's order, as the include
// lists and name maps of each data set, and marks in snp_gd (set to 1) each
// SNP a data set holds with the baseline's alleles swapped. An empty prefix
// list ends the run (status 1).
void align_besd_data_sets_to_baseline(std::vector<EqtlData>& data_sets, const std::vector<std::string>& prefixes);

// Appends the stored values of probe row `probe` (sparse: every stored pair in
// stored order; dense: the present pairs in SNP order) with their SNP rows and
// names. A probe row without values ends the run (status 1).
void collect_probe_values(const EqtlData& data_set, int probe, std::vector<double>& betas, std::vector<double>& ses,
                          std::vector<std::string>& names, std::vector<int>& snp_indices);
// The values of probe row `probe` at the SNPs every data set stores for it, in
// data set 0's order, effects negated where snp_gd marks a swap: betas_per_set
// and ses_per_set are brought to one list per data set and appended to,
// snp_indices receives data set 0's SNP rows.
void collect_common_probe_values(const std::vector<EqtlData>& data_sets, int probe,
                                 std::vector<std::vector<double>>& betas_per_set,
                                 std::vector<std::vector<double>>& ses_per_set, std::vector<int>& snp_indices);

// r (N x N, sized by the caller) from m_k = mean(se_k^2):
// r(j,k) = (m_j + m_k - var(b_j - b_k)) / (2 sqrt(m_j m_k)), 1 on the diagonal.
// Lists of different lengths, fewer than two SNPs, or a data set whose SEs are
// all 0 end the run (status 1).
void estimate_correlation_from_differences(Eigen::MatrixXd& r, const std::vector<std::vector<double>>& betas_per_set,
                                           const std::vector<std::vector<double>>& ses_per_set);
// Inverse variance over all data sets into data set 0's lists. Lists of
// different lengths or an SE that is not positive end the run (status 1).
void inverse_variance_combine_aligned(std::vector<std::vector<double>>& betas_per_set,
                                      std::vector<std::vector<double>>& ses_per_set,
                                      const std::vector<int>& snp_indices);
// Generalised least squares under the estimated correlation into data set 0's
// lists (written to "est_cor.txt" in the working folder when asked); SNPs
// whose covariance dropped an eigenvalue go to non_invertible_snps, those
// whose total weight is not positive (effect 0, SE -9) to negative_snps.
void combine_with_estimated_correlation(std::vector<std::vector<double>>& betas_per_set,
                                        std::vector<std::vector<double>>& ses_per_set,
                                        const std::vector<int>& snp_indices, bool write_correlation,
                                        std::vector<int>& non_invertible_snps, std::vector<int>& negative_snps);
