/*
 * Combines the cohort columns of one probe into column 0, either by inverse variance or by
 * generalised least squares under an estimated cohort correlation. The second way first estimates
 * one correlation matrix from the betas of the whole SNP range, then goes SNP by SNP: gather the
 * cohorts that have a value, cut the matrix down to them, scale it by their SEs, invert it and
 * weight the betas. Column 0 is input and output at once, so a SNP's values are taken out and
 * their SEs set to -9 before a result is stored. The correlation must be estimated before that
 * clearing starts.
 */
#include "besd/meta/mecs.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "common/chi_square.h"
#include "common/error.h"
#include "common/numeric.h"

// A NaN SE fails the comparison and so counts as missing.
bool value_is_present(float se) { return std::fabs(static_cast<double>(se) + 9.0) > 1e-6; }

void pseudo_inverse_symmetric(Eigen::MatrixXd& m, bool& not_invertible) {
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(m);
    const Eigen::VectorXd& values = solver.eigenvalues();
    // Relative to the largest eigenvalue: the covariance of effects scales with
    // se^2, so an absolute bound would drop every eigenvalue of precise studies.
    const double tolerance = 1e-6 * values.cwiseAbs().maxCoeff();
    Eigen::VectorXd d(values.size());
    for (Eigen::Index i = 0; i < values.size(); ++i) {
        const double a = std::fabs(values[i]);
        // The test for 0 is needed for a zero matrix, where the tolerance is 0 and nothing lies
        // below it. With eigenvalues 2 and 1e-7 the tolerance is 2e-6, so the second is dropped.
        if (a < tolerance || a == 0.0 || !std::isfinite(values[i])) {
            d[i] = 0.0;
            not_invertible = true;
        } else {
            // A negative eigenvalue of sufficient size is kept with its sign, which is how the
            // total weight of a SNP can come out at or below 0.
            d[i] = 1.0 / values[i];
        }
    }
    const Eigen::MatrixXd& u = solver.eigenvectors();
    m = u * d.asDiagonal() * u.transpose();
}

void extract_sub_matrix(Eigen::MatrixXd& result, const Eigen::MatrixXd& r, const std::vector<int>& indices) {
    const long k = static_cast<long>(indices.size());
    if (k > static_cast<long>(r.cols()))
        fail_stdout(format_text(
            "ERROR: to extract sub-matrix. the size of index %ld is larger than the matrix dimension (%ld,%ld).\n", k,
            static_cast<long>(r.rows()), static_cast<long>(r.cols())));
    if (k == 0) fail_stdout("ERROR: the size of index is 0.\n");
    for (int i : indices)
        if (i < 0 || i >= r.rows() || i >= r.cols())
            fail_stdout(format_text("ERROR: to extract sub-matrix. the index %d is outside the matrix (%ld,%ld).\n", i,
                                    static_cast<long>(r.rows()), static_cast<long>(r.cols())));
    // The result is resized before r is read, so the two must be different matrices.
    result.resize(k, k);
    for (long i = 0; i < k; ++i)
        for (long j = i; j < k; ++j) result(i, j) = result(j, i) = r(indices[i], indices[j]);
}

namespace {
// The chi-square bound of the null SNPs. p = 0 excludes no SNP.
double null_snp_bound(double p_threshold) {
    // An infinite bound lets every finite z pass.
    if (p_threshold <= 0) return std::numeric_limits<double>::infinity();
    return chi_square_quantile(p_threshold, 1);
}

bool usable(const ValueColumns& v, int c, int64_t s, double bound) {
    const float se = v.se[c * v.stride + s];
    if (!value_is_present(se)) return false;
    const double z = static_cast<double>(v.beta[c * v.stride + s]) / static_cast<double>(se);
    // An SE of 0 gives an infinite or NaN z, which fails this strict comparison even when the
    // bound is infinite.
    return z * z < bound;
}
}  // namespace

bool estimate_cohort_correlation(Eigen::MatrixXd& r, const ValueColumns& v, double p_threshold, int min_snp_count) {
    const double bound = null_snp_bound(p_threshold);
    const int m = v.cohorts;
    std::vector<double> x, y;
    // Marks the pairs with their own estimate, because r arrives unset and its entries cannot tell
    // which ones were filled.
    std::vector<char> estimated_pair(static_cast<size_t>(m) * static_cast<size_t>(m), 0);
    double sum = 0;
    int estimated = 0, unestimated = 0;
    for (int i = 0; i < m; ++i) {
        for (int k = i + 1; k < m; ++k) {
            x.clear();
            y.clear();
            for (int64_t s = v.first; s < v.first + v.count; ++s) {
                if (!usable(v, i, s, bound) || !usable(v, k, s, bound)) continue;
                x.push_back(v.beta[i * v.stride + s]);
                y.push_back(v.beta[k * v.stride + s]);
            }
            // The check for empty lists matters when min_snp_count is 0 or less; it keeps a pair
            // without shared SNPs out of the correlation.
            if (static_cast<int64_t>(x.size()) >= min_snp_count && !x.empty()) {
                r(i, k) = r(k, i) = pearson_correlation(x, y);
                sum += r(i, k);
                estimated_pair[static_cast<size_t>(i) * m + k] = 1;
                ++estimated;
            } else {
                ++unestimated;
            }
        }
    }
    if (unestimated > 0) {
        if (estimated == 0) return false;
        // With three cohorts, estimates of 0.2 and 0.4 give the remaining pair 0.3. A matrix
        // filled pair by pair need not be positive definite, so the combination has to cope with
        // small or negative eigenvalues.
        const double mean = sum / estimated;
        for (int i = 0; i < m; ++i)
            for (int k = i + 1; k < m; ++k)
                if (!estimated_pair[static_cast<size_t>(i) * m + k]) r(i, k) = r(k, i) = mean;
    }
    for (int c = 0; c < m; ++c) r(c, c) = 1.0;
    return true;
}

bool estimate_cohort_correlation(Eigen::MatrixXd& r, const float* beta, const float* se, int snp_count,
                                 int cohort_count, double p_threshold, int min_snp_count) {
    // The routine only reads the buffers.
    const ValueColumns v =
        ValueColumns::whole(const_cast<float*>(beta), const_cast<float*>(se), snp_count, cohort_count);
    return estimate_cohort_correlation(r, v, p_threshold, min_snp_count);
}

namespace {
// The cohorts that supply SNP s, with their SEs and betas; every SE read is
// set back to -9.
struct SnpValues {
    std::vector<int> cohorts;
    Eigen::VectorXd se, beta;
    // Packs the present values to the front and returns their number k. The caller sizes se and
    // beta to the cohort count beforehand; entries from k on are left over from earlier SNPs.
    int take(const ValueColumns& v, int64_t s) {
        cohorts.clear();
        for (int c = 0; c < v.cohorts; ++c) {
            float& e = v.se[c * v.stride + s];
            if (value_is_present(e)) {
                const int k = static_cast<int>(cohorts.size());
                cohorts.push_back(c);
                se[k] = e;
                beta[k] = v.beta[c * v.stride + s];
            }
            e = -9.0f;
        }
        return static_cast<int>(cohorts.size());
    }
};

// Starting at 1 spares column 0, whose values then stand as the probe's result.
void clear_columns(const ValueColumns& v, int from) {
    for (int c = from; c < v.cohorts; ++c)
        for (int64_t s = v.first; s < v.first + v.count; ++s) v.se[c * v.stride + s] = -9.0f;
}

// Generalised least squares of one SNP's k >= 2 values under the correlation
// block rs; false when the total weight is not positive.
bool combine_correlated(const Eigen::MatrixXd& rs, const SnpValues& x, int k, bool& not_invertible, double& beta,
                        double& se) {
    const Eigen::VectorXd sigma = x.se.head(k);
    // Covariance of the effects: entry (i, j) is the correlation times se_i times se_j.
    Eigen::MatrixXd w = rs.cwiseProduct(sigma * sigma.transpose());
    pseudo_inverse_symmetric(w, not_invertible);
    // The sum of the inverse covariance is the total weight. Two SEs of 1 with correlation 0.5
    // give g = 4/3, equal weights of 1/2 and an SE of 0.866, against 0.707 without correlation.
    const double g = w.sum();
    // Written as a negation so that a NaN weight is refused too.
    if (!(g > 0)) return false;
    beta = w.colwise().sum().dot(x.beta.head(k)) / g;
    se = 1.0 / std::sqrt(g);
    return true;
}
}  // namespace

bool mecs_estimate_probe(const ValueColumns& v, double p_threshold, std::vector<int>& non_invertible_snps,
                         std::vector<int>& negative_snps, int min_snp_count) {
    const int m = v.cohorts;
    Eigen::MatrixXd r(m, m);
    if (!estimate_cohort_correlation(r, v, p_threshold, min_snp_count)) {
        clear_columns(v, 1);
        return false;
    }
    SnpValues x;
    x.se.resize(m);
    x.beta.resize(m);
    Eigen::MatrixXd block;
    for (int64_t s = v.first; s < v.first + v.count; ++s) {
        const int k = x.take(v, s);
        if (k == 0) continue;
        // The single value may come from a later column, and take has cleared its SE, so it is
        // written to column 0 unchanged.
        if (k == 1) {
            v.beta[s] = static_cast<float>(x.beta[0]);
            v.se[s] = static_cast<float>(x.se[0]);
            continue;
        }
        // When every cohort has a value the full matrix serves as it is and block is not used.
        if (k < m) extract_sub_matrix(block, r, x.cohorts);
        bool not_invertible = false;
        double beta = 0, se = 0;
        const bool positive = combine_correlated(k == m ? r : block, x, k, not_invertible, beta, se);
        // A dropped eigenvalue does not stop the output: the SNP is still written if its weight is
        // positive, and otherwise enters both lists.
        if (not_invertible) non_invertible_snps.push_back(static_cast<int>(s));
        if (!positive) {
            negative_snps.push_back(static_cast<int>(s));
            // No result is stored, and take has already set the SE in column 0 to -9, so the SNP
            // reads as missing.
            continue;
        }
        v.beta[s] = static_cast<float>(beta);
        v.se[s] = static_cast<float>(se);
    }
    return true;
}

bool mecs_estimate_probe(float* beta, float* se, int snp_count, int cohort_count, double p_threshold,
                         std::vector<int>& non_invertible_snps, std::vector<int>& negative_snps, int min_snp_count) {
    return mecs_estimate_probe(ValueColumns::whole(beta, se, snp_count, cohort_count), p_threshold, non_invertible_snps,
                               negative_snps, min_snp_count);
}

void inverse_variance_combine(const ValueColumns& v) {
    if (v.count <= 0 || v.cohorts <= 0) return;
    for (int64_t s = v.first; s < v.first + v.count; ++s) {
        double w = 0, sum = 0;
        int supplied = 0;
        for (int c = 0; c < v.cohorts; ++c) {
            float& e = v.se[c * v.stride + s];
            // Copied before the mark below overwrites it, since e refers to the buffer itself.
            const double se = e;
            const bool present = value_is_present(e);
            e = -9.0f;
            if (!present) continue;
            const double b = v.beta[c * v.stride + s];
            w += 1.0 / (se * se);
            sum += b / (se * se);
            ++supplied;
        }
        // Without a value the division would be 0 / 0; the SE in column 0 is already -9.
        if (supplied == 0) continue;
        // Effects 0.5 and 0.25 with SEs 0.1 and 0.2 have weights 100 and 25, giving 56.25 / 125 =
        // 0.45 and an SE of about 0.089.
        v.beta[s] = static_cast<float>(sum / w);
        v.se[s] = static_cast<float>(1.0 / std::sqrt(w));
    }
}

void inverse_variance_combine(float* beta, float* se, int snp_count, int cohort_count) {
    inverse_variance_combine(ValueColumns::whole(beta, se, snp_count, cohort_count));
}
