// The multi-SNP test computed independently for the tests: instruments by the
// 1-df quantile (Boost), LD as Pearson correlations of the dosages, the greedy
// pruning, eigenvalues of the kept SNPs' LD, the combined statistic and its
// tail, here also by a saddle-point computation of the tests' own.
#pragma once

#include <Eigen/Dense>
#include <vector>

// One candidate SNP of a region: its dosages and its QTL and GWAS effects.
struct MultiSnpCandidate {
    const std::vector<double>* dosage = nullptr;
    double b_eqtl = 0, se_eqtl = 0, b_gwas = 0, se_gwas = 0;
};

struct ExpectedMultiSnp {
    int kept = -9;                     // -9: no instrument
    std::vector<int> kept_candidates;  // candidate indices of the kept SNPs, ascending
    double statistic = 0;              // sum z_g^2 z_e^2 / (z_g^2 + z_e^2) over them
    Eigen::VectorXd eigenvalues;       // of their LD matrix
    double p = -9;                     // the program's tail routine at this statistic and these eigenvalues
    double p_saddle = -9;              // the same tail by the tests' own saddle point (1-df tail for one SNP)
};

ExpectedMultiSnp expected_multi_snp(const std::vector<MultiSnpCandidate>& candidates, double p_threshold, double ld_r2);

// P(sum w_i chi2_1 > x) by the Lugannani-Rice saddle-point formula, with the
// normal tail from erfc and the saddle point found by bisection.
double saddle_point_tail(double x, const Eigen::VectorXd& w);
