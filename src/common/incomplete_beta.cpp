// The regularised incomplete beta ratio I_x(a, b) and its evaluation methods:
// power series, small-shape series, a continued fraction, a shift by whole
// steps of a, the asymptotic expansions for large a and for large a and b,
// and the prefactor x^a y^b / B(a, b). The method is chosen by the shapes and
// the argument; each gives one tail and the other is its complement.
#include <algorithm>
#include <cmath>

#include "common/cdf_family.h"
#include "common/stat_gamma.h"

namespace {

constexpr double kRt2Pin = 0.398942280401433;  // 1/sqrt(2 pi)
constexpr double kEulerGamma = 0.577215664901533;

// This is 1 - v. Only absolute precision survives: v = 1e-20 gives 1, and 1 cannot give 1e-20
// back, so it matters which tail a method computes first.
double complement(double v) { return 0.5 + (0.5 - v); }

// Logs of x and y, each from whichever of the pair is formed more accurately.
void log_pair(double x, double y, double& lnx, double& lny) {
    if (x <= 0.375) {
        lnx = std::log(x);
        lny = log_one_plus(-x);
    } else if (y <= 0.375) {
        lnx = log_one_plus(-y);
        lny = std::log(y);
    } else {
        lnx = std::log(x);
        lny = std::log(y);
    }
}

// Gamma(a0 + b0'') reciprocal form t of the prefactors: 1 / Gamma(1 + apb) or
// apb / Gamma(apb) written through 1/Gamma(1 + u) - 1.
double gamma_sum_factor(double apb) {
    // Both branches equal 1 / Gamma(1 + apb). The callers keep apb at most 2, so u stays within 1:
    // apb = 2 gives u = 1 and the result 1/2, which is 1 / Gamma(3).
    if (apb > 1.0) {
        double u = apb - 1.0;
        return (1.0 + reciprocal_gamma_minus_one(u)) / apb;
    }
    return 1.0 + reciprocal_gamma_minus_one(apb);
}

// exp(mu) x^a y^b / B(a, b) for a, b >= 8 through Stirling's formula.
double prefactor_large(int mu, double a, double b, double x, double y) {
    // x0 = a / (a + b) is the mean, and lambda is a - (a + b) x in both branches, so x / x0 = 1 -
    // lambda / a and y / y0 = 1 + lambda / b. With a = 20, b = 10, x = 0.5, lambda is 5 and the
    // ratios are 0.75 and 1.5.
    double h, x0, y0, lambda;
    if (a > b) {
        h = b / a;
        x0 = 1.0 / (1.0 + h);
        y0 = h / (1.0 + h);
        lambda = (a + b) * y - b;
    } else {
        h = a / b;
        x0 = h / (1.0 + h);
        y0 = 1.0 / (1.0 + h);
        lambda = a - (a + b) * x;
    }
    double e = -lambda / a;
    // u is e - log(1 + e). Near e = 0 the two parts almost cancel, so small e goes to the helper
    // for that difference; beyond 0.6 plain subtraction is used.
    double u = std::fabs(e) > 0.6 ? e - std::log(x / x0) : x_minus_log_one_plus(e);
    e = lambda / b;
    double v = std::fabs(e) > 0.6 ? e - std::log(y / y0) : x_minus_log_one_plus(e);
    double z = mu == 0 ? std::exp(-(a * u + b * v)) : exp_sum(mu, -(a * u + b * v));
    return kRt2Pin * std::sqrt(b * x0) * z * std::exp(-log_beta_correction(a, b));
}

// exp(mu + z) through exp_sum, or plain exp when mu is 0.
double scaled_exp(int mu, double z) { return mu == 0 ? std::exp(z) : exp_sum(mu, z); }

// Chooses how to form B(a, b) by the shapes: Stirling when both are at least 8, log_beta when both
// are at least 1. Otherwise a0 is taken out as a factor, since Gamma(a0) = Gamma(1 + a0) / a0
// grows without bound as a0 nears 0.
double prefactor(int mu, double a, double b, double x, double y) {
    double a0 = std::min(a, b);
    if (a0 >= 8.0) return prefactor_large(mu, a, b, x, y);
    double lnx, lny;
    log_pair(x, y, lnx, lny);
    double z = a * lnx + b * lny;
    if (a0 >= 1.0) return scaled_exp(mu, z - log_beta(a, b));
    double b0 = std::max(a, b);
    if (b0 >= 8.0) {
        double u = log_gamma_one_plus(a0) + log_gamma_ratio(a0, b0);
        return a0 * scaled_exp(mu, z - u);
    }
    if (b0 > 1.0) {
        // Reduce b0 into (1, 2]: B(a0, b0) = c B(a0, b0'), then 1 / (a0 B(a0, b0'))
        // = Gamma(a0 + b0') / (Gamma(1 + a0) Gamma(b0')).
        double u = log_gamma_one_plus(a0);
        int n = static_cast<int>(b0 - 1.0);
        if (n >= 1) {
            double c = 1.0;
            for (int i = 0; i < n; ++i) {
                // B(a0, b0) = B(a0, b0 - 1) (b0 - 1) / (a0 + b0 - 1). From b0 = 3.5, n is 2 and
                // the factors use 2.5 and 1.5.
                b0 -= 1.0;
                c *= b0 / (a0 + b0);
            }
            u += std::log(c);
        }
        z -= u;
        b0 -= 1.0;
        double t = gamma_sum_factor(a0 + b0);
        return a0 * scaled_exp(mu, z) * (1.0 + reciprocal_gamma_minus_one(b0)) / t;
    }
    double ans = scaled_exp(mu, z);
    if (ans == 0.0) return 0.0;
    double c = (1.0 + reciprocal_gamma_minus_one(a)) * (1.0 + reciprocal_gamma_minus_one(b)) / gamma_sum_factor(a + b);
    // 1 / B(a, b) is c a b / (a + b). For a = b = 0.5, c is 1.2732 and the factor is 0.5 * 1.2732
    // / 2 = 0.3183, or 1 / pi.
    return ans * (a0 * c) / (1.0 + a0 / b0);
}

}  // namespace

double beta_prefactor(double a, double b, double x, double y) {
    if (x == 0.0 || y == 0.0) return 0.0;
    return prefactor(0, a, b, x, y);
}

double beta_prefactor_scaled(int mu, double a, double b, double x, double y) { return prefactor(mu, a, b, x, y); }

// Returns I_x(a, b) as a leading factor times (1 + a * sum). The branches for that factor follow
// those of prefactor, without y^b and divided by a. For a = 1, b = 2, x = 0.5 the factor is 1 and
// the sum -0.25, giving 0.75.
double beta_power_series(double a, double b, double x, double eps) {
    if (x == 0.0) return 0.0;
    // The leading factor x^a / (a B(a, b)).
    double result;
    double a0 = std::min(a, b);
    if (a0 >= 1.0) {
        result = std::exp(a * std::log(x) - log_beta(a, b)) / a;
    } else {
        double b0 = std::max(a, b);
        if (b0 >= 8.0) {
            double u = log_gamma_one_plus(a0) + log_gamma_ratio(a0, b0);
            result = a0 / a * std::exp(a * std::log(x) - u);
        } else if (b0 > 1.0) {
            double u = log_gamma_one_plus(a0);
            int m = static_cast<int>(b0 - 1.0);
            if (m >= 1) {
                double c = 1.0;
                for (int i = 0; i < m; ++i) {
                    b0 -= 1.0;
                    c *= b0 / (a0 + b0);
                }
                u += std::log(c);
            }
            double z = a * std::log(x) - u;
            b0 -= 1.0;
            double t = gamma_sum_factor(a0 + b0);
            result = std::exp(z) * (a0 / a) * (1.0 + reciprocal_gamma_minus_one(b0)) / t;
        } else {
            result = std::pow(x, a);
            if (result == 0.0) return 0.0;
            double apb = a + b;
            double c =
                (1.0 + reciprocal_gamma_minus_one(a)) * (1.0 + reciprocal_gamma_minus_one(b)) / gamma_sum_factor(apb);
            result *= c * (b / apb);
        }
    }
    if (result == 0.0 || a <= 0.1 * eps) return result;
    // sum over n of (1 - b)_n / n! x^n a / (a + n)
    double sum = 0.0, c = 1.0, w;
    // The sum is multiplied by a at the end, so its tolerance is divided by a.
    double tol = eps / a;
    int n = 0;
    do {
        ++n;
        // The factor is (1 - b / n) x: a whole b makes it 0 at n = b, and the series ends there.
        c *= (0.5 + (0.5 - b / n)) * x;
        w = c / (a + n);
        sum += w;
    } while (n < 1000000 && std::fabs(w) > tol);
    return result * (1.0 + a * sum);
}

// Returns the complement 1 - I_x(a, b), to first order in a. beta_small_shape calls it for a below
// both eps and eps * b, with b x at most 1.
double beta_small_a_series(double a, double b, double x, double eps) {
    double bx = b * x;
    double t = x - bx;
    // For large b, digamma(b) is log(b) to working precision, so its sum with log(x) becomes
    // log(bx).
    double c = b * eps <= 0.02 ? std::log(x) + digamma(b) + kEulerGamma + t : std::log(bx) + kEulerGamma + t;
    double tol = 5.0 * eps * std::fabs(c);
    double j = 1.0, s = 0.0, aj;
    do {
        j += 1.0;
        t *= x - bx / j;
        aj = t / j;
        s += aj;
    } while (j < 1e6 && std::fabs(aj) > tol);
    return -a * (c + s);
}

// Returns I_x(a, b) for a b negligible beside both 1 and a. The terms are x^n / (a + n), each less
// than x times the one before, so x below 1 ends the loop.
double beta_small_b_series(double a, double b, double x, double eps) {
    double result = 1.0;
    if (a > 0.001 * eps) {
        double t = a * std::log(x);
        if (t < exp_argument_limit(1)) return 0.0;
        result = std::exp(t);
    }
    // 1 / B(a, b) is b to within eps here.
    result *= b / a;
    double tol = eps / a;
    double an = a + 1.0, t = x, s = t / an, c;
    do {
        an += 1.0;
        t *= x;
        c = t / an;
        s += c;
    } while (std::fabs(c) > tol);
    return result * (1.0 + a * s);
}

// Returns I_x(a, b) - I_x(a + n, b) as a sum of n terms, so that a caller can move a to where
// another method works and add the rest. Callers pass n of at least 1.
double beta_shift_difference(double a, double b, double x, double y, int n, double eps) {
    double apb = a + b;
    double ap1 = a + 1.0;
    int mu = 0;
    double d = 1.0;
    if (n != 1 && a >= 1.0 && apb >= 1.1 * ap1) {
        // Scale by exp(-mu) so that the leading factor does not underflow.
        mu = static_cast<int>(std::fabs(exp_argument_limit(1)));
        int k = static_cast<int>(exp_argument_limit(0));
        if (k < mu) mu = k;
        d = std::exp(-static_cast<double>(mu));
    }
    double result = beta_prefactor_scaled(mu, a, b, x, y) / a;
    if (n == 1 || result == 0.0) return result;
    int nm1 = n - 1;
    double w = d;
    // The terms grow while i < (b - 1) x / y - a: add those without a test.
    int k = 0;
    if (b > 1.0) {
        if (y > 1e-4) {
            // The factor from term to term is above 1 while i < r - 1. With a = 2, b = 10, x = y =
            // 0.5, r is 7 and the factor falls to 1 at i = 6. A stop test on the small early terms
            // could miss the large ones.
            double r = (b - 1.0) * x / y - a;
            if (r >= 1.0) k = r < nm1 ? static_cast<int>(r) : nm1;
        } else {
            k = nm1;
        }
        for (int i = 0; i < k; ++i) {
            d *= ((apb + i) / (ap1 + i)) * x;
            w += d;
        }
    }
    for (int i = k; i < nm1; ++i) {
        d *= ((apb + i) / (ap1 + i)) * x;
        w += d;
        if (d <= eps * w) break;
    }
    return result * w;
}

// Multiplies the prefactor by a continued fraction. lambda must be a - (a + b) x and not negative,
// which incomplete_beta_ratio arranges by exchanging. anp1 / bnp1 is the newest convergent.
double beta_continued_fraction(double a, double b, double x, double y, double lambda, double eps) {
    double result = beta_prefactor(a, b, x, y);
    if (result == 0.0) return 0.0;
    double c = 1.0 + lambda;
    double c0 = b / a;
    double c1 = 1.0 + 1.0 / a;
    double yp1 = y + 1.0;
    double n = 0.0, p = 1.0, s = a + 1.0;
    double an = 0.0, bn = 1.0, anp1 = 1.0, bnp1 = c / c1;
    double r = c1 / c;
    for (int iter = 0; iter < 100000; ++iter) {
        n += 1.0;
        double t = n / a;
        double w = n * (b - n) * x;
        double e = a / s;
        // For a whole b, alpha is 0 at n = b; the convergent then repeats and the loop stops.
        double alpha = (p * (p + c0) * e * e) * (w * x);
        e = (1.0 + t) / (c1 + t + t);
        double beta = n + w / s + e * (c + n * yp1);
        p = 1.0 + t;
        s += 2.0;
        t = alpha * an + beta * anp1;
        an = anp1;
        anp1 = t;
        t = alpha * bn + beta * bnp1;
        bn = bnp1;
        bnp1 = t;
        double r0 = r;
        r = anp1 / bnp1;
        if (std::fabs(r - r0) <= eps * r) break;
        // Rescale to keep the recurrences in range.
        an /= bnp1;
        bn /= bnp1;
        anp1 = r;
        bnp1 = 1.0;
    }
    return result * r;
}

// Sets p and q to P(a, x) and Q(a, x) for a at most 1. The caller supplies r = exp(-x) x^a /
// Gamma(a), which only the continued fraction uses.
void incomplete_gamma_small_a(double a, double x, double r, double& p, double& q, double eps) {
    if (a * x == 0.0) {
        if (x <= a) {
            p = 0.0;
            q = 1.0;
        } else {
            p = 1.0;
            q = 0.0;
        }
        return;
    }
    if (a == 0.5) {
        if (x < 0.25) {
            p = error_function(std::sqrt(x));
            q = complement(p);
        } else {
            q = complementary_error_function(0, std::sqrt(x));
            p = complement(q);
        }
        return;
    }
    if (x < 1.1) {
        small_a_gamma_series(a, x, 0.1 * eps, p, q);
        return;
    }
    // Continued fraction for Q(a, x) / r.
    double a2nm1 = 1.0, a2n = 1.0, b2nm1 = x, b2n = x + (1.0 - a), c = 1.0, am0, an0;
    do {
        // Each pass makes two convergents, am0 and an0, and compares them. With a = 1 both are 1 /
        // x, so q = r / x = exp(-x).
        a2nm1 = x * a2n + c * a2nm1;
        b2nm1 = x * b2n + c * b2nm1;
        am0 = a2nm1 / b2nm1;
        c += 1.0;
        double cma = c - a;
        a2n = a2nm1 + cma * a2n;
        b2n = b2nm1 + cma * b2n;
        an0 = a2n / b2n;
    } while (std::fabs(an0 - am0) >= eps * an0);
    q = r * an0;
    p = complement(q);
}

// Adds I_x(a, b) to w, for large a and b at most 1, so w must come in holding the part already
// gathered, or 0. An error return leaves w as it was.
void beta_asymptotic_large_a(double a, double b, double x, double y, double& w, double eps, int& error_code) {
    double bm1 = (b - 0.5) - 0.5;
    double nu = a + 0.5 * bm1;
    double lnx = y > 0.375 ? std::log(x) : log_one_plus(-y);
    double z = -nu * lnx;
    if (b * z == 0.0) {
        error_code = 1;
        return;
    }
    // r = exp(-z) z^b / Gamma(b)
    double r = b * (1.0 + reciprocal_gamma_minus_one(b)) * std::exp(b * std::log(z));
    r *= std::exp(a * lnx) * std::exp(0.5 * bm1 * lnx);
    double u = log_gamma_ratio(b, a) + b * std::log(nu);
    u = r * std::exp(-u);
    if (u == 0.0) {
        error_code = 1;
        return;
    }
    double p, q;
    incomplete_gamma_small_a(b, z, r, p, q, eps);
    double v = 0.25 / (nu * nu);
    double t2 = 0.25 * lnx * lnx;
    // l is the amount already in w in units of u, so the stop test weighs a term against the whole
    // total.
    double l = w / u;
    double j = q / r;
    double sum = j, t = 1.0, cn = 1.0, n2 = 0.0;
    double c[30], d[30];
    for (int n = 1; n <= 30; ++n) {
        double bp2n = b + n2;
        j = (bp2n * (bp2n + 1.0) * j + (z + bp2n + 1.0) * t) * v;
        n2 += 2.0;
        t *= t2;
        cn /= n2 * (n2 + 1.0);
        int nm1 = n - 1;
        c[nm1] = cn;
        double s = 0.0;
        if (n != 1) {
            // Each new d needs all earlier c and d, with weights b - n, 2 b - n and so on.
            double coef = b - n;
            for (int i = 1; i <= nm1; ++i) {
                s += coef * c[i - 1] * d[nm1 - i];
                coef += b;
            }
        }
        d[nm1] = bm1 * cn + s / n;
        double dj = d[nm1] * j;
        sum += dj;
        if (sum <= 0.0) {
            error_code = 1;
            return;
        }
        if (std::fabs(dj) <= eps * (sum + l)) break;
    }
    error_code = 0;
    w += u * sum;
}

// Returns I_x(a, b) for two large shapes, with x at or a little below the mean, as exp(-f) times a
// series in powers of w0. For a = b = 100, w0 is 0.071; larger shapes make it smaller and the
// series shorter.
double beta_asymptotic_large_ab(double a, double b, double lambda, double eps) {
    const double e0 = 1.12837916709551;   // 2 / sqrt(pi)
    const double e1 = 0.353553390593274;  // 2^(-3/2)
    const int num = 20;
    double h, r0, r1, w0;
    if (a < b) {
        h = a / b;
        r0 = 1.0 / (1.0 + h);
        r1 = (b - a) / b;
        w0 = 1.0 / std::sqrt(a * (1.0 + h));
    } else {
        h = b / a;
        r0 = 1.0 / (1.0 + h);
        r1 = (b - a) / a;
        w0 = 1.0 / std::sqrt(b * (1.0 + h));
    }
    // f is 0 at the mean, where lambda is 0, and grows away from it; once exp(-f) underflows the
    // result is 0.
    double f = a * x_minus_log_one_plus(-lambda / a) + b * x_minus_log_one_plus(lambda / b);
    double t = std::exp(-f);
    if (t == 0.0) return 0.0;
    double z0 = std::sqrt(f);
    double z = 0.5 * (z0 / e1);
    double z2 = f + f;
    double a0[num + 2], b0[num + 2], c[num + 2], d[num + 2];
    a0[0] = 2.0 / 3.0 * r1;
    c[0] = -0.5 * a0[0];
    d[0] = -c[0];
    double j0 = 0.5 / e0 * complementary_error_function(1, z0);
    double j1 = e1;
    double sum = j0 + d[0] * w0 * j1;
    double s = 1.0, h2 = h * h, hn = 1.0, w = w0, znm1 = z, zn = z2;
    for (int n = 2; n <= num; n += 2) {
        hn *= h2;
        a0[n - 1] = 2.0 * r0 * (h * hn + 1.0) / (n + 2.0);
        int np1 = n + 1;
        s += hn;
        a0[np1 - 1] = 2.0 * r1 * s / (n + 3.0);
        // Orders n and n + 1 are built in turn, each from all earlier coefficients. The last index
        // is 20, within the arrays of 22.
        for (int i = n; i <= np1; ++i) {
            double r = -0.5 * (i + 1.0);
            b0[0] = r * a0[0];
            for (int m = 2; m <= i; ++m) {
                double bsum = 0.0;
                for (int jj = 1; jj <= m - 1; ++jj) {
                    int mmj = m - jj;
                    bsum += (jj * r - mmj) * a0[jj - 1] * b0[mmj - 1];
                }
                b0[m - 1] = r * a0[m - 1] + bsum / m;
            }
            c[i - 1] = b0[i - 1] / (i + 1.0);
            double dsum = 0.0;
            for (int jj = 1; jj <= i - 1; ++jj) dsum += d[i - jj - 1] * c[jj - 1];
            d[i - 1] = -(dsum + c[i - 1]);
        }
        j0 = e1 * znm1 + (n - 1.0) * j0;
        j1 = e1 * zn + n * j1;
        znm1 *= z2;
        zn *= z2;
        w *= w0;
        double t0 = d[n - 1] * w * j0;
        w *= w0;
        double t1 = d[np1 - 1] * w * j1;
        sum += t0 + t1;
        if (std::fabs(t0) + std::fabs(t1) <= eps * sum) break;
    }
    double u = std::exp(-log_beta_correction(a, b));
    return e0 * t * u * sum;
}

namespace {

// I_x(a, b) and its complement for both shapes above 1 (lambda as in the
// continued fraction, made non-negative by exchanging).
void beta_both_above_one(double a0, double b0, double x0, double y0, double lambda, double eps, double& w, double& w1) {
    int ierr = 0;
    if (b0 < 40.0) {
        if (b0 * x0 <= 0.7) {
            w = beta_power_series(a0, b0, x0, eps);
            w1 = complement(w);
            return;
        }
        // Splits b0 into whole steps and a rest in (0, 1]: 5.3 gives n = 5 and 0.3, while 5 gives
        // n = 4 and 1. The shift on exchanged arguments yields I_x(a0, b0 + n) - I_x(a0, b0), to
        // which one of the methods below adds I_x(a0, b0).
        int n = static_cast<int>(b0);
        b0 -= n;
        if (b0 == 0.0) {
            n -= 1;
            b0 = 1.0;
        }
        w = beta_shift_difference(b0, a0, y0, x0, n, eps);
        if (x0 <= 0.7) {
            w += beta_power_series(a0, b0, x0, eps);
            w1 = complement(w);
            return;
        }
        // The expansion needs a large a0, so a small one is raised by 20 and the difference added
        // to w first.
        if (a0 <= 15.0) {
            n = 20;
            w += beta_shift_difference(a0, b0, x0, y0, n, eps);
            a0 += n;
        }
        beta_asymptotic_large_a(a0, b0, x0, y0, w, 15.0 * eps, ierr);
        w1 = complement(w);
        return;
    }
    double smaller = std::min(a0, b0);
    // lambda measures the distance from the mean. With a smaller shape of 200 the expansion serves
    // up to lambda = 6, and the continued fraction beyond.
    if (smaller <= 100.0 || lambda > 0.03 * smaller) {
        w = beta_continued_fraction(a0, b0, x0, y0, lambda, 15.0 * eps);
    } else {
        w = beta_asymptotic_large_ab(a0, b0, lambda, 100.0 * eps);
    }
    w1 = complement(w);
}

// The complement 1 - I_x(a0, b0) through a shift of b0 by n (when n > 0) and
// the large-a expansion on the exchanged arguments.
double beta_complement_by_expansion(double a0, double b0, double x0, double y0, int n, double eps) {
    double w1 = 0.0;
    if (n > 0) {
        // Gives I_y(b0, a0) - I_y(b0 + n, a0); the expansion then adds the second term to the same
        // w1. Callers pass n = 0 only when b0 is above 15 already.
        w1 = beta_shift_difference(b0, a0, y0, x0, n, eps);
        b0 += n;
    }
    int ierr = 0;
    beta_asymptotic_large_a(b0, a0, y0, x0, w1, 15.0 * eps, ierr);
    return w1;
}

// I_x(a, b) and its complement when the smaller shape is at most 1.
void beta_small_shape(double a0, double b0, double x0, double y0, double eps, double& w, double& w1) {
    enum Method { kPower, kPowerExchanged, kExpansion };
    Method method;
    int n = 20;
    // Shapes negligible at this precision go first, to the series made for them; the caller has
    // brought x0 to at most 0.5.
    if (b0 < std::min(eps, eps * a0)) {
        w = beta_small_b_series(a0, b0, x0, eps);
        w1 = complement(w);
        return;
    }
    if (a0 < std::min(eps, eps * b0) && b0 * x0 <= 1.0) {
        w1 = beta_small_a_series(a0, b0, x0, eps);
        w = complement(w1);
        return;
    }
    if (std::max(a0, b0) > 1.0) {
        if (b0 <= 1.0) {
            method = kPower;
        } else if (x0 >= 0.3) {
            // The exchanged series runs in y0, at most 0.7 here, and gives w1 first; kPower gives
            // w first. The other tail is the complement in both.
            method = kPowerExchanged;
        } else if (x0 < 0.1 && std::pow(x0 * b0, a0) <= 0.7) {
            method = kPower;
        } else {
            method = kExpansion;
            if (b0 > 15.0) n = 0;
        }
    } else if (a0 >= std::min(0.2, b0) || std::pow(x0, a0) <= 0.9) {
        method = kPower;
    } else if (x0 >= 0.3) {
        method = kPowerExchanged;
    } else {
        method = kExpansion;
    }
    if (method == kPower) {
        w = beta_power_series(a0, b0, x0, eps);
        w1 = complement(w);
    } else if (method == kPowerExchanged) {
        w1 = beta_power_series(b0, a0, y0, eps);
        w = complement(w1);
    } else {
        w1 = beta_complement_by_expansion(a0, b0, x0, y0, n, eps);
        w = complement(w1);
    }
}

}  // namespace

// Sets w to I_x(a, b) and w1 to 1 - w; y is passed beside x so that neither loses digits near an
// end. On an error both stay 0 and error_code names the cause: 1 a negative shape, 2 both shapes
// 0, 3 x or 4 y out of [0, 1], 5 x + y not 1, 6 x and a both 0, 7 y and b both 0.
void incomplete_beta_ratio(double a, double b, double x, double y, double& w, double& w1, int& error_code) {
    double eps = machine_real_constant(1);
    w = 0.0;
    w1 = 0.0;
    if (a < 0.0 || b < 0.0) {
        error_code = 1;
        return;
    }
    if (a == 0.0 && b == 0.0) {
        error_code = 2;
        return;
    }
    if (x < 0.0 || x > 1.0) {
        error_code = 3;
        return;
    }
    if (y < 0.0 || y > 1.0) {
        error_code = 4;
        return;
    }
    // z is x + y - 1, allowed a few rounding errors, since the methods use x and y as exact
    // complements.
    double z = ((x + y) - 0.5) - 0.5;
    if (std::fabs(z) > 3.0 * eps) {
        error_code = 5;
        return;
    }
    error_code = 0;
    if (x == 0.0) {
        if (a == 0.0) {
            error_code = 6;
            return;
        }
        w1 = 1.0;
        return;
    }
    if (y == 0.0) {
        if (b == 0.0) {
            error_code = 7;
            return;
        }
        w = 1.0;
        return;
    }
    if (a == 0.0) {
        w = 1.0;
        return;
    }
    if (b == 0.0) {
        w1 = 1.0;
        return;
    }
    eps = std::max(eps, 1e-15);
    // With both shapes this small the mass sits at the two ends: a = 1e-20, b = 3e-20 gives w =
    // 0.75 and w1 = 0.25.
    if (std::max(a, b) < 0.001 * eps) {
        w = b / (a + b);
        w1 = a / (a + b);
        return;
    }
    bool exchanged = false;
    double a0 = a, b0 = b, x0 = x, y0 = y;
    if (std::min(a0, b0) > 1.0) {
        // A negative lambda means x is above the mean, and exchanging the tails turns its sign.
        // For a = 2, b = 3, x = 0.6 it is -1; as a0 = 3, b0 = 2, x0 = 0.4 it is 1.
        double lambda = a > b ? (a + b) * y - b : a - (a + b) * x;
        if (lambda < 0.0) {
            exchanged = true;
            std::swap(a0, b0);
            std::swap(x0, y0);
            lambda = std::fabs(lambda);
        }
        beta_both_above_one(a0, b0, x0, y0, lambda, eps, w, w1);
    } else {
        if (x > 0.5) {
            exchanged = true;
            std::swap(a0, b0);
            std::swap(x0, y0);
        }
        beta_small_shape(a0, b0, x0, y0, eps, w, w1);
    }
    // The methods worked on I_y(b, a), so their two results change places.
    if (exchanged) std::swap(w, w1);
}
