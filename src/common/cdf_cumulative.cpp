// Lower and upper tails of the distributions of the family, on the
// incomplete beta and gamma ratios; the non-central ones as Poisson mixtures
// summed outwards from the central term.
#include <algorithm>
#include <cmath>

#include "common/cdf_family.h"
#include "common/stat_gamma.h"

void cumulative_beta(double x, double y, double a, double b, double& cum, double& ccum) {
    if (x <= 0.0) {
        cum = 0.0;
        ccum = 1.0;
        return;
    }
    if (y <= 0.0) {
        cum = 1.0;
        ccum = 0.0;
        return;
    }
    int error_code = 0;
    incomplete_beta_ratio(a, b, x, y, cum, ccum, error_code);
}

void cumulative_binomial(double s, double xn, double pr, double ompr, double& cum, double& ccum) {
    if (s < xn) {
        cumulative_beta(pr, ompr, s + 1.0, xn - s, ccum, cum);
    } else {
        cum = 1.0;
        ccum = 0.0;
    }
}

bool cumulative_gamma(double x, double a, double& cum, double& ccum) {
    if (x <= 0.0) {
        cum = 0.0;
        ccum = 1.0;
        return true;
    }
    double p = 0.0, q = 0.0;
    incomplete_gamma_ratio(a, x, p, q, 0);
    if (p == 2.0) return false;
    cum = p;
    ccum = q;
    return true;
}

bool cumulative_chi_square(double x, double df, double& cum, double& ccum) {
    return cumulative_gamma(0.5 * x, 0.5 * df, cum, ccum);
}

void cumulative_f(double f, double dfn, double dfd, double& cum, double& ccum) {
    if (f <= 0.0) {
        cum = 0.0;
        ccum = 1.0;
        return;
    }
    // The smaller of the two complementary arguments is formed directly.
    double prod = dfn * f;
    double dsum = dfd + prod;
    double xx = dfd / dsum;
    double yy;
    if (xx > 0.5) {
        yy = prod / dsum;
        xx = 1.0 - yy;
    } else {
        yy = 1.0 - xx;
    }
    cumulative_beta(xx, yy, 0.5 * dfd, 0.5 * dfn, ccum, cum);
}

void cumulative_negative_binomial(double s, double xn, double pr, double ompr, double& cum, double& ccum) {
    cumulative_beta(pr, ompr, xn, s + 1.0, cum, ccum);
}

bool cumulative_poisson(double s, double xlam, double& cum, double& ccum) {
    return cumulative_chi_square(2.0 * xlam, 2.0 * (s + 1.0), ccum, cum);
}

void cumulative_t(double t, double df, double& cum, double& ccum) {
    double tt = t * t;
    double xx, yy;
    if (std::isinf(tt)) {
        xx = 0.0;
        yy = 1.0;
    } else {
        double dfptt = df + tt;
        xx = df / dfptt;
        yy = tt / dfptt;
    }
    double a = 0.0, oma = 0.0;
    cumulative_beta(xx, yy, 0.5 * df, 0.5, a, oma);
    if (t <= 0.0) {
        cum = 0.5 * a;
        ccum = oma + cum;
    } else {
        ccum = 0.5 * a;
        cum = oma + ccum;
    }
}

namespace {

// The mixture sums run outwards from the central Poisson term. Going down,
// every further tail is at most 1 and the weights fall at least by the ratio
// i / lambda; going up, tails and weights both fall, the weights by
// lambda / (i + 1). A direction ends once that geometric bound on everything
// still to come is negligible beside the sum (or no term is left below).
constexpr double kMixtureTolerance = 1e-16;
constexpr int kMixtureMaxTerms = 10000000;

// Bound on the terms below index i: weight w_i is the last weight used.
bool lower_terms_negligible(double weight, int i, double lambda, double sum) {
    if (i <= 0) return true;
    double ratio = i / lambda;
    if (ratio >= 1.0) return false;
    return weight * ratio / (1.0 - ratio) <= kMixtureTolerance * sum;
}

// Bound on the terms above index i, each at most the last term times the
// weight ratio.
bool upper_terms_negligible(double term, int i, double lambda, double sum) {
    double ratio = lambda / (i + 1.0);
    if (ratio >= 1.0) return false;
    return std::fabs(term) * ratio / (1.0 - ratio) <= kMixtureTolerance * sum;
}

}  // namespace

bool cumulative_noncentral_chi_square(double x, double df, double pnonc, double& cum, double& ccum) {
    if (x <= 0.0) {
        cum = 0.0;
        ccum = 1.0;
        return true;
    }
    if (pnonc <= 1e-10) return cumulative_chi_square(x, df, cum, ccum);
    double lambda = 0.5 * pnonc;
    int centre = static_cast<int>(lambda);
    if (centre == 0) centre = 1;
    double chi = 0.5 * x;
    auto dg = [df](int i) { return df + 2.0 * i; };
    double centre_weight = std::exp(-lambda + centre * std::log(lambda) - log_gamma(centre + 1.0));
    double centre_tail = 0.0, unused = 0.0;
    if (!cumulative_chi_square(x, dg(centre), centre_tail, unused)) return false;
    double d = 0.5 * dg(centre);
    double centre_adjust = std::exp(d * std::log(chi) - chi - log_gamma(1.0 + d));
    double sum = centre_weight * centre_tail;
    int terms = 0;
    // Backwards: the tail with two degrees fewer adds the density term adj.
    double adjust = centre_adjust, sum_adjust = 0.0, weight = centre_weight;
    int i = centre;
    do {
        double dfd2 = 0.5 * dg(i);
        adjust = adjust * dfd2 / chi;
        sum_adjust += adjust;
        weight *= i / lambda;
        sum += weight * (centre_tail + sum_adjust);
        ++terms;
        --i;
    } while (terms < kMixtureMaxTerms && !lower_terms_negligible(weight, i, lambda, sum));
    // Forwards: each step drops one density term from the central tail.
    adjust = centre_adjust;
    sum_adjust = centre_adjust;
    weight = centre_weight;
    i = centre;
    double term;
    do {
        weight *= lambda / (i + 1.0);
        term = weight * (centre_tail - sum_adjust);
        sum += term;
        ++terms;
        ++i;
        double dfd2 = 0.5 * dg(i);
        adjust = adjust * chi / dfd2;
        sum_adjust += adjust;
    } while (terms < kMixtureMaxTerms && !upper_terms_negligible(term, i, lambda, sum));
    // Rounding over many terms can carry the sum just past 1.
    cum = std::min(sum, 1.0);
    ccum = 0.5 + (0.5 - cum);
    return true;
}

void cumulative_noncentral_f(double f, double dfn, double dfd, double pnonc, double& cum, double& ccum) {
    if (f <= 0.0) {
        cum = 0.0;
        ccum = 1.0;
        return;
    }
    if (pnonc < 1e-10) {
        cumulative_f(f, dfn, dfd, cum, ccum);
        return;
    }
    double lambda = 0.5 * pnonc;
    int centre = static_cast<int>(lambda);
    if (centre == 0) centre = 1;
    double centre_weight = std::exp(-lambda + centre * std::log(lambda) - log_gamma(centre + 1.0));
    double prod = dfn * f;
    double dsum = dfd + prod;
    double yy = dfd / dsum;
    double xx;
    if (yy > 0.5) {
        xx = prod / dsum;
        yy = 1.0 - xx;
    } else {
        xx = 1.0 - yy;
    }
    double b = 0.5 * dfd;
    double adn = 0.5 * dfn + centre;
    double beta_down = 0.0, unused = 0.0;
    int error_code = 0;
    incomplete_beta_ratio(adn, b, xx, yy, beta_down, unused, error_code);
    double beta_up = beta_down;
    double sum = centre_weight * beta_down;
    // Backwards: I_x(a - 1, b) = I_x(a, b) + x^(a-1) y^b / ((a - 1) B(a - 1, b)).
    double weight = centre_weight;
    int i = centre;
    double down_term =
        std::exp(log_gamma(adn + b) - log_gamma(adn + 1.0) - log_gamma(b) + adn * std::log(xx) + b * std::log(yy));
    int terms = 0;
    while (terms++ < kMixtureMaxTerms && !lower_terms_negligible(weight, i, lambda, sum)) {
        weight *= i / lambda;
        --i;
        adn -= 1.0;
        down_term = (adn + 1.0) / ((adn + b) * xx) * down_term;
        beta_down += down_term;
        sum += weight * beta_down;
    }
    // Forwards: I_x(a + 1, b) = I_x(a, b) - x^a y^b / (a B(a, b)).
    i = centre + 1;
    weight = centre_weight;
    double aup = 0.5 * dfn + centre;
    double up_term;
    if (aup - 1.0 + b == 0.0) {
        up_term = std::exp(-log_gamma(aup) - log_gamma(b) + (aup - 1.0) * std::log(xx) + b * std::log(yy));
    } else {
        up_term = std::exp(log_gamma(aup - 1.0 + b) - log_gamma(aup) - log_gamma(b) + (aup - 1.0) * std::log(xx) +
                           b * std::log(yy));
    }
    do {
        weight *= lambda / i;
        ++i;
        aup += 1.0;
        up_term = (aup + b - 2.0) * xx / (aup - 1.0) * up_term;
        beta_up -= up_term;
        sum += weight * beta_up;
    } while (terms++ < kMixtureMaxTerms && !upper_terms_negligible(weight * beta_up, i - 1, lambda, sum));
    // Rounding over many terms can carry the sum just past 1.
    cum = std::min(sum, 1.0);
    ccum = 0.5 + (0.5 - cum);
}
