#include "common/weighted_chi_square.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/chi_square.h"

namespace {
Eigen::VectorXd vec(std::initializer_list<double> v) {
    Eigen::VectorXd out(static_cast<Eigen::Index>(v.size()));
    Eigen::Index i = 0;
    for (double d : v) out(i++) = d;
    return out;
}
}  // namespace

TEST(WeightedChiSquare, SpecialValues) {
    // All weights 0: no saddle point and a zero sum, so no value at all.
    EXPECT_EQ(weighted_chi_square_p_value(1.0, vec({0.0, 0.0})), 2.0);
    // All weights negative with x > 0: the scaled statistic is negative.
    EXPECT_EQ(weighted_chi_square_p_value(1.0, vec({-1.0, -2.0})), -9.0);
    // x equal to the weight sum puts the saddle point at 0: Satterthwaite, here exact.
    EXPECT_NEAR(weighted_chi_square_p_value(2.0, vec({1.0, 1.0})), std::exp(-1.0), 1e-15);
    EXPECT_NEAR(weighted_chi_square_p_value(3.841459, vec({1.0})), 0.0517, 5e-4);
}

TEST(WeightedChiSquare, ScaleInvariance) {
    for (double x : {0.5, 3.5, 12.0, 40.0}) {
        EXPECT_DOUBLE_EQ(weighted_chi_square_p_value(x, vec({2.0, 1.0, 0.5})),
                         weighted_chi_square_p_value(2.0 * x, vec({4.0, 2.0, 1.0})));
    }
}

TEST(WeightedChiSquare, CallerWeightsUnchanged) {
    Eigen::VectorXd w = vec({3.0, 1.0});
    weighted_chi_square_p_value(10.0, w);
    EXPECT_EQ(w, vec({3.0, 1.0}));
}

TEST(WeightedChiSquare, HugeStatisticGivesSmallFiniteValue) {
    for (double x : {1e5, 3e5, 1e8, 1e300}) {
        double p = weighted_chi_square_p_value(x, vec({1.0, 0.5, 0.25}));
        EXPECT_TRUE(std::isfinite(p)) << x;
        EXPECT_GE(p, 0.0) << x;
        EXPECT_LT(p, 1e-300) << x;
    }
}
