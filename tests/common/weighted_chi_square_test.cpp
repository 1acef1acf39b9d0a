#include "common/weighted_chi_square.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
    // No weights at all: no value rather than a read of an empty vector.
    EXPECT_EQ(weighted_chi_square_p_value(3.0, Eigen::VectorXd()), 2.0);
}

TEST(WeightedChiSquare, ScaleInvariance) {
    for (double x : {0.5, 3.5, 12.0, 40.0}) {
        EXPECT_DOUBLE_EQ(weighted_chi_square_p_value(x, vec({2.0, 1.0, 0.5})),
                         weighted_chi_square_p_value(2.0 * x, vec({4.0, 2.0, 1.0})));
    }
}

// Weights 3 and 1 at x = 10, by hand: K'(z) = 3 / (1 - 6z) + 1 / (1 - 2z) = 10
// gives 120 z^2 - 68 z + 6 = 0, whose root below 1/6 is z = (17 - sqrt(109)) / 60
// = 0.1093282248514908. The routine scales the weights by the largest (1, 1/3;
// x = 10/3), which triples the root. With K(z) = -(ln(1 - 6z) + ln(1 - 2z)) / 2,
// w = sqrt(2 (10 z - K(z))), v = z sqrt(K''(z)) and r = w + ln(v / w) / w =
// 1.3383001833802348, the tail is Q(r) = 0.0903993010421761; the polynomial
// normal tail of the routine is within 7.5e-8 of it.
TEST(WeightedChiSquare, TwoWeightsWorkedByHand) {
    const double zeta = (17.0 - std::sqrt(109.0)) / 60.0;
    EXPECT_NEAR(solve_saddle_point(vec({1.0, 1.0 / 3.0}), 10.0 / 3.0, -0.01, 0.499995, 1e-12), 3 * zeta, 1e-10);
    EXPECT_NEAR(saddle_point_p_value(10.0, vec({3.0, 1.0})), 0.0903993010421761, 2e-7);
    EXPECT_NEAR(weighted_chi_square_p_value(10.0, vec({3.0, 1.0})), 0.0903993010421761, 2e-7);
}

TEST(WeightedChiSquare, HugeStatisticGivesSmallFiniteValue) {
    for (double x : {1e5, 3e5, 1e8, 1e300}) {
        double p = weighted_chi_square_p_value(x, vec({1.0, 0.5, 0.25}));
        EXPECT_TRUE(std::isfinite(p)) << x;
        EXPECT_GE(p, 0.0) << x;
        EXPECT_LT(p, 1e-300) << x;
    }
}

namespace {

// Gauss-Legendre nodes and weights on [-1, 1] by Newton's method on P_n.
void gauss_legendre(int n, std::vector<double>& nodes, std::vector<double>& weights) {
    nodes.assign(n, 0.0);
    weights.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 0.0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1.0, p1 = z;
            for (int k = 2; k <= n; ++k) {
                double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1.0);
            double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-16) break;
        }
        nodes[i] = z;
        weights[i] = 2.0 / ((1.0 - z * z) * dp * dp);
    }
}

// P(sum w_i chi2_1 > x) by Imhof's inversion integral,
// 1/2 + (1/pi) int_0^inf sin(theta(u)) / (u rho(u)) du with
// theta = (sum atan(w_i u) - x u) / 2 and rho = prod (1 + w_i^2 u^2)^(1/4),
// integrated panel by panel (a quarter period each) until the integrand's
// envelope falls below 1e-14.
double imhof_tail(double x, const std::vector<double>& w) {
    std::vector<double> gn, gw;
    gauss_legendre(16, gn, gw);
    auto f = [&](double u) {
        double theta = -x * u, lrho = 0.0;
        for (double l : w) {
            theta += std::atan(l * u);
            lrho += std::log1p(l * l * u * u);
        }
        return std::sin(0.5 * theta) / (u * std::exp(0.25 * lrho));
    };
    double width = std::fmin(0.5, M_PI / x), sum = 0.0;
    for (double lo = 0.0;; lo += width) {
        double mid = lo + width / 2, part = 0.0;
        for (size_t i = 0; i < gn.size(); ++i) part += gw[i] * f(mid + width / 2 * gn[i]);
        sum += part * width / 2;
        double envelope = 1.0;
        for (double l : w) envelope *= std::pow(1.0 + l * l * lo * lo, 0.25);
        if (lo > 1.0 && 1.0 / (lo * envelope) < 1e-14) break;
    }
    return 0.5 + sum / M_PI;
}

}  // namespace

TEST(WeightedChiSquare, AgreesWithImhofInversion) {
    // The saddle-point tail is an approximation: with one or two weights
    // dominating, it is off by up to about 9% by p = 1e-6 (for a single weight
    // it gives 0.0517 where the truth is 0.05); with many comparable weights it
    // stays within about 2.5% down to p = 1e-8.
    struct Set {
        std::vector<double> w;
        double tolerance;
    };
    const Set sets[] = {
        {{1.0, 0.5, 0.25, 0.1, 0.05, 0.02}, 0.10},
        {{3.2, 1.1, 1.0, 0.4, 0.3, 0.05, 0.01}, 0.10},
        {{0.9, 0.9, 0.2, 0.2, 0.2, 0.1}, 0.06},
        {{1.0, 0.95, 0.9, 0.85, 0.8, 0.7, 0.6, 0.5, 0.45, 0.4, 0.35, 0.3}, 0.03},
        {{1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1}, 0.03},
    };
    for (const Set& set : sets) {
        const std::vector<double>& w = set.w;
        Eigen::VectorXd v = Eigen::Map<const Eigen::VectorXd>(w.data(), static_cast<Eigen::Index>(w.size()));
        double top = v.maxCoeff();
        for (double scaled_x : {0.3, 1.0, 3.0, 8.0, 15.0, 25.0, 35.0, 45.0}) {
            double x = scaled_x * top;
            double want = imhof_tail(x, w);
            if (want < 1e-8) continue;
            EXPECT_LE(std::fabs(weighted_chi_square_p_value(x, v) - want), set.tolerance * want)
                << "weights " << v.transpose() << " x " << x << " Imhof " << want;
        }
    }
}

TEST(WeightedChiSquare, ImhofReproducesAChiSquareTail) {
    // The reference integral itself: equal weights make an exact chi-square.
    for (double x : {0.5, 4.0, 20.0}) {
        EXPECT_NEAR(imhof_tail(x, {1.0, 1.0, 1.0, 1.0}), chi_square_p_value(x, 4.0),
                    1e-9 * chi_square_p_value(x, 4.0) + 1e-13);
    }
}

TEST(WeightedChiSquare, EqualWeightsFollowTheChiSquareTail) {
    // k equal weights c make c times a chi-square with k df; the saddle point
    // stays within 4% of it down to p = 1e-8.
    for (int k : {2, 5, 12}) {
        Eigen::VectorXd v = Eigen::VectorXd::Constant(k, 0.7);
        for (double x : {0.2 * k, 3.0 * k, 6.0 * k}) {
            double want = chi_square_p_value(x * (1.0 / 0.7), k);
            if (want < 1e-8) continue;
            EXPECT_LE(std::fabs(weighted_chi_square_p_value(x, v) - want), 0.04 * want) << k << " " << x;
        }
        // At x = k c the saddle point is 0 and the Satterthwaite value is exact.
        EXPECT_NEAR(weighted_chi_square_p_value(0.7 * k, v), chi_square_p_value(k, k), 1e-14);
    }
}
