/*
 * Draws random deviates, turns lists of p-values into thresholds, and approximates the normal
 * distribution and erf. The uniform, normal, gamma and chi-square deviates all come from ran1,
 * while permutation_step works on its caller's state alone. The caller holds the seed but the
 * shuffle table and the spare normal belong to the thread, so repeating a stream needs both put
 * back, by a negative seed or a reset. On the p-value side, qvalue_threshold sorts before it calls
 * estimate_pi0, which relies on that order and uses spline and then splint.
 */
#include "common/random_fdr.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/error.h"

namespace {

constexpr int32_t kMultiplier = 16807;
constexpr int32_t kModulus = 2147483647;
constexpr int32_t kQuotient = 127773;
constexpr int32_t kRemainder = 2836;
constexpr int kTableSize = 32;
// This works out to 67108864 (2^26), so dividing a state of at most 2147483646 by it gives a slot
// from 0 to 31.
constexpr int32_t kSlotDivisor = 1 + (kModulus - 1) / kTableSize;
constexpr double kScale = 1.0 / kModulus;
constexpr double kLargestUniform = 1.0 - 3.0e-16;
constexpr double kEpsilon = 2.220446049250313e-16;

// The generator state shared by every deviate routine of a thread: each
// thread draws its own stream, and no draw races with another thread's.
struct GeneratorState {
    int32_t table[kTableSize] = {};
    int32_t last = 0;
    bool have_spare = false;
    double spare = 0.0;
};

GeneratorState& generator() {
    thread_local GeneratorState state;
    return state;
}

// Schrage's form of seed = 16807 * seed mod (2^31 - 1) without overflow.
void congruential_step(int32_t& seed) {
    // Both products stay below 2^31 because the remainder is under 127773. For seed 127773, k is 1
    // and the difference is -2836, which the added modulus turns into 2147480811.
    int32_t k = seed / kQuotient;
    seed = kMultiplier * (seed - k * kQuotient) - kRemainder * k;
    if (seed < 0) seed += kModulus;
}

// A start seed of 0 mod (2^31 - 1) would lock the generator at 0 (and the
// polar method into an endless loop), so it is reduced and replaced by 1.
int32_t start_seed(int32_t seed) {
    // The negation is done in 64 bits because the lowest int32_t has no positive counterpart in
    // 32.
    int64_t s = seed < 0 ? -static_cast<int64_t>(seed) : 1;
    s %= kModulus;
    return s == 0 ? 1 : static_cast<int32_t>(s);
}

}  // namespace

void reset_random_generator() { generator() = GeneratorState(); }

double ran1(int32_t& seed) {
    GeneratorState& g = generator();
    // States are never 0 once the table is filled, so last == 0 marks a generator not started yet;
    // a positive seed passed at that point is replaced by 1.
    if (seed <= 0 || g.last == 0) {
        seed = start_seed(seed);
        // Of the 40 steps the first 8 are only warm-up; the other 32 fill the table from slot 31
        // down to 0.
        for (int j = kTableSize + 7; j >= 0; --j) {
            congruential_step(seed);
            if (j < kTableSize) g.table[j] = seed;
        }
        g.last = g.table[0];
    }
    if (seed == kModulus) seed = 1;  // the one positive state that is 0 mod 2^31 - 1
    congruential_step(seed);
    // The previous output picks the slot, whose old value becomes the new output while the fresh
    // state takes its place. This breaks up the order of the plain congruential sequence.
    int j = g.last / kSlotDivisor;
    g.last = g.table[j];
    g.table[j] = seed;
    return std::min(g.last * kScale, kLargestUniform);
}

double gasdev(int32_t& seed) {
    GeneratorState& g = generator();
    if (seed < 0) g.have_spare = false;
    // Each accepted pair yields two deviates, so every second call returns the stored one without
    // advancing seed.
    if (g.have_spare) {
        g.have_spare = false;
        return g.spare;
    }
    double c1, c2, r;
    do {
        c1 = 2.0 * ran1(seed) - 1.0;
        c2 = 2.0 * ran1(seed) - 1.0;
        // Points outside the unit circle are rejected to keep the direction uniform, and r == 0
        // because its logarithm and the division by it are undefined.
        r = c1 * c1 + c2 * c2;
    } while (r >= 1.0 || r == 0.0);
    double f = std::sqrt(-2.0 * std::log(r) / r);
    g.spare = c1 * f;
    g.have_spare = true;
    return c2 * f;
}

void gaussian_sequence(int32_t& seed, std::vector<double>& out, int64_t n, double mean, double variance) {
    out.assign(static_cast<size_t>(std::max<int64_t>(n, 0)), 0.0);
    double sd = std::sqrt(variance);
    for (double& v : out) v = sd * gasdev(seed) + mean;
}

double gamdev(int32_t& seed, double a) {
    double c = a - 1.0 / (6.0 * a);
    double a1 = a - 1.0;
    // The draws continue the running stream: restarting the table before each
    // one (from the state just left) would tie every draw to the top bits of
    // its own start and distort the distribution.
    for (;;) {
        double u1 = ran1(seed);
        double u2 = ran1(seed);
        double v = c * u1 / (a1 * u2);
        // A quick acceptance without logarithms: since log(u) <= u - 1, passing this test implies
        // passing the exact one below. Both divide by a1, so a must be greater than 1.
        if (2.0 * (u2 - 1.0) / a1 + v + 1.0 / v < 2.0) return a1 * v;
        if (2.0 * std::log(u2) / a1 - std::log(v) + v < 1.0) return a1 * v;
    }
}

void permutation_step(int32_t lo, int32_t hi, int32_t& state) {
    int64_t width = static_cast<int64_t>(hi) - lo;
    // The state lives below 4m; beyond 2^28 values it would not fit 32 bits.
    if (width >= (int64_t{1} << 28)) throw_message("Invalid range! permutation_step");
    // m becomes the smallest power of two above width, and s / 4 runs over 0 .. m - 1 with values
    // past hi skipped. For [1, 3], m is 4 and the modulus 16: from state 1 the states 5, 9, 13, 1
    // give 2, 3, a skipped 4, then 1.
    int64_t m = 2;
    while (m <= width) m *= 2;
    int64_t modulus = 4 * m;
    int64_t s = state;
    // Multiplying by 5 modulo 4m cycles within m steps; a state whose cycle
    // never enters [lo, hi] (an even state, or hi < lo) would loop for ever.
    for (int64_t step = 0; step <= m; ++step) {
        s = (5 * s) % modulus;
        if (lo + s / 4 <= hi) {
            state = static_cast<int32_t>(s);
            return;
        }
    }
    throw_message("Invalid state! permutation_step");
}

namespace StatFunc {

void gasdev_seq(int32_t& seed, std::vector<double>& out, int32_t n, double variance) {
    if (n < 2) throw_message("Invalid size! StatFunc::gasdev_seq");
    if (std::fabs(variance) < kEpsilon) {
        out.assign(static_cast<size_t>(n), 0.0);
        return;
    }
    double s2 = 0.0;
    do {
        gaussian_sequence(seed, out, n, 0.0, variance);
        double mean = 0.0;
        for (double v : out) mean += v;
        mean /= n;
        double ss = 0.0;
        for (double& v : out) {
            v -= mean;
            ss += v * v;
        }
        // Samples with under 1% of the wanted variance are drawn again, which also avoids dividing
        // by zero and limits the scaling factor to 10.
        s2 = ss / (n - 1);
    } while (s2 < 0.01 * variance);
    double factor = std::sqrt(variance / s2);
    for (double& v : out) v *= factor;
}

double UniformDev(double a, double b, int32_t& seed) {
    if (a >= b) throw_message("b must larger than a! StatFunc::UniformDev");
    // The running stream, not a restart from the current state: a restart makes
    // one draw in 32 fall in the lowest 32nd of the range.
    return a + (b - a) * ran1(seed);
}

double chidev(int32_t& seed, double df) {
    if (df <= 2.0) throw_message("Invalid degree of freedom! StatFunc::chidev");
    // A chi-square with df degrees of freedom is twice a gamma of shape df / 2; df above 2 gives
    // gamdev the shape above 1 it needs.
    return 2.0 * gamdev(seed, df / 2.0);
}

double ControlFDR(const std::vector<double>& p, double alpha, bool keep) {
    size_t n = p.size();
    if (n <= 1) throw_message("Invalid size! StatFunc::ControlFDR");
    std::vector<double> q(p);
    std::sort(q.begin(), q.end());
    // The scan stops at the smallest k that fits. With p-values 0.01, 0.02, 0.03, 0.5 and alpha
    // 0.05, k = 1 gives 0.0125, which lies between the first two and is returned, though k = 3
    // would fit as well.
    for (size_t k = 1; k < n; ++k) {
        double t = k * alpha / n;
        if (q[k - 1] <= t && t < q[k]) return t;
    }
    double t = n * alpha / n;
    if (q[n - 1] <= t || keep) return t;
    return -1.0;
}

}  // namespace StatFunc

double fdr_threshold(const std::vector<double>& p, double alpha) {
    size_t n = p.size();
    if (n == 0) return 0.0;
    std::vector<double> q(p);
    std::sort(q.begin(), q.end());
    for (size_t k = 1; k <= n; ++k) {
        double t = k * alpha / n;
        // Testing k == n first keeps q[k] from being read past the end.
        if (q[k - 1] <= t && (k == n || t < q[k])) return t;
    }
    return alpha;
}

double estimate_pi0(const std::vector<double>& p, const std::vector<double>& lambda) {
    size_t n = p.size();
    std::vector<double> pi0(lambda.size());
    for (size_t j = 0; j < lambda.size(); ++j) {
        // p is sorted: the values above lambda form its tail.
        size_t above = p.end() - std::upper_bound(p.begin(), p.end(), lambda[j]);
        // Null p-values are uniform, so a share 1 - lambda of them is expected above lambda. With
        // 300 of 1000 above 0.5 the estimate is 300 / 500 = 0.6. Each lambda must be below 1.
        pi0[j] = above / ((1.0 - lambda[j]) * n);
    }
    std::vector<double> y2(lambda.size());
    spline(lambda, pi0, 0.0, 0.0, y2);
    double value = 0.0;
    splint(lambda, pi0, y2, lambda.back(), value);
    return std::min(value, 1.0);
}

double qvalue_threshold(std::vector<double>& p, std::vector<double>& qv, double x, double& fdr) {
    size_t n = p.size();
    if (n < 2) return x;
    std::vector<double> lambda;
    // The bound sits slightly above 0.9 so that rounding in the repeated sums can't drop the last
    // of the 19 grid points.
    for (double l = 0.0; l < 0.9001; l += 0.05) lambda.push_back(l);
    std::sort(p.begin(), p.end());
    double pi0 = estimate_pi0(p, lambda);
    qv.assign(n, 0.0);
    qv[n - 1] = p[n - 1] * pi0;
    // Going down from the largest p-value with a running minimum keeps the q-values in the order
    // of p. With pi0 = 1 and p = 0.01, 0.04, 0.05, 0.5, the second one's 0.08 is lowered to its
    // neighbour's 0.0667.
    for (size_t i = n - 1; i-- > 0;) qv[i] = std::min(n * pi0 * p[i] / (i + 1), qv[i + 1]);
    // This first pair stays in use when no two neighbouring q-values lie strictly on either side
    // of x, which includes x equal to a q-value.
    double lo = p[0], hi = p[1];
    for (size_t i = 0; i + 1 < n; ++i) {
        if (qv[i] < x && x < qv[i + 1]) {
            lo = p[i];
            hi = p[i + 1];
            break;
        }
    }
    double threshold = (lo + hi) / 2.0;
    size_t m = std::lower_bound(p.begin(), p.end(), threshold) - p.begin();
    fdr = m == 0 ? 1.0 : std::min(1.0, n * pi0 * threshold / m);
    return threshold;
}

void spline(const std::vector<double>& x, const std::vector<double>& y, double yp1, double ypn,
            std::vector<double>& y2) {
    // The size of y2 sets the number of knots, so the caller must size it beforehand; x must be
    // strictly increasing, as its differences are divisors.
    size_t n = y2.size();
    if (n < 2) return;
    std::vector<double> u(n - 1);
    if (yp1 > 0.99e30) {
        y2[0] = u[0] = 0.0;
    } else {
        y2[0] = -0.5;
        u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
    }
    // Forward elimination of a tridiagonal system: y2 temporarily holds the coefficients and u the
    // right-hand sides, until the last loop substitutes backwards.
    for (size_t i = 1; i + 1 < n; ++i) {
        double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    double qn = 0.0, un = 0.0;
    if (ypn <= 0.99e30) {
        qn = 0.5;
        un = (3.0 / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
    for (size_t k = n - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
}

double splint(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& y2, double t,
              double& value) {
    size_t klo = 0, khi = x.size() - 1;
    // Bisection finds the knots around t; a t outside the grid ends in the first or last interval
    // and is extrapolated from its cubic.
    while (khi - klo > 1) {
        size_t k = (khi + klo) / 2;
        if (x[k] > t) {
            khi = k;
        } else {
            klo = k;
        }
    }
    double h = x[khi] - x[klo];
    if (h == 0.0) throw_message("Bad xa input to routine splint");
    double a = (x[khi] - t) / h;
    double b = (t - x[klo]) / h;
    value = a * y[klo] + b * y[khi] + ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * (h * h) / 6.0;
    return value;
}

double erf_approximation(double x) {
    double s =
        1.0 +
        x * (0.0705230784 +
             x * (0.0422820123 + x * (0.0092705272 + x * (0.0001520143 + x * (0.0002765672 + x * 0.0000430638)))));
    return 1.0 - std::pow(s, -16.0);
}

double normal_upper_tail(double x) {
    double t = 1.0 / (1.0 + 0.2316419 * std::fabs(x));
    double phi = std::exp(-x * x / 2.0) / 2.50662827463;
    double q = phi * t * (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))));
    // The polynomial is evaluated at |x|, so a negative x takes its tail from symmetry.
    return x >= 0.0 ? q : 1.0 - q;
}

double normal_density(double x) { return std::exp(-x * x / 2.0) * 0.39894228; }

double normal_quantile_step(double x0, double d) {
    double d2 = d * d;
    return d + x0 * d2 / 2.0 + (1.0 + 2.0 * x0 * x0) * d2 * d / 6.0 + (7.0 * x0 + 6.0 * x0 * x0 * x0) * d2 * d2 / 12.0;
}

double normal_quantile(double p, bool lower) {
    if (lower) p = 1.0 - p;
    double x = 0.0;
    for (int i = 0; i < 4; ++i) {
        // Too large a tail gives a positive d and moves x up. For p = 0.025 the first round has d
        // = 0.475 / 0.3989 = 1.19 and moves x from 0 to about 1.47; the number of rounds is fixed,
        // with no convergence test.
        double d = (normal_upper_tail(x) - p) / normal_density(x);
        x += normal_quantile_step(x, d);
    }
    return x;
}
