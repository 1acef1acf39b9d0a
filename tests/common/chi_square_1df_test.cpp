/*
 * Checks chi_square_1df_quantile, which turns an upper-tail probability into a statistic with one
 * degree of freedom, against both Boost and the general search. The two sweeps share one
 * probability list, and the limits of the input range are checked apart.
 */
#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <vector>

#include "common/chi_square.h"

namespace {

std::vector<double> probabilities() {
    std::vector<double> ps;
    for (double e = -300; e <= -0.01; e += 0.37) ps.push_back(std::pow(10.0, e));
    for (double p = 0.01; p < 1.0; p += 0.0137) ps.push_back(p);
    for (double d : {1e-3, 1e-6, 1e-9, 1e-12, 1e-15}) ps.push_back(1.0 - d);
    // 0.5 + 1e-16 rounds to the next double above 0.5, so the list touches both sides of the
    // median.
    for (double p : {0.5, 0.5 + 1e-16, 0.05, 5e-8, 1e-150, 2e-306}) ps.push_back(p);
    return ps;
}

TEST(ChiSquare1dfQuantile, AgreesWithBoostToTheLastDigits) {
    boost::math::chi_squared one(1.0);
    double worst = 0;
    for (double p : probabilities()) {
        // complement takes p as the upper tail directly; forming 1 - p would round to 1 for p =
        // 1e-150.
        const double want = boost::math::quantile(boost::math::complement(one, p));
        const double got = chi_square_1df_quantile(p);
        worst = std::max(worst, std::fabs(got - want) / want);
        EXPECT_NEAR(got, want, 1e-13 * want) << "p = " << p;
    }
    RecordProperty("worst_relative_error", std::to_string(worst));
}

TEST(ChiSquare1dfQuantile, AgreesWithTheSearchWithinItsTolerance) {
    for (double p : probabilities()) {
        const double search = chi_square_quantile(p, 1.0);
        EXPECT_NEAR(chi_square_1df_quantile(p), search, 2e-8 * search) << "p = " << p;
    }
}

TEST(ChiSquare1dfQuantile, SpecialValues) {
    EXPECT_EQ(chi_square_1df_quantile(1.0), 0.0);
    EXPECT_EQ(chi_square_1df_quantile(1.5), 0.0);
    EXPECT_EQ(chi_square_1df_quantile(0.0), -9.0);
    EXPECT_EQ(chi_square_1df_quantile(-0.1), -9.0);
    // At 1e-307 the result must equal the search's exactly, not just within 2e-8.
    EXPECT_EQ(chi_square_1df_quantile(1e-307), chi_square_quantile(1e-307, 1.0));
}

}  // namespace
