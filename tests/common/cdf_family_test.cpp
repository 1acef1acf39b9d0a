/*
 * Checks a family of statistical distribution functions in three ways: status codes for bad
 * arguments, exact values at special points, and accuracy against Boost, mostly evaluated at 50
 * digits. The front ends take a mode: mode 1 turns the parameters into the tail pair p, q, and
 * each higher mode solves for one parameter from that pair. The comparison tests therefore call
 * mode 1 first, check p and q, and feed the same pair back into the other modes to recover the
 * inputs. Tests share helper functions and tolerances but no state, so they can run in any order.
 */
#include "common/cdf_family.h"

#include <gtest/gtest.h>

#include <boost/math/distributions.hpp>
#include <boost/math/special_functions.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"

namespace {

// Relative to ref, so got = 1.02 against ref = 1 gives 0.02. A zero ref would divide by zero, so
// the absolute error is returned instead. A NaN in got comes through as NaN, which makes the
// callers' EXPECT_LE fail rather than pass.
double rel_error(double got, double ref) {
    if (ref == 0.0) return std::fabs(got);
    return std::fabs(got - ref) / std::fabs(ref);
}

// A pair x, y = 1 - x with x + y exactly 1.
void unit_pair(double x0, double& x, double& y) {
    if (x0 <= 0.5) {
        // 1 - x rounds, so x is formed again from the rounded y; for y in [0.5, 1] that second
        // subtraction is exact. The price is that x can differ from x0: near 1e-10 it moves by up
        // to about 5.5e-17. Callers must therefore compute reference values from x, not from x0.
        x = x0;
        y = 1.0 - x;
        x = 1.0 - y;
    } else {
        // Above one half both subtractions are exact, so x keeps the value x0.
        y = 1.0 - x0;
        x = 1.0 - y;
    }
}

// Returns a copy of the caught error so that callers can examine it after the call. Other
// exception types pass through and fail the test.
ZoxError thrown_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZoxError& e) {
        return e;
    }
    // When f returns normally, the caller still gets an error object, but its text matches none of
    // the expected messages, so the caller's comparison fails instead of the missing error going
    // unnoticed.
    return ZoxError(ErrorKind::Message, "nothing thrown", false, 0);
}

}  // namespace

// ---- Status codes of every front end ------------------------------------------

struct StatusCase {
    const char* name;
    // Runs one front end with its arguments already bound; it writes the status and the bound
    // through the two references.
    std::function<void(int&, double&)> call;
    int status;
    // Compared just for statuses other than 0 and 10; in rows with those two it is a filler.
    double bound;
};

TEST(CdfFrontEnds, StatusCodesAndBounds) {
    const double e = 2.220446049250313e-16;
    // Doubles just below 1 are about 1.1e-16 apart, so this rounds to the largest double below 1.
    // The noncentral front ends report it as their upper limit for P, which is why P = 1 is
    // refused there.
    const double top = 1.0 - 1e-16;
    auto beta = [](int mode, double p, double q, double x, double y, double a, double b) {
        // The front ends take their parameters by non-const reference, because any of them may be
        // the unknown to be filled in. The closure therefore keeps its own copies and must be
        // mutable: without that the copies would be const and could not bind to the references.
        return [=](int& st, double& bd) mutable { cdf_beta(mode, p, q, x, y, a, b, st, bd); };
    };
    auto bin = [](int mode, double p, double q, double s, double xn, double pr, double om) {
        return [=](int& st, double& bd) mutable { cdf_binomial(mode, p, q, s, xn, pr, om, st, bd); };
    };
    auto ncc = [](int mode, double p, double q, double x, double df, double nc) {
        return [=](int& st, double& bd) mutable { cdf_noncentral_chi_square(mode, p, q, x, df, nc, st, bd); };
    };
    auto f = [](int mode, double p, double q, double x, double d1, double d2) {
        return [=](int& st, double& bd) mutable { cdf_f(mode, p, q, x, d1, d2, st, bd); };
    };
    auto ncf = [](int mode, double p, double q, double x, double d1, double d2, double nc) {
        return [=](int& st, double& bd) mutable { cdf_noncentral_f(mode, p, q, x, d1, d2, nc, st, bd); };
    };
    auto gam = [](int mode, double p, double q, double x, double sh, double sc) {
        return [=](int& st, double& bd) mutable { cdf_gamma(mode, p, q, x, sh, sc, st, bd); };
    };
    auto nb = [](int mode, double p, double q, double s, double xn, double pr, double om) {
        return [=](int& st, double& bd) mutable { cdf_negative_binomial(mode, p, q, s, xn, pr, om, st, bd); };
    };
    auto nor = [](int mode, double p, double q, double x, double m, double sd) {
        return [=](int& st, double& bd) mutable { cdf_normal(mode, p, q, x, m, sd, st, bd); };
    };
    auto poi = [](int mode, double p, double q, double s, double l) {
        return [=](int& st, double& bd) mutable { cdf_poisson(mode, p, q, s, l, st, bd); };
    };
    auto t = [](int mode, double p, double q, double x, double df) {
        return [=](int& st, double& bd) mutable { cdf_t(mode, p, q, x, df, st, bd); };
    };
    // A negative status gives the position of the refused argument: -1 is the mode, -2 is P, -3 is
    // Q, and so on, with bound holding the limit that was crossed. Thus P = -0.1 gives -2 and 0,
    // and Q = 1.5 gives -3 and 1. Status 1 or 2 means the answer lies below or above the search
    // range, with bound the end reached. Status 3 means P + Q is not 1, 4 the same for the second
    // pair, and 10 a failed gamma inverse. A parameter being solved for skips its check, as with S
    // > XN in binomial mode 3.
    const std::vector<StatusCase> cases = {
        {"beta mode 0", beta(0, .5, .5, .5, .5, 1, 1), -1, 1},
        {"beta mode 5", beta(5, .5, .5, .5, .5, 1, 1), -1, 4},
        {"beta P<0", beta(2, -.1, 1.1, .5, .5, 1, 1), -2, 0},
        {"beta Q>1", beta(2, .5, 1.5, .5, .5, 1, 1), -3, 1},
        {"beta X>1", beta(1, 0, 0, 1.5, -.5, 1, 1), -4, 1},
        {"beta Y<0", beta(1, 0, 0, .5, -.5, 1, 1), -5, 0},
        {"beta A<=0", beta(1, 0, 0, .5, .5, 0, 1), -6, 0},
        {"beta B<=0", beta(1, 0, 0, .5, .5, 1, -2), -7, 0},
        {"beta P+Q", beta(2, .5, .6, .5, .5, 1, 1), 3, 1},
        {"beta X+Y", beta(1, 0, 0, .5, .6, 1, 1), 4, 1},
        {"beta A below range", beta(3, 0.999, 0.001, 0.5, 0.5, 1, 1e-300), 1, 1e-300},
        {"beta X pair below", beta(2, 0, 1, .5, .5, 2, 3), 0, 0},
        {"binomial mode 0", bin(0, .5, .5, 1, 5, .5, .5), -1, 1},
        {"binomial mode 9", bin(9, .5, .5, 1, 5, .5, .5), -1, 4},
        {"binomial XN<=0", bin(1, 0, 0, 1, 0, .5, .5), -5, 0},
        {"binomial S<0", bin(1, 0, 0, -1, 5, .5, .5), -4, 0},
        {"binomial S>XN", bin(1, 0, 0, 6, 5, .5, .5), -4, 5},
        {"binomial S>XN when XN solved", bin(3, .3, .7, 6, 5, .5, .5), 0, 0},
        {"binomial PR>1", bin(1, 0, 0, 1, 5, 1.5, -.5), -6, 1},
        {"binomial OMPR<0", bin(1, 0, 0, 1, 5, .5, -.5), -7, 0},
        {"binomial PR+OMPR", bin(1, 0, 0, 1, 5, .5, .4), 4, 1},
        {"binomial P+Q", bin(2, .5, .4, 1, 5, .5, .5), 3, 1},
        {"binomial S below 0", bin(2, 0.001, 0.999, 0, 8, 0.5, 0.5), 1, 0},
        {"noncentral chi P=1", ncc(2, 1, 0, 1, 1, 1), -2, top},
        {"noncentral chi P<0", ncc(2, -1, 2, 1, 1, 1), -2, 0},
        {"noncentral chi X<0", ncc(1, 0, 0, -1, 1, 1), -4, 0},
        {"noncentral chi DF<=0", ncc(1, 0, 0, 1, 0, 1), -5, 0},
        {"noncentral chi PNONC<0", ncc(1, 0, 0, 1, 1, -1), -6, 0},
        {"noncentral chi mode 5", ncc(5, .5, .5, 1, 1, 1), -1, 4},
        {"noncentral chi PNONC above", ncc(4, .5, .5, 11000, 1, 1), 2, 1e4},
        {"noncentral chi PNONC below", ncc(4, .99, .01, 1, 1, 1), 1, 1e-300},
        {"F Q<=0", f(2, .5, 0, 1, 1, 1), -3, 0},
        {"F F<0", f(1, 0, 0, -1, 1, 1), -4, 0},
        {"F DFN<=0", f(1, 0, 0, 1, 0, 1), -5, 0},
        {"F DFD<=0", f(1, 0, 0, 1, 1, 0), -6, 0},
        {"F P+Q", f(2, .5, .5 + 4 * e, 1, 1, 1), 3, 1},
        {"F mode -3", f(-3, .5, .5, 1, 1, 1), -1, 1},
        {"noncentral F mode 6", ncf(6, .5, .5, 1, 1, 1, 1), -1, 5},
        {"noncentral F P>top", ncf(2, 1, 0, 1, 1, 1, 1), -2, top},
        {"noncentral F F<0", ncf(1, 0, 0, -1, 1, 1, 1), -4, 0},
        {"noncentral F DFN", ncf(1, 0, 0, 1, -1, 1, 1), -5, 0},
        {"noncentral F DFD", ncf(1, 0, 0, 1, 1, -1, 1), -6, 0},
        {"noncentral F PNONC", ncf(1, 0, 0, 1, 1, 1, -1), -7, 0},
        {"noncentral F PNONC above", ncf(5, .5, .5, 1e6, 3, 4, 0), 2, 1e4},
        {"gamma P>1", gam(2, 1.5, .5, 1, 1, 1), -2, 1},
        {"gamma Q<=0", gam(2, .5, -1, 1, 1, 1), -3, 0},
        {"gamma X<0", gam(1, 0, 0, -1, 1, 1), -4, 0},
        {"gamma SHAPE<=0", gam(1, 0, 0, 1, 0, 1), -5, 0},
        {"gamma SCALE<=0", gam(1, 0, 0, 1, 1, 0), -6, 0},
        {"gamma P+Q", gam(3, .5, .4, 1, 1, 1), 3, 1},
        {"gamma P+Q off by 2 eps: inverse refuses", gam(2, .5, .5 + 2 * e, 1, 2, 1), 10, 0},
        {"gamma shape below range", gam(3, 1e-300, 1, 1e-300, 1, 1), 1, 1e-300},
        {"negative binomial S<0", nb(1, 0, 0, -1, 1, .5, .5), -4, 0},
        {"negative binomial XN<0", nb(1, 0, 0, 1, -1, .5, .5), -5, 0},
        {"negative binomial PR<0", nb(1, 0, 0, 1, 1, -.5, 1.5), -6, 0},
        {"negative binomial OMPR>1", nb(1, 0, 0, 1, 1, .5, 1.5), -7, 1},
        {"negative binomial PR+OMPR<0", nb(2, .5, .5, 1, 1, 0, 0), 4, 1},
        {"negative binomial Q<=0", nb(2, 1, 0, 1, 1, .5, .5), -3, 0},
        {"negative binomial mode 5", nb(5, .5, .5, 1, 1, .5, .5), -1, 4},
        {"normal SD=0 mode 1", nor(1, 0, 0, 1, 0, 0), -6, 0},
        {"normal SD=0 mode 2", nor(2, .5, .5, 1, 0, 0), -6, 0},
        {"normal SD=0 mode 3", nor(3, .5, .5, 1, 0, 0), -6, 0},
        {"normal P=0", nor(2, 0, 1, 1, 0, 1), -2, 0},
        {"normal Q>1", nor(2, .5, 1.5, 1, 0, 1), -3, 1},
        {"normal P+Q", nor(2, .5, .6, 1, 0, 1), 3, 1},
        {"normal mode 5", nor(5, .5, .5, 1, 0, 1), -1, 4},
        {"poisson S<0", poi(1, 0, 0, -1, 1), -4, 0},
        {"poisson XLAM<0", poi(1, 0, 0, 1, -1), -5, 0},
        {"poisson P+Q", poi(2, .3, .3, 1, 1), 3, 1},
        {"poisson mode 4", poi(4, .3, .7, 1, 1), -1, 3},
        {"poisson S below range", poi(2, 0.2, 0.8, 1, 1), 1, 0},
        {"t P>1", t(2, 1.5, -.5, 0, 3), -2, 1},
        {"t Q=0", t(2, 1, 0, 0, 3), -3, 0},
        {"t DF<=0", t(1, 0, 0, 1, 0), -5, 0},
        {"t P+Q", t(2, .5, .6, 0, 3), 3, 1},
        {"t mode 0", t(0, .5, .5, 0, 3), -1, 1},
        {"t DF above range", t(3, .6, .4, 1e-12, 1), 2, 1e10},
    };
    for (const StatusCase& c : cases) {
        // -100 is not an expected status or bound in any row, so a front end that leaves either
        // one unwritten is noticed where that value is compared.
        int status = -100;
        double bound = -100;
        c.call(status, bound);
        EXPECT_EQ(status, c.status) << c.name;
        if (c.status != 0 && c.status != 10) {
            EXPECT_EQ(bound, c.bound) << c.name;
        }
    }
}

// Here the failure does not come back through status: the search throws, and the error carries
// exit status 1 and goes to stderr. The table above reaches status 1 in the same mode with XN = 8,
// while this call has XN = 3, so changing XN or P can turn this case into an ordinary return.
TEST(CdfFrontEnds, BinomialSearchStartingOutsideItsRangeStopsTheRun) {
    double p = 0.3, q = 0.7, s = 0, xn = 3, pr = 0.5, om = 0.5, bound = 0;
    int status = 0;
    ZoxError e = thrown_error([&] { cdf_binomial(2, p, q, s, xn, pr, om, status, bound); });
    EXPECT_EQ(e.status(), 1);
    EXPECT_TRUE(e.to_stderr());
    EXPECT_EQ(std::string(e.what()), " SMALL, X, BIG not monotone in INVR\n");
}

TEST(CdfFamily, RunStoppingHelpersExitWithStatusOne) {
    struct Case {
        std::function<void()> call;
        const char* text;
    };
    // Both sides of zero are tried for DSTREM, and both signs for DLANOR, whose refusal depends on
    // the magnitude: 4.9 is too small, while a later test accepts 5. A null message must still
    // produce a bare newline. Leading spaces and the closing newline are part of the compared
    // text.
    const std::vector<Case> cases = {
        {[] { DSTREM(0.0); }, "Zero or negative argument in DSTREM\n"},
        {[] { DSTREM(-3.0); }, "Zero or negative argument in DSTREM\n"},
        {[] { DLANOR(4.9); }, " Argument too small in DLANOR\n"},
        {[] { DLANOR(-4.9); }, " Argument too small in DLANOR\n"},
        {[] { stop_with_message("halt"); }, "halt\n"},
        {[] { stop_with_message(nullptr); }, "\n"},
    };
    for (const Case& c : cases) {
        ZoxError e = thrown_error(c.call);
        EXPECT_EQ(e.status(), 1) << c.text;
        EXPECT_TRUE(e.to_stderr());
        EXPECT_EQ(std::string(e.what()), c.text);
    }
}

TEST(CdfFamily, ClosedFormsAndTables) {
    double cum = 0, ccum = 0;
    for (double lam : {0.1, 2.5, 40.0}) {
        ASSERT_TRUE(cumulative_poisson(0.0, lam, cum, ccum));
        // P(S = 0) is exp(-lam), about 4e-18 for lam = 40. Dividing by it makes this a relative
        // check; an absolute tolerance of 1e-14 would accept a result of zero there.
        EXPECT_NEAR(cum / std::exp(-lam), 1.0, 1e-14) << lam;
    }
    // At the two ends of the unit interval the results must be exact, so these use EXPECT_EQ, not
    // a tolerance.
    cumulative_beta(0.0, 1.0, 2, 3, cum, ccum);
    EXPECT_EQ(cum, 0.0);
    EXPECT_EQ(ccum, 1.0);
    cumulative_beta(1.0, 0.0, 2, 3, cum, ccum);
    EXPECT_EQ(cum, 1.0);
    cumulative_binomial(5, 5, 0.3, 0.7, cum, ccum);
    EXPECT_EQ(cum, 1.0);
    // Binomial with one trial and no success: P = 1 - pr.
    cumulative_binomial(0, 1, 0.3, 0.7, cum, ccum);
    EXPECT_NEAR(cum, 0.7, 1e-15);
    cumulative_t(0.0, 5.0, cum, ccum);
    EXPECT_DOUBLE_EQ(cum, 0.5);
    const int32_t table[11] = {0, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(machine_integer_constant(i), table[i]) << i;
    // Index 0 in the table and index 11 just past it both give 0, so an index outside 1 to 10 is
    // answered, not refused, at either edge.
    EXPECT_EQ(machine_integer_constant(11), 0);
    const double c[4] = {1.0, -2.0, 0.5, 3.0};
    // Coefficients run from the constant term upward: at 2 the value is 1 - 2*2 + 0.5*4 + 3*8 =
    // 23. A length of zero gives an empty sum, 0.
    EXPECT_DOUBLE_EQ(polynomial_value(c, 4, 2.0), 1.0 - 4.0 + 2.0 + 24.0);
    EXPECT_DOUBLE_EQ(polynomial_value(c, 0, 2.0), 0.0);
    EXPECT_EQ(truncate_positive(0.99), 0);
    // Negative input is clamped to 0 here, whereas truncate_toward_zero keeps the sign and turns
    // -7.9 into -7.
    EXPECT_EQ(truncate_positive(-3.5), 0);
    EXPECT_EQ(truncate_positive(7.9), 7);
    EXPECT_EQ(truncate_toward_zero(-7.9), -7.0);
    EXPECT_EQ(smaller_of(2, -1), -1);
    EXPECT_EQ(larger_of(2, -1), 2);
    // The sign comes from the second argument alone, and zero counts as positive: (-3, 0) gives 3
    // and (3, -1) gives -3.
    EXPECT_EQ(magnitude_with_sign(-3, 0), 3);
    EXPECT_EQ(magnitude_with_sign(3, -1), -3);
    // The remainder takes the sign of the dividend, as with the C++ operator. The next two cases
    // are undefined for that operator, so the function must handle them itself: a zero divisor
    // returns the dividend, and INT64_MIN by -1, whose quotient overflows, returns 0.
    EXPECT_EQ(integer_remainder(-7, 3), -1);
    EXPECT_EQ(integer_remainder(7, 0), 7);
    EXPECT_EQ(integer_remainder(INT64_MIN, -1), 0);
    // Zero and the negative integers are poles of digamma; 0 is returned there as the error value.
    // The last pole tried is large enough to reach the edge of 32-bit integers.
    EXPECT_EQ(digamma(0.0), 0.0);
    EXPECT_EQ(digamma(-3.0), 0.0);
    EXPECT_EQ(digamma(-2147483647.0), 0.0);
    for (double x : {-5.0, -0.7, 0.0, 0.3, 3.0}) {
        // exp_sum takes an integer and a fraction separately, so the cast cuts -0.7 and 0.3 to 0
        // and both test exp(0.25). The tolerance scales with the result to keep the check close to
        // relative.
        EXPECT_NEAR(exp_sum(static_cast<int>(x), 0.25), std::exp(static_cast<int>(x) + 0.25),
                    1e-15 * std::exp(x + 0.25));
    }
    // exp(700) is about 1.01e304 and exp(10) about 22026; their product, about 2.2e308, exceeds
    // the largest double, so both sides are infinity. The case checks that overflow gives infinity
    // and not a NaN.
    EXPECT_EQ(exp_sum(700, 10.0), std::exp(700.0) * std::exp(10.0));  // beyond exp's own range
}

TEST(CdfFamily, NormalQuantileAtTheCentre) {
    // The expected value is 0, so the tolerance has to be absolute. The front end below must then
    // return mean + sd * 0, which is the mean, 2.5, whatever sd is.
    EXPECT_NEAR(inverse_normal(0.5, 0.5), 0.0, 1e-16);
    double p = 0.5, q = 0.5, x = 1, mean = 2.5, sd = 3, bound = 0;
    int status = 0;
    cdf_normal(2, p, q, x, mean, sd, status, bound);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(x, 2.5, 1e-15);
}

TEST(CdfFamily, InverseIncompleteGammaCodes) {
    double x = -1;
    int code = 99;
    // A shape of zero is refused with -2. x and code start at values that no case expects, so an
    // output left unwritten shows up.
    inverse_incomplete_gamma(0.0, x, -1, 0.5, 0.5, code);
    EXPECT_EQ(code, -2);
    // Near 0.5 doubles are 1.1e-16 apart, so q becomes 0.5 + 4.44e-16 and the pair misses 1 by two
    // machine epsilons. That is enough for -4 here, and it is the refusal that cdf_gamma passes on
    // as status 10 in the table of status cases.
    inverse_incomplete_gamma(2.0, x, -1, 0.5, 0.5 + 4.5e-16, code);
    EXPECT_EQ(code, -4);
    inverse_incomplete_gamma(2.0, x, -1, 0.0, 1.0, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(x, 0.0);
    // With an upper tail of 0 the true answer is infinity; the largest finite double is returned
    // instead, with a success code.
    inverse_incomplete_gamma(2.0, x, -1, 1.0, 0.0, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(x, 1.79769313486231570815e308);
    inverse_incomplete_gamma(1.0, x, -1, 0.75, 0.25, code);  // closed form: -ln q
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(x, std::log(4.0), 1e-15);
    // For a small shape x is close to p^(1/a), here (1e-10)^1000, far below the smallest double.
    // The code is then -3 and x is not checked.
    inverse_incomplete_gamma(0.001, x, -1, 1e-10, 1.0 - 1e-10, code);  // x ~ 1e-10000
    EXPECT_EQ(code, -3);
    inverse_incomplete_gamma(3.0, x, -1, 0.3, 0.7, code);
    // Shape 3 has no shortcut like the cases above, so a positive code is expected; 1 to 20 counts
    // as success, and negative codes are the failures.
    EXPECT_GT(code, 0);
    EXPECT_LE(code, 20);
}

namespace bm = boost::math;
using Wide = boost::multiprecision::cpp_bin_float_50;

// Runs 20 * 20 * 10 = 4000 combinations, each against a 50-digit reference, so the reference's own
// rounding does not matter at these tolerances.
TEST(CdfFamilyVersusBoost, IncompleteBetaRatioOverEveryMethod) {
    // Shapes from below eps to 1e5 reach the power series, both small-shape
    // series, the continued fraction, the shifts and both asymptotic expansions.
    const std::vector<double> shapes = {1e-20, 1e-5, 0.01, 0.1,  0.5, 0.9, 1,   1.5,  2,   5,
                                        10,    15.5, 30,   39.5, 45,  100, 150, 1000, 1e4, 1e5};
    const std::vector<double> xs = {1e-10, 1e-3, 0.05, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 1 - 1e-6};
    for (double a : shapes) {
        for (double b : shapes) {
            for (double x0 : xs) {
                double x, y;
                unit_pair(x0, x, y);
                double w = -1, w1 = -1;
                int code = -1;
                incomplete_beta_ratio(a, b, x, y, w, w1, code);
                ASSERT_EQ(code, 0);
                double ref = static_cast<double>(bm::ibeta(Wide(a), Wide(b), Wide(x)));
                // The upper tail has its own reference. Taking 1 - ref in double would lose the
                // digits of a small tail and blame the tested function for it.
                double refc = static_cast<double>(bm::ibetac(Wide(a), Wide(b), Wide(x)));
                // Tails far out are exp(z) with |z| in the hundreds: allow for
                // the rounding of z itself.
                for (auto [got, want] : {std::pair{w, ref}, std::pair{w1, refc}}) {
                    // Results this small approach the subnormal range, where doubles hold fewer
                    // digits, so a relative tolerance no longer means anything.
                    if (want < 1e-300) continue;
                    // For want = 1e-200 the logarithm is about -460, so the tolerance grows from
                    // 1e-13 to about 2.8e-13.
                    double tol = 1e-13 + 4e-16 * std::fabs(std::log(want));
                    EXPECT_LE(rel_error(got, want), tol)
                        << "a=" << a << " b=" << b << " x=" << x << " got " << got << " want " << want;
                }
            }
        }
    }
}

TEST(CdfFamilyVersusBoost, IncompleteBetaErrorCodes) {
    struct Case {
        double a, b, x, y;
        int code;
    };
    const std::vector<Case> cases = {
        {-1, 1, .5, .5, 1}, {1, -1, .5, .5, 1}, {0, 0, .5, .5, 2}, {1, 1, -.1, 1.1, 3},
        {1, 1, .5, 1.5, 4}, {1, 1, .5, .6, 5},  {0, 1, 0, 1, 6},   {1, 0, 1, 0, 7},
    };
    for (const Case& c : cases) {
        // The results start at 7 to show that an error sets both to 0 rather than leaving the
        // caller's values in place.
        double w = 7, w1 = 7;
        int code = 0;
        incomplete_beta_ratio(c.a, c.b, c.x, c.y, w, w1, code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(w, 0.0);
        EXPECT_EQ(w1, 0.0);
    }
    double w, w1;
    int code;
    incomplete_beta_ratio(0, 2, .3, .7, w, w1, code);  // A = 0: all mass at 0
    EXPECT_EQ(code, 0);
    EXPECT_EQ(w, 1.0);
    // With B = 0 the mass sits at 1, so for x below 1 the upper tail is the whole.
    incomplete_beta_ratio(2, 0, .3, .7, w, w1, code);
    EXPECT_EQ(w1, 1.0);
    // For shapes this small the ratio no longer depends on x: the lower tail is b / (a + b) = 3 /
    // 4 and the upper tail a / (a + b) = 1 / 4.
    incomplete_beta_ratio(1e-20, 3e-20, .3, .7, w, w1, code);  // both below 0.001 eps
    EXPECT_DOUBLE_EQ(w, 0.75);
    EXPECT_DOUBLE_EQ(w1, 0.25);
}

// Calls each method directly with parameters that suit it, bypassing the selection inside
// incomplete_beta_ratio. A failure here points at one method; a failure in the grid test alone
// points at the choice between them or at a region not covered here.
TEST(CdfFamilyVersusBoost, BetaMethodsInTheirOwnDomains) {
    auto ib = [](double a, double b, double x) { return static_cast<double>(bm::ibeta(Wide(a), Wide(b), Wide(x))); };
    const double eps = 1e-15;
    EXPECT_LE(rel_error(beta_power_series(2.5, 0.7, 0.2, eps), ib(2.5, 0.7, 0.2)), 1e-14);
    EXPECT_LE(rel_error(beta_power_series(0.3, 3.0, 0.1, eps), ib(0.3, 3.0, 0.1)), 1e-14);
    EXPECT_LE(rel_error(beta_small_b_series(3.0, 1e-17, 0.4, eps), ib(3.0, 1e-17, 0.4)), 1e-14);
    // This series returns the upper tail, so it is compared with 1 - I, unlike its small-b
    // counterpart on the line above.
    EXPECT_LE(rel_error(beta_small_a_series(1e-17, 2.0, 0.3, eps), 1 - ib(1e-17, 2.0, 0.3)), 1e-14);
    double x = 0.3, y = 0.7;
    // The fifth argument is (a + b) * y - b = 210 * 0.7 - 150 = -3, which equals a - (a + b) * x.
    // It must agree with the x and y passed beside it.
    EXPECT_LE(rel_error(beta_continued_fraction(60, 150, x, y, (60 + 150) * y - 150, eps), ib(60, 150, x)), 1e-13);
    double w = 0;
    int code = -1;
    beta_asymptotic_large_a(80, 0.6, 0.99, 0.01, w, eps, code);
    EXPECT_EQ(code, 0);
    EXPECT_LE(rel_error(w, ib(80, 0.6, 0.99)), 1e-13);
    // The same quantity in its other form, a - (a + b) * x = 5000 - 4950 = 50. This method gets no
    // x, so the point 0.33 reaches it through lambda alone.
    double lambda = 5000 - 15000 * 0.33;
    EXPECT_LE(rel_error(beta_asymptotic_large_ab(5000, 10000, lambda, 1e-14), ib(5000, 10000, 0.33)), 1e-12);
    // Gives the change in the ratio when a is raised by n = 3 whole steps, from 2.5 to 5.5, with b
    // and x fixed.
    EXPECT_LE(rel_error(beta_shift_difference(2.5, 4, 0.4, 0.6, 3, eps), ib(2.5, 4, 0.4) - ib(5.5, 4, 0.4)), 1e-14);
    auto prefactor = [](double a, double b, double x) {
        // x^a * (1 - x)^b / B(a, b), the factor in front of the expansions. The scaled variant
        // multiplies it by exp of its first argument, here exp(-3).
        Wide v = pow(Wide(x), Wide(a)) * pow(1 - Wide(x), Wide(b)) / bm::beta(Wide(a), Wide(b));
        return static_cast<double>(v);
    };
    for (auto ab : std::vector<std::pair<double, double>>{{0.3, 0.6}, {0.5, 4}, {0.2, 30}, {3, 5}, {20, 90}}) {
        EXPECT_LE(rel_error(beta_prefactor(ab.first, ab.second, 0.25, 0.75), prefactor(ab.first, ab.second, 0.25)),
                  1e-13)
            << ab.first << " " << ab.second;
        EXPECT_LE(rel_error(beta_prefactor_scaled(-3, ab.first, ab.second, 0.25, 0.75),
                            std::exp(-3.0) * prefactor(ab.first, ab.second, 0.25)),
                  1e-13);
    }
    EXPECT_EQ(beta_prefactor(2, 3, 0.0, 1.0), 0.0);
}

TEST(CdfFamilyVersusBoost, LogGammaFamily) {
    const std::vector<double> xs = {1e-300, 1e-10,  0.001, 0.2,  0.5, 0.8,  0.99, 1.0, 1.0000001,
                                    1.5,    1.9999, 2.0,   2.25, 2.5, 3.0,  5.5,  6.0, 6.0001,
                                    9.99,   10.0,   12.0,  50.0, 1e3, 1e10, 1e100};
    for (double x : xs) {
        double ref = static_cast<double>(bm::lgamma(Wide(x)));
        // ln Gamma is zero at 1 and 2, where a relative error has no meaning. Those points get an
        // absolute bound, while 1.0000001 and 1.9999 keep the relative one and so test the digits
        // next to the zeros.
        if (ref == 0.0) {
            EXPECT_LE(std::fabs(log_gamma(x)), 1e-16) << x;
            EXPECT_LE(std::fabs(log_gamma_positive(x)), 1e-16) << x;
            continue;
        }
        EXPECT_LE(rel_error(log_gamma(x), ref), 1e-14) << x;
        EXPECT_LE(rel_error(log_gamma_positive(x), ref), 1e-14) << x;
    }
    for (double a : {-0.2, -0.05, -1e-9, 1e-9, 0.1, 0.5, 0.6, 0.999, 1.0, 1.001, 1.25}) {
        // ln Gamma(1 + a) built from Gamma(1 + a) - 1, which keeps the digits for tiny a: at a =
        // 1e-9 the value is about -5.8e-10. It vanishes at a = 1, which the branch below handles.
        double ref = static_cast<double>(bm::log1p(bm::tgamma1pm1(Wide(a))));
        if (ref == 0.0) {
            EXPECT_EQ(log_gamma_one_plus(a), 0.0);
            continue;
        }
        EXPECT_LE(rel_error(log_gamma_one_plus(a), ref), 1e-14) << a;
    }
    for (auto ab : std::vector<std::pair<double, double>>{{1, 1}, {1.25, 1.5}, {2, 2}, {1, 1.125}, {1.5, 1.75}}) {
        double ref = static_cast<double>(bm::lgamma(Wide(ab.first) + Wide(ab.second)));
        EXPECT_LE(rel_error(log_gamma_sum(ab.first, ab.second), ref), 1e-14);
    }
    for (auto ab :
         std::vector<std::pair<double, double>>{{1e-12, 8}, {0.3, 8}, {5, 9}, {40, 10}, {1e4, 20}, {3, 1e8}}) {
        // The logarithm of Gamma(b) / Gamma(a + b). Boost takes the base first and the increment
        // second, so the pair is passed in swapped order. The second value is at least 8 in each
        // pair; keep that when adding one.
        double ref = static_cast<double>(log(bm::tgamma_delta_ratio(Wide(ab.second), Wide(ab.first))));
        EXPECT_LE(rel_error(log_gamma_ratio(ab.first, ab.second), ref), 1e-13) << ab.first << " " << ab.second;
    }
    const std::vector<double> shapes = {1e-8, 0.3, 0.9, 1.0, 1.7, 2.0, 3.5, 7.9, 8.0, 25, 1000, 2e5};
    for (double a : shapes) {
        for (double b : shapes) {
            Wide ref = bm::lgamma(Wide(a)) + bm::lgamma(Wide(b)) - bm::lgamma(Wide(a) + Wide(b));
            double r = static_cast<double>(ref);
            // B(1, 1) is 1, so its logarithm is 0 and the absolute error is used for it.
            EXPECT_LE(r == 0 ? std::fabs(log_beta(a, b)) : rel_error(log_beta(a, b), r), 1e-14) << a << " " << b;
            auto delta = [](Wide z) {
                // What remains of ln Gamma(z) after subtracting Stirling's formula, roughly 1 /
                // (12 z) for large z. The wide type is needed because two nearly equal numbers are
                // subtracted.
                return bm::lgamma(z) - ((z - 0.5) * log(z) - z + log(sqrt(2 * boost::math::constants::pi<Wide>())));
            };
            // The correction function is exercised just where both shapes are 8 or more; the
            // remainder check below runs for each pair.
            if (a >= 8 && b >= 8) {
                Wide c = delta(Wide(a)) + delta(Wide(b)) - delta(Wide(a) + Wide(b));
                EXPECT_LE(rel_error(log_beta_correction(a, b), static_cast<double>(c)), 1e-13);
            }
            // Remainders of Stirling's formula, six or more terms beyond 6.
            Wide remainder = -delta(Wide(a) + Wide(b)) + delta(Wide(std::max(a, b))) + delta(Wide(std::min(a, b)));
            // For large shapes the remainder is tiny, so the absolute part of the tolerance
            // decides; for small shapes the relative part takes over.
            EXPECT_NEAR(log_beta_remainder(a, b), static_cast<double>(remainder),
                        3e-15 + 1e-13 * std::fabs(static_cast<double>(remainder)))
                << a << " " << b;
        }
    }
}

TEST(CdfFamilyVersusBoost, StirlingRemainderAndNormalLogTail) {
    for (double z : {1e-5, 0.5, 1.0, 3.0, 6.0, 6.0001, 10.0, 100.0, 1e6}) {
        Wide zz(z);
        Wide ref = bm::lgamma(zz) - ((zz - 0.5) * log(zz) - zz + log(sqrt(2 * boost::math::constants::pi<Wide>())));
        // Beyond 6 the nine-term series: its error is below the first omitted term.
        double omitted = z > 6 ? 1.3924 / std::pow(z, 19) : 0.0;
        // Up to 6 the difference of ln Gamma and its Stirling form: their rounding.
        EXPECT_NEAR(DSTREM(z), static_cast<double>(ref), omitted + 1e-15 + 1e-14 * std::fabs(static_cast<double>(ref)))
            << z;
    }
    for (double x : {5.0, -6.0, 6.0, 8.0, 10.0, -20.0, 38.0}) {
        Wide ref = log(bm::erfc(Wide(std::fabs(x)) / sqrt(Wide(2))) / 2);
        // Twelve terms of the divergent series: the thirteenth bounds the error.
        double omitted = 7.905853580625e12 / std::pow(x * x, 13);
        // The series is weakest at its lower limit: at |x| = 5 the allowance is 7.9e12 / 25^13,
        // about 5.3e-6, and it falls quickly from there. An error near 5 thus has far more room
        // than one at 20.
        EXPECT_NEAR(DLANOR(x), static_cast<double>(ref), omitted + 1e-15 * std::fabs(static_cast<double>(ref))) << x;
    }
    EXPECT_EQ(DLANOR(-6.0), DLANOR(6.0));
}

TEST(CdfFamilyVersusBoost, DigammaAndLogHelpers) {
    const double root = 1.4616321449683623;
    for (double x : {-1e9 + 0.5, -5.5, -3.0000001, -2.5, -1e-5, -1e-12, 1e-12, 1e-5,  0.3,  0.5,  1.0,
                     1.4,        1.47, 2.0,        2.9,  3.0,   3.1,    10.0,  100.0, 1e10, 1e300}) {
        double ref = static_cast<double>(bm::digamma(Wide(x)));
        EXPECT_LE(rel_error(digamma(x), ref), 1e-14) << x;
    }
    // Near its positive root digamma is known to an absolute, not relative, bound.
    for (double d : {1e-6, -1e-9, 3e-12}) {
        // The reference is taken at the rounded sum, not at root + d in exact arithmetic; next to
        // the root that rounding would otherwise outweigh the tolerance.
        double x = root + d;
        EXPECT_NEAR(digamma(x), static_cast<double>(bm::digamma(Wide(x))), 1e-18) << d;
    }
    for (double a : {-0.9, -0.375, -0.2, -1e-9, 1e-12, 0.1, 0.375, 0.5, 3.0, 1e10}) {
        Wide aa(a);
        EXPECT_LE(rel_error(log_one_plus(a), static_cast<double>(log1p(aa))), 1e-15) << a;
        // ln(1 - (-a)) is ln(1 + a), so both logarithm helpers share one reference.
        EXPECT_LE(rel_error(log_one_minus(-a), static_cast<double>(log1p(aa))), 1e-15) << a;
        // For a = 1e-12 the result is about a * a / 2 = 5e-25. Subtracting in double would leave
        // nothing but rounding error, so a relative bound of 1e-14 requires a method that avoids
        // the subtraction.
        EXPECT_LE(rel_error(x_minus_log_one_plus(a), static_cast<double>(aa - log1p(aa))), 1e-14) << a;
    }
}

TEST(CdfFamilyVersusBoost, NormalIntegralQuantileAndStartValues) {
    for (double z : {-37.5, -20.0, -10.0, -5.7, -5.6, -5.0, -1.0, -0.66, -0.1, -1e-10, 0.0, 1e-10, 0.5, 0.7, 2.0, 5.6,
                     6.0, 8.3, 30.0}) {
        double cum = 0, ccum = 0;
        cumulative_normal(z, cum, ccum);
        Wide zz(z);
        // Each tail is taken from erfc with its own sign, so neither reference is formed as one
        // minus the other.
        double rc = static_cast<double>(bm::erfc(-zz / sqrt(Wide(2))) / 2);
        double rcc = static_cast<double>(bm::erfc(zz / sqrt(Wide(2))) / 2);
        EXPECT_LE(rel_error(cum, rc), 1e-14) << z;
        EXPECT_LE(rel_error(ccum, rcc), 1e-14) << z;
    }
    double cum, ccum;
    cumulative_normal(-38.5, cum, ccum);
    EXPECT_EQ(cum, 0.0);  // below the smallest normal double
    for (double p : {1e-300, 1e-100, 1e-20, 1e-8, 0.001, 0.1, 0.3, 0.49}) {
        // Solves p = erfc(-x / sqrt(2)) / 2 for x.
        double ref = static_cast<double>(-bm::erfc_inv(2 * Wide(p)) * sqrt(Wide(2)));
        EXPECT_LE(rel_error(inverse_normal(p, 1 - p), ref), 1e-14) << p;
        // Swapping the tails must negate the quantile. For p = 1e-20 the other argument rounds to
        // exactly 1, so the function has to work from the smaller tail to get this right.
        EXPECT_LE(rel_error(inverse_normal(1 - p, p), -ref), 1e-14) << p;
        if (p >= 1e-20) {
            EXPECT_NEAR(normal_start_value(p), ref, 1.5e-8) << p;
        }
    }
    // The t start value: the first five terms of the Cornish-Fisher expansion.
    for (double df : {30.0, 100.0, 1e4}) {
        for (double p : {0.01, 0.3, 0.8}) {
            double ref = bm::quantile(bm::students_t(df), p);
            // The tolerance shrinks as the degrees of freedom grow: relative 2e-5 at 30, 6e-6 at
            // 100 and 6e-8 at 10000.
            EXPECT_NEAR(t_start_value(p, 1 - p, df), ref, 2e-5 * (30.0 / df) * std::fabs(ref) + 1e-12)
                << df << " " << p;
        }
    }
}

TEST(CdfFamilyVersusBoost, InverseIncompleteGammaAndItsPrefactor) {
    for (double a : {1e-3, 0.01, 0.1, 0.5, 0.7, 1.5, 2.0, 5.0, 10.0, 50.0, 100.0, 1000.0, 1e5}) {
        for (double tail : {1e-300, 1e-100, 1e-20, 1e-5, 0.01, 0.3, 0.5}) {
            for (bool upper : {false, true}) {
                // The small tail is passed exactly and the large one is its rounded complement;
                // upper chooses which of the two is small.
                double p = upper ? 0.5 + (0.5 - tail) : tail;
                double q = upper ? tail : 1 - tail;
                double x = -1;
                int code = 0;
                inverse_incomplete_gamma(a, x, -1, p, q, code);
                Wide ref;
                try {
                    // The reference is also solved from the small tail, since the large one may
                    // have rounded to 1. Where Boost cannot find a root it throws, and that
                    // combination is skipped for want of a reference.
                    ref = upper ? bm::gamma_q_inv(Wide(a), Wide(q)) : bm::gamma_p_inv(Wide(a), Wide(p));
                } catch (...) {
                    continue;
                }
                double r = static_cast<double>(ref);
                if (r == 0.0) {  // the answer lies below the smallest double
                    EXPECT_EQ(code, -3) << a << " " << tail;
                    continue;
                }
                ASSERT_GE(code, 0) << a << " " << tail << " " << upper;
                // The matched tail fixes x only to its condition number tail / (x P'(x)).
                double prefactor = static_cast<double>(exp(-ref) * pow(ref, Wide(a)) / bm::tgamma(Wide(a)));
                // For a = 0.001 and tail = 0.5 the prefactor is about 0.0005, so the condition is
                // about 1000 and the tolerance becomes 1e-10. The floor of 1 stops a
                // well-conditioned case from demanding more than 1e-13.
                double condition = std::max(1.0, tail / prefactor);
                EXPECT_LE(rel_error(x, r), 1e-13 * condition) << a << " " << tail << " " << upper;
            }
        }
    }
    for (double a : {0.3, 1.0, 7.0, 19.9, 20.0, 300.0}) {
        for (double x : {0.01, 1.0, 25.0, 400.0}) {
            double ref = static_cast<double>(exp(-Wide(x)) * pow(Wide(x), Wide(a)) / bm::tgamma(Wide(a)));
            // Rounding in the exponent grows with x: at x = 400 the tolerance is 5e-13 instead of
            // 1e-13.
            EXPECT_LE(rel_error(gamma_prefactor(a, x), ref), 1e-13 + 1e-15 * x) << a << " " << x;
        }
    }
    EXPECT_EQ(gamma_prefactor(3.0, 0.0), 0.0);
}

TEST(CdfFamilyVersusBoost, IncompleteGammaForSmallShapes) {
    for (double a : {0.05, 0.3, 0.5, 0.8, 1.0}) {
        for (double x : {0.01, 0.2, 0.5, 1.0, 3.0, 20.0}) {
            // The method does not form this factor itself; the caller has to pass the prefactor
            // for the same a and x. An error in gamma_prefactor would therefore show up here too.
            double r = gamma_prefactor(a, x);
            double p = -1, q = -1;
            incomplete_gamma_small_a(a, x, r, p, q, 1e-15);
            double rp = static_cast<double>(bm::gamma_p(Wide(a), Wide(x)));
            double rq = static_cast<double>(bm::gamma_q(Wide(a), Wide(x)));
            EXPECT_LE(rel_error(p, rp), 2e-14) << a << " " << x;
            EXPECT_LE(rel_error(q, rq), 2e-14) << a << " " << x;
        }
    }
}

// ---- Front ends against Boost's distributions ------------------------------------

namespace {

// The searched quantities are found to the bracketing search's relative
// tolerance of 1e-8.
constexpr double kSearchTol = 1.5e-8;

// The lower tail is held to a relative bound, the upper to a mostly absolute one. With rq = 1e-10
// and tol = 1e-13 the upper may be off by about 3e-14, which still leaves three to four digits.
void expect_tails(double p, double q, double rp, double rq, double tol, const std::string& what) {
    EXPECT_LE(rel_error(p, rp), tol) << what << " lower " << p << " vs " << rp;
    // The upper tail may be formed as the complement of the lower.
    EXPECT_LE(std::fabs(q - rq), tol * rq + 3e-14) << what << " upper " << q << " vs " << rq;
}

}  // namespace

TEST(CdfFrontEndsVersusBoost, Beta) {
    for (double a : {0.5, 2.0, 7.5, 60.0}) {
        for (double b : {0.3, 3.0, 45.0}) {
            for (double x0 : {0.01, 0.3, 0.8}) {
                std::string what = "a=" + std::to_string(a) + " b=" + std::to_string(b) + " x=" + std::to_string(x0);
                double p, q, x, y, aa = a, bb = b, bound;
                unit_pair(x0, x, y);
                int st = -9;
                cdf_beta(1, p, q, x, y, aa, bb, st, bound);
                ASSERT_EQ(st, 0);
                expect_tails(p, q, bm::ibeta(a, b, x), bm::ibetac(a, b, x), 1e-13, what);
                // -1 is outside the legal range of both, so this also shows that the unknowns'
                // incoming values are not checked. If a later mode left its -1 in place, the
                // comparison with the true value would fail.
                double xs = -1, ys = -1;
                cdf_beta(2, p, q, xs, ys, aa, bb, st, bound);
                EXPECT_EQ(st, 0);
                EXPECT_NEAR(xs, x, kSearchTol) << what;
                // Exact equality: the solved pair must keep the same x + y = 1 property that
                // unit_pair gives the input.
                EXPECT_EQ(xs + ys, 1.0);
                double as = -1, bs = -1;
                cdf_beta(3, p, q, x, y, as, bb, st, bound);
                EXPECT_LE(rel_error(as, a), kSearchTol) << what;
                cdf_beta(4, p, q, x, y, aa, bs, st, bound);
                EXPECT_LE(rel_error(bs, b), kSearchTol) << what;
            }
        }
    }
}

TEST(CdfFrontEndsVersusBoost, BinomialAndNegativeBinomial) {
    for (double n : {10.0, 57.0}) {
        for (double s0 : {2.0, 7.0}) {
            for (double pr0 : {0.05, 0.4}) {
                std::string what = "n=" + std::to_string(n) + " s=" + std::to_string(s0) + " pr=" + std::to_string(pr0);
                double p, q, s = s0, xn = n, pr = pr0, om = 1 - pr0, bound;
                int st = -9;
                cdf_binomial(1, p, q, s, xn, pr, om, st, bound);
                bm::binomial_distribution<> d(n, pr0);
                expect_tails(p, q, bm::cdf(d, s0), bm::cdf(bm::complement(d, s0)), 1e-13, what);
                // S and XN are searched as real numbers, so they come back within the search
                // tolerance, not rounded to whole counts.
                double ss = -1, ns = -1, ps = -1, os = -1;
                cdf_binomial(2, p, q, ss, xn, pr, om, st, bound);
                EXPECT_LE(rel_error(ss, s0), kSearchTol) << what;
                cdf_binomial(3, p, q, s, ns, pr, om, st, bound);
                EXPECT_LE(rel_error(ns, n), kSearchTol) << what;
                cdf_binomial(4, p, q, s, xn, ps, os, st, bound);
                EXPECT_NEAR(ps, pr0, kSearchTol) << what;
                EXPECT_EQ(ps + os, 1.0);
            }
        }
    }
    for (double n : {1.0, 6.0, 40.0}) {
        for (double s0 : {0.0, 3.0, 25.0}) {
            for (double pr0 : {0.2, 0.7}) {
                std::string what = "n=" + std::to_string(n) + " s=" + std::to_string(s0) + " pr=" + std::to_string(pr0);
                double p, q, s = s0, xn = n, pr = pr0, om = 1 - pr0, bound;
                int st = -9;
                cdf_negative_binomial(1, p, q, s, xn, pr, om, st, bound);
                bm::negative_binomial_distribution<> d(n, pr0);
                expect_tails(p, q, bm::cdf(d, s0), bm::cdf(bm::complement(d, s0)), 1e-13, what);
                // S = 0 is the lower limit for S, so this case stops after the tail check and the
                // solving modes are tried with interior values.
                if (s0 == 0) continue;
                double ss = -1, ns = -1, ps = -1, os = -1;
                cdf_negative_binomial(2, p, q, ss, xn, pr, om, st, bound);
                EXPECT_LE(rel_error(ss, s0), kSearchTol) << what;
                cdf_negative_binomial(3, p, q, s, ns, pr, om, st, bound);
                EXPECT_LE(rel_error(ns, n), kSearchTol) << what;
                cdf_negative_binomial(4, p, q, s, xn, ps, os, st, bound);
                EXPECT_NEAR(ps, pr0, kSearchTol) << what;
            }
        }
    }
}

TEST(CdfFrontEndsVersusBoost, NoncentralChiSquare) {
    for (double df : {1.0, 4.0, 30.0}) {
        for (double nc : {0.5, 3.0, 25.0, 200.0}) {
            for (double x0 : {0.5, 5.0, 40.0, 300.0}) {
                std::string what =
                    "df=" + std::to_string(df) + " nc=" + std::to_string(nc) + " x=" + std::to_string(x0);
                double p, q, x = x0, dd = df, ncc = nc, bound;
                int st = -9;
                cdf_noncentral_chi_square(1, p, q, x, dd, ncc, st, bound);
                ASSERT_EQ(st, 0);
                bm::non_central_chi_squared d(df, nc);
                expect_tails(p, q, bm::cdf(d, x0), bm::cdf(bm::complement(d, x0)), 1e-12, what);
                // Near either end P hardly moves with the parameters, so small errors in p or q
                // would shift the solved value by more than the search tolerance.
                if (p < 1e-12 || p > 0.999) continue;
                double xs = -1, ds = -1, ns = -1;
                cdf_noncentral_chi_square(2, p, q, xs, dd, ncc, st, bound);
                EXPECT_LE(rel_error(xs, x0), kSearchTol) << what;
                cdf_noncentral_chi_square(3, p, q, x, ds, ncc, st, bound);
                EXPECT_LE(rel_error(ds, df), kSearchTol) << what;
                cdf_noncentral_chi_square(4, p, q, x, dd, ns, st, bound);
                EXPECT_LE(rel_error(ns, nc), kSearchTol) << what;
            }
        }
    }
}

TEST(CdfFrontEndsVersusBoost, FAndNoncentralF) {
    for (double d1 : {1.0, 5.0, 40.0}) {
        for (double d2 : {2.0, 17.0, 300.0}) {
            for (double f0 : {0.2, 1.3, 6.0}) {
                std::string what = std::to_string(d1) + " " + std::to_string(d2) + " " + std::to_string(f0);
                double p, q, f = f0, a = d1, b = d2, bound;
                int st = -9;
                cdf_f(1, p, q, f, a, b, st, bound);
                bm::fisher_f d(d1, d2);
                expect_tails(p, q, bm::cdf(d, f0), bm::cdf(bm::complement(d, f0)), 1e-13, what);
                double fs = -1;
                cdf_f(2, p, q, fs, a, b, st, bound);
                EXPECT_LE(rel_error(fs, f0), kSearchTol) << what;
                // P is not monotone in either degrees of freedom: a found value
                // must give back P, and a reported range end must be one at
                // which the search's two end values lie on one side of P.
                for (int mode : {3, 4}) {
                    double dn = d1, dd = d2;
                    // Aliases the argument the current mode solves for, so both modes share the
                    // checks below.
                    double& unknown = mode == 3 ? dn : dd;
                    cdf_f(mode, p, q, f, dn, dd, st, bound);
                    if (st == 0) {
                        double p2, q2;
                        // Puts the found value back through mode 1. This overwrites st, which is
                        // why the status is tested first.
                        cdf_f(1, p2, q2, f, dn, dd, st, bound);
                        EXPECT_LE(rel_error(p2, p), 1e-7) << what << " mode " << mode;
                        // A very large value can be a second solution, on the stretch where P has
                        // levelled off. There the round trip through P is the whole check; below
                        // 1e6 the original value must be recovered.
                        if (unknown < 1e6) {
                            EXPECT_LE(rel_error(unknown, mode == 3 ? d1 : d2), kSearchTol);
                        }
                    } else {
                        ASSERT_TRUE(st == 1 || st == 2) << what << " mode " << mode;
                        double lo[2], hi[2];
                        double ends[2] = {1e-300, 1e300};
                        for (int k = 0; k < 2; ++k) {
                            double e1 = mode == 3 ? ends[k] : d1, e2 = mode == 4 ? ends[k] : d2;
                            cdf_f(1, lo[k], hi[k], f, e1, e2, st, bound);
                        }
                        // Works with the smaller tail and takes the end values from the same tail.
                        // If the ends give 0.1 and 0.2 and the target is 0.3, both comparisons are
                        // false and the search had no sign change to close in on, so a reported
                        // range end is right.
                        double target = p <= q ? p : q;
                        double v0 = p <= q ? lo[0] : hi[0], v1 = p <= q ? lo[1] : hi[1];
                        EXPECT_EQ(v0 > target, v1 > target) << what << " mode " << mode;
                    }
                }
                for (double nc : {0.7, 8.0, 60.0}) {
                    double np, nq, ncc = nc;
                    cdf_noncentral_f(1, np, nq, f, a, b, ncc, st, bound);
                    ASSERT_EQ(st, 0);
                    bm::non_central_f dn(d1, d2, nc);
                    expect_tails(np, nq, bm::cdf(dn, f0), bm::cdf(bm::complement(dn, f0)), 1e-11,
                                 what + " nc=" + std::to_string(nc));
                    if (np < 1e-10 || np > 0.999) continue;
                    double fs2 = -1, ns = -1;
                    cdf_noncentral_f(2, np, nq, fs2, a, b, ncc, st, bound);
                    EXPECT_LE(rel_error(fs2, f0), kSearchTol) << what << " nc=" << nc;
                    // Mode 5 solves for the noncentrality; the two degrees of freedom are not
                    // solved for in this loop.
                    cdf_noncentral_f(5, np, nq, f, a, b, ns, st, bound);
                    EXPECT_LE(rel_error(ns, nc), kSearchTol) << what << " nc=" << nc;
                }
            }
        }
    }
}

TEST(CdfFrontEndsVersusBoost, GammaNormalPoissonT) {
    for (double sh : {0.3, 1.0, 4.5, 80.0}) {
        for (double sc : {0.5, 3.0}) {
            for (double x0 : {0.1, 2.0, 30.0}) {
                std::string what = std::to_string(sh) + " " + std::to_string(sc) + " " + std::to_string(x0);
                double p, q, x = x0, a = sh, s = sc, bound;
                int st = -9;
                cdf_gamma(1, p, q, x, a, s, st, bound);
                // x is multiplied by the scale argument, so it acts as a rate: x = 2 with 3 is
                // evaluated at 6. Boost's own gamma distribution divides by its scale, hence the
                // direct use of gamma_p.
                expect_tails(p, q, bm::gamma_p(sh, x0 * sc), bm::gamma_q(sh, x0 * sc), 1e-13, what);
                if (p < 1e-300 || q < 1e-300) continue;
                double xs = -1, as = -1, ss = -1;
                cdf_gamma(2, p, q, xs, a, s, st, bound);  // closed form through the inverse
                EXPECT_EQ(st, 0);
                EXPECT_LE(rel_error(xs, x0), 1e-12) << what;
                cdf_gamma(3, p, q, x, as, s, st, bound);
                EXPECT_LE(rel_error(as, sh), kSearchTol) << what;
                // Like mode 2, this gets the tighter bound of 1e-12, while the shape in mode 3 is
                // held to the search tolerance.
                cdf_gamma(4, p, q, x, a, ss, st, bound);
                EXPECT_LE(rel_error(ss, sc), 1e-12) << what;
            }
        }
    }
    for (double x0 : {-30.0, -3.0, 0.3, 4.0, 12.0}) {
        double p, q, x = x0, m = 1.5, sd = 2.0, bound;
        int st = -9;
        cdf_normal(1, p, q, x, m, sd, st, bound);
        bm::normal d(1.5, 2.0);
        expect_tails(p, q, bm::cdf(d, x0), bm::cdf(bm::complement(d, x0)), 1e-13, "normal");
        // The normal modes are held to 1e-13, not to the search tolerance. The zero passed for ss
        // in mode 4 is accepted because a zero deviation is refused just in modes 1 to 3.
        double xs = 0, ms = 0, ss = 0;
        cdf_normal(2, p, q, xs, m, sd, st, bound);
        EXPECT_LE(rel_error(xs, x0), 1e-13);
        cdf_normal(3, p, q, x, ms, sd, st, bound);
        EXPECT_LE(rel_error(ms, 1.5), 1e-13);
        cdf_normal(4, p, q, x, m, ss, st, bound);
        EXPECT_LE(rel_error(ss, 2.0), 1e-13);
    }
    for (double lam : {0.3, 4.0, 60.0}) {
        for (double s0 : {0.0, 2.0, 70.0}) {
            std::string what = std::to_string(lam) + " " + std::to_string(s0);
            double p, q, s = s0, l = lam, bound;
            int st = -9;
            cdf_poisson(1, p, q, s, l, st, bound);
            bm::poisson_distribution<> d(lam);
            expect_tails(p, q, bm::cdf(d, s0), bm::cdf(bm::complement(d, s0)), 1e-13, what);
            if (s0 == 0 || q < 1e-200) continue;
            double ss = -1, ls = -1;
            cdf_poisson(2, p, q, ss, l, st, bound);
            EXPECT_LE(rel_error(ss, s0), kSearchTol) << what;
            cdf_poisson(3, p, q, s, ls, st, bound);
            EXPECT_LE(rel_error(ls, lam), kSearchTol) << what;
        }
    }
    for (double df : {0.7, 3.0, 25.0}) {
        // T = 0 must stay out of this list: P is 0.5 there for any degrees of freedom, so mode 3
        // would have no single answer to recover.
        for (double t0 : {-40.0, -2.0, 0.5, 3.0}) {
            std::string what = std::to_string(df) + " " + std::to_string(t0);
            double p, q, t = t0, d = df, bound;
            int st = -9;
            cdf_t(1, p, q, t, d, st, bound);
            bm::students_t dist(df);
            expect_tails(p, q, bm::cdf(dist, t0), bm::cdf(bm::complement(dist, t0)), 1e-13, what);
            double ts = 0, ds = -1;
            cdf_t(2, p, q, ts, d, st, bound);
            EXPECT_LE(rel_error(ts, t0), kSearchTol) << what;
            cdf_t(3, p, q, t, ds, st, bound);
            EXPECT_LE(rel_error(ds, df), kSearchTol) << what;
        }
    }
}
