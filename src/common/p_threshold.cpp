#include "common/p_threshold.h"

#include <cmath>

#include "common/chi_square.h"

double chi_square_1df_p_value(double z2) {
    if (!std::isfinite(z2) || z2 < 0) return -9;
    return chi_square_p_value(z2, 1);
}

ChiSquareThreshold::ChiSquareThreshold(double threshold) : threshold_(threshold) {
    // The tail is monotone; a statistic a relative 1e-6 below the threshold's
    // quantile has a p-value above the threshold by far more than the tail's
    // rounding error while the threshold is at most 0.5 (near 1 the tail is
    // too flat for the margin to hold, so every statistic is evaluated there).
    if (threshold > 0 && threshold <= 0.5) {
        const double q = chi_square_quantile(threshold, 1);
        if (q > 0) cut_ = q * (1 - 1e-6);
    }
}

bool ChiSquareThreshold::passes(double z2, double& p, bool strict) const {
    p = -9;
    if (!may_pass(z2)) return false;
    p = chi_square_1df_p_value(z2);
    if (!is_p_value(p)) return false;
    return strict ? p < threshold_ : p <= threshold_;
}
