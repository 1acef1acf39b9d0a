#include "engine/heidi.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "common/chi_square.h"
#include "common/gamma_beta_series.h"
#include "common/numeric.h"
#include "common/weighted_chi_square.h"
#include "engine/heidi_core_internal.h"

namespace {

struct Snps {
    Eigen::VectorXd bg, be, sg, se, z;
    Eigen::MatrixXd ld;
};

// The test statistic and weights written as matrix algebra on a contrast
// matrix D (row k: +1 at the reference, -1 at the k-th other SNP):
// V = D C D' + 1e-8 I, T = sum (D b_xy)^2 / diag(V), weights = eig(corr(V)).
double heidi_by_contrasts(const Snps& s, bool overlap, double rho, int* differences) {
    const int m = static_cast<int>(s.bg.size());
    Eigen::VectorXd bxy = s.bg.cwiseQuotient(s.be);
    int t = 0;
    for (int i = 1; i < m; ++i)
        if (std::fabs(s.z[t]) - std::fabs(s.z[i]) < 1e-6) t = i;
    Eigen::MatrixXd C;
    if (!overlap) {
        Eigen::VectorXd u = s.sg.cwiseQuotient(s.be), w = bxy.cwiseQuotient(s.z), v = w.cwiseQuotient(s.z);
        C = s.ld.cwiseProduct(u * u.transpose() + w * w.transpose()) - v * v.transpose();
    } else {
        Eigen::VectorXd u = s.sg.cwiseQuotient(s.be);
        Eigen::VectorXd q = s.se.cwiseProduct(s.bg).cwiseQuotient(s.be.cwiseProduct(s.be));
        Eigen::VectorXd a = s.sg.cwiseProduct(s.bg).cwiseQuotient(s.be.cwiseProduct(s.be));
        Eigen::VectorXd b = s.se.cwiseQuotient(s.be);
        Eigen::MatrixXd B = -2 * rho * s.ld.cwiseProduct(a * b.transpose());
        C = s.ld.cwiseProduct(u * u.transpose() + q * q.transpose()) + 0.5 * (B + B.transpose());
    }
    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(m - 1, m);
    for (int i = 0, k = 0; i < m; ++i) {
        if (i == t) continue;
        D(k, t) = 1;
        D(k, i) = -1;
        ++k;
    }
    Eigen::MatrixXd V = D * C * D.transpose() + 1e-8 * Eigen::MatrixXd::Identity(m - 1, m - 1);
    Eigen::VectorXd d = D * bxy;
    double T = (d.array().square() / V.diagonal().array()).sum();
    Eigen::VectorXd inv = V.diagonal().cwiseSqrt().cwiseInverse();
    Eigen::MatrixXd R = inv.asDiagonal() * V * inv.asDiagonal();
    Eigen::VectorXd lambda = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(R).eigenvalues();
    *differences = m - 1;
    return weighted_chi_square_p_value(T, lambda);
}

// m SNPs with an AR(1)-like LD structure and a shared causal ratio plus noise.
Snps random_snps(int m, unsigned seed, double heterogeneity) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> norm;
    Snps s;
    s.bg.resize(m);
    s.be.resize(m);
    s.sg.resize(m);
    s.se.resize(m);
    s.z.resize(m);
    s.ld.resize(m, m);
    for (int i = 0; i < m; ++i) {
        s.se[i] = 0.04 + 0.01 * (i % 3);
        s.be[i] = (0.3 + 0.05 * norm(rng)) * (i % 2 ? 1 : -1);
        s.z[i] = static_cast<double>(static_cast<float>(s.be[i]) / static_cast<float>(s.se[i]));
        s.sg[i] = 0.01 + 0.002 * (i % 4);
        s.bg[i] = 0.2 * s.be[i] + heterogeneity * norm(rng) * s.sg[i];
        for (int j = 0; j < m; ++j) s.ld(i, j) = std::pow(0.6, std::abs(i - j)) * ((i + j) % 2 ? -1 : 1);
    }
    return s;
}

double relative_gap(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

}  // namespace

TEST(HeidiPvalue, FewerThanTwoSnpsGiveNoResult) {
    Snps s = random_snps(1, 1, 0);
    for (int n : {0, 1}) {
        int32_t nsnp = n;
        EXPECT_EQ(compute_heidi_pvalue(s.bg, s.be, s.sg, s.se, s.z, s.ld, nsnp), -1.0f);
        EXPECT_EQ(nsnp, -9);
        nsnp = n;
        EXPECT_EQ(compute_heidi_pvalue_overlap(s.bg, s.be, s.sg, s.se, s.z, s.ld, nsnp, 0.3), -1.0f);
        EXPECT_EQ(nsnp, -9);
    }
}

TEST(HeidiPvalue, TwoSnpsByHand) {
    // b_xy = 0.5 and 0.25; z = 10 and 5, so SNP 0 is the reference.
    Snps s;
    s.bg = Eigen::Vector2d(0.05, 0.025);
    s.be = Eigen::Vector2d(0.1, 0.1);
    s.sg = Eigen::Vector2d(0.01, 0.01);
    s.se = Eigen::Vector2d(0.01, 0.02);
    s.z = Eigen::Vector2d(10, 5);
    s.ld.resize(2, 2);
    s.ld << 1, 0.5, 0.5, 1;
    // C00 = 0.01 + 0.0025 - 0.000025, C11 = 0.01 + 0.0025 - 0.0001,
    // C01 = 0.5 * (0.01 + 0.0025) - 0.00005.
    double c00 = 0.012475, c11 = 0.0124, c01 = 0.00620;
    double var = c00 + c11 - 2 * c01 + 1e-8;
    double T = 0.25 * 0.25 / var;
    int32_t nsnp = 2;
    float p = compute_heidi_pvalue(s.bg, s.be, s.sg, s.se, s.z, s.ld, nsnp);
    EXPECT_EQ(nsnp, 1);
    EXPECT_NEAR(p, weighted_chi_square_p_value(T, Eigen::VectorXd::Ones(1)), 1e-7);
}

TEST(HeidiPvalue, MatchesContrastMatrixComputation) {
    struct Case {
        int m;
        unsigned seed;
        double heterogeneity;
        bool overlap;
        double rho;
    } cases[] = {
        {3, 1, 0.0, false, 0},  {8, 2, 1.0, false, 0},   {20, 3, 3.0, false, 0},
        {5, 4, 1.0, true, 0.0}, {12, 5, 2.0, true, 0.4}, {20, 6, 0.5, true, -0.3},
    };
    for (const Case& c : cases) {
        Snps s = random_snps(c.m, c.seed, c.heterogeneity);
        int want_n = 0;
        double want = heidi_by_contrasts(s, c.overlap, c.rho, &want_n);
        int32_t nsnp = c.m;
        float got = c.overlap ? compute_heidi_pvalue_overlap(s.bg, s.be, s.sg, s.se, s.z, s.ld, nsnp, c.rho)
                              : compute_heidi_pvalue(s.bg, s.be, s.sg, s.se, s.z, s.ld, nsnp);
        EXPECT_EQ(nsnp, want_n) << "m=" << c.m;
        EXPECT_LT(relative_gap(got, want), 1e-5) << "m=" << c.m << " got " << got << " want " << want;
    }
}

TEST(HeidiPvalue, OverlapFormDoesNotDependOnSnpOrder) {
    Snps s = random_snps(10, 9, 2.0);
    int32_t nsnp = 10;
    float first = compute_heidi_pvalue_overlap(s.bg, s.be, s.sg, s.se, s.z, s.ld, nsnp, 0.35);
    std::vector<int> order(10);
    std::iota(order.begin(), order.end(), 0);
    std::reverse(order.begin(), order.end());
    std::swap(order[2], order[7]);
    Snps r = s;
    for (int i = 0; i < 10; ++i) {
        r.bg[i] = s.bg[order[i]];
        r.be[i] = s.be[order[i]];
        r.sg[i] = s.sg[order[i]];
        r.se[i] = s.se[order[i]];
        r.z[i] = s.z[order[i]];
        for (int j = 0; j < 10; ++j) r.ld(i, j) = s.ld(order[i], order[j]);
    }
    nsnp = 10;
    float second = compute_heidi_pvalue_overlap(r.bg, r.be, r.sg, r.se, r.z, r.ld, nsnp, 0.35);
    EXPECT_LT(relative_gap(second, first), 1e-5);
}

TEST(HeidiPvalue, OverlapDiagonalCarriesTheZoxVarianceTerm) {
    Snps s = random_snps(4, 11, 1.0);
    const double rho = 0.25;
    Eigen::MatrixXd C;
    compute_zox_estimate_covariance_overlap(C, s.bg, s.be, s.sg, s.se, s.ld, rho);
    for (int i = 0; i < 4; ++i) {
        double b = s.be[i];
        double want = s.bg[i] * s.bg[i] * s.se[i] * s.se[i] / std::pow(b, 4) + s.sg[i] * s.sg[i] / (b * b) -
                      2 * rho * s.sg[i] * s.se[i] * s.bg[i] / std::pow(b, 3);
        EXPECT_LT(relative_gap(C(i, i), want), 1e-12);
    }
    EXPECT_LT((C - C.transpose()).cwiseAbs().maxCoeff(), 1e-18);
}

TEST(HeidiSnpSelection, ChisqAndLdLimitsAreStrictWithTolerance) {
    const double t = 10.0;
    std::vector<double> z = {std::sqrt(10.0), std::sqrt(10.0 + 2e-6), 5, 5, 5, 5, -6};
    std::vector<double> r = {0.1, 0.1, std::sqrt(0.9), std::sqrt(0.9 + 2e-6), NAN, 0.99, 0.2};
    PositionList chisq;
    select_heidi_snps_by_chisq(chisq, z, t);
    EXPECT_EQ(chisq, (PositionList{1, 2, 3, 4, 5, 6}));
    PositionList with_ld = {77};  // appended to
    select_heidi_snps_by_chisq_and_ld(with_ld, z, t, r, 5, 0.9);
    // 3 is above the limit by more than 1e-6, 4 has no LD; 5 is the exempt reference.
    EXPECT_EQ(with_ld, (PositionList{77, 1, 2, 5, 6}));

    Eigen::MatrixXd ld = Eigen::MatrixXd::Identity(7, 7);
    for (int j = 0; j < 7; ++j) ld(5, j) = r[j];
    PositionList by_matrix;
    select_heidi_snps_by_chisq_and_ld_matrix(by_matrix, z, t, ld, 5, 0.9);
    EXPECT_EQ(by_matrix, (PositionList{1, 2, 5, 6}));
    PositionList ranked;
    select_heidi_snps_by_chisq_ranked(ranked, z, t);
    EXPECT_EQ(ranked, chisq);
}

namespace {

// LD source over a fixed correlation matrix indexed by ProbeWorkspace::snp_index.
struct MatrixLd {
    const Eigen::MatrixXd& full;
    std::vector<int32_t> idx;
    void load(const ProbeWorkspace& w) { idx = w.snp_index; }
    void r2_with(int32_t h, Eigen::VectorXd& r2) {
        r2.resize(static_cast<Eigen::Index>(idx.size()));
        for (size_t k = 0; k < idx.size(); ++k) r2[k] = std::pow(full(idx[h], idx[k]), 2);
    }
    void keep(const PositionList& k) {
        std::vector<int32_t> fresh;
        for (int32_t p : k) fresh.push_back(idx[p]);
        idx.swap(fresh);
    }
    void ld_matrix(Eigen::MatrixXd& R) {
        const Eigen::Index n = static_cast<Eigen::Index>(idx.size());
        R.resize(n, n);
        for (Eigen::Index a = 0; a < n; ++a)
            for (Eigen::Index b = 0; b < n; ++b) R(a, b) = full(idx[a], idx[b]);
    }
};

// A workspace with the given eQTL z values (se 0.05) and a GWAS effect of
// 0.2 b_eqtl disturbed by a SNP-specific amount.
ProbeWorkspace workspace_with_z(const std::vector<double>& z) {
    ProbeWorkspace ws;
    for (size_t k = 0; k < z.size(); ++k) {
        double b = z[k] * 0.05;
        ws.b_eqtl.push_back(b);
        ws.se_eqtl.push_back(0.05);
        ws.z_eqtl.push_back(static_cast<float>(b) / 0.05f);
        ws.b_gwas.push_back(0.2 * b + 0.003 * std::sin(3.0 * k));
        ws.se_gwas.push_back(0.01);
        ws.p_gwas.push_back(0.5);
        ws.freq.push_back(0.3);
        ws.snp_index.push_back(static_cast<int32_t>(k));
        ws.snp_bp.push_back(static_cast<int32_t>(1000 * k));
        ws.snp_chr.push_back(1);
        ws.snp_name.push_back("s" + std::to_string(k));
        ws.a1.push_back("A");
        ws.a2.push_back("G");
    }
    return ws;
}

// p_HEIDI of the listed workspace entries, straight from the p-value routine.
double heidi_of(const ProbeWorkspace& ws, const Eigen::MatrixXd& full, const PositionList& K, int32_t* count) {
    const Eigen::Index m = static_cast<Eigen::Index>(K.size());
    Eigen::VectorXd bg(m), be(m), sg(m), se(m), z(m);
    Eigen::MatrixXd ld(m, m);
    for (Eigen::Index a = 0; a < m; ++a) {
        bg[a] = ws.b_gwas[K[a]];
        be[a] = ws.b_eqtl[K[a]];
        sg[a] = ws.se_gwas[K[a]];
        se[a] = ws.se_eqtl[K[a]];
        z[a] = ws.z_eqtl[K[a]];
        for (Eigen::Index b = 0; b < m; ++b) ld(a, b) = full(K[a], K[b]);
    }
    *count = static_cast<int32_t>(m);
    return compute_heidi_pvalue(bg, be, sg, se, z, ld, *count);
}

// Seven SNPs around top SNP 1: 0 is not significant, 3 is above the upper LD
// limit with 1, 4 below the lower one, and 2 and 5 are in high LD (r 0.97),
// so pruning drops 2, the earlier of an equal-degree pair.
struct SevenSnps {
    ProbeWorkspace ws = workspace_with_z({2, 8, 6, 5, -5, 4.5, 4});
    Eigen::MatrixXd ld;
    SevenSnps() {
        ld = Eigen::MatrixXd::Constant(7, 7, 0.3);
        ld.diagonal().setOnes();
        auto set = [&](int i, int j, double r) { ld(i, j) = ld(j, i) = r; };
        set(1, 2, std::sqrt(0.5));
        set(1, 3, std::sqrt(0.95));
        set(1, 4, std::sqrt(0.02));
        set(1, 5, std::sqrt(0.3));
        set(1, 6, std::sqrt(0.2));
        set(2, 5, 0.97);
    }
};

}  // namespace

TEST(HeidiDefaultMethod, SelectsThroughWindowPruningAndCap) {
    SevenSnps d;
    struct Case {
        const char* name;
        double upper, lower;
        int32_t min_m, max_m;
        PositionList want;  // empty: no result
    } cases[] = {
        {"window and pruning", 0.9, 0.05, 3, 20, {1, 5, 6}},
        {"max-m keeps the strongest", 0.9, 0.05, 3, 2, {1, 5}},
        {"too few after pruning", 0.9, 0.05, 4, 20, {}},
        {"no window, no pruning", 1.0, 0.0, 3, 20, {1, 2, 3, 4, 5, 6}},
        {"lower limit only: window without pruning", 1.0, 0.05, 3, 20, {1, 2, 3, 5, 6}},
        {"max-m zero gives no result", 0.9, 0.05, 0, 0, {}},
        {"negative min-m skips", 0.9, 0.05, -1, 20, {}},
        {"negative max-m has no maximum", 1.0, 0.0, 3, -1, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        HeidiSettings s;
        s.ld_upper = c.upper;
        s.ld_lower = c.lower;
        s.min_m = c.min_m;
        s.max_m = c.max_m;
        MatrixLd source{d.ld, {}};
        int32_t nsnp = -9;
        double p = heidi_default_method(source, d.ws, s, -1, nsnp);
        if (c.want.empty()) {
            EXPECT_EQ(p, -9) << c.name;
            EXPECT_EQ(nsnp, -9) << c.name;
            continue;
        }
        int32_t want_n = 0;
        double want = heidi_of(d.ws, d.ld, c.want, &want_n);
        EXPECT_EQ(nsnp, want_n) << c.name;
        EXPECT_FLOAT_EQ(p, want) << c.name;
    }
}

TEST(HeidiDefaultMethod, TargetFormKeepsTheTargetAndTheUpperLimitInclusive) {
    // Target 3: its r^2 with 1 is exactly the upper limit (kept here, left out
    // by the top-SNP form); SNP 0 is not significant but is the target in case 2.
    SevenSnps d;
    const double r = 0.9;
    auto set = [&](int i, int j, double v) { d.ld(i, j) = d.ld(j, i) = v; };
    set(3, 1, r);
    set(3, 2, 0.5);
    set(3, 5, 0.5);
    set(3, 6, 0.5);
    set(3, 4, 0.1);  // below the lower limit
    set(2, 5, 0.2);
    HeidiSettings s;
    s.ld_upper = r * r;
    s.ld_lower = 0.05;
    int32_t nsnp = -9;
    MatrixLd source{d.ld, {}};
    double p = heidi_default_method(source, d.ws, s, 3, nsnp);
    int32_t want_n = 0;
    // All pairs are now below sqrt(upper) = 0.9 except (1,3) at exactly 0.9: no pruning.
    double want = heidi_of(d.ws, d.ld, {1, 2, 3, 5, 6}, &want_n);
    EXPECT_EQ(nsnp, want_n);
    EXPECT_FLOAT_EQ(p, want);

    // Top-SNP form with the same limits leaves 3 out (r^2 equal to the limit).
    nsnp = -9;
    MatrixLd top_source{d.ld, {}};
    p = heidi_default_method(top_source, d.ws, s, -1, nsnp);
    want = heidi_of(d.ws, d.ld, {1, 2, 5, 6}, &want_n);
    EXPECT_EQ(nsnp, want_n);
    EXPECT_FLOAT_EQ(p, want);

    // max-m 2 around target 3: the two strongest are 1 and 2; 3 takes the last place.
    s.max_m = 2;
    nsnp = -9;
    MatrixLd capped{d.ld, {}};
    p = heidi_default_method(capped, d.ws, s, 3, nsnp);
    want = heidi_of(d.ws, d.ld, {1, 3}, &want_n);
    EXPECT_EQ(nsnp, want_n);
    EXPECT_FLOAT_EQ(p, want);
}

TEST(HeidiDefaultMethod, InstrumentCountedOnceWhenItPassesItsOwnLdTest) {
    // Upper limit 1 with a lower limit: the window applies and the target's own
    // r^2 of 1 passes the inclusive upper test; it must still appear once.
    SevenSnps d;
    HeidiSettings s;
    s.ld_upper = 1.0;
    s.ld_lower = 0.05;
    int32_t nsnp = -9;
    MatrixLd source{d.ld, {}};
    double p = heidi_default_method(source, d.ws, s, 1, nsnp);
    int32_t want_n = 0;
    double want = heidi_of(d.ws, d.ld, {1, 2, 3, 5, 6}, &want_n);
    EXPECT_EQ(nsnp, want_n);
    EXPECT_FLOAT_EQ(p, want);
}

TEST(HeidiDefaultMethod, CapOf500DecidesWhichWeakSnpsReachPruning) {
    // 510 significant SNPs with r 0.3 among themselves. SNP 0 is the strongest;
    // SNP 1 (second strongest) is in r 0.99 LD with SNP 509, the weakest. Without
    // the cap SNP 1 would be pruned (earlier of an equal-degree pair); with it
    // SNP 509 never reaches the LD stage and SNP 1 stays.
    const int n = 510;
    std::vector<double> z(n);
    for (int k = 0; k < n; ++k) z[k] = 40.0 - 0.05 * k;
    ProbeWorkspace ws = workspace_with_z(z);
    Eigen::MatrixXd ld = Eigen::MatrixXd::Constant(n, n, 0.3);
    ld.diagonal().setOnes();
    ld(1, 509) = ld(509, 1) = 0.99;
    HeidiSettings s;
    s.max_m = 3;
    MatrixLd source{ld, {}};
    int32_t nsnp = -9;
    double p = heidi_default_method(source, ws, s, -1, nsnp);
    int32_t want_n = 0;
    double want = heidi_of(ws, ld, {0, 1, 2}, &want_n);
    EXPECT_EQ(nsnp, want_n);
    EXPECT_FLOAT_EQ(p, want);

    // The target form adds a dropped target back as the 501st and keeps it to the end.
    MatrixLd target_source{ld, {}};
    nsnp = -9;
    p = heidi_default_method(target_source, ws, s, 505, nsnp);
    want = heidi_of(ws, ld, {0, 1, 505}, &want_n);
    EXPECT_EQ(nsnp, want_n);
    EXPECT_FLOAT_EQ(p, want);
}

TEST(HeidiDefaultMethod, NoSignificantSnpWithZeroMinimumGivesNoResult) {
    ProbeWorkspace ws = workspace_with_z({1, 2, -1});
    Eigen::MatrixXd ld = Eigen::MatrixXd::Identity(3, 3);
    HeidiSettings s;
    s.min_m = 0;
    MatrixLd source{ld, {}};
    int32_t nsnp = -9;
    EXPECT_EQ(heidi_default_method(source, ws, s, -1, nsnp), -9);
    EXPECT_EQ(nsnp, -9);
    // One significant SNP with min-m 1 reaches the p-value routine, which declines.
    ProbeWorkspace one = workspace_with_z({1, 9, -1});
    s.min_m = 1;
    MatrixLd one_source{ld, {}};
    EXPECT_EQ(heidi_default_method(one_source, one, s, -1, nsnp), -1);
    EXPECT_EQ(nsnp, -9);
}
