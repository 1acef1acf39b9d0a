/*
 * Computes tail probabilities of weighted chi-square sums in two stages. The saddle-point stage
 * scales the weights so that the largest is 1, brackets and solves for the saddle point, and puts
 * it into a normal-tail formula. When that gives no value it returns 2, and the entry function
 * then turns to the moment-matched tail.
 */
#include "common/weighted_chi_square.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/chi_square.h"
#include "common/numeric.h"

namespace {

// Lies above every probability, so the test p > 1 is enough to detect it.
constexpr double kNoValue = 2.0;
constexpr double kEndMargin = 0.499995;  // keeps 1 - 2 zeta w_i >= 1e-5
constexpr int kBrentSteps = 1001;

// Upper normal tail by the polynomial approximation 26.2.17 of Abramowitz and Stegun.
double normal_upper_tail(double r) {
    double t = 1.0 / (1.0 + 0.2316419 * std::fabs(r));
    double phi = std::exp(-r * r / 2.0) / 2.50662827463;
    double q = phi * t * (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))));
    return r >= 0.0 ? q : 1.0 - q;
}

// Decides whether the interpolated s is dropped for the midpoint. With a = 0 and b = 4, s must lie
// strictly between 1 and 4; its step must also be under half of an earlier one, and that earlier
// step not below tol.
bool needs_bisection(double s, double a, double b, double c, double d, bool bisected, double tol) {
    double lo = (3.0 * a + b) / 4.0;
    bool between = (s > std::min(lo, b) && s < std::max(lo, b));
    if (!between) return true;
    if (bisected && std::fabs(s - b) >= std::fabs(b - c) / 2.0) return true;
    if (!bisected && std::fabs(s - b) >= std::fabs(c - d) / 2.0) return true;
    if (bisected && std::fabs(b - c) < tol) return true;
    if (!bisected && std::fabs(c - d) < tol) return true;
    return false;
}

}  // namespace

double cumulant_function(double zeta, const Eigen::VectorXd& w) {
    // Adding to -0.0 leaves the first term unchanged, and an empty vector ends as +0 after the
    // factor -0.5.
    double s = -0.0;
    // Each 1 - 2 zeta w_i must be positive, or the logarithm is not finite.
    for (Eigen::Index i = 0; i < w.size(); ++i) s += std::log(1.0 - 2.0 * zeta * w(i));
    return -0.5 * s;
}

double cumulant_derivative(double zeta, const Eigen::VectorXd& w) {
    double s = 0.0;
    for (Eigen::Index i = 0; i < w.size(); ++i) s += w(i) / (1.0 - 2.0 * zeta * w(i));
    return s;
}

double cumulant_second_derivative(double zeta, const Eigen::VectorXd& w) {
    double s = 0.0;
    for (Eigen::Index i = 0; i < w.size(); ++i) {
        double d = 1.0 - 2.0 * zeta * w(i);
        s += w(i) * w(i) / (d * d);
    }
    return 2.0 * s;
}

double saddle_point_equation(double zeta, const Eigen::VectorXd& w, double x) {
    return cumulant_derivative(zeta, w) - x;
}

double solve_saddle_point(const Eigen::VectorXd& w, double x, double lower, double upper, double tol) {
    auto f = [&](double z) { return cumulant_derivative(z, w) - x; };
    double a = lower, b = upper, fa = f(a), fb = f(b);
    if (fa == 0.0) return lower;
    if (fb == 0.0) return upper;
    // Without a sign change there is no root in the range: report failure so
    // that the caller falls back instead of using an end as the saddle point.
    if (!(fa * fb < 0.0)) return upper + 10.0;
    // Keeps b as the end with the smaller |f|, since b is what gets returned.
    if (std::fabs(fa) < std::fabs(fb)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    // d is first read in the second pass, after it has taken a real earlier point, because
    // bisected starts true.
    double c = a, fc = fa, d = std::numeric_limits<double>::max();
    bool bisected = true;
    for (int it = 0; it < kBrentSteps; ++it) {
        if (fb == 0.0 || std::fabs(a - b) <= tol) return b;
        double s;
        // Inverse quadratic interpolation needs three different f values; otherwise the secant
        // through a and b is used.
        if (fa != fc && fb != fc) {
            s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
                c * fa * fb / ((fc - fa) * (fc - fb));
        } else {
            s = b - fb * (b - a) / (fb - fa);
        }
        bisected = needs_bisection(s, a, b, c, d, bisected, tol);
        if (bisected) s = (a + b) / 2.0;
        double fs = f(s);
        d = c;
        c = b;
        fc = fb;
        // An exact hit, fs = 0, goes to a; the swap below moves it to b and the next pass returns
        // it.
        if (fa * fs < 0.0) {
            b = s;
            fb = fs;
        } else {
            a = s;
            fa = fs;
        }
        if (std::fabs(fa) < std::fabs(fb)) {
            std::swap(a, b);
            std::swap(fa, fb);
        }
    }
    return upper + 10.0;
}

double saddle_point_p_value(double x, const Eigen::VectorXd& weights) {
    if (weights.size() == 0) return kNoValue;
    double top = weights.maxCoeff();
    if (!(top > 0.0)) return kNoValue;
    // Dividing x and the weights by the same positive number keeps the tail: x = 12 with weights 4
    // and 2 becomes x = 3 with 1 and 0.5.
    Eigen::VectorXd w = weights / top;
    x /= top;
    double n = static_cast<double>(w.size());
    double wmin = w.minCoeff();
    double lower;
    // A negative weight bounds zeta from below: wmin = -0.5 gives lower = -0.99999, where 1 - 2
    // zeta wmin is still 1e-5.
    if (wmin < 0.0) {
        lower = kEndMargin / wmin;
    } else if (w.sum() < x) {
        lower = -0.01;
    } else {
        // For non-negative weights and x > 0, K' at this end is below x. Weights 1 and 0.5 with x
        // = 1 give lower = -1 and K' = 0.583.
        lower = -0.5 * n / x;
    }
    double upper = kEndMargin / w.maxCoeff();
    double zeta = solve_saddle_point(w, x, lower, upper, 1e-8);
    if (zeta > upper + 9.0) return kNoValue;
    double sw = std::sqrt(2.0 * (x * zeta - cumulant_function(zeta, w)));
    double v = zeta * std::sqrt(cumulant_second_derivative(zeta, w));
    if (std::fabs(zeta) < 1e-4) return kNoValue;
    // v has the sign of zeta, so sw must take it too for v / sw to be positive in the logarithm.
    if (zeta < 0.0) sw = -sw;
    double r = sw + std::log(v / sw) / sw;
    double p = normal_upper_tail(r);
    return std::isfinite(p) ? p : kNoValue;
}

double satterthwaite_p_value(double x, const Eigen::VectorXd& weights) {
    double a = weights.sum();
    if (nearly_equal(a, 0.0)) return kNoValue;
    double c = weights.squaredNorm();
    // Weights 1 and 0.5 give a = 1.5 and c = 1.25, so df = 1.8; x = 3 is divided by 0.833 to give
    // 3.6.
    double df = a * a / c;
    double y = x / (c / a);
    return chi_square_p_value(y, df);
}

double weighted_chi_square_p_value(double x, const Eigen::VectorXd& weights) {
    double p = saddle_point_p_value(x, weights);
    if (p > 1.0) p = satterthwaite_p_value(x, weights);
    return p;
}
