/*
 * Recomputes the multi-SNP test from raw dosages and effects, giving tests a reference to compare
 * with. Candidates pass a |z| filter, then LD pruning, and the correlations of the survivors
 * supply the weights for the tail of the summed statistic. That tail is taken twice, once from the
 * shared weighted chi-square routine and once from the saddle point here, which rests on the three
 * cumulant functions.
 */
#include "support/multi_snp_expected.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>

#include "common/weighted_chi_square.h"
#include "support/example_data.h"
#include "support/qtl_fixture.h"

namespace {

double cumulant(double zeta, const Eigen::VectorXd& w) {
    double k = 0;
    for (double l : w) k -= 0.5 * std::log(1 - 2 * zeta * l);
    return k;
}

double cumulant_slope(double zeta, const Eigen::VectorXd& w) {
    double k = 0;
    for (double l : w) k += l / (1 - 2 * zeta * l);
    return k;
}

double cumulant_curvature(double zeta, const Eigen::VectorXd& w) {
    double k = 0;
    for (double l : w) k += 2 * l * l / ((1 - 2 * zeta * l) * (1 - 2 * zeta * l));
    return k;
}

}  // namespace

double saddle_point_tail(double x, const Eigen::VectorXd& w) {
    // K' rises from 0 (zeta -> -inf, positive weights) to +inf at 1 / (2 max w).
    double hi = 0.5 / w.maxCoeff() * (1 - 1e-15), lo = -1;
    while (cumulant_slope(lo, w) > x) lo *= 2;
    // 400 halvings take the bracket down to the precision of a double.
    for (int it = 0; it < 400; ++it) {
        const double mid = 0.5 * (lo + hi);
        (cumulant_slope(mid, w) < x ? lo : hi) = mid;
    }
    const double zeta = 0.5 * (lo + hi);
    const double r = std::copysign(std::sqrt(2 * (zeta * x - cumulant(zeta, w))), zeta);
    const double v = zeta * std::sqrt(cumulant_curvature(zeta, w));
    // r and v both carry the sign of zeta, so v / r is positive on either side of the mean. With
    // one weight of 1 and x = 4, zeta is 0.375, r about 1.270, v about 2.121 and u about 1.674, a
    // tail near 0.047.
    const double u = r + std::log(v / r) / r;
    return 0.5 * std::erfc(u / std::sqrt(2.0));
}

ExpectedMultiSnp expected_multi_snp(const std::vector<MultiSnpCandidate>& c, double p_threshold, double ld_r2) {
    ExpectedMultiSnp e;
    const double bound = std::sqrt(chi1_critical(p_threshold));
    std::vector<int> inst;
    std::vector<double> ze, zg;
    for (size_t i = 0; i < c.size(); ++i) {
        const double z = c[i].b_eqtl / c[i].se_eqtl;
        // A |z| exactly at the bound stays. From here on ze, zg and kept use positions in inst,
        // which maps them back to candidates.
        if (std::fabs(z) < bound) continue;
        inst.push_back(static_cast<int>(i));
        ze.push_back(z);
        zg.push_back(c[i].b_gwas / c[i].se_gwas);
    }
    if (inst.empty()) return e;
    const int n = static_cast<int>(inst.size());
    auto r = [&](int a, int b) { return a == b ? 1.0 : correlation(*c[inst[a]].dosage, *c[inst[b]].dosage); };
    // Greedy: the strongest remaining |z| (later on near ties) stays, its
    // partners above the limit go.
    std::vector<int> remaining(n), kept;
    for (int a = 0; a < n; ++a) remaining[a] = a;
    // Each round removes at least top itself, so the loop ends.
    while (!remaining.empty()) {
        const int top = top_abs(ze, remaining);
        kept.push_back(top);
        std::vector<int> next;
        for (int a : remaining)
            if (a != top && !(std::fabs(r(top, a)) > std::sqrt(ld_r2))) next.push_back(a);
        remaining = next;
    }
    std::sort(kept.begin(), kept.end());
    const int m = static_cast<int>(kept.size());
    Eigen::MatrixXd ld(m, m);
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) ld(a, b) = r(kept[a], kept[b]);
    e.eigenvalues = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(ld).eigenvalues();
    for (int a : kept) {
        const double g2 = zg[a] * zg[a], e2 = ze[a] * ze[a];
        // With z_g = 3 and z_e = 6 the term is 9 * 36 / 45 = 7.2, below the smaller square.
        e.statistic += g2 * e2 / (g2 + e2);
        e.kept_candidates.push_back(inst[a]);
    }
    e.kept = m;
    if (m == 1) {
        e.p = e.p_saddle = chi1_tail_of_z(std::sqrt(e.statistic));
    } else {
        e.p = e.statistic < 1e-8 ? 1.0 : weighted_chi_square_p_value(e.statistic, e.eigenvalues);
        // The slope of the cumulant stays above 0 for positive weights, so a statistic of 0 has no
        // saddle point; tiny values get p = 1 instead.
        e.p_saddle = e.statistic < 1e-8 ? 1.0 : saddle_point_tail(e.statistic, e.eigenvalues);
    }
    return e;
}
