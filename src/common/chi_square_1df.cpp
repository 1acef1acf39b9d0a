#include <cmath>

#include "common/chi_square.h"

namespace {

// Start: Acklam's rational approximation of the normal quantile (relative
// error below 1.2e-9), for a lower-tail probability t in (0, 0.5]; negative.
double normal_quantile_start(double t) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    if (t < 0.02425) {
        const double q = std::sqrt(-2.0 * std::log(t));
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    }
    const double q = t - 0.5, r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

}  // namespace

double chi_square_1df_quantile(double p) {
    if (!(p >= 1e-306)) return p > 0.0 || std::isnan(p) ? chi_square_quantile(p, 1.0) : -9.0;
    if (p >= 1.0) return 0.0;
    constexpr double kSqrtHalf = 0.70710678118654752440;
    constexpr double kSqrtTwoOverPi = 0.79788456080286535588;
    double z = -normal_quantile_start(0.5 * p);
    // f(z) = erfc(z / sqrt 2) - p falls with z; above p = 0.5 the same root is
    // taken as (1 - p) - erf(z / sqrt 2), whose target 1 - p is exact there.
    const bool central = p > 0.5;
    const double target = central ? 1.0 - p : p;
    for (int step = 0; step < 8; ++step) {
        const double value = central ? target - std::erf(z * kSqrtHalf) : std::erfc(z * kSqrtHalf) - target;
        const double slope = -kSqrtTwoOverPi * std::exp(-0.5 * z * z);
        const double u = value / slope;
        // Halley's step, with f'' / f' = -z.
        const double dz = u / (1.0 + 0.5 * z * u);
        z -= dz;
        // Halley's error cubes at each step: once a step moves z by less than
        // 1e-6 of it, the error left is far below a unit in the last place.
        // From the start above that is mostly the first step.
        if (std::fabs(dz) <= 1e-6 * std::fabs(z)) break;
    }
    return z * z;
}
