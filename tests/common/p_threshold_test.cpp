/*
 * Checks that ChiSquareThreshold reaches the same pass or fail decision as computing the
 * one-degree chi-square tail and comparing it with the threshold. A threshold object is built once
 * and asked about many statistics, with a third argument of true making the comparison strict. The
 * p-value comes back through a reference, and -9 stands there for a statistic that has none.
 */
#include "common/p_threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "common/chi_square.h"

TEST(ChiSquareThreshold, SettlesEveryStatisticAsTheTailItselfWould) {
    // Statistics packed around each threshold's quantile, and spread widely.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double thr : {5e-8, 1e-300, 1e-5, 0.01, 0.3, 0.5, 0.6, 0.999999, 1 - 1e-15, 1.0, 0.0}) {
        const ChiSquareThreshold t(thr);
        // Thresholds 0 and 1 have no usable quantile to pack statistics around, so 1 serves as the
        // scale.
        const double q = thr > 0 && thr < 1 ? chi_square_quantile(thr, 1) : 1;
        for (int k = 0; k < 20000; ++k) {
            // Odd k stays within a relative 1e-5 of the quantile, where rounding could flip the
            // decision; even k spreads over 0 to 50 q.
            const double z2 = k % 2 ? q * (1 + 1e-5 * u(rng)) : std::fabs(q * 50 * u(rng));
            const double direct = chi_square_p_value(z2, 1);
            double p = 0;
            EXPECT_EQ(t.passes(z2, p), direct <= thr) << thr << " " << z2;
            EXPECT_EQ(t.passes(z2, p, true), direct < thr) << thr << " " << z2;
        }
    }
}

TEST(ChiSquareThreshold, APValueEqualToTheThresholdPasses) {
    for (double z2 : {29.716785489771937, 3.84, 0.001, 400.0}) {
        const double p = chi_square_p_value(z2, 1);
        double got = 0;
        EXPECT_TRUE(ChiSquareThreshold(p).passes(z2, got));
        EXPECT_EQ(got, p);
        EXPECT_FALSE(ChiSquareThreshold(p).passes(z2, got, true));
    }
}

TEST(ChiSquareThreshold, StatisticsWithoutAPValueNeverPass) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double thr : {1.0, 0.5, 5e-8, 0.0}) {
        const ChiSquareThreshold t(thr);
        for (double z2 : {inf, nan, -1.0}) {
            double p = 0;
            EXPECT_FALSE(t.passes(z2, p)) << thr << " " << z2;
            EXPECT_EQ(p, -9);
        }
    }
    EXPECT_EQ(chi_square_1df_p_value(inf), -9);
    EXPECT_EQ(chi_square_1df_p_value(nan), -9);
    EXPECT_EQ(chi_square_1df_p_value(-2), -9);
    EXPECT_EQ(chi_square_1df_p_value(0), 1);
    EXPECT_FALSE(is_p_value(-9));
    EXPECT_FALSE(is_p_value(nan));
    EXPECT_TRUE(is_p_value(0));
}
