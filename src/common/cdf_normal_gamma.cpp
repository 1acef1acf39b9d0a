// The normal integral and quantile, the t start value, and the inverse of
// the incomplete gamma ratio.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/cdf_family.h"
#include "common/stat_gamma.h"

namespace {

constexpr double kRt2Pin = 0.3989422804014326;  // 1/sqrt(2 pi)
constexpr double kSqrtHalf = 0.70710678118654752440;

// exp(-y^2 / 2) as exp(-s^2/2) exp(-(y - s)(y + s)/2), s = trunc(16 y) / 16:
// s^2 is exact, so the rounding of y^2 does not enter the exponent.
double exp_minus_half_square(double y) {
    double s = std::trunc(16.0 * y) / 16.0;
    return std::exp(-s * s * 0.5) * std::exp(-(y - s) * (y + s) * 0.5);
}

}  // namespace

void cumulative_normal(double z, double& cum, double& ccum) {
    const double tiny = machine_real_constant(2);
    double y = std::fabs(z);
    if (y <= 0.66291) {
        // Half the error function; below eps/2 the argument counts as 0.
        double half = y > machine_real_constant(1) * 0.5 ? 0.5 * error_function(z * kSqrtHalf) : 0.0;
        cum = 0.5 + half;
        ccum = 0.5 - half;
    } else {
        // The tail beyond |z| from the scaled complementary error function.
        double tail = 0.5 * complementary_error_function(1, y * kSqrtHalf) * exp_minus_half_square(y);
        double rest = 0.5 + (0.5 - tail);
        if (z > 0.0) {
            cum = rest;
            ccum = tail;
        } else {
            cum = tail;
            ccum = rest;
        }
    }
    if (cum < tiny) cum = 0.0;
    if (ccum < tiny) ccum = 0.0;
}

double normal_start_value(double p) {
    static const double numerator[5] = {-0.322232431088, -1.0, -0.342242088547, -0.204231210245e-1, -0.453642210148e-4};
    static const double denominator[5] = {0.993484626060e-1, 0.588581570495, 0.531103462366, 0.103537752850,
                                          0.38560700634e-2};
    double sign = p <= 0.5 ? -1.0 : 1.0;
    double z = p <= 0.5 ? p : 1.0 - p;
    double y = std::sqrt(-2.0 * std::log(z));
    double value = y + polynomial_value(numerator, 5, y) / polynomial_value(denominator, 5, y);
    return sign * value;
}

double inverse_normal(double p, double q) {
    double pp = std::min(p, q);
    double start = normal_start_value(pp);
    double x = start;
    bool converged = false;
    for (int i = 0; i < 100; ++i) {
        double cum, ccum;
        cumulative_normal(x, cum, ccum);
        double dx = (cum - pp) / (kRt2Pin * std::exp(-0.5 * x * x));
        x -= dx;
        // A step of exactly 0 (at the centre, where x itself is 0) has converged too.
        if (dx == 0.0 || std::fabs(dx / x) < 1e-13) {
            converged = true;
            break;
        }
    }
    if (!converged) x = start;
    return p > q ? -x : x;
}

double t_start_value(double p, double q, double df) {
    static const double coefficient[4][5] = {{1.0, 1.0, 0.0, 0.0, 0.0},
                                             {3.0, 16.0, 5.0, 0.0, 0.0},
                                             {-15.0, 17.0, 19.0, 3.0, 0.0},
                                             {-945.0, -1920.0, 1482.0, 776.0, 79.0}};
    static const double denominator[4] = {4.0, 96.0, 384.0, 92160.0};
    static const int degree[4] = {2, 3, 4, 5};
    double x = std::fabs(inverse_normal(p, q));
    double xx = x * x;
    double sum = x;
    double power = 1.0;
    for (int i = 0; i < 4; ++i) {
        double term = polynomial_value(coefficient[i], degree[i], xx) * x;
        power *= df;
        sum += term / (power * denominator[i]);
    }
    return p >= 0.5 ? sum : -sum;
}

double gamma_prefactor(double a, double x) {
    if (x == 0.0) return 0.0;
    if (a >= 20.0) {
        double u = x / a;
        if (u == 0.0) return 0.0;
        double t = (1.0 / a) * (1.0 / a);
        double t1 = (((0.75 * t - 1.0) * t + 3.5) * t - 105.0) / (a * 1260.0);
        t1 -= a * x_minus_one_minus_log(u);
        return 0.398942280401433 * std::sqrt(a) * std::exp(t1);
    }
    double t = a * std::log(x) - x;
    if (a < 1.0) return a * std::exp(t) * (1.0 + reciprocal_gamma_minus_one(a));
    return std::exp(t) / gamma_function(a);
}

namespace {

// One tail of P(a, x) and the prefactor r = exp(-x) x^a / Gamma(a).
struct GammaPoint {
    double tail = 0.0;
    double r = 0.0;
    bool ok = false;
};

GammaPoint gamma_point(double a, double x, bool lower) {
    GammaPoint g;
    double p = 0.0, q = 0.0;
    incomplete_gamma_ratio(a, x, p, q, 0);
    if (p == 2.0) return g;
    g.tail = lower ? p : q;
    g.r = gamma_prefactor(a, x);
    g.ok = true;
    return g;
}

// Log-scale distance of the tail at x from the target; infinite when the tail vanished.
double tail_distance(double a, double x, bool lower, double log_target) {
    GammaPoint g = gamma_point(a, x, lower);
    if (!g.ok || g.tail <= 0.0) return std::numeric_limits<double>::infinity();
    return std::fabs(std::log(g.tail) - log_target);
}

// Start value: the best of the small-x power law, the Wilson-Hilferty cube and
// the large-x exponential law, judged by the tail each one gives.
double gamma_start_value(double a, double p, double q, bool lower, double log_target) {
    double candidates[3];
    int n = 0;
    double log_gamma_a1 = log_gamma_positive(a + 1.0);
    // P(a, x) ~ x^a / Gamma(a + 1) as x -> 0.
    double x1 = std::exp((std::log(p) + log_gamma_a1) / a);
    if (std::isfinite(x1) && x1 > 0.0) candidates[n++] = x1;
    double z = inverse_normal(p, q);
    double c = 1.0 - 1.0 / (9.0 * a) + z / (3.0 * std::sqrt(a));
    if (c > 0.0) {
        double x2 = a * c * c * c;
        if (std::isfinite(x2) && x2 > 0.0) candidates[n++] = x2;
    }
    // Q(a, x) ~ x^(a-1) exp(-x) / Gamma(a): x = -ln q - ln Gamma(a) + (a - 1) ln x.
    double base = -std::log(q) - log_gamma_positive(a);
    double x3 = std::max(base, std::max(1.0, a));
    for (int i = 0; i < 4 && x3 > 0.0; ++i) x3 = std::max(base + (a - 1.0) * std::log(x3), 1e-300);
    if (std::isfinite(x3) && x3 > 0.0) candidates[n++] = x3;
    double best = n > 0 ? candidates[0] : a;
    double best_distance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        double d = tail_distance(a, candidates[i], lower, log_target);
        if (d < best_distance) {
            best_distance = d;
            best = candidates[i];
        }
    }
    return best;
}

}  // namespace

void inverse_incomplete_gamma(double a, double& x, double x0, double p, double q, int& error_code) {
    const double eps = machine_real_constant(1);
    x = 0.0;
    if (a <= 0.0) {
        error_code = -2;
        return;
    }
    if (std::fabs((p + q) - 1.0) > eps) {
        error_code = -4;
        return;
    }
    error_code = 0;
    if (p == 0.0) return;
    if (q == 0.0) {
        x = machine_real_constant(3);
        return;
    }
    if (a == 1.0) {
        x = q >= 0.9 ? -log_one_plus(-p) : -std::log(q);
        return;
    }
    // Newton steps on ln(tail) against ln(x), matching the smaller tail: both
    // tails are log-concave in ln x, so the steps approach the root from one
    // side after at most one overshoot, which a bracket catches.
    bool lower = p <= q;
    double log_target = std::log(lower ? p : q);
    // P(a, x) <= x^a / Gamma(a + 1): an answer below the smallest double
    // cannot be represented.
    if (lower && (log_target + log_gamma_positive(a + 1.0)) / a < -745.0) {
        error_code = -3;
        return;
    }
    double u = std::log(x0 > 0.0 ? x0 : gamma_start_value(a, p, q, lower, log_target));
    if (!std::isfinite(u)) {
        error_code = -3;
        return;
    }
    double u_low = -std::numeric_limits<double>::infinity();
    double u_high = std::numeric_limits<double>::infinity();
    for (int step = 1; step <= 20; ++step) {
        GammaPoint g = gamma_point(a, std::exp(u), lower);
        if (!g.ok) {
            error_code = -3;
            return;
        }
        double du;
        if (g.tail <= 0.0 || g.r <= 0.0) {
            // A vanished tail lies beyond the answer on its own side.
            bool too_far_up =
                g.tail <= 0.0 ? !lower : (lower ? std::log(g.tail) > log_target : std::log(g.tail) < log_target);
            (too_far_up ? u_high : u_low) = u;
            du = too_far_up ? -1.0 : 1.0;
        } else {
            double g_value = std::log(g.tail) - log_target;
            // d ln(tail) / d ln x is r / P for the lower tail and -r / Q for the upper.
            double slope = lower ? g.r / g.tail : -g.r / g.tail;
            du = -g_value / slope;
            bool above = lower ? g_value > 0.0 : g_value < 0.0;
            (above ? u_high : u_low) = u;
        }
        if (std::fabs(du) <= 1e-10) {
            // Quadratic convergence: the step just taken leaves an error far
            // below the rounding of the tails.
            x = std::exp(u + du);
            GammaPoint last = gamma_point(a, x, lower);
            error_code = (last.ok && last.tail > 0.0 && last.r > 0.0) ? step : -8;
            return;
        }
        du = std::max(-5.0, std::min(5.0, du));
        double next = u + du;
        if (!(next > u_low && next < u_high) && std::isfinite(u_low) && std::isfinite(u_high)) {
            next = 0.5 * (u_low + u_high);
        }
        u = std::max(-745.0, std::min(709.0, next));
    }
    x = std::exp(u);
    error_code = -6;
}
