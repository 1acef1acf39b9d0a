/*
 * Checks the chi-square, t and F tail probabilities and critical values of StatFunc, and the gamma
 * and beta series they rest on, against closed forms, known constants and chi_square_quantile. The
 * value tests allow a tolerance where a result comes from a series or a search, and ask for exact
 * equality where the answer is an end point. Failing input goes through expect_message, which pins
 * down both the error kind and the full text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/chi_square.h"
#include "common/error.h"
#include "common/gamma_beta_series.h"

namespace {
// ADD_FAILURE does not throw or return, so a missing error is recorded and the test goes on to its
// next check. An exception of another type is not caught here and reaches gtest, which fails the
// test.
void expect_message(const std::function<void()>& f, const char* text) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << text;
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Message);
        EXPECT_STREQ(e.what(), text);
    }
}
}  // namespace

TEST(ChiSquareCriticalValue, AgreesWithTheQuantile) {
    // The two functions take their arguments in opposite order: p then df for the quantile, df
    // then p for the critical value. The tolerance is relative because the values run from about
    // 3.84 at p = 0.05 to over 400 at p = 1e-100.
    for (double p : {0.05, 1.5654e-3, 1e-9, 1e-20, 1e-100}) {
        double want = chi_square_quantile(p, 1.0);
        EXPECT_NEAR(StatFunc::chi_square_critical_value(1.0, p), want, 2e-8 * want) << p;
    }
    EXPECT_NEAR(StatFunc::chi_square_critical_value(1.0, 1e-9), 37.3249, 1e-4);
    EXPECT_NEAR(StatFunc::chi_square_critical_value(1.0, 1e-20), 87.16, 0.01);
    for (double df : {2.0, 5.0, 30.0}) {
        double want = chi_square_quantile(1e-6, df);
        EXPECT_NEAR(StatFunc::chi_square_critical_value(df, 1e-6), want, 2e-8 * want) << df;
    }
}

TEST(ChiSquareCriticalValue, EdgeCases) {
    // The tail above 0 is the whole distribution, so p = 1 gives 0. A p above 1 has no solution
    // and is answered with 0 too, not with an error.
    EXPECT_EQ(StatFunc::chi_square_critical_value(1.0, 1.0), 0.0);
    EXPECT_EQ(StatFunc::chi_square_critical_value(1.0, 3.0), 0.0);
    expect_message([] { StatFunc::chi_square_critical_value(0.0, 0.05); }, "Invalid arguments in routine gammp");
    // The tail at 100 equals p: the search stops at once.
    double p = chi_square_p_value(100.0, 1.0);
    EXPECT_EQ(StatFunc::chi_square_critical_value(1.0, p), 100.0);
}

TEST(GammaSeries, ValuesAndMessages) {
    EXPECT_EQ(StatFunc::gammp(2.0, 0.0), 0.0);
    for (double x : {0.1, 1.0, 2.5, 10.0}) EXPECT_NEAR(StatFunc::gammp(1.0, x), -std::expm1(-x), 1e-8);
    double gln = 0.0;
    EXPECT_EQ(StatFunc::gser(3.0, 0.0, gln), 0.0);
    // gln is an output holding ln Gamma(a), and it has to be set even when x = 0 gives a zero sum:
    // Gamma(3) = 2! = 2.
    EXPECT_NEAR(gln, std::log(2.0), 1e-10);
    EXPECT_NEAR(StatFunc::gammln(0.5), 0.5 * std::log(M_PI), 1e-10);
    expect_message(
        [] {
            double g;
            StatFunc::gser(1.0, -1.0, g);
        },
        "x less than 0 in routine gser");
    expect_message([] { StatFunc::gammp(0.0, 1.0); }, "Invalid arguments in routine gammp");
    expect_message([] { StatFunc::gammp(1.0, -1.0); }, "Invalid arguments in routine gammp");
    expect_message(
        [] {
            double g;
            // With x this close to a large a, successive terms of the series shrink very slowly,
            // so the iteration limit is reached and must be reported instead of a partial sum.
            StatFunc::gser(1e6, 1e6 - 1.0, g);
        },
        "a too large, ITMAX too small in routine gser");
    expect_message(
        [] {
            double g;
            StatFunc::gcf(1e6, 1e6 + 1.0, g);
        },
        "a too large, ITMAX too small in gcf");
    EXPECT_NEAR(StatFunc::chi_square_p_value_by_gamma(1.0, 3.841458820694124), 0.05, 1e-9);
    // The upper tail is taken from the fraction itself, not as 1 - (1 - Q).
    EXPECT_NEAR(StatFunc::chi_square_p_value_by_gamma(1.0, 200.0), 2.088487583762545e-45, 1e-53);
}

TEST(BetaSeries, ValuesAndMessages) {
    EXPECT_EQ(StatFunc::betai(2.0, 3.0, 0.0), 0.0);
    EXPECT_EQ(StatFunc::betai(2.0, 3.0, 1.0), 1.0);
    // I_x(1, b) = 1 - (1 - x)^b and I_x(a, 1) = x^a.
    EXPECT_NEAR(StatFunc::betai(1.0, 3.0, 0.2), 1.0 - std::pow(0.8, 3.0), 1e-8);
    EXPECT_NEAR(StatFunc::betai(2.5, 1.0, 0.7), std::pow(0.7, 2.5), 1e-8);
    expect_message([] { StatFunc::betai(1.0, 1.0, 1.5); }, "Bad x in routine betai!");
    // NaN makes every ordered comparison false, so a range test of the form x < 0 || x > 1 would
    // let it pass.
    expect_message([] { StatFunc::betai(1.0, 1.0, NAN); }, "Bad x in routine betai!");
    EXPECT_EQ(StatFunc::t_test_p_value(7.0, 0.0, true), 1.0);
    EXPECT_EQ(StatFunc::t_test_p_value(7.0, 0.0, false), 0.5);
    // t with 1 df is Cauchy: two-tailed p at t = 1 is 0.5; F(2, 2) upper tail is 1/(1 + F).
    EXPECT_NEAR(StatFunc::t_test_p_value(1.0, 1.0, true), 0.5, 1e-8);
    EXPECT_NEAR(StatFunc::f_test_p_value(2.0, 2.0, 3.0), 0.25, 1e-8);
    // The critical value takes a one-tailed p: a Cauchy variable exceeds 1 with probability 0.25,
    // half of the two-tailed 0.5 above.
    EXPECT_NEAR(StatFunc::t_critical_value(1.0, 0.25), 1.0, 1e-7);
    // Solving 1/(1 + F) = 0.25 gives F = 3, the inverse of the F check above.
    EXPECT_NEAR(StatFunc::f_critical_value(2.0, 2.0, 0.25), 3.0, 1e-7);
}
