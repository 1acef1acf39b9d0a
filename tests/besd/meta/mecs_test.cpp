// The combination routines of the meta-analysis: pseudo-inverse, sub-matrix,
// cohort correlation, MeCS and inverse variance.
#include "besd/meta/mecs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/capture.h"

namespace {
// Value buffers of n SNPs and m cohorts, all missing.
struct Buffers {
    // Both arrays run cohort by cohort, so SNP s of cohort c is at c * n + s: with n = 21, SNP 2
    // of cohort 1 is element 23.
    int n, m;
    std::vector<float> beta, se;
    // An SE of -9 is what marks a missing value; the beta of 0 beside it carries no meaning.
    Buffers(int n_, int m_) : n(n_), m(m_), beta(n_ * m_, 0.0f), se(n_ * m_, -9.0f) {}
    void set(int c, int s, float b, float e) { beta[c * n + s] = b, se[c * n + s] = e; }
    float b(int c, int s) const { return beta[c * n + s]; }
    float e(int c, int s) const { return se[c * n + s]; }
};

// Reference correlation in double precision. Both vectors need the same length and some variation,
// because a constant one makes the denominator 0.
double pearson(const std::vector<double>& x, const std::vector<double>& y) {
    double mx = 0, my = 0, sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) mx += x[i] / x.size(), my += y[i] / y.size();
    for (size_t i = 0; i < x.size(); ++i)
        sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx), syy += (y[i] - my) * (y[i] - my);
    return sxy / std::sqrt(sxx * syy);
}

// Null effects (z = 0.1 or less) of SNPs [from, to) for a pair of cohorts with
// an exactly zero sample correlation.
void uncorrelated_nulls(Buffers& v, int c1, int c2, int from, int to) {
    // In each group of four SNPs the signs are + - + - for c1 and + + - - for c2, so the products
    // + - - + cancel. The correlation is exactly zero only when to - from is a multiple of four.
    for (int s = from; s < to; ++s) {
        v.set(c1, s, (s - from) % 2 ? -0.01f : 0.01f, 0.1f);
        v.set(c2, s, (s - from) % 4 < 2 ? 0.01f : -0.01f, 0.1f);
    }
}
}  // namespace

TEST(PseudoInverse, InvertibleSingularTinyAndZero) {
    Eigen::MatrixXd a(3, 3);
    // Each diagonal entry is larger than the sum of the other absolute values in its row, so this
    // symmetric matrix is positive definite and has a true inverse.
    a << 4, 1, 0.5, 1, 3, -0.2, 0.5, -0.2, 2;
    // The routine overwrites its argument, so the original is kept for the product check.
    Eigen::MatrixXd p = a;
    bool flag = false;
    pseudo_inverse_symmetric(p, flag);
    EXPECT_FALSE(flag);
    EXPECT_LT((p * a - Eigen::MatrixXd::Identity(3, 3)).cwiseAbs().maxCoeff(), 1e-12);

    // The eigenvalues are 2 and 0. The zero one is left out, and 1/2 times the projection on (1,
    // 1), whose entries are 1/2, gives 0.25 everywhere.
    Eigen::MatrixXd s(2, 2);
    s << 1, 1, 1, 1;
    pseudo_inverse_symmetric(s, flag);
    EXPECT_TRUE(flag);
    EXPECT_LT((s - Eigen::MatrixXd::Constant(2, 2, 0.25)).cwiseAbs().maxCoeff(), 1e-12);

    // Eigenvalues far below 1e-6 but of one size: kept (the bound is relative).
    Eigen::MatrixXd t = 1e-9 * a;
    // The flag is still true from the singular matrix and has to be cleared before the next call
    // is expected to leave it false.
    flag = false;
    pseudo_inverse_symmetric(t, flag);
    EXPECT_FALSE(flag);
    EXPECT_LT((1e-9 * t * a - Eigen::MatrixXd::Identity(3, 3)).cwiseAbs().maxCoeff(), 1e-9);

    // With no eigenvalue above zero nothing can be inverted: the result is the zero matrix with
    // the flag set, not a division by zero.
    Eigen::MatrixXd z = Eigen::MatrixXd::Zero(2, 2);
    pseudo_inverse_symmetric(z, flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(z.cwiseAbs().maxCoeff(), 0.0);
}

TEST(SubMatrix, BlockAndErrors) {
    Eigen::MatrixXd r(3, 3);
    r << 1, 0.2, 0.4, 0.2, 1, 0.3, 0.4, 0.3, 1;
    Eigen::MatrixXd out;
    // Rows and columns 0 and 2 are kept, which gives 1 on the diagonal and 0.4 beside it.
    extract_sub_matrix(out, r, {0, 2});
    ASSERT_EQ(out.rows(), 2);
    EXPECT_EQ(out(0, 1), 0.4);
    EXPECT_EQ(out(1, 0), 0.4);
    EXPECT_EQ(out(1, 1), 1.0);
    struct Case {
        std::vector<int> idx;
        std::string message;
    };
    // The first index list is refused for its length, since 4 entries exceed the dimension 3
    // although each entry is in range. The last one has a fitting length but names row 3, one past
    // the end.
    for (const Case& c : {Case{{0, 1, 2, 0},
                               "ERROR: to extract sub-matrix. the size of index 4 is larger than the matrix dimension "
                               "(3,3).\n"},
                          Case{{}, "ERROR: the size of index is 0.\n"},
                          Case{{0, 3}, "ERROR: to extract sub-matrix. the index 3 is outside the matrix (3,3).\n"}}) {
        const Captured k = capture([&] { extract_sub_matrix(out, r, c.idx); });
        EXPECT_EQ(k.status, 1);
        EXPECT_EQ(k.message, c.message);
    }
}

TEST(CohortCorrelation, UnestimatedPairsTakeTheMeanOfTheOthers) {
    // Cohort 0 holds SNPs 0-19, cohort 1 SNPs 0-9, cohort 2 SNPs 10-19: the
    // pair (1, 2) shares none.
    Buffers v(21, 3);
    // Reference values per pair, gathered from the same floats that go into the buffers, so the
    // results can be compared to within 1e-12.
    std::vector<double> x01, y01, x02, y02;
    for (int s = 0; s < 20; ++s) {
        // The betas stay within 0.05 in size, so with an SE of 0.1 the z scores are at most 0.5
        // and these SNPs all count as null.
        const float b0 = 0.01f * static_cast<float>((s * 7) % 11) - 0.05f;
        const float b1 = 0.003f * static_cast<float>((s * 5) % 13) - 0.02f;
        v.set(0, s, b0, 0.1f);
        v.set(s < 10 ? 1 : 2, s, b1, 0.1f);
        (s < 10 ? x01 : x02).push_back(b0);
        (s < 10 ? y01 : y02).push_back(b1);
    }
    v.set(0, 20, 1.0f, 0.1f), v.set(1, 20, 1.0f, 0.1f);  // z = 10: not a null SNP
    const std::vector<float> before = v.se;
    Eigen::MatrixXd r(3, 3);
    // Pairs (0, 1) and (0, 2) have exactly 10 usable SNPs each, so a minimum of 10 is met by
    // equality.
    ASSERT_TRUE(estimate_cohort_correlation(r, v.beta.data(), v.se.data(), 21, 3, 0.01, 10));
    EXPECT_EQ(v.se, before);
    EXPECT_NEAR(r(0, 1), pearson(x01, y01), 1e-12);
    EXPECT_NEAR(r(0, 2), pearson(x02, y02), 1e-12);
    EXPECT_NEAR(r(1, 2), (r(0, 1) + r(0, 2)) / 2, 1e-15);
    EXPECT_EQ(r(2, 1), r(1, 2));
    EXPECT_EQ(r.diagonal(), Eigen::Vector3d::Ones());
    // No pair reaches 11 usable SNPs.
    EXPECT_FALSE(estimate_cohort_correlation(r, v.beta.data(), v.se.data(), 21, 3, 0.01, 11));
    // --pmecs 1: the bound is 0 and no SNP is usable; --pmecs 0: every SNP is.
    EXPECT_FALSE(estimate_cohort_correlation(r, v.beta.data(), v.se.data(), 21, 3, 1.0, 1));
    std::vector<double> all0 = x01, all1 = y01;
    all0.push_back(1.0f), all1.push_back(1.0f);
    // With SNP 20 let in, the pair (0, 1) reaches 11 SNPs while (0, 2) stays at 10. One estimated
    // pair is enough for the routine to succeed.
    ASSERT_TRUE(estimate_cohort_correlation(r, v.beta.data(), v.se.data(), 21, 3, 0.0, 11));
    EXPECT_NEAR(r(0, 1), pearson(all0, all1), 1e-12);
}

TEST(CohortCorrelation, OneUsableSnpCountsAsZero) {
    Buffers v(3, 3);
    v.set(0, 0, 0.01f, 0.1f), v.set(1, 0, 0.02f, 0.1f);  // pair (0, 1): one SNP, r = 0
    uncorrelated_nulls(v, 0, 2, 1, 3);
    // The points (0.01, 0.03) and (0.02, 0.05) lie on a rising line, so r(0, 2) is 1 from two
    // SNPs.
    v.set(0, 1, 0.01f, 0.1f), v.set(0, 2, 0.02f, 0.1f), v.set(2, 1, 0.03f, 0.1f), v.set(2, 2, 0.05f, 0.1f);
    Eigen::MatrixXd r(3, 3);
    ASSERT_TRUE(estimate_cohort_correlation(r, v.beta.data(), v.se.data(), 3, 3, 0.01, 1));
    // A single SNP meets the minimum of 1 but has no spread, so the pair counts as estimated with
    // r = 0 and enters the mean taken for (1, 2).
    EXPECT_EQ(r(0, 1), 0.0);
    EXPECT_NEAR(r(0, 2), 1.0, 1e-12);
    EXPECT_NEAR(r(1, 2), 0.5, 1e-12);  // the mean of 0 and 1
}

TEST(MecsProbe, WithoutCorrelationColumnZeroStays) {
    Buffers v(5, 2);
    for (int s = 0; s < 5; ++s) v.set(0, s, 0.1f * s, 0.2f), v.set(1, s, 0.05f, 0.3f);
    std::vector<int> ni, neg;
    // Only five SNPs exist and six are required, so no correlation can be estimated.
    EXPECT_FALSE(mecs_estimate_probe(v.beta.data(), v.se.data(), 5, 2, 0.01, ni, neg, 6));
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(v.b(0, s), 0.1f * s);
        EXPECT_EQ(v.e(0, s), 0.2f);
        // The second column is cleared in this case too, so the result is read from column 0
        // whether or not the call succeeds.
        EXPECT_EQ(v.e(1, s), -9.0f);
    }
    EXPECT_TRUE(ni.empty() && neg.empty());
}

TEST(MecsProbe, UncorrelatedGivesInverseVarianceAndOneCohortCopies) {
    // The patterns fill 96 SNPs, a multiple of the longest period 8, which keeps the correlations
    // at exactly zero. SNPs 100 to 102 carry the cases under test, and the rest stay missing.
    Buffers v(108, 3);
    // Three sign patterns of period 2, 4 and 8: every pair has r = 0 exactly.
    for (int s = 0; s < 96; ++s)
        for (int c = 0; c < 3; ++c) v.set(c, s, (s >> c) % 2 ? -0.01f : 0.01f, 0.1f);
    // The smallest variance is 0.0004 squared, or 1.6e-7, so a fixed eigenvalue cutoff of 1e-6
    // would wrongly treat SNP 100 as singular.
    const float b[] = {0.5f, 0.7f, 0.9f}, e[] = {0.0004f, 0.0009f, 0.002f};
    for (int c = 0; c < 3; ++c) v.set(c, 100, b[c], e[c]);   // all three, tiny SEs
    v.set(0, 101, b[0], 0.05f), v.set(2, 101, b[2], 0.08f);  // cohorts 0 and 2
    v.set(1, 102, 0.123456789f, 0.0123456789f);              // cohort 1 alone
    std::vector<int> ni, neg;
    ASSERT_TRUE(mecs_estimate_probe(v.beta.data(), v.se.data(), 108, 3, 0.01, ni, neg, 50));
    EXPECT_TRUE(ni.empty());
    EXPECT_TRUE(neg.empty());
    double w = 0, sb = 0;
    for (int c = 0; c < 3; ++c) w += 1.0 / (e[c] * static_cast<double>(e[c])), sb += b[c] / (e[c] * double(e[c]));
    EXPECT_NEAR(v.b(0, 100), sb / w, 1e-6);
    EXPECT_NEAR(v.e(0, 100), 1 / std::sqrt(w), 1e-10);
    const double w2 = 1 / (0.05 * 0.05) + 1 / (0.08 * 0.08);
    EXPECT_NEAR(v.b(0, 101), (b[0] / (0.05 * 0.05) + b[2] / (0.08 * 0.08)) / w2, 1e-6);
    // A value held by one cohort is copied, because a trip through weights and a square root could
    // change its last bits.
    EXPECT_EQ(v.b(0, 102), 0.123456789f);  // bit for bit
    EXPECT_EQ(v.e(0, 102), 0.0123456789f);
    EXPECT_EQ(v.e(0, 103), -9.0f);  // no cohort
    for (int c = 1; c < 3; ++c)
        for (int s = 0; s < 108; ++s) EXPECT_EQ(v.e(c, s), -9.0f);
}

TEST(MecsProbe, IdenticalCohortsAreSingularAndGiveTheMean) {
    Buffers v(60, 2);
    for (int s = 0; s < 60; ++s) {
        const float x = 0.001f * static_cast<float>((s * 17) % 23);
        v.set(0, s, x, 0.05f), v.set(1, s, x, 0.05f);
    }
    // These replace the null values of SNP 59. With z of 20 and 40 it is kept out of the
    // correlation, which stays 1.
    v.set(0, 59, 1.0f, 0.05f), v.set(1, 59, 2.0f, 0.05f);
    std::vector<int> ni, neg;
    ASSERT_TRUE(mecs_estimate_probe(v.beta.data(), v.se.data(), 60, 2, 0.01, ni, neg, 10));
    EXPECT_EQ(ni.size(), 60u);
    EXPECT_TRUE(neg.empty());
    // The covariance is 0.0025 in all four cells and its pseudo-inverse 100 in all four. The
    // cohorts weigh the same, giving (1 + 2) / 2 = 1.5, and the total weight of 400 gives an SE of
    // 1 / 20 = 0.05.
    EXPECT_NEAR(v.b(0, 59), 1.5, 1e-6);
    EXPECT_NEAR(v.e(0, 59), 0.05, 1e-7);
}

TEST(MecsProbe, NonPositiveWeightLeavesTheSnpOut) {
    // r(0,1) near 1 over SNPs 0-49, r(0,2) = 0 over SNPs 50-149, r(1,2) their
    // mean: the correlation matrix is not positive definite, and SNP 150's
    // total weight comes out negative.
    Buffers v(151, 3);
    std::vector<double> x, y;
    for (int s = 0; s < 50; ++s) {
        const float b0 = 0.002f * static_cast<float>(s % 10) - 0.01f;
        const float b1 = b0 + (s % 2 ? 0.0002f : -0.0002f);
        v.set(0, s, b0, 0.1f), v.set(1, s, b1, 0.1f);
        x.push_back(b0), y.push_back(b1);
    }
    uncorrelated_nulls(v, 0, 2, 50, 150);
    const float e[] = {0.1f, 0.2f, 0.1f};
    for (int c = 0; c < 3; ++c) v.set(c, 150, 1.0f + c, e[c]);
    const double r01 = pearson(x, y);
    Eigen::Matrix3d r;
    r << 1, r01, 0, r01, 1, r01 / 2, 0, r01 / 2, 1;
    Eigen::Matrix3d cov;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) cov(i, k) = r(i, k) * e[i] * e[k];
    // Guards the premise of the test. Taking r01 as 1, the determinant of the correlation matrix
    // is -0.25 and the total weight is about -200, for which 1 / sqrt(weight) does not exist.
    ASSERT_LT(cov.inverse().sum(), 0);  // the case this test is about
    std::vector<int> ni, neg;
    ASSERT_TRUE(mecs_estimate_probe(v.beta.data(), v.se.data(), 151, 3, 0.01, ni, neg, 40));
    // The list holds SNP indices. SNP 150 is the only one with all three cohorts present; the
    // others use a block of two, whose weights stay positive.
    EXPECT_EQ(neg, std::vector<int>{150});
    EXPECT_EQ(v.e(0, 150), -9.0f);
}

TEST(MecsProbe, TwoOfThreeCohortsUseTheirBlock) {
    Buffers v(81, 3);
    std::vector<double> x, y;
    for (int s = 0; s < 80; ++s) {
        const float b0 = 0.001f * static_cast<float>((s * 13) % 29) - 0.01f;
        const float b2 = 0.5f * b0 + 0.0007f * static_cast<float>((s * 7) % 11);
        v.set(0, s, b0, 0.1f), v.set(2, s, b2, 0.1f), v.set(1, s, 0.01f * ((s % 3) - 1), 0.1f);
        x.push_back(b0), y.push_back(b2);
    }
    // Cohort 1 has no value here, so the 2 x 2 block of cohorts 0 and 2 must be used. Taking the
    // leading block would bring in the correlation with cohort 1.
    v.set(0, 80, 0.8f, 0.06f), v.set(2, 80, 0.5f, 0.09f);
    std::vector<int> ni, neg;
    ASSERT_TRUE(mecs_estimate_probe(v.beta.data(), v.se.data(), 81, 3, 0.01, ni, neg, 20));
    const double rho = pearson(x, y), s1 = 0.06f, s2 = 0.09f, b1 = 0.8f, b2 = 0.5f;
    // The 2 x 2 covariance is inverted by hand; w1 and w2 are the row sums of the inverse, which
    // are the weights of the two cohorts.
    const double det = s1 * s1 * s2 * s2 * (1 - rho * rho);
    const double w1 = (s2 * s2 - rho * s1 * s2) / det, w2 = (s1 * s1 - rho * s1 * s2) / det;
    EXPECT_NEAR(v.b(0, 80), (w1 * b1 + w2 * b2) / (w1 + w2), 1e-6);
    EXPECT_NEAR(v.e(0, 80), 1 / std::sqrt(w1 + w2), 1e-7);
}

TEST(InverseVariance, CombinesPresentValuesAndClearsTheColumns) {
    Buffers v(3, 3);
    // The weights are 100, 25 and 6.25, in total 131.25, and the weighted sum is 20 - 2.5 + 2.5 =
    // 20. The combined beta is about 0.1524 with an SE of about 0.0873.
    v.set(0, 0, 0.2f, 0.1f), v.set(1, 0, -0.1f, 0.2f), v.set(2, 0, 0.4f, 0.4f);
    // SNP 1 is present only in cohort 1, yet its result has to land in column 0.
    v.set(1, 1, 0.3f, 0.25f);
    inverse_variance_combine(v.beta.data(), v.se.data(), 3, 3);
    const double w = 1 / 0.01 + 1 / 0.04 + 1 / 0.16;
    const double s = double(0.2f) / double(0.1f) / double(0.1f) + double(-0.1f) / double(0.2f) / double(0.2f) +
                     double(0.4f) / double(0.4f) / double(0.4f);
    EXPECT_NEAR(v.b(0, 0), s / w, 1e-6);
    EXPECT_NEAR(v.e(0, 0), 1 / std::sqrt(w), 1e-7);
    EXPECT_NEAR(v.b(0, 1), 0.3, 1e-7);
    EXPECT_NEAR(v.e(0, 1), 0.25, 1e-7);
    EXPECT_EQ(v.e(0, 2), -9.0f);
    for (int c = 1; c < 3; ++c)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v.e(c, k), -9.0f);
    inverse_variance_combine(v.beta.data(), v.se.data(), 0, 3);  // nothing to do
}
