/*
 * Tests whether the SNPs of one region agree on a single ratio of GWAS to QTL effect. Each entry
 * point divides b_gwas by b_eqtl, takes the SNP of largest |z_eqtl| as reference, builds the
 * covariance C of the ratios, and hands both to one shared tail computation; the overlap form
 * differs only in how C is built. Vectors and ld must list the same SNPs in the same order. nsnp
 * carries the SNP count in and the number of differences out.
 */
#include <Eigen/Eigenvalues>
#include <cmath>
#include <vector>

#include "common/chi_square.h"
#include "common/gamma_beta_series.h"
#include "common/numeric.h"
#include "common/weighted_chi_square.h"
#include "engine/heidi.h"

// On the diagonal, with ld 1, b_xy 0.5, z 10, se_gwas 0.01 and b_eqtl 0.1, the parts are 0.01 +
// 0.0025 - 0.000025 = 0.012475. Fewer than two SNPs leave C untouched; z_eqtl and b_eqtl must be
// nonzero, as both are divisors.
void compute_zox_estimate_covariance(Eigen::MatrixXd& C, const Eigen::VectorXd& z_eqtl, const Eigen::VectorXd& b_xy,
                                     const Eigen::VectorXd& se_gwas, const Eigen::VectorXd& b_eqtl,
                                     const Eigen::MatrixXd& ld) {
    const Eigen::Index m = z_eqtl.size();
    if (m < 2) return;
    C.resize(m, m);
    for (Eigen::Index i = 0; i < m; ++i) {
        for (Eigen::Index j = 0; j < m; ++j) {
            double bz = b_xy[i] * b_xy[j] / (z_eqtl[i] * z_eqtl[j]);
            double zz = z_eqtl[i] * z_eqtl[j];
            C(i, j) =
                ld(i, j) * (se_gwas[i] * se_gwas[j] / (b_eqtl[i] * b_eqtl[j]) + bz) - b_xy[i] * b_xy[j] / (zz * zz);
        }
    }
}

// Both studies' standard errors enter through a, and rho adds the cross term b for correlated
// errors, so rho 0 leaves a alone. C is not written for fewer than two SNPs.
void compute_zox_estimate_covariance_overlap(Eigen::MatrixXd& C, const Eigen::VectorXd& b_gwas,
                                             const Eigen::VectorXd& b_eqtl, const Eigen::VectorXd& se_gwas,
                                             const Eigen::VectorXd& se_eqtl, const Eigen::MatrixXd& ld, double rho) {
    const Eigen::Index m = b_gwas.size();
    if (m < 2) return;
    Eigen::MatrixXd raw(m, m);
    for (Eigen::Index i = 0; i < m; ++i) {
        for (Eigen::Index j = 0; j < m; ++j) {
            double bb = b_eqtl[i] * b_eqtl[j];
            double a = ld(i, j) * se_gwas[i] * se_gwas[j] / bb +
                       ld(i, j) * se_eqtl[i] * se_eqtl[j] * b_gwas[i] * b_gwas[j] / (bb * bb);
            double b =
                (-2 * rho) * ld(i, j) * se_gwas[i] * se_eqtl[j] * b_gwas[i] / (b_eqtl[i] * b_eqtl[i] * b_eqtl[j]);
            raw(i, j) = a + b;
        }
    }
    // The cross term is not symmetric in (i, j); its mean over both orders keeps
    // the diagonal and makes the result independent of the SNP order.
    C = 0.5 * (raw + raw.transpose());
}

namespace {

// Steps shared by both forms once C is known: differences from the reference SNP,
// their covariance, the statistic and the eigenvalue-weighted tail.
float heidi_pvalue_from_covariance(const Eigen::VectorXd& b_xy, const Eigen::MatrixXd& C, int32_t t, int32_t& nsnp) {
    const int32_t m = static_cast<int32_t>(b_xy.size());
    const int32_t d = m - 1;
    std::vector<int32_t> other;
    other.reserve(d);
    for (int32_t i = 0; i < m; ++i)
        if (i != t) other.push_back(i);
    const double H = C(t, t);
    Eigen::VectorXd diff(d), c(d), s2(d);
    for (int32_t k = 0; k < d; ++k) {
        diff[k] = b_xy[t] - b_xy[other[k]];
        c[k] = C(t, other[k]);
    }
    Eigen::MatrixXd V(d, d);
    // The covariance of (x_t - x_k) and (x_t - x_l) expands to these four terms. With H 0.04, C(k,
    // k) 0.05 and c[k] 0.01, a diagonal entry is 0.07.
    for (int32_t k = 0; k < d; ++k)
        for (int32_t l = 0; l < d; ++l) V(k, l) = ((H + C(other[k], other[l])) - c[l]) - c[k];
    for (int32_t k = 0; k < d; ++k) V(k, k) += 1e-8;
    double T = 0;
    for (int32_t k = 0; k < d; ++k) {
        // This is the diagonal of V again with the same 1e-8, which keeps a difference of zero
        // variance from dividing by zero. A difference of 0.2 over 0.07 adds about 0.57 to T.
        s2[k] = ((C(other[k], other[k]) + H) - 2 * c[k]) + 1e-8;
        T += diff[k] * diff[k] / s2[k];
    }
    // The terms of T are correlated, so its tail is weighted by the eigenvalues of their
    // correlation matrix R; its unit diagonal makes them sum to d.
    Eigen::MatrixXd R(d, d);
    for (int32_t k = 0; k < d; ++k)
        for (int32_t l = 0; l < d; ++l) R(k, l) = V(k, l) / std::sqrt(V(k, k) * V(l, l));
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(R, Eigen::EigenvaluesOnly);
    double p = weighted_chi_square_p_value(T, solver.eigenvalues());
    nsnp = d;
    return static_cast<float>(p);
}

}  // namespace

float compute_heidi_pvalue(const Eigen::VectorXd& b_gwas, const Eigen::VectorXd& b_eqtl, const Eigen::VectorXd& se_gwas,
                           const Eigen::VectorXd& se_eqtl, const Eigen::VectorXd& z_eqtl, const Eigen::MatrixXd& ld,
                           int32_t& nsnp) {
    (void)se_eqtl;
    // One SNP leaves no difference to test; -1 lies outside the range of a p-value and marks that
    // case.
    if (nsnp < 2) {
        nsnp = -9;
        return -1;
    }
    Eigen::VectorXd b_xy = b_gwas.array() / b_eqtl.array();
    int32_t t = max_abs_index_eigen(z_eqtl);
    Eigen::MatrixXd C;
    compute_zox_estimate_covariance(C, z_eqtl, b_xy, se_gwas, b_eqtl, ld);
    return heidi_pvalue_from_covariance(b_xy, C, t, nsnp);
}

float compute_heidi_pvalue_overlap(const Eigen::VectorXd& b_gwas, const Eigen::VectorXd& b_eqtl,
                                   const Eigen::VectorXd& se_gwas, const Eigen::VectorXd& se_eqtl,
                                   const Eigen::VectorXd& z_eqtl, const Eigen::MatrixXd& ld, int32_t& nsnp,
                                   double rho) {
    if (nsnp < 2) {
        nsnp = -9;
        return -1;
    }
    Eigen::VectorXd b_xy = b_gwas.array() / b_eqtl.array();
    int32_t t = max_abs_index_eigen(z_eqtl);
    Eigen::MatrixXd C;
    compute_zox_estimate_covariance_overlap(C, b_gwas, b_eqtl, se_gwas, se_eqtl, ld, rho);
    return heidi_pvalue_from_covariance(b_xy, C, t, nsnp);
}
