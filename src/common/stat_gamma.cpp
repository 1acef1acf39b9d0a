// Regularised incomplete gamma ratios P(a, x) and Q(a, x). The method picks,
// by the size of a and x, a finite sum, a power series, a continued fraction,
// an asymptotic expansion, or Temme's uniform expansion for large a near x = a.
// The Temme coefficients are the Taylor coefficients in eta of the functions
// c_k(eta) of that expansion, derived exactly by scripts/derive_stat_constants.py.
#include <cmath>

#include "common/stat_gamma.h"
#include "common/stat_gamma_internal.h"

namespace {

constexpr double kLn10 = 2.30258509299405;
constexpr double kRt2Pin = 0.398942280401433;  // 1/sqrt(2 pi)
constexpr double kRtPi = 1.77245385090552;
constexpr double kThird = 0.333333333333333;

// Taylor coefficients, constant term first, of the Temme functions c_0 .. c_6;
// c_7 enters by its value at 0 only.
constexpr double kTemme0[14] = {
    -3.3333333333333333e-1, 8.3333333333333333e-2, -1.4814814814814815e-2,
    1.1574074074074074e-3, 3.5273368606701940e-4, -1.7875514403292181e-4,
    3.9192631785224378e-5, -2.1854485106799922e-6, -1.8540622107151600e-6,
    8.2967113409530860e-7, -1.7665952736826079e-7, 6.7078535434014986e-9,
    1.0261809784240308e-8, -4.3820360184533532e-9,
};
constexpr double kTemme1[13] = {
    -1.8518518518518519e-3, -3.4722222222222222e-3, 2.6455026455026455e-3,
    -9.9022633744855967e-4, 2.0576131687242798e-4, -4.0187757201646091e-7,
    -1.8098550334489978e-5, 7.6491609160811101e-6, -1.6120900894563446e-6,
    4.6471278028074343e-9, 1.3786334469157210e-7, -5.7525456035177050e-8,
    1.1951628599778147e-8,
};
constexpr double kTemme2[11] = {
    4.1335978835978836e-3, -2.6813271604938272e-3, 7.7160493827160494e-4,
    2.0093878600823045e-6, -1.0736653226365161e-4, 5.2923448829120125e-5,
    -1.2760635188618728e-5, 3.4235787340961381e-8, 1.3721957309062933e-6,
    -6.2989921383800550e-7, 1.4280614206064242e-7,
};
constexpr double kTemme3[9] = {
    6.4943415637860082e-4, 2.2947209362139918e-4, -4.6918949439525571e-4,
    2.6772063206283885e-4, -7.5618016718839764e-5, -2.3965051138672967e-7,
    1.1082654115347302e-5, -5.6749528269915966e-6, 1.4230900732435884e-6,
};
constexpr double kTemme4[7] = {
    -8.6188829091671170e-4, 7.8403922172006663e-4, -2.9907248030319018e-4,
    -1.4638452578843418e-6, 6.6414982154651222e-5, -3.9683650471794347e-5,
    1.1375726970678419e-5,
};
constexpr double kTemme5[5] = {
    -3.3679855336635815e-4, -6.9728137583658578e-5, 2.7727532449593921e-4,
    -1.9932570516188848e-4, 6.7977804779372078e-5,
};
constexpr double kTemme6[3] = {
    5.3130793646399222e-4, -5.9216643735369388e-4, 2.7087820967180448e-4,
};
// c7(0) only
constexpr double kTemme7 = 3.4436760689237767e-4;

struct Level {
    double acc_floor, big, e0, x0;
};
constexpr Level kLevels[3] = {{5e-15, 20.0, 0.00025, 31.0}, {5e-7, 14.0, 0.025, 17.0}, {5e-4, 10.0, 0.14, 9.7}};

void set_tails(double& p, double& q, double lower, double upper) {
    p = lower;
    q = upper;
}

void set_from_upper(double& p, double& q, double upper) {
    q = upper;
    p = 0.5 + (0.5 - upper);
}

void set_from_lower(double& p, double& q, double lower) {
    p = lower;
    q = 0.5 + (0.5 - lower);
}

double poly(const double* c, int degree, double z) {
    double s = c[degree];
    for (int i = degree - 1; i >= 0; --i) s = s * z + c[i];
    return s;
}

// Sum of a[0] + a[1] as (hi, lo) with hi the rounded sum.
void two_sum(double a, double b, double& hi, double& lo) {
    hi = a + b;
    double bb = hi - a;
    lo = (a - (hi - bb)) + (b - bb);
}

// exp(a ln x - x) with the exponent kept in two parts: the rounding of an
// exponent near -700 alone would cost 6e-14 of relative accuracy.
double power_exp(double a, double x) {
    double l = std::log(x);
    double t = a * l;
    double e1 = std::fma(a, l, -t);
    double v, e2;
    two_sum(t, -x, v, e2);
    return std::exp(v) * (1.0 + (e1 + e2));
}

// exp(-x) x^a / Gamma(a) for a >= 20 by Stirling's formula, with
// y = x - a - a ln(x/a) kept in two parts for the same reason.
double large_a_factor(double a, double x) {
    double t = 1.0 / (a * a);
    double corr = (((0.75 * t - 1.0) * t + 3.5) * t - 105.0) / (1260.0 * a);
    double d_hi, d_lo;
    two_sum(x, -a, d_hi, d_lo);
    double lnl = std::log(x / a);
    double p_hi = a * lnl;
    double p_lo = std::fma(a, lnl, -p_hi);
    double y_hi, y_lo;
    two_sum(d_hi, -p_hi, y_hi, y_lo);
    y_lo += d_lo - p_lo;
    return kRt2Pin * std::sqrt(a) * std::exp(-y_hi) * std::exp(corr) * (1.0 - y_lo);
}

// erfc(sqrt(x)) for x >= 0.25, taking exp(-x) from x itself rather than from
// the rounded square of sqrt(x).
double erfc_of_root(double x) {
    double s = std::sqrt(x);
    if (s <= 0.5) return complementary_error_function(0, s);
    if (s > 4.0 && (s > 100.0 || x > -exp_argument_limit(1))) return 0.0;
    double v = s <= 4.0 ? erfcx_mid(s) : erfcx_tail_times_x(s) / s;
    return v * std::exp(-x);
}

// P/r by the power series, summed small terms first.
double lower_series(double a, double x, double acc) {
    double wk[21];
    double apn = a + 1.0, t = x / apn;
    wk[1] = t;
    int n = 2;
    for (; n <= 20; ++n) {
        apn += 1.0;
        t *= x / apn;
        if (t <= 1e-3) break;
        wk[n] = t;
    }
    if (n > 20) n = 20;
    double sum = t, tol = 0.5 * acc;
    do {
        apn += 1.0;
        t *= x / apn;
        sum += t;
    } while (t > tol);
    for (int m = n - 1; m >= 1; --m) sum += wk[m];
    return 1.0 + sum;
}

// Q/r by the continued fraction.
double upper_fraction(double a, double x, double acc) {
    double tol = std::fmax(5.0 * machine_real_constant(1), acc);
    double a2nm1 = 1.0, a2n = 1.0, b2nm1 = x, b2n = x + (1.0 - a), c = 1.0;
    double am0, an0;
    do {
        a2nm1 = x * a2n + c * a2nm1;
        b2nm1 = x * b2n + c * b2nm1;
        am0 = a2nm1 / b2nm1;
        c += 1.0;
        a2n = a2nm1 + (c - a) * a2n;
        b2n = b2nm1 + (c - a) * b2n;
        an0 = a2n / b2n;
    } while (std::fabs(an0 - am0) >= tol * an0);
    return an0;
}

// x Q/r by the asymptotic expansion in 1/x.
double upper_asymptotic(double a, double x, double acc) {
    double wk[21];
    double amn = a - 1.0, t = amn / x;
    wk[1] = t;
    int n = 2;
    for (; n <= 20; ++n) {
        amn -= 1.0;
        t *= amn / x;
        if (std::fabs(t) <= 1e-3) break;
        wk[n] = t;
    }
    if (n > 20) n = 20;
    double sum = t;
    while (std::fabs(t) > acc) {
        amn -= 1.0;
        t *= amn / x;
        sum += t;
    }
    for (int m = n - 1; m >= 1; --m) sum += wk[m];
    return 1.0 + sum;
}

// Finishes with the factor r = exp(-x) x^a / Gamma(a).
void from_factor(double a, double x, double r, double acc, double x0, double& p, double& q) {
    if (r == 0.0) {
        x <= a ? set_tails(p, q, 0.0, 1.0) : set_tails(p, q, 1.0, 0.0);
    } else if (x <= std::fmax(a, kLn10)) {
        set_from_lower(p, q, (r / a) * lower_series(a, x, acc));
    } else if (x < x0) {
        set_from_upper(p, q, r * upper_fraction(a, x, acc));
    } else {
        set_from_upper(p, q, (r / x) * upper_asymptotic(a, x, acc));
    }
}

// a < 1 and x < 1.1.
void small_a_series(double a, double x, double acc, double& p, double& q) {
    double n = 3.0, c = x, sum = x / (a + 3.0), tol = 3.0 * acc / (a + 1.0), t;
    do {
        n += 1.0;
        c = -c * (x / n);
        t = c / (a + n);
        sum += t;
    } while (std::fabs(t) > tol);
    double j = a * x * ((sum / 6.0 - 0.5 / (a + 2.0)) * x + 1.0 / (a + 1.0));
    double z = a * std::log(x);
    double h = reciprocal_gamma_minus_one(a);
    double g = 1.0 + h;
    if ((x < 0.25 && z > -0.13394) || (x >= 0.25 && a < x / 2.59)) {
        double l = exp_minus_one(z);
        double w = 0.5 + (0.5 + l);
        double qv = (w * j - l) * g - h;
        if (qv < 0.0) {
            set_tails(p, q, 1.0, 0.0);
        } else {
            set_from_upper(p, q, qv);
        }
    } else {
        set_from_lower(p, q, std::exp(z) * g * (0.5 + (0.5 - j)));
    }
}

// Correction t of the general Temme expansion at level 1.
double temme_general_level1(double z, double u) {
    double c0 = poly(kTemme0, 13, z), c1 = poly(kTemme1, 12, z), c2 = poly(kTemme2, 10, z);
    double c3 = poly(kTemme3, 8, z), c4 = poly(kTemme4, 6, z), c5 = poly(kTemme5, 4, z);
    double c6 = poly(kTemme6, 2, z);
    return ((((((kTemme7 * u + c6) * u + c5) * u + c4) * u + c3) * u + c2) * u + c1) * u + c0;
}

// Correction t of the Temme expansion near x = a at level 1.
double temme_near_level1(double z, double u) {
    double c0 = poly(kTemme0, 7, z), c1 = poly(kTemme1, 6, z), c2 = poly(kTemme2, 5, z);
    double c3 = poly(kTemme3, 4, z), c4 = poly(kTemme4, 2, z), c5 = poly(kTemme5, 2, z);
    double c6 = poly(kTemme6, 1, z);
    return ((((((kTemme7 * u + c6) * u + c5) * u + c4) * u + c3) * u + c2) * u + c1) * u + c0;
}

// Temme expansion; near says |s| is within the level's e0 / sqrt(a).
// Returns false on the indeterminate case.
bool temme(double a, double l, double s, double z, double y, int level, bool near, double& p,
           double& q) {
    double eps = machine_real_constant(1);
    if (a * eps * eps > 3.28e-3 && (near || std::fabs(s) <= 2.0 * eps)) return false;
    double c, w;
    if (near) {
        c = 0.5 + (0.5 - y);
        w = (0.5 - std::sqrt(y) * (0.5 + (0.5 - y / 3.0)) / kRtPi) / c;
    } else {
        c = std::exp(-y);
        w = 0.5 * complementary_error_function(1, std::sqrt(y));
    }
    double u = 1.0 / a;
    double zz = std::sqrt(z + z);
    if (l < 1.0) zz = -zz;
    double t;
    if (level == 0) {
        t = near || std::fabs(s) <= 1e-3 ? temme_near_level1(zz, u) : temme_general_level1(zz, u);
    } else if (level == 1) {
        if (near) {
            t = (kTemme2[0] * u + poly(kTemme1, 1, zz)) * u + poly(kTemme0, 2, zz);
        } else {
            t = (poly(kTemme2, 1, zz) * u + poly(kTemme1, 4, zz)) * u + poly(kTemme0, 6, zz);
        }
    } else {
        t = near ? kTemme0[1] * zz - kThird : poly(kTemme0, 3, zz);
    }
    double rta = std::sqrt(a);
    if (l >= 1.0) {
        set_from_upper(p, q, c * (w + kRt2Pin * t / rta));
    } else {
        set_from_lower(p, q, c * (w - kRt2Pin * t / rta));
    }
    return true;
}

// a >= the level's large-a threshold. Returns false on failure.
bool large_a(double a, double x, int level, double acc, double& p, double& q) {
    const Level& lv = kLevels[level];
    double l = x / a;
    if (l == 0.0) {
        set_tails(p, q, 0.0, 1.0);
        return true;
    }
    double eps = machine_real_constant(1);
    double s = 0.5 + (0.5 - l);
    double z = x_minus_one_minus_log(l);
    if (z >= 700.0 / a) {
        if (std::fabs(s) <= 2.0 * eps) return false;
        x <= a ? set_tails(p, q, 0.0, 1.0) : set_tails(p, q, 1.0, 0.0);
        return true;
    }
    double y = a * z, rta = std::sqrt(a);
    if (std::fabs(s) <= lv.e0 / rta) return temme(a, l, s, z, y, level, true, p, q);
    if (std::fabs(s) <= 0.4) return temme(a, l, s, z, y, level, false, p, q);
    from_factor(a, x, large_a_factor(a, x), acc, lv.x0, p, q);
    return true;
}

// 1 <= a < the large-a threshold.
void moderate_a(double a, double x, double acc, double x0, double& p, double& q) {
    if (a > x || x >= x0 || std::trunc(2.0 * a) != 2.0 * a) {
        from_factor(a, x, power_exp(a, x) / gamma_function(a), acc, x0, p, q);
        return;
    }
    int i = static_cast<int>(std::trunc(2.0 * a)) / 2;
    double sum, t;
    if (a == static_cast<double>(i)) {
        sum = t = std::exp(-x);
        for (int n = 1; n < i; ++n) {
            t = x * t / n;
            sum += t;
        }
    } else {
        double rtx = std::sqrt(x);
        sum = erfc_of_root(x);
        t = std::exp(-x) / (kRtPi * rtx);
        for (int n = 1; n <= i; ++n) {
            t = x * t / (n - 0.5);
            sum += t;
        }
    }
    set_from_upper(p, q, sum);
}

// a < 1.
void small_a(double a, double x, double acc, double& p, double& q) {
    if (a == 0.5) {
        if (x < 0.25) {
            set_from_lower(p, q, error_function(std::sqrt(x)));
        } else {
            set_from_upper(p, q, erfc_of_root(x));
        }
    } else if (x < 1.1) {
        small_a_series(a, x, acc, p, q);
    } else {
        double u = a * power_exp(a, x);
        if (u == 0.0) {
            set_tails(p, q, 1.0, 0.0);
            return;
        }
        double r = u * (1.0 + reciprocal_gamma_minus_one(a));
        set_from_upper(p, q, r * upper_fraction(a, x, acc));
    }
}

}  // namespace

void incomplete_gamma_ratio(double a, double x, double& p, double& q, int selector) {
    int level = selector == 0 ? 0 : (selector == 1 ? 1 : 2);
    const Level& lv = kLevels[level];
    double acc = std::fmax(lv.acc_floor, machine_real_constant(1));
    if (!(a >= 0.0) || !(x >= 0.0) || (a == 0.0 && x == 0.0)) {
        p = 2.0;
        return;
    }
    if (a * x == 0.0) {
        x <= a ? set_tails(p, q, 0.0, 1.0) : set_tails(p, q, 1.0, 0.0);
        return;
    }
    if (a >= lv.big) {
        if (!large_a(a, x, level, acc, p, q)) p = 2.0;
    } else if (a >= 1.0) {
        moderate_a(a, x, acc, lv.x0, p, q);
    } else {
        small_a(a, x, acc, p, q);
    }
}
