#include "common/stat_gamma.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <vector>

namespace {
double rel_err(double got, double want) { return std::fabs(got - want) / std::fabs(want); }
}  // namespace

namespace {
// Worst relative error of P and Q (each where it exceeds 1e-300) over a set of x.
double worst_ratio_error(double a, const std::vector<double>& xs, int selector, double* at = nullptr) {
    double worst = 0.0;
    for (double x : xs) {
        double p = -1.0, q = -1.0;
        incomplete_gamma_ratio(a, x, p, q, selector);
        double bp = boost::math::gamma_p(a, x), bq = boost::math::gamma_q(a, x);
        double e = 0.0;
        if (bp > 1e-300) e = std::fmax(e, rel_err(p, bp));
        if (bq > 1e-300) e = std::fmax(e, rel_err(q, bq));
        if (e > worst) {
            worst = e;
            if (at) *at = x;
        }
    }
    return worst;
}

std::vector<double> around(double a) {
    std::vector<double> xs;
    for (double l = -6.0; l <= 3.0; l += 0.004) xs.push_back(std::pow(10.0, l));
    for (double r = 0.4; r <= 4.0; r += 0.0007) xs.push_back(a * r);
    return xs;
}
}  // namespace

// The shapes cover every method: a < 1 (series below x = 1.1, fraction above,
// the erf/erfc forms at 0.5), 1 <= a < 20 (finite sums for whole and half a
// below 31, series, fraction and asymptotic expansion otherwise) and a >= 20
// (both Temme forms near x = a, series, fraction and asymptotic expansion).
TEST(IncompleteGammaRatio, MatchesBoostOnEveryMethod) {
    const double shapes[] = {1e-8, 0.01, 0.3,   0.5,  0.7,  0.999, 1.0,  1.5,   2.0,    2.5, 3.7, 7.0,
                             12.5, 19.5, 19.99, 20.0, 21.3, 25.25, 40.0, 150.5, 1000.0, 1e4, 1e5};
    for (double a : shapes) {
        double at = 0.0;
        double worst = worst_ratio_error(a, around(a), 0, &at);
        // Rounding of x/a and of ln x grows with a; 1e-13 holds up to a = 200.
        EXPECT_LE(worst, 1e-13 + 1e-14 * std::sqrt(a)) << "a " << a << " x " << at;
    }
}

TEST(IncompleteGammaRatio, TemmeRegionAtItsEdges) {
    // Points with x/a at 1 +- 0.4 (edge of the general form), at 1 +- 0.001 (switch
    // to the short polynomials) and at 1 +- 0.00025/sqrt(a) (the form at x = a).
    for (double a : {20.0, 20.5, 33.0, 500.0, 2e4}) {
        std::vector<double> xs;
        for (double d : {0.4, 0.3999, 0.4001, 0.001, 0.00099, 0.0011, 0.00025 / std::sqrt(a) * 0.99,
                         0.00025 / std::sqrt(a) * 1.01, 1e-12, 0.0}) {
            xs.push_back(a * (1.0 + d));
            xs.push_back(a * (1.0 - d));
        }
        EXPECT_LE(worst_ratio_error(a, xs, 0), 1e-13 + 1e-14 * std::sqrt(a)) << a;
    }
}

TEST(IncompleteGammaRatio, LowerAccuracyLevels) {
    const double shapes[] = {0.01, 0.5, 1.0, 2.5, 9.0, 13.9, 14.0, 19.5, 20.0, 100.0, 1000.0};
    std::vector<double> xs;
    for (double l = -4.0; l <= 3.0; l += 0.003) xs.push_back(std::pow(10.0, l));
    for (double a : shapes) {
        EXPECT_LE(worst_ratio_error(a, xs, 1), 5e-7) << a;
        EXPECT_LE(worst_ratio_error(a, xs, 2), 5e-4) << a;
        EXPECT_LE(worst_ratio_error(a, xs, 7), 5e-4) << a;
    }
}

TEST(SpecialFunctions, ErrorFunctionsMatchBoost) {
    for (double x = -6.0; x <= 27.0; x += 0.00731) {
        long double want = boost::math::erfc(static_cast<long double>(x));
        if (want > 1e-300L) {
            EXPECT_LE(rel_err(complementary_error_function(0, x), double(want)), 3e-15) << x;
        }
        // Below 0 the scaled value is 2 exp(x^2) - erfcx(-x); exp(x^2) carries x^2 eps.
        double scaled = double(want * std::exp(static_cast<long double>(x) * x));
        double tol = x < 0.0 ? 3e-15 + 2.5e-16 * x * x : 3e-15;
        EXPECT_LE(rel_err(complementary_error_function(1, x), scaled), tol) << x;
        double e = boost::math::erf(x);
        if (e != 0.0) {
            EXPECT_LE(rel_err(error_function(x), e), 3e-15) << x;
        }
    }
    EXPECT_EQ(complementary_error_function(0, 26.7), 0.0);  // x^2 beyond 708.389
    EXPECT_EQ(complementary_error_function(0, -5.6), 2.0);
    EXPECT_EQ(error_function(5.8), 1.0);
    EXPECT_EQ(error_function(-6.0), -1.0);
}

TEST(SpecialFunctions, GammaFamilyMatchesBoost) {
    for (double a = -14.93; a < 170.0; a += 0.0371) {
        double want = boost::math::tgamma(a);
        // Beyond 15 the value comes from exp of a Stirling sum of size up to 709.
        double tol = std::fabs(a) < 15.0 ? 5e-15 : 4e-16 * std::fabs(std::log(std::fabs(want))) + 5e-15;
        EXPECT_LE(rel_err(gamma_function(a), want), tol) << a;
    }
    EXPECT_EQ(gamma_function(-3.0), 0.0);
    EXPECT_EQ(gamma_function(0.0), 0.0);
    EXPECT_EQ(gamma_function(1000.0), 0.0);
    EXPECT_EQ(gamma_function(172.0), 0.0);
    EXPECT_EQ(gamma_function(5.0), 24.0);
    for (double a = -0.5; a <= 1.5; a += 0.00917) {
        double g1 = boost::math::tgamma1pm1(a);  // Gamma(1 + a) - 1
        double want = -g1 / (1.0 + g1);
        EXPECT_LE(std::fabs(reciprocal_gamma_minus_one(a) - want), 1e-15 * std::fabs(want) + 1e-17) << a;
    }
    EXPECT_EQ(reciprocal_gamma_minus_one(0.0), 0.0);
    EXPECT_EQ(reciprocal_gamma_minus_one(1.0), 0.0);
}

TEST(SpecialFunctions, ElementaryHelpers) {
    for (double x : {-0.15, -0.1, -1e-9, 1e-12, 0.1, 0.15, 0.2, -3.0, 5.0}) {
        EXPECT_LE(rel_err(exp_minus_one(x), std::expm1(x)), 1e-15) << x;
    }
    for (double x : {0.05, 0.6, 0.61, 0.7, 0.82, 0.99, 1.0001, 1.18, 1.3, 1.57, 2.0, 40.0}) {
        long double lx = x;
        double want = double(lx - 1.0L - std::log(lx));
        if (x == 1.0) continue;
        EXPECT_LE(rel_err(x_minus_one_minus_log(x), want), 1e-14) << x;
    }
    EXPECT_EQ(x_minus_one_minus_log(1.0), 0.0);
    EXPECT_EQ(machine_real_constant(1), std::ldexp(1.0, -52));
    EXPECT_EQ(machine_real_constant(2), std::ldexp(1.0, -1022));
    EXPECT_EQ(machine_real_constant(3), 1.7976931348623157e308);
    EXPECT_DOUBLE_EQ(exp_argument_limit(0), 709.7756150662599);
    EXPECT_DOUBLE_EQ(exp_argument_limit(1), -708.3893345680835);
}

TEST(IncompleteGammaRatio, SpecialCasesTable) {
    struct Case {
        double a, x;
        double p, q;  // p = 2 marks failure, with q left as it was (-1)
    };
    const Case cases[] = {
        {-1.0, 1.0, 2.0, -1.0},
        {1.0, -1.0, 2.0, -1.0},
        {0.0, 0.0, 2.0, -1.0},
        {NAN, 1.0, 2.0, -1.0},
        {0.0, 3.0, 1.0, 0.0},
        {3.0, 0.0, 0.0, 1.0},
        // exp(-x) x^a / Gamma(a) underflows: the tail is exactly 0 or 1.
        {0.3, 1e6, 1.0, 0.0},
        {100.0, 1e4, 1.0, 0.0},
        {1000.0, 1.0, 0.0, 1.0},
        // x/a within 2 eps of 1 at a above 6.6e28: indeterminate.
        {1e30, 1e30, 2.0, -1.0},
        {1e29, 1e29 * (1 + 1e-17), 2.0, -1.0},
        {1e30, 2e30, 1.0, 0.0},
        {1e30, 5e29, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        double p = -1.0, q = -1.0;
        incomplete_gamma_ratio(c.a, c.x, p, q, 0);
        EXPECT_EQ(p, c.p) << c.a << " " << c.x;
        EXPECT_EQ(q, c.q) << c.a << " " << c.x;
    }
    // a = 1 below 31: one term of the finite sum, Q = exp(-x).
    for (double x : {1.0, 2.5, 17.0, 30.9}) {
        double p, q;
        incomplete_gamma_ratio(1.0, x, p, q, 0);
        EXPECT_LE(rel_err(q, std::exp(-x)), 2e-16) << x;
    }
}
