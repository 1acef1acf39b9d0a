/*
 * Tests random deviates, a permutation walk, false discovery rate thresholds, splines and normal
 * approximations against known moments, hand-worked numbers and exact functions. The generator
 * keeps state between calls, so a test starts its stream with a negative seed or resets the
 * generator first, and then passes one seed variable through its draws. Statistical checks use
 * fixed seeds and tolerances of several standard errors, which makes their outcome repeatable. The
 * remaining tests compare results with closed forms or with values that can be followed by hand.
 */
#include "common/random_fdr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/capture.h"

namespace {

// The seed is a copy, so every call starts again from the value passed, while the draws within one
// call share it.
std::vector<double> uniform_stream(int32_t seed, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(ran1(seed));
    return out;
}

}  // namespace

TEST(Ran1, OutputsAreTheShuffledMinimalStandardStream) {
    // Each output times 2^31 - 1 must be a distinct value of
    // x(k+1) = 16807 x(k) mod (2^31 - 1) from x(0) = 1, drawn from the values
    // after the eight warm-up steps; the first one from the initial table.
    reset_random_generator();
    const int count = 2000;
    std::vector<double> u = uniform_stream(-1, count);
    std::vector<int64_t> lcg;
    int64_t x = 1;
    // The first 8 values are the warm-up and the next 32 fill the table, so 40 + count values
    // cover everything that count draws can return.
    for (int k = 1; k <= 40 + count; ++k) {
        x = x * 16807 % 2147483647;
        lcg.push_back(x);
    }
    std::set<int64_t> allowed(lcg.begin() + 8, lcg.end());
    std::set<int64_t> first_table(lcg.begin() + 8, lcg.begin() + 40);
    std::set<int64_t> seen;
    for (double v : u) {
        ASSERT_GT(v, 0.0);
        ASSERT_LT(v, 1.0);
        // Rounding recovers the integer state exactly, since the floating-point error of the
        // product is far below one half.
        int64_t k = std::llround(v * 2147483647.0);
        EXPECT_TRUE(allowed.count(k)) << k;
        // The recurrence does not repeat a value within its period of 2^31 - 2, so a second
        // sighting would mean the shuffle handed out a table entry twice.
        EXPECT_TRUE(seen.insert(k).second) << "repeated " << k;
    }
    EXPECT_TRUE(first_table.count(std::llround(u[0] * 2147483647.0)));
}

TEST(Ran1, NegativeSeedRestartsReproducibly) {
    EXPECT_EQ(uniform_stream(-1, 50), uniform_stream(-1, 50));
    EXPECT_EQ(uniform_stream(-12345, 50), uniform_stream(-12345, 50));
    EXPECT_NE(uniform_stream(-1, 50), uniform_stream(-2, 50));
}

TEST(Ran1, PositiveFirstSeedStartsAsOne) {
    // After the reset, 5 is the first seed the generator meets, and the stream is then that of
    // seed -1.
    reset_random_generator();
    std::vector<double> from_five = uniform_stream(5, 20);
    EXPECT_EQ(from_five, uniform_stream(-1, 20));
}

TEST(Ran1, DegenerateSeedsDoNotLockTheGenerator) {
    // -(2^31 - 1) and the most negative seed are 0 and 1 modulo 2^31 - 1.
    for (int32_t seed : {-2147483647, static_cast<int32_t>(-2147483647 - 1), 0}) {
        std::vector<double> u = uniform_stream(seed, 10);
        // A state of 0 times 16807 stays 0, so a generator stuck there would give ten equal draws
        // and a set of size 1.
        std::set<double> distinct(u.begin(), u.end());
        EXPECT_EQ(distinct.size(), u.size()) << seed;
        // gasdev gets its own copy of the seed. Its draws must vary for it to finish, because a
        // method that rejects pairs of uniforms would reject a constant pair again and again.
        int32_t s = seed;
        double g = gasdev(s);  // must not loop for ever
        EXPECT_TRUE(std::isfinite(g));
    }
}

TEST(Deviates, MomentsOfTheDistributions) {
    struct Case {
        const char* name;
        std::function<double(int32_t&)> draw;
        double mean;
        double variance;
    };
    // The uniform variance is (5 - 2)^2 / 12 = 0.75. A gamma deviate of shape 3.5 and unit scale
    // has mean and variance 3.5, and a chi-square has variance twice its degrees of freedom.
    const std::vector<Case> cases = {
        {"gasdev", [](int32_t& s) { return gasdev(s); }, 0.0, 1.0},
        {"uniform(2,5)", [](int32_t& s) { return StatFunc::UniformDev(2.0, 5.0, s); }, 3.5, 0.75},
        {"gamma(3.5)", [](int32_t& s) { return gamdev(s, 3.5); }, 3.5, 3.5},
        {"chi-square(7)", [](int32_t& s) { return StatFunc::chidev(s, 7.0); }, 7.0, 14.0},
    };
    const int n = 200000;
    for (const Case& c : cases) {
        int32_t seed = -99;
        double sum = 0.0, sum2 = 0.0;
        for (int i = 0; i < n; ++i) {
            double v = c.draw(seed);
            sum += v;
            sum2 += v * v;
        }
        double mean = sum / n;
        double var = sum2 / n - mean * mean;
        double sd = std::sqrt(c.variance);
        // The mean may be off by five standard errors, which for gasdev is 5 / sqrt(200000), about
        // 0.011.
        EXPECT_NEAR(mean, c.mean, 5.0 * sd / std::sqrt(n)) << c.name;
        EXPECT_NEAR(var, c.variance, 0.03 * c.variance) << c.name;
    }
}

TEST(Deviates, NormalTailShareAndUniformRange) {
    int32_t seed = -3;
    const int n = 200000;
    int beyond = 0;
    // 1.959964 cuts off 2.5% in each tail, so 5% of the absolute values lie beyond it. The
    // standard error of that share is about 0.0005, well inside the tolerance of 0.003.
    for (int i = 0; i < n; ++i) beyond += std::fabs(gasdev(seed)) > 1.959964;
    EXPECT_NEAR(beyond / double(n), 0.05, 0.003);
    int lowest = 0;
    for (int i = 0; i < n; ++i) lowest += StatFunc::UniformDev(0.0, 32.0, seed) < 1.0;
    EXPECT_NEAR(lowest / double(n), 1.0 / 32, 0.002);
    for (int i = 0; i < 1000; ++i) {
        double v = StatFunc::UniformDev(-1.0, -0.5, seed);
        ASSERT_GT(v, -1.0);
        ASSERT_LT(v, -0.5);
    }
}

// The last argument is a variance and not a standard deviation: 4.0 goes in and the sample
// variance must come out near 4.0.
TEST(Deviates, GaussianSequenceHasTheRequestedMeanAndSpread) {
    int32_t seed = -11;
    std::vector<double> out;
    gaussian_sequence(seed, out, 100000, 10.0, 4.0);
    ASSERT_EQ(out.size(), 100000u);
    double sum = 0.0, sum2 = 0.0;
    for (double v : out) sum += v;
    double mean = sum / out.size();
    for (double v : out) sum2 += (v - mean) * (v - mean);
    EXPECT_NEAR(mean, 10.0, 0.05);
    EXPECT_NEAR(sum2 / (out.size() - 1), 4.0, 0.1);
}

// Unlike gaussian_sequence, the sample itself has mean 0 and the requested variance with divisor n
// - 1, up to rounding, even for n = 2.
TEST(Deviates, GasdevSeqIsExactlyCentredAndScaled) {
    for (int32_t n : {2, 3, 17, 1000}) {
        for (double variance : {0.5, 1.0, 9.0}) {
            int32_t seed = -5;
            std::vector<double> out;
            StatFunc::gasdev_seq(seed, out, n, variance);
            ASSERT_EQ(out.size(), static_cast<size_t>(n));
            double sum = 0.0, ss = 0.0;
            for (double v : out) sum += v;
            for (double v : out) ss += (v - sum / n) * (v - sum / n);
            EXPECT_NEAR(sum / n, 0.0, 1e-12) << n;
            EXPECT_NEAR(ss / (n - 1), variance, 1e-12 * variance) << n;
        }
    }
    int32_t seed = -5;
    // The three old values show that the output is replaced and resized to 4, not appended to. A
    // variance of 0 gives exact zeros.
    std::vector<double> out(3, 7.0);
    StatFunc::gasdev_seq(seed, out, 4, 0.0);
    EXPECT_EQ(out, std::vector<double>(4, 0.0));
}

TEST(Deviates, ArgumentChecksThrowTheirMessages) {
    int32_t seed = -1;
    std::vector<double> out;
    EXPECT_EQ(thrown_text([&] { StatFunc::gasdev_seq(seed, out, 1, 1.0); }), "Invalid size! StatFunc::gasdev_seq");
    EXPECT_EQ(thrown_text([&] { StatFunc::UniformDev(1.0, 1.0, seed); }), "b must larger than a! StatFunc::UniformDev");
    EXPECT_EQ(thrown_text([&] { StatFunc::UniformDev(2.0, 1.0, seed); }), "b must larger than a! StatFunc::UniformDev");
    // Two degrees of freedom are already refused, so the limit itself is outside the accepted
    // range.
    EXPECT_EQ(thrown_text([&] { StatFunc::chidev(seed, 2.0); }), "Invalid degree of freedom! StatFunc::chidev");
    EXPECT_EQ(thrown_text([&] { StatFunc::ControlFDR({0.5}, 0.05, true); }), "Invalid size! StatFunc::ControlFDR");
}

// The value drawn is lo + state / 4, and the state left by one step feeds the next. The listed
// values are those of multiplying by 5 modulo 32 and skipping quotients above 4: state 5 gives 1,
// 25 and 29 are skipped, 17 gives 4, 21 is skipped, then 9, 13 and 1 give 2, 3 and 0.
TEST(PermutationStep, WalksTheDocumentedCycle) {
    int32_t state = 1;
    std::vector<int32_t> values;
    for (int i = 0; i < 5; ++i) {
        permutation_step(0, 4, state);
        values.push_back(0 + state / 4);
    }
    EXPECT_EQ(values, (std::vector<int32_t>{1, 4, 2, 3, 0}));
    EXPECT_EQ(state, 1);
}

TEST(PermutationStep, OddStartVisitsEveryValueOncePerCycle) {
    struct Range {
        int32_t lo, hi, start;
    };
    // The ranges hold 1, 8, 12 and 1024 values, so sizes that are a power of two and one that is
    // not are both walked, with negative bounds included.
    for (Range r : std::vector<Range>{{0, 0, 3}, {10, 17, 1}, {-5, 6, 7}, {100, 1123, 9}}) {
        int64_t m = 2;
        while (m <= int64_t(r.hi) - r.lo) m *= 2;
        int32_t state = r.start;
        std::multiset<int32_t> seen;
        for (int64_t i = 0; i < r.hi - r.lo + 1; ++i) {
            permutation_step(r.lo, r.hi, state);
            seen.insert(r.lo + state / 4);
        }
        ASSERT_EQ(seen.size(), static_cast<size_t>(r.hi - r.lo + 1));
        for (int32_t v = r.lo; v <= r.hi; ++v) EXPECT_EQ(seen.count(v), 1u) << v;
    }
}

TEST(PermutationStep, RefusesStatesAndRangesThatWouldHang) {
    int32_t even = 6;
    EXPECT_EQ(thrown_text([&] { permutation_step(0, 0, even); }), "Invalid state! permutation_step");
    // The state is valid here, so the empty range alone causes the refusal. In the next call hi -
    // lo is 4294967294, which does not fit in 32 bits.
    int32_t odd = 1;
    EXPECT_EQ(thrown_text([&] { permutation_step(5, 4, odd); }), "Invalid state! permutation_step");
    EXPECT_EQ(thrown_text([&] { permutation_step(-2147483647, 2147483647, odd); }), "Invalid range! permutation_step");
}

// The k-th smallest of n p-values is held against k * alpha / n, and the first such threshold
// lying between p-values k and k + 1 is returned. With 0.01, 0.02, 0.5, 0.9 and alpha 0.05, k = 1
// gives 0.0125, which separates 0.01 from 0.02. When no k separates them, keep chooses between
// alpha and -1.
TEST(Fdr, ControlFdrThresholds) {
    struct Case {
        std::vector<double> p;
        bool keep;
        double expected;
    };
    const std::vector<Case> cases = {
        {{0.01, 0.02, 0.5, 0.9}, true, 0.0125},
        {{0.9, 0.5, 0.02, 0.01}, false, 0.0125},  // order of the input does not matter
        {{0.6, 0.7}, true, 0.05},
        {{0.6, 0.7}, false, -1.0},
        {{0.01, 0.02}, false, 0.05},
        {{0.005, 0.01, 0.031, 0.9}, false, 0.025},  // k = 1 fails, k = 2 separates
        {{0.02, 0.03, 0.9, 0.95}, false, -1.0},
        {{0.02, 0.03, 0.9, 0.95}, true, 0.05},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(StatFunc::ControlFDR(c.p, 0.05, c.keep), c.expected);
    }
}

TEST(Fdr, FdrThresholdCases) {
    struct Case {
        std::vector<double> p;
        double expected;
    };
    // An empty list gives 0 and not alpha. For 0.03 and 0.04 the first threshold, 0.025, is
    // missed, but 0.04 is below the second, 0.05.
    const std::vector<Case> cases = {
        {{}, 0.0},           {{0.01, 0.02, 0.5, 0.9}, 0.0125}, {{0.01, 0.02}, 0.05}, {{0.03, 0.04}, 0.05},
        {{0.6, 0.7}, 0.05},   // nothing passes: alpha itself
        {{0.2, 0.04}, 0.05},  // only the last p-value, against its own threshold
        {{0.03}, 0.05},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(fdr_threshold(c.p, 0.05), c.expected);
}

TEST(Fdr, QvalueThresholdWorkedExamples) {
    // pi0 is the share estimate at lambda = 0.9: 1 / (0.1 n) for one p-value above it.
    std::vector<double> p = {0.8, 0.002, 0.95, 0.001};
    std::vector<double> qv;
    double fdr = -1.0;
    // The share 1 / (0.1 * 4) = 2.5 is capped at 1. Then p * 4 / rank gives 0.004, 0.004, 1.067
    // and 0.95, and a running minimum from the largest p-value down turns 1.067 into 0.95. Two
    // q-values meet the target 0.05, so the threshold is the midpoint of 0.002 and 0.8, which is
    // 0.401.
    EXPECT_NEAR(qvalue_threshold(p, qv, 0.05, fdr), 0.401, 1e-12);
    // The caller's p-values are sorted in place, and the q-values follow that sorted order.
    EXPECT_EQ(p, (std::vector<double>{0.001, 0.002, 0.8, 0.95}));
    ASSERT_EQ(qv.size(), 4u);
    EXPECT_NEAR(qv[0], 0.004, 1e-12);
    EXPECT_NEAR(qv[1], 0.004, 1e-12);
    EXPECT_NEAR(qv[2], 0.95, 1e-12);
    EXPECT_NEAR(qv[3], 0.95, 1e-12);
    EXPECT_NEAR(fdr, 4 * 0.401 / 2, 1e-12);

    std::vector<double> p20;
    for (int k = 1; k <= 19; ++k) p20.push_back(0.001 * k);
    p20.push_back(0.95);
    // Here the share is 1 / (0.1 * 20) = 0.5, so each of the first 19 q-values is 0.001 k * 20 *
    // 0.5 / k = 0.01.
    EXPECT_NEAR(qvalue_threshold(p20, qv, 0.05, fdr), (0.019 + 0.95) / 2, 1e-12);
    EXPECT_NEAR(qv[19], 0.95 * 0.5, 1e-12);
    EXPECT_NEAR(qv[0], 0.01, 1e-12);
    EXPECT_NEAR(fdr, 20 * 0.5 * 0.4845 / 19, 1e-12);

    // A target below every q-value falls back to the two smallest p-values.
    EXPECT_NEAR(qvalue_threshold(p20, qv, 0.001, fdr), 0.0015, 1e-12);
    EXPECT_NEAR(fdr, 20 * 0.5 * 0.0015 / 1, 1e-12);  // one p-value below the threshold
}

TEST(Fdr, QvalueThresholdNeedsTwoValues) {
    // The odd starting values of qv and fdr show that neither is written when there are too few
    // p-values; the target itself is returned.
    std::vector<double> qv = {7.0};
    double fdr = -3.0;
    std::vector<double> none;
    EXPECT_EQ(qvalue_threshold(none, qv, 0.1, fdr), 0.1);
    std::vector<double> one = {0.2};
    EXPECT_EQ(qvalue_threshold(one, qv, 0.1, fdr), 0.1);
    EXPECT_EQ(qv, std::vector<double>{7.0});
    EXPECT_EQ(fdr, -3.0);
}

TEST(Spline, ClampedSplineReproducesACubic) {
    auto f = [](double x) { return x * x * x - 2.0 * x + 1.0; };
    std::vector<double> x = {0.0, 0.5, 1.3, 2.0, 3.0};
    std::vector<double> y;
    for (double v : x) y.push_back(f(v));
    std::vector<double> y2(x.size());
    // The end slopes are those of f, 3x^2 - 2 at 0 and at 3. With them the spline is the cubic
    // itself, so points between knots agree to rounding.
    spline(x, y, -2.0, 25.0, y2);
    for (double t : {0.0, 0.1, 0.7, 1.3, 1.9, 2.5, 3.0}) {
        double stored = 0.0;
        EXPECT_NEAR(splint(x, y, y2, t, stored), f(t), 1e-12) << t;
        EXPECT_NEAR(stored, f(t), 1e-12);
    }
}

TEST(Spline, NaturalSplineReproducesALine) {
    std::vector<double> x = {1.0, 2.0, 4.0, 8.0};
    std::vector<double> y = {3.0, 5.0, 9.0, 17.0};
    std::vector<double> y2(x.size());
    // An end slope of 1e30 asks for a natural end, with second derivative 0, instead of a clamped
    // one. The points lie on 2x + 1, hence 12 at 5.5.
    spline(x, y, 1e30, 1e30, y2);
    for (double v : y2) EXPECT_NEAR(v, 0.0, 1e-14);
    double stored = 0.0;
    EXPECT_NEAR(splint(x, y, y2, 5.5, stored), 12.0, 1e-12);
}

TEST(Spline, EqualKnotsThrow) {
    std::vector<double> x = {1.0, 1.0};
    std::vector<double> y = {0.0, 1.0};
    std::vector<double> y2 = {0.0, 0.0};
    double stored = 0.0;
    // The two knots are 0 apart, and interpolation divides by that distance.
    EXPECT_EQ(thrown_text([&] { splint(x, y, y2, 1.0, stored); }), "Bad xa input to routine splint");
}

TEST(NormalApproximations, AgreeWithTheExactFunctionsToTheirPublishedErrors) {
    for (double x : {0.0, 0.05, 0.3, 1.0, 1.959964, 2.5, 4.0, 6.0}) {
        EXPECT_NEAR(erf_approximation(x), std::erf(x), 3e-7) << x;
        EXPECT_NEAR(normal_upper_tail(x), 0.5 * std::erfc(x / std::sqrt(2.0)), 7.5e-8) << x;
        // Negative arguments check the reflection, where the upper tail at -x is 1 minus the tail
        // at x.
        EXPECT_NEAR(normal_upper_tail(-x), 0.5 * std::erfc(-x / std::sqrt(2.0)), 7.5e-8) << x;
        double phi = std::exp(-x * x / 2.0) / std::sqrt(2.0 * M_PI);
        EXPECT_NEAR(normal_density(x), phi, 3e-9) << x;
    }
    EXPECT_NEAR(normal_upper_tail(0.0), 0.5, 1e-9);
    EXPECT_NEAR(normal_upper_tail(1.959964), 0.025, 1e-7);
}

TEST(NormalApproximations, QuantileFromFourTaylorSteps) {
    struct Case {
        double p;
        bool lower;
        double expected;
        double tol;
    };
    const std::vector<Case> cases = {
        {0.025, false, 1.959964, 1e-4}, {0.025, true, -1.959964, 1e-4}, {0.5, false, 0.0, 1e-6},
        {0.1, false, 1.281552, 1e-4},   {1e-6, false, 3.931, 1e-3},  // four steps fall short of 4.753 this far out
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(normal_quantile(c.p, c.lower), c.expected, c.tol) << c.p;
    }
    // One step from x0 = 0 with d = 0.1 is the series itself.
    EXPECT_NEAR(normal_quantile_step(0.0, 0.1), 0.1 + 0.001 / 6.0, 1e-15);
    // The step returns the increment without x0: at x0 = 1 the sum opens with d = 0.1, followed by
    // x0 d^2 / 2 = 0.005.
    EXPECT_NEAR(normal_quantile_step(1.0, 0.1), 0.1 + 0.005 + 3 * 0.001 / 6 + 13 * 1e-4 / 12, 1e-15);
}
