/*
 * Compares the chi-square tail probability and its inverse with Boost, then exercises
 * cdf_chi_square, the inverse search and the bracketed zero finder on their own. The zero finder
 * works by reverse communication: it hands back a point with status 1, the caller evaluates f
 * there and calls again, and another status ends the run. Its state lives in a struct that has to
 * be set up before the first call, which passes status 0. run_inverse_search takes the function as
 * a callback instead, so its tests need no such loop.
 */
#include "common/chi_square.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <vector>

#include "common/error.h"
#include "common/stat_gamma.h"

namespace {

// Divides by |want|, so the reference must not be zero.
double rel_err(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

// Log-spaced points from lo to hi, plus a linear sweep that hits the branch
// boundaries of the incomplete gamma ratio at odd offsets.
std::vector<double> statistic_grid(double lo, double hi) {
    std::vector<double> xs;
    for (double l = std::log10(lo); l <= std::log10(hi); l += 0.002) xs.push_back(std::pow(10.0, l));
    for (double x = 0.013; x <= hi; x += 0.0917) xs.push_back(x);
    // The loops advance by fixed steps and can stop short of hi, so the end point is added
    // explicitly.
    xs.push_back(hi);
    return xs;
}

}  // namespace

TEST(ChiSquarePValue, MatchesBoostToFullPrecision) {
    for (double df : {1.0, 2.0, 3.0, 10.0, 50.5}) {
        double worst = 0.0, worst_x = 0.0;
        for (double x : statistic_grid(1e-10, 1400.0)) {
            double want = boost::math::gamma_q(df / 2.0, x / 2.0);
            // Leaves out references close to the bottom of the double range, where a relative
            // error stops being meaningful. With df 1 and x = 1400, want is about e^-700 /
            // sqrt(700 * pi), roughly 2e-306, and is skipped.
            if (want <= 1e-300) continue;
            double e = rel_err(chi_square_p_value(x, df), want);
            if (e > worst) {
                worst = e;
                worst_x = x;
            }
        }
        EXPECT_LE(worst, 1e-13) << "df " << df << " at x " << worst_x;
    }
}

TEST(ChiSquareQuantile, MatchesBoostDownToTinyTails) {
    boost::math::chi_squared one(1.0);
    // Walks p down in steps of 0.05 decades from 0.5 to about 1e-300, so a failure message shows
    // how deep in the tail the search lost accuracy.
    for (double l = std::log10(0.5); l >= -300.0; l -= 0.05) {
        double p = std::pow(10.0, l);
        double want = boost::math::quantile(boost::math::complement(one, p));
        EXPECT_LE(rel_err(chi_square_quantile(p, 1.0), want), 1e-8) << "p " << p;
    }
    for (double df : {2.0, 7.5, 60.0}) {
        boost::math::chi_squared dist(df);
        for (double p : {0.9, 0.05, 1e-5, 1e-40, 1e-170}) {
            double want = boost::math::quantile(boost::math::complement(dist, p));
            EXPECT_LE(rel_err(chi_square_quantile(p, df), want), 1e-8) << "df " << df << " p " << p;
        }
    }
}

TEST(ChiSquarePValue, EdgeCases) {
    EXPECT_EQ(chi_square_p_value(0.0, 1.0), 1.0);
    EXPECT_EQ(chi_square_p_value(0.0, 37.0), 1.0);
    // -9.0 is the error result for a negative or NaN statistic and for df at or below zero. It
    // can't be mistaken for a probability.
    EXPECT_EQ(chi_square_p_value(-1e-12, 1.0), -9.0);
    EXPECT_EQ(chi_square_p_value(3.0, 0.0), -9.0);
    EXPECT_EQ(chi_square_p_value(3.0, -2.0), -9.0);
    EXPECT_EQ(chi_square_p_value(std::nan(""), 1.0), -9.0);
    // The exact zero beyond x/2 = 708.3893345680835 for one degree of freedom.
    EXPECT_GT(chi_square_p_value(2.0 * 708.389, 1.0), 0.0);
    EXPECT_EQ(chi_square_p_value(2.0 * 708.3894, 1.0), 0.0);
    EXPECT_EQ(chi_square_p_value(1e6, 1.0), 0.0);
    EXPECT_NEAR(chi_square_p_value(3.841458820694124, 1.0), 0.05, 1e-15);
}

TEST(ChiSquareQuantile, EdgeCases) {
    EXPECT_EQ(chi_square_quantile(1.0, 1.0), 0.0);
    // Pins the order of the checks: p at or above 1 gives 0 before df is looked at, so even df =
    // -3 doesn't produce -9.
    EXPECT_EQ(chi_square_quantile(1.5, -3.0), 0.0);
    EXPECT_EQ(chi_square_quantile(-0.1, 1.0), -9.0);
    EXPECT_EQ(chi_square_quantile(0.0, 1.0), -9.0);
    EXPECT_EQ(chi_square_quantile(0.05, 0.0), -9.0);
    // The tolerance is about 1e-8 times the expected value, the same relative accuracy the Boost
    // comparison asks for.
    EXPECT_NEAR(chi_square_quantile(0.05, 1.0), 3.841458820694124, 3.9e-8);
    EXPECT_NEAR(chi_square_quantile(0.01, 1.0), 6.634896601021214, 6.7e-8);
}

TEST(CdfChiSquare, StatusAndBoundTable) {
    struct Case {
        int mode;
        double p, q, x, df;
        int status;
        double bound;
    };
    const double eps = std::ldexp(1.0, -52);
    // A negative status names the offending argument by position: -1 mode, -2 p, -3 q, -4 x, -5
    // df, with bound set to the limit it broke. For example, p = 1.1 gives -2 and bound 1. Status
    // 3 means p + q isn't 1, and statuses 1 and 2 mean the answer lies below or above the search
    // range. Mode 1 accepts p = q = 0 because it computes them from x and df.
    const Case cases[] = {
        {0, 0.5, 0.5, 1.0, 1.0, -1, 1.0},
        {4, 0.5, 0.5, 1.0, 1.0, -1, 3.0},
        {1, 0.0, 0.0, -1.0, 1.0, -4, 0.0},
        {1, 0.0, 0.0, 1.0, 0.0, -5, 0.0},
        {2, -0.1, 0.5, 0.0, 1.0, -2, 0.0},
        {2, 1.1, 0.5, 0.0, 1.0, -2, 1.0},
        {2, 0.5, 0.0, 0.0, 1.0, -3, 0.0},
        {2, 0.5, 1.5, 0.0, 1.0, -3, 1.0},
        {2, 0.5, 0.5, 0.0, -1.0, -5, 0.0},
        {3, 0.5, 0.5, -2.0, 1.0, -4, 0.0},
        {2, 0.5, 0.4, 0.0, 1.0, 3, 1.0},
        {2, 0.5, 0.5 + 4 * eps, 0.0, 1.0, 3, 1.0},
        // At X = 0 the lower tail is 0 for every df: f is flat and negative, and the
        // search reports the lower end of the df range.
        {3, 0.5, 0.5, 0.0, 1.0, 1, 1e-300},
        // X = 1e305 would need df near 1e305, above the range.
        {3, 0.5, 0.5, 1e305, 1.0, 2, 1e300},
    };
    for (const Case& c : cases) {
        // The arguments are passed from mutable copies because the call writes its answers into
        // them. The odd starting values of bound and status make an output that was never set fail
        // the comparison.
        double p = c.p, q = c.q, x = c.x, df = c.df, bound = -77.0;
        int status = 99;
        cdf_chi_square(c.mode, p, q, x, df, status, bound);
        EXPECT_EQ(status, c.status) << "mode " << c.mode << " p " << c.p << " q " << c.q;
        EXPECT_EQ(bound, c.bound) << "mode " << c.mode << " p " << c.p << " q " << c.q;
    }
    // P + Q within 3 eps of 1 is accepted.
    double p = 0.5, q = 0.5 + 2 * eps, x = 0.0, df = 1.0, bound = 0.0;
    int status = 99;
    // Together with the 4 * eps row above, which gets status 3, this brackets the allowed rounding
    // slack from both sides.
    cdf_chi_square(2, p, q, x, df, status, bound);
    EXPECT_EQ(status, 0);
}

TEST(CdfChiSquare, SolvesForDegreesOfFreedom) {
    double p = 0.0, q = 0.0, x = 12.0, df = 7.0, bound = 0.0;
    int status = -99;
    cdf_chi_square(1, p, q, x, df, status, bound);
    ASSERT_EQ(status, 0);
    // Saved before p and q are passed by reference a second time, so the final check uses the
    // value from mode 1.
    double want_q = q;
    double solved = 0.0;
    // Round trip: mode 1 turned x = 12 and df = 7 into p and q, and mode 3 must recover 7 from
    // them. It starts with solved = 0, a df that mode 1 would reject, so the incoming value isn't
    // validated here.
    cdf_chi_square(3, p, q, x, solved, status, bound);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(solved, 7.0, 7e-8);
    EXPECT_NEAR(chi_square_p_value(12.0, solved), want_q, 1e-9);
}

// A reverse-communication search on f(x) = x - root counts its evaluations.
TEST(InverseSearch, EvaluationCountsAndOutcomes) {
    struct Case {
        double root, start;
        int status, evaluations;
        bool at_small, positive;
    };
    // Without a sign change the search stops after evaluating both ends, and at_small tells which
    // end has f closer to zero. For root -5, f(0) = 5 and f(10) = 15, giving at_small true and
    // positive true. For root 50, f(0) = -50 and f(10) = -40, giving false and false.
    const Case cases[] = {
        {3.0, 3.0, 0, 3, false, false},    // the start is the crossing: small, big, start
        {-5.0, 2.0, -1, 2, true, true},    // f > 0 on the whole range
        {50.0, 2.0, -1, 2, false, false},  // f < 0 on the whole range
    };
    for (const Case& c : cases) {
        InverseSearch s;
        set_inverse_search(s, 0.0, 10.0, 0.5, 0.5, 5.0, 1e-50, 1e-8);
        double x = c.start;
        int evaluations = 0;
        bool at_small = false, positive = false;
        int st = run_inverse_search(
            s, x,
            [&](double v, double& fx) {
                ++evaluations;
                fx = v - c.root;
                return true;
            },
            at_small, positive);
        EXPECT_EQ(st, c.status) << c.root;
        EXPECT_EQ(evaluations, c.evaluations) << c.root;
        // The two flags are compared only when no crossing was found; in the row with status 0
        // they are just fillers.
        if (st == -1) {
            EXPECT_EQ(at_small, c.at_small) << c.root;
            EXPECT_EQ(positive, c.positive) << c.root;
        } else {
            // Exact equality holds because the start is itself the root and f is exactly zero
            // there.
            EXPECT_EQ(x, c.root);
        }
    }
}

TEST(InverseSearch, FindsRootsOfDecreasingFunctions) {
    // The roots lie on both sides of the start at 5, two of them only 0.1 away. 650 still leaves
    // exp(-650) near 5e-283, so f is negative at the far end; a root around 750 would underflow to
    // 0 and remove the sign change.
    for (double root : {0.001, 0.7, 4.9, 5.1, 123.0, 650.0}) {
        InverseSearch s;
        set_inverse_search(s, 0.0, 1e7, 0.5, 0.5, 5.0, 1e-50, 1e-8);
        double x = 5.0;
        bool at_small = false, positive = false;
        int st = run_inverse_search(
            s, x,
            [&](double v, double& fx) {
                fx = std::exp(-v) - std::exp(-root);
                return true;
            },
            at_small, positive);
        ASSERT_EQ(st, 0) << root;
        EXPECT_NEAR(x, root, 1e-8 * root + 1e-12) << root;
    }
}

TEST(InverseSearch, StartOutsideTheRangeEndsTheRun) {
    InverseSearch s;
    set_inverse_search(s, 0.0, 1.0, 0.5, 0.5, 5.0, 1e-50, 1e-8);
    double x = 2.0;
    int status = 0;
    bool at_small = false, positive = false;
    try {
        // One direct call is enough: the start 2.0 lies outside [0, 1], so the error must come
        // before any function value is requested.
        INVR(s, status, x, 0.0, at_small, positive);
        FAIL() << "no error";
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Exit);
        EXPECT_TRUE(e.to_stderr());
        EXPECT_EQ(e.status(), 1);
        EXPECT_STREQ(e.what(), " SMALL, X, BIG not monotone in INVR\n");
    }
}

TEST(ZeroFinder, SameSignAtBothEnds) {
    struct Case {
        double lo_value, hi_value;
        bool at_left, positive;
    };
    // at_left marks the end whose value is smaller in magnitude, and positive gives the shared
    // sign. Values -3 at 1 and -2 at 2 therefore expect false and false.
    const Case cases[] = {
        {2.0, 3.0, true, true}, {3.0, 2.0, false, true}, {-2.0, -3.0, true, false}, {-3.0, -2.0, false, false}};
    for (const Case& c : cases) {
        ZeroFinder z;
        set_zero_finder_interval(z, 1.0, 2.0, 1e-50, 1e-8);
        int status = 0;
        double x = 0.0, xlo = 0.0, xhi = 0.0;
        bool at_left = false, positive = false;
        bracketed_zero_finder(z, status, x, 0.0, xlo, xhi, at_left, positive);
        ASSERT_EQ(status, 1);
        // Choosing the value by x lets the finder ask for the two ends in either order. The exact
        // comparison relies on the end points coming back unchanged.
        bracketed_zero_finder(z, status, x, x == 1.0 ? c.lo_value : c.hi_value, xlo, xhi, at_left, positive);
        ASSERT_EQ(status, 1);
        bracketed_zero_finder(z, status, x, x == 1.0 ? c.lo_value : c.hi_value, xlo, xhi, at_left, positive);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(at_left, c.at_left);
        EXPECT_EQ(positive, c.positive);
    }
}

TEST(ZeroFinder, TinyFunctionValuesKeepTheBracket) {
    // Values near 1e-170 make fc * fb underflow; the bracket must survive that.
    ZeroFinder z;
    set_zero_finder_interval(z, 0.0, 10.0, 1e-50, 1e-10);
    int status = 0;
    double x = 0.0, xlo = 0.0, xhi = 0.0;
    bool at_left = false, positive = false;
    double fx = 0.0;
    for (;;) {
        // The first pass starts the run with status 0; from then on fx must be the value at the x
        // just returned.
        bracketed_zero_finder(z, status, x, fx, xlo, xhi, at_left, positive);
        if (status != 1) break;
        // The factor scales f without moving its root at sqrt(2). At x = 0 and x = 10 the values
        // are about 7.6e-171 and -2.4e-171, whose product is too small for a double.
        fx = 1e-170 * (std::exp(-x) - std::exp(-std::sqrt(2.0)));
    }
    EXPECT_EQ(status, 0);
    // On success the root is read from xlo, and 1e-9 leaves room above the 1e-10 setting passed at
    // setup.
    EXPECT_NEAR(xlo, std::sqrt(2.0), 1e-9);
}
