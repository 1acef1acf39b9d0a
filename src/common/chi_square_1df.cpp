#include <cmath>

#include "common/chi_square.h"

double chi_square_1df_quantile(double p) {
    if (!(p >= 1e-306)) return p > 0.0 || std::isnan(p) ? chi_square_quantile(p, 1.0) : -9.0;
    if (p >= 1.0) return 0.0;
    constexpr double kSqrtHalf = 0.70710678118654752440;
    constexpr double kSqrtTwoOverPi = 0.79788456080286535588;
    // Start: the rational approximation of the upper normal tail point
    // (absolute error below 5e-4), which the steps below make exact.
    const double t = std::sqrt(-2.0 * std::log(0.5 * p));
    double z = t - (2.515517 + t * (0.802853 + t * 0.010328)) / (1.0 + t * (1.432788 + t * (0.189269 + t * 0.001308)));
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
        if (std::fabs(dz) <= 1e-6 * std::fabs(z)) break;
    }
    return z * z;
}
