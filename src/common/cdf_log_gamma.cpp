// Log-gamma, log-beta, digamma and the small helpers of the distribution
// family. Every constant is derived: Stirling coefficients from Bernoulli
// numbers, the series of ln Gamma(2 + b) from zeta values computed here by
// Euler-Maclaurin summation, and digamma from its recurrence and asymptotic
// series in extended precision.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/cdf_family.h"
#include "common/error.h"

namespace {

constexpr double kHalfLog2Pi = 0.9189385332046728;  // ln sqrt(2 pi)
constexpr double kEulerGamma = 0.5772156649015329;
// Bernoulli numbers B2, B4, ..., B20.
constexpr long double kBernoulli[10] = {1.0L / 6,       -1.0L / 30, 1.0L / 42,      -1.0L / 30,     5.0L / 66,
                                        -691.0L / 2730, 7.0L / 6,   -3617.0L / 510, 43867.0L / 798, -174611.0L / 330};
// B(2k) / (2k (2k - 1)), k = 1 .. 8: the Stirling series of ln Gamma.
constexpr double kStirling[8] = {1.0 / 12,   -1.0 / 360,      1.0 / 1260, -1.0 / 1680,
                                 1.0 / 1188, -691.0 / 360360, 7.0 / 1092, -3617.0 / 122400};

// zeta(k) - 1 for k = 2 .. kZetaTerms + 1, by Euler-Maclaurin from n = 12.
constexpr int kZetaTerms = 64;
// Built once, on first use; the initialisation of a local static is safe when
// several threads ask at once.
const long double* zeta_minus_one_table() {
    struct Table {
        long double value[kZetaTerms + 2] = {};
        Table() {
            const long double n0 = 12.0L;
            for (int k = 2; k < kZetaTerms + 2; ++k) {
                long double s = 0.0L;
                for (int n = 2; n < 12; ++n) s += std::pow(static_cast<long double>(n), -k);
                s += std::pow(n0, 1 - k) / (k - 1) + std::pow(n0, -k) / 2;
                // B(2j)/(2j)! k (k+1) ... (k+2j-2) n0^(-k-2j+1)
                long double rising = k;  // k (k+1) ... (k + 2j - 2)
                long double factorial = 2.0L;
                for (int j = 1; j <= 9; ++j) {
                    s += kBernoulli[j - 1] / factorial * rising * std::pow(n0, -k - 2 * j + 1);
                    rising *= static_cast<long double>(k + 2 * j - 1) * (k + 2 * j);
                    factorial *= static_cast<long double>(2 * j + 1) * (2 * j + 2);
                }
                value[k] = s;
            }
        }
    };
    static const Table table;
    return table.value;
}

// sum over k >= 2 of (-1)^k (zeta(k) - 1) t^k / k, for |t| <= 0.5.
long double zeta_series(long double t) {
    const long double* z = zeta_minus_one_table();
    long double power = -t;  // (-t)^k
    long double sum = 0.0L;
    for (int k = 2; k < kZetaTerms + 2; ++k) {
        power *= -t;
        long double term = z[k] * power / k;
        sum += term;
        if (std::fabs(term) < 1e-22L * std::fabs(sum)) break;
    }
    return sum;
}

// digamma for x >= 0.5 in extended precision: recurrence up to 10, then
// psi(y) = ln y - 1/(2y) - sum B(2k) / (2k y^2k).
long double digamma_core(long double x) {
    long double shift = 0.0L;
    while (x < 10.0L) {
        shift += 1.0L / x;
        x += 1.0L;
    }
    long double inv2 = 1.0L / (x * x);
    long double series = 0.0L;
    long double power = 1.0L;
    for (int k = 1; k <= 10; ++k) {
        power *= inv2;
        series += kBernoulli[k - 1] / (2 * k) * power;
    }
    return std::log(x) - 0.5L / x - series - shift;
}

}  // namespace

double log_one_plus(double a) {
    if (std::fabs(a) > 0.375) return std::log(1.0 + a);
    // ln(1 + a) = 2 atanh(t), t = a / (2 + a), |t| <= 0.23
    double t = a / (a + 2.0);
    double t2 = t * t;
    double sum = 0.0;
    double power = 1.0;
    for (int k = 1; k <= 27; k += 2) {
        sum += power / k;
        power *= t2;
    }
    return 2.0 * t * sum;
}

double log_one_minus(double x) { return log_one_plus(-x); }

double x_minus_log_one_plus(double x) {
    if (x < -0.39 || x > 0.57) return x - std::log(1.0 + x);
    // With t = x / (2 + x): x - ln(1 + x) = 2 t^2 / (1 - t) - 2 (t^3/3 + t^5/5 + ...)
    double t = x / (x + 2.0);
    double t2 = t * t;
    double odd = 0.0;
    double power = 1.0;
    for (int k = 3; k <= 41; k += 2) {
        odd += power / k;
        power *= t2;
    }
    return 2.0 * t2 * (1.0 / (1.0 - t) - t * odd);
}

double exp_sum(int mu, double x) {
    if (x > 0.0) {
        if (mu > 0 || mu + x < 0.0) return std::exp(static_cast<double>(mu)) * std::exp(x);
    } else {
        if (mu < 0 || mu + x > 0.0) return std::exp(static_cast<double>(mu)) * std::exp(x);
    }
    return std::exp(mu + x);
}

double polynomial_value(const double* coefficient, int n, double x) {
    double term = 0.0;
    for (int i = n - 1; i >= 0; --i) term = coefficient[i] + term * x;
    return term;
}

int32_t machine_integer_constant(int i) {
    static const int32_t table[11] = {0, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
    return (i >= 1 && i <= 10) ? table[i] : 0;
}

double log_gamma_one_plus(double a) {
    if (a <= 0.5) {
        // ln Gamma(1 + a) = -ln(1 + a) + (1 - gamma) a + zeta series in a
        long double s = -static_cast<long double>(log_one_plus(a)) + (1.0L - kEulerGamma) * a + zeta_series(a);
        return static_cast<double>(s);
    }
    // ln Gamma(1 + a) = ln Gamma(2 + b), b = a - 1: (1 - gamma) b + zeta series in b
    long double b = static_cast<long double>(a) - 1.0L;
    return static_cast<double>((1.0L - kEulerGamma) * b + zeta_series(b));
}

double log_gamma_positive(double a) {
    if (a <= 0.8) return log_gamma_one_plus(a) - std::log(a);
    if (a <= 2.25) return log_gamma_one_plus((a - 0.5) - 0.5);
    if (a < 10.0) {
        int n = static_cast<int>(a - 1.25);
        double t = a;
        double w = 1.0;
        for (int i = 0; i < n; ++i) {
            t -= 1.0;
            w *= t;
        }
        return log_gamma_one_plus(t - 1.0) + std::log(w);
    }
    double t = 1.0 / (a * a);
    double w = polynomial_value(kStirling, 6, t) / a;
    return 0.418938533204673 + w + (a - 0.5) * (std::log(a) - 1.0);
}

double log_gamma(double x) {
    if (x <= 6.0) {
        // Gamma(x) = prod * Gamma(xx) with xx in [2, 3); below 2 the upward
        // recurrence is taken in log form so that the roots at 1 and 2 keep
        // their relative accuracy.
        if (x < 0.5) return log_gamma_one_plus(x) - std::log(x);
        if (x < 2.0) return log_gamma_one_plus(x - 1.0);
        double prod = 1.0;
        double xx = x;
        while (xx >= 3.0) {
            xx -= 1.0;
            prod *= xx;
        }
        return std::log(prod) + log_gamma_one_plus(xx - 1.0);
    }
    double offset = kHalfLog2Pi;
    double xx = x;
    if (x <= 12.0) {
        int n = static_cast<int>(12.0 - x);
        double prod = 1.0;
        for (int i = 0; i < n; ++i) prod *= x + i;
        offset -= std::log(prod);
        xx = x + n;
    }
    double series = polynomial_value(kStirling, 5, 1.0 / (xx * xx)) / xx;
    return series + offset + (xx - 0.5) * std::log(xx) - xx;
}

double log_gamma_sum(double a, double b) {
    double x = a + b - 2.0;
    if (x <= 0.25) return log_gamma_one_plus(1.0 + x);
    if (x <= 1.25) return log_gamma_one_plus(x) + log_one_plus(x);
    return log_gamma_one_plus(x - 1.0) + std::log(x * (1.0 + x));
}

namespace {

// Stirling correction difference D(b) - D(a + b) = (c / b) sum c_j b^(-2j)
// s_(2j+1), where x = b / (a + b) or its like, c = 1 - x, s_n = 1 + x + ... + x^(n-1).
double stirling_difference(double c, double x, double b) {
    // s_(2j+1) = 1 + (x + x^2 s_(2j-1)); eight terms keep the truncation
    // below 1e-16 relative from b = 8 on.
    double x2 = x * x;
    double s[8];
    s[0] = 1.0;
    for (int j = 1; j < 8; ++j) s[j] = 1.0 + (x + x2 * s[j - 1]);
    double t = 1.0 / (b * b);
    double w = 0.0;
    for (int j = 7; j >= 1; --j) w = (w + kStirling[j] * s[j]) * t;
    return (w + kStirling[0]) * (c / b);
}

}  // namespace

double log_gamma_ratio(double a, double b) {
    double h, c, x, d;
    if (a > b) {
        h = b / a;
        c = 1.0 / (1.0 + h);
        x = h / (1.0 + h);
        d = a + (b - 0.5);
    } else {
        h = a / b;
        c = h / (1.0 + h);
        x = 1.0 / (1.0 + h);
        d = b + (a - 0.5);
    }
    double w = stirling_difference(c, x, b);
    double u = d * log_one_plus(a / b);
    double v = a * (std::log(b) - 1.0);
    return u > v ? (w - v) - u : (w - u) - v;
}

double log_beta_correction(double a, double b) {
    double a0 = std::min(a, b);
    double b0 = std::max(a, b);
    double h = a0 / b0;
    double w = stirling_difference(h / (1.0 + h), 1.0 / (1.0 + h), b0);
    double t = 1.0 / (a0 * a0);
    return polynomial_value(kStirling, 8, t) / a0 + w;
}

double log_beta(double a, double b) {
    const double e = 0.918938533204673;
    double a0 = std::min(a, b);
    double b0 = std::max(a, b);
    if (a0 >= 8.0) {
        double w = log_beta_correction(a0, b0);
        double h = a0 / b0;
        double c = h / (1.0 + h);
        double u = -(a0 - 0.5) * std::log(c);
        double v = b0 * log_one_plus(h);
        double base = (-0.5 * std::log(b0) + e) + w;
        return u > v ? (base - v) - u : (base - u) - v;
    }
    if (a0 < 1.0) {
        if (b0 < 8.0) {
            return log_gamma_positive(a0) + (log_gamma_positive(b0) - log_gamma_positive(a0 + b0));
        }
        return log_gamma_positive(a0) + log_gamma_ratio(a0, b0);
    }
    double w = 0.0;
    if (a0 > 2.0) {
        int n = static_cast<int>(a0 - 1.0);
        if (b0 > 1000.0) {
            double prod = 1.0;
            for (int i = 0; i < n; ++i) {
                a0 -= 1.0;
                prod *= a0 / (1.0 + a0 / b0);
            }
            return (std::log(prod) - n * std::log(b0)) + (log_gamma_positive(a0) + log_gamma_ratio(a0, b0));
        }
        double prod = 1.0;
        for (int i = 0; i < n; ++i) {
            a0 -= 1.0;
            double h = a0 / b0;
            prod *= h / (1.0 + h);
        }
        w = std::log(prod);
        if (b0 >= 8.0) return w + log_gamma_positive(a0) + log_gamma_ratio(a0, b0);
    } else if (b0 <= 2.0) {
        return log_gamma_positive(a0) + log_gamma_positive(b0) - log_gamma_sum(a0, b0);
    } else if (b0 >= 8.0) {
        return log_gamma_positive(a0) + log_gamma_ratio(a0, b0);
    }
    // 1 <= a0 <= 2 and 2 < b0 < 8: reduce b0 into (1, 2].
    int n = static_cast<int>(b0 - 1.0);
    double z = 1.0;
    for (int i = 0; i < n; ++i) {
        b0 -= 1.0;
        z *= b0 / (a0 + b0);
    }
    return w + std::log(z) + (log_gamma_positive(a0) + (log_gamma_positive(b0) - log_gamma_sum(a0, b0)));
}

double DSTREM(double z) {
    if (z <= 0.0) stop_with_message("Zero or negative argument in DSTREM");
    if (z > 6.0) {
        // z * sum B(2k) / (2k (2k - 1)) z^(-2k), k = 1 .. 9
        double inv2 = 1.0 / (z * z);
        double sum = 0.0;
        for (int k = 9; k >= 1; --k) {
            double c = static_cast<double>(kBernoulli[k - 1] / (2.0L * k * (2 * k - 1)));
            sum = (sum + c) * inv2;
        }
        return z * sum;
    }
    return log_gamma_positive(z) - ((z - 0.5) * std::log(z) - z + kHalfLog2Pi);
}

double log_beta_remainder(double a, double b) {
    return -DSTREM(a + b) + DSTREM(std::max(a, b)) + DSTREM(std::min(a, b));
}

double DLANOR(double x) {
    double xx = std::fabs(x);
    if (xx < 5.0) stop_with_message(" Argument too small in DLANOR");
    // c = sum (-1)^k (2k - 1)!! x^(-2k), k = 1 .. 12
    double inv2 = 1.0 / (xx * xx);
    double c = 0.0;
    double term = 1.0;
    for (int k = 1; k <= 12; ++k) {
        term *= -(2.0 * k - 1.0) * inv2;
        c += term;
    }
    return -0.5 * xx * xx - kHalfLog2Pi - std::log(xx) + log_one_plus(c);
}

double digamma(double x) {
    if (x >= 0.5) return static_cast<double>(digamma_core(x));
    if (x == 0.0) return 0.0;
    if (std::fabs(x) <= 1e-9) return static_cast<double>(digamma_core(1.0L + x) - 1.0L / x);
    if (x <= -2147483647.0) return 0.0;
    // Reflection: psi(x) = psi(1 - x) - pi cot(pi x), cot taken on x less its nearest integer.
    double r = x - std::nearbyint(x);
    if (r == 0.0) return 0.0;
    const long double pi = 3.141592653589793238462643383279502884L;
    long double cot = 1.0L / std::tan(pi * r);
    return static_cast<double>(digamma_core(1.0L - x) - pi * cot);
}

int64_t truncate_positive(double a) { return a < 1.0 ? 0 : static_cast<int64_t>(a); }

double truncate_toward_zero(double a) { return std::trunc(a); }

double smaller_of(double a, double b) { return a < b ? a : b; }

double larger_of(double a, double b) { return a > b ? a : b; }

double magnitude_with_sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

int64_t integer_remainder(int64_t a, int64_t b) {
    if (b == 0) return a;
    if (b == -1) return 0;
    return a % b;
}

void stop_with_message(const char* message) {
    std::string text = message ? std::string(message) + "\n" : std::string("\n");
    fail_stderr(text, 1);
}
