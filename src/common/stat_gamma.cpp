// Regularised incomplete gamma ratios P(a, x) and Q(a, x). The method picks,
// by the size of a and x, a finite sum, a power series, a continued fraction,
// an asymptotic expansion, or Temme's uniform expansion for large a near x = a.
// The Temme coefficients are the Taylor coefficients in eta of the functions
// c_k(eta) of that expansion, derived exactly by scripts/derive_stat_constants.py.
#include "common/stat_gamma.h"

#include <cmath>

#include "common/stat_gamma_internal.h"

namespace {

constexpr double kLn10 = 2.30258509299405;
constexpr double kRt2Pin = 0.398942280401433;  // 1/sqrt(2 pi)
constexpr double kRtPi = 1.77245385090552;
constexpr double kThird = 0.333333333333333;

// Taylor coefficients in eta, constant term first, of the Temme functions
// c_0 .. c_9, to the degree at which the rest stays below 1e-18 a^k for
// |eta| <= 0.48 and a >= 20.
constexpr double kTemme0[19] = {
    -0.33333333333333331,    0.083333333333333329,    -0.014814814814814815,   0.0011574074074074073,
    0.00035273368606701942,  -0.0001787551440329218,  3.9192631785224377e-05,  -2.185448510679992e-06,
    -1.85406221071516e-06,   8.2967113409530865e-07,  -1.7665952736826078e-07, 6.7078535434014984e-09,
    1.0261809784240309e-08,  -4.3820360184533529e-09, 9.1476995822367902e-10,  -2.5514193994946248e-11,
    -5.8307721325504256e-11, 2.4361948020667415e-11,  -5.0276692801141755e-12,
};
constexpr double kTemme1[17] = {
    -0.0018518518518518519,  -0.003472222222222222,   0.0026455026455026454,   -0.00099022633744855963,
    0.00020576131687242798,  -4.018775720164609e-07,  -1.8098550334489977e-05, 7.6491609160811098e-06,
    -1.6120900894563446e-06, 4.647127802807434e-09,   1.3786334469157209e-07,  -5.7525456035177047e-08,
    1.1951628599778148e-08,  -1.7543241719747647e-11, -1.0091543710600413e-09, 4.1627929918425828e-10,
    -8.5639070264929801e-11,
};
constexpr double kTemme2[17] = {
    0.0041335978835978834,  -0.0026813271604938273,  0.0007716049382716049,   2.0093878600823047e-06,
    -0.0001073665322636516, 5.2923448829120125e-05,  -1.2760635188618728e-05, 3.4235787340961378e-08,
    1.3721957309062934e-06, -6.2989921383800548e-07, 1.4280614206064242e-07,  -2.0477098421990866e-10,
    -1.409252991086752e-08, 6.2289740849220218e-09,  -1.3670488396617114e-09, 9.428356159014678e-13,
    1.2872252400089318e-10,
};
constexpr double kTemme3[16] = {
    0.00064943415637860077,  0.00022947209362139917,  -0.0004691894943952557,  0.00026772063206283885,
    -7.5618016718839766e-05, -2.3965051138672968e-07, 1.1082654115347302e-05,  -5.6749528269915965e-06,
    1.4230900732435883e-06,  -2.7861080291528143e-11, -1.6958404091930278e-07, 8.0994649053880827e-08,
    -1.9111168485973655e-08, 2.3928620439808118e-12,  2.0620131815488797e-09,  -9.460496661855133e-10,
};
constexpr double kTemme4[14] = {
    -0.00086188829091671173, 0.00078403922172006662,  -0.00029907248030319018, -1.4638452578843418e-06,
    6.6414982154651219e-05,  -3.9683650471794347e-05, 1.1375726970678419e-05,  2.5074972262375329e-10,
    -1.6954149536558305e-06, 8.9075075322053094e-07,  -2.2929348340008049e-07, 2.9567941375440492e-11,
    2.8865829742708783e-08,  -1.4189739437803219e-08,
};
constexpr double kTemme5[13] = {
    -0.00033679855336635813, -6.9728137583658571e-05, 0.00027727532449593918,  -0.00019932570516188847,
    6.797780477937208e-05,   1.4190629206439671e-07,  -1.3594048189768693e-05, 8.018470256334202e-06,
    -2.2914811765080952e-06, -3.2524735512984538e-10, 3.4652846491085265e-07,  -1.8447187191171344e-07,
    4.8240967037894184e-08,
};
constexpr double kTemme6[11] = {
    0.00053130793646399225,  -0.00059216643735369393, 0.0002708782096718045,   7.9023532326603281e-07,
    -8.1539693675619691e-05, 5.6116827531062497e-05,  -1.8329116582843375e-05, -3.0796134506033047e-09,
    3.4651553688036091e-06,  -2.0291327396058603e-06, 5.7887928631490039e-07,
};
constexpr double kTemme7[9] = {
    0.00034436760689237765, 5.1717909082605919e-05,  -0.00033493161081142234,
    0.00028126951547632369, -0.00010976582244684731, -1.2741009095484485e-07,
    2.7744451511563645e-05, -1.8263488805711332e-05, 5.7876949497350525e-06,
};
constexpr double kTemme8[9] = {
    -0.00065262391859530937, 0.00083949872067208726, -0.00043829709854172099,
    -6.9690914584205523e-07, 0.00016644846642067547, -0.00012783517679769218,
    4.6299532636913042e-05,  4.557909867922708e-09,  -1.0595271125805195e-05,
};
constexpr double kTemme9[7] = {
    -0.00059676129019274626, -7.2048954160200109e-05, 0.0006782308837667328,   -0.0006401475260262758,
    0.00027750107634328704,  1.8197008380465151e-07,  -8.4795071170685031e-05,
};

constexpr int kTemmeTerms = 10;
constexpr const double* kTemme[kTemmeTerms] = {kTemme0, kTemme1, kTemme2, kTemme3, kTemme4,
                                               kTemme5, kTemme6, kTemme7, kTemme8, kTemme9};
// Entry k is the degree used for c_k and may not exceed the last index of its table: kTemme0 has
// 19 coefficients, so 18 is its limit. A table that is shortened needs its entry here lowered too,
// or poly reads past the end.
constexpr int kTemmeGeneralDegree[kTemmeTerms] = {18, 16, 16, 15, 13, 12, 10, 8, 8, 6};
// Within |s| <= 0.001 of x = a, |eta| is below 0.0015 and fewer terms suffice.
constexpr int kTemmeNearDegree[kTemmeTerms] = {7, 6, 5, 4, 2, 2, 2, 1, 1, 0};

// The limits of one accuracy level: acc_floor is the least tolerance for the series, big the a
// from which large_a takes over, e0 the bound on |1 - x/a| sqrt(a) for Temme's short form, and x0
// the x from which the asymptotic expansion replaces the continued fraction.
struct Level {
    double acc_floor, big, e0, x0;
};
constexpr Level kLevels[3] = {{5e-15, 20.0, 0.00025, 31.0}, {5e-7, 14.0, 0.025, 17.0}, {5e-4, 10.0, 0.14, 9.7}};

void set_tails(double& p, double& q, double lower, double upper) {
    p = lower;
    q = upper;
}

// The tail passed in keeps its own relative accuracy and the other is only its complement, so
// callers should hand over the tail they computed directly, preferably the smaller one.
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
    // lo receives the exact rounding error of hi, whichever of a and b is larger. The order of
    // operations matters: simplified as algebra, lo would be zero and both users would lose their
    // correction.
    hi = a + b;
    double bb = hi - a;
    lo = (a - (hi - bb)) + (b - bb);
}

// exp(a ln x - x) with the exponent kept in two parts: the rounding of an
// exponent near -700 alone would cost 6e-14 of relative accuracy.
double power_exp(double a, double x) {
    double l = std::log(x);
    double t = a * l;
    // fma yields the part of a * l lost by rounding to t. Together with e2 it is tiny, so 1 + (e1
    // + e2) stands in for its exponential.
    double e1 = std::fma(a, l, -t);
    double v, e2;
    two_sum(t, -x, v, e2);
    return std::exp(v) * (1.0 + (e1 + e2));
}

// exp(-x) x^a / Gamma(a) for a >= 20 by Stirling's formula, with
// y = x - a - a ln(x/a) kept in two parts for the same reason.
double large_a_factor(double a, double x) {
    double t = 1.0 / (a * a);
    // This is minus the Stirling series 1/(12a) - 1/(360a^3) + 1/(1260a^5) - 1/(1680a^7), negative
    // because Gamma(a) is in the denominator. For example, 105/1260 gives the 1/12.
    double corr = (((0.75 * t - 1.0) * t + 3.5) * t - 105.0) / (1260.0 * a);
    double d_hi, d_lo;
    two_sum(x, -a, d_hi, d_lo);
    double lnl = std::log(x / a);
    double p_hi = a * lnl;
    double p_lo = std::fma(a, lnl, -p_hi);
    double y_hi, y_lo;
    two_sum(d_hi, -p_hi, y_hi, y_lo);
    // Collects the rounding errors of x - a and of a ln(x/a) in the low part; the factor 1 - y_lo
    // below then applies them to first order.
    y_lo += d_lo - p_lo;
    return kRt2Pin * std::sqrt(a) * std::exp(-y_hi) * std::exp(corr) * (1.0 - y_lo);
}

// erfc(sqrt(x)) for x >= 0.25, taking exp(-x) from x itself rather than from
// the rounded square of sqrt(x).
double erfc_of_root(double x) {
    double s = std::sqrt(x);
    if (s <= 0.5) return complementary_error_function(0, s);
    if (s > 4.0 && (s > 100.0 || x > -exp_argument_limit(1))) return 0.0;
    // v is erfc(s) scaled up by exp(x), which stays moderate for large s; the return line takes
    // the scaling off again.
    double v = s <= 4.0 ? erfcx_mid(s) : erfcx_tail_times_x(s) / s;
    return v * std::exp(-x);
}

// P/r by the power series, summed small terms first.
double lower_series(double a, double x, double acc) {
    double wk[21];
    // Builds 1 + x/(a+1) + x^2/((a+1)(a+2)) + ..., which the caller multiplies by r/a. With a = 1
    // and x = 1 the sum is e - 1 = 1.71828 and r is 0.36788, giving P = 0.63212. Terms above 1e-3
    // wait in wk so that the small ones can be added first.
    double apn = a + 1.0, t = x / apn;
    wk[1] = t;
    int n = 2;
    for (; n <= 20; ++n) {
        apn += 1.0;
        t *= x / apn;
        if (t <= 1e-3) break;
        wk[n] = t;
    }
    // If the loop ran out, t equals wk[20], which already starts the sum. Stepping n back to 20
    // makes the last loop begin at wk[19], so that term is not counted twice.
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
    // Each pass advances the recurrence by two convergents, am0 and an0, and stops when they agree
    // to tol. With a = 1 both equal 1/x after the first pass, and r/x = exp(-x) is the exact Q.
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
    // Sums 1 + (a-1)/x + (a-1)(a-2)/x^2 + .... It is finite for whole a, such as 1 + 2/x + 2/x^2
    // for a = 3, but otherwise diverges in the end: terms shrink only while |a - n| < x. It
    // therefore relies on from_factor sending only x above a and at least x0.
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
    // A zero factor means it underflowed, leaving nothing to scale; the side of a on which x lies
    // then decides which tail is 0 and which is 1.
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

// Correction t = sum c_k(z) u^k of the Temme expansion at full accuracy.
double temme_level1(double z, double u, const int* degree) {
    // Horner's rule in u = 1/a around Horner's rule in z. The z here is eta, which is temme's zz
    // and not its z.
    double t = 0.0;
    for (int k = kTemmeTerms - 1; k >= 0; --k) t = t * u + poly(kTemme[k], degree[k], z);
    return t;
}

// Temme expansion; near says |s| is within the level's e0 / sqrt(a).
// Returns false on the indeterminate case.
bool temme(double a, double l, double s, double z, double y, int level, bool near, double& p, double& q) {
    double eps = machine_real_constant(1);
    // For such an a, a shift of eps in x/a moves sqrt(y) by about 0.04, so with x/a this close to
    // 1 the arguments no longer determine the result.
    if (a * eps * eps > 3.28e-3 && (near || std::fabs(s) <= 2.0 * eps)) return false;
    double c, w;
    if (near) {
        // Both branches make w half of erfc(sqrt(y)) divided by c, so the product at the end
        // restores it. Here exp(-y) is cut to 1 - y and erfc to two terms of its series: at level
        // 0, y is at most about 3.1e-8 and the dropped y^2/2 about 5e-16.
        c = 0.5 + (0.5 - y);
        w = (0.5 - std::sqrt(y) * (0.5 + (0.5 - y / 3.0)) / kRtPi) / c;
    } else {
        c = std::exp(-y);
        w = 0.5 * complementary_error_function(1, std::sqrt(y));
    }
    double u = 1.0 / a;
    // eta is the root of 2z with the sign of x - a. z alone cannot tell the two sides apart, and
    // the odd powers in the tables need the sign.
    double zz = std::sqrt(z + z);
    if (l < 1.0) zz = -zz;
    double t;
    if (level == 0) {
        bool close = near || std::fabs(s) <= 1e-3;
        t = temme_level1(zz, u, close ? kTemmeNearDegree : kTemmeGeneralDegree);
    } else if (level == 1) {
        if (near) {
            // Levels 1 and 2 cut the same double series shorter, to suit their looser tolerances.
            t = (kTemme2[0] * u + poly(kTemme1, 1, zz)) * u + poly(kTemme0, 2, zz);
        } else {
            t = (poly(kTemme2, 1, zz) * u + poly(kTemme1, 4, zz)) * u + poly(kTemme0, 6, zz);
        }
    } else {
        t = near ? kTemme0[1] * zz - kThird : poly(kTemme0, 3, zz);
    }
    double rta = std::sqrt(a);
    // Computes the tail on x's own side of a, hence the change of sign. At x = a = 100, y is 0, w
    // is 0.5 and t about -0.33335, so Q = 0.5 - 0.0133 = 0.4867.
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
    // x is positive here, but x / a can still underflow to zero, and the logarithm below cannot
    // take that.
    if (l == 0.0) {
        set_tails(p, q, 0.0, 1.0);
        return true;
    }
    double eps = machine_real_constant(1);
    double s = 0.5 + (0.5 - l);
    double z = x_minus_one_minus_log(l);
    // From a * z = 700 on, exp(-y) is below about 1e-304, so the tails are taken as 0 and 1 unless
    // x/a is too close to 1 to tell the side.
    if (z >= 700.0 / a) {
        if (std::fabs(s) <= 2.0 * eps) return false;
        x <= a ? set_tails(p, q, 0.0, 1.0) : set_tails(p, q, 1.0, 0.0);
        return true;
    }
    double y = a * z, rta = std::sqrt(a);
    if (std::fabs(s) <= lv.e0 / rta) return temme(a, l, s, z, y, level, true, p, q);
    // The bound 0.4 keeps eta inside the range the tables cover: at x/a = 0.6, z is 0.1108 and eta
    // about -0.471, within 0.48.
    if (std::fabs(s) <= 0.4) return temme(a, l, s, z, y, level, false, p, q);
    from_factor(a, x, large_a_factor(a, x), acc, lv.x0, p, q);
    return true;
}

// 1 <= a < the large-a threshold.
void moderate_a(double a, double x, double acc, double x0, double& p, double& q) {
    // The finite sums below need a whole or half-whole a. They give Q directly, so x below a goes
    // to the series instead.
    if (a > x || x >= x0 || std::trunc(2.0 * a) != 2.0 * a) {
        from_factor(a, x, power_exp(a, x) / gamma_function(a), acc, x0, p, q);
        return;
    }
    int i = static_cast<int>(std::trunc(2.0 * a)) / 2;
    double sum, t;
    if (a == static_cast<double>(i)) {
        // For whole a, Q = exp(-x) times the sum of x^n/n! for n < a. With a = 2 and x = 3 that is
        // 0.049787 * 4 = 0.19915.
        sum = t = std::exp(-x);
        for (int n = 1; n < i; ++n) {
            t = x * t / n;
            sum += t;
        }
    } else {
        double rtx = std::sqrt(x);
        // For a = i + 1/2 the sum starts from Q(1/2, x) = erfc(sqrt(x)) and adds one term per unit
        // of a. With a = 1.5 and x = 2 it is 0.0455 + 0.2160 = 0.2615. Here x >= a >= 1, as
        // erfc_of_root requires.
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
        // P(1/2, x) is erf(sqrt(x)), which reaches about 0.52 at x = 0.25, so the split computes
        // roughly the smaller tail directly and meets erfc_of_root's lower limit.
        if (x < 0.25) {
            set_from_lower(p, q, error_function(std::sqrt(x)));
        } else {
            set_from_upper(p, q, erfc_of_root(x));
        }
    } else if (x < 1.1) {
        small_a_gamma_series(a, x, 3.0 * acc, p, q);
    } else {
        double u = a * power_exp(a, x);
        if (u == 0.0) {
            set_tails(p, q, 1.0, 0.0);
            return;
        }
        // 1/Gamma(a) is taken as a/Gamma(a + 1), avoiding the pole of Gamma at 0; u already holds
        // the factor a.
        double r = u * (1.0 + reciprocal_gamma_minus_one(a));
        set_from_upper(p, q, r * upper_fraction(a, x, acc));
    }
}

}  // namespace

void small_a_gamma_series(double a, double x, double tol_scale, double& p, double& q) {
    double n = 3.0, c = x, sum = x / (a + 3.0), tol = tol_scale / (a + 1.0), t;
    do {
        n += 1.0;
        c = -c * (x / n);
        t = c / (a + n);
        sum += t;
    } while (std::fabs(t) > tol);
    // P = x^a / Gamma(a + 1) * (1 - j), where j = a (x/(a+1) - x^2/(2(a+2)) + x^3/(6(a+3)) - ...).
    // The loop summed the terms from the cubic on with x^2/6 taken out, and this line puts that
    // back.
    double j = a * x * ((sum / 6.0 - 0.5 / (a + 2.0)) * x + 1.0 / (a + 1.0));
    double z = a * std::log(x);
    double h = reciprocal_gamma_minus_one(a);
    double g = 1.0 + h;
    // Either test picks an a small enough for x that P is large, and Q is then computed on its
    // own. For x below 0.25 the bound means x^a above about 0.875.
    if ((x < 0.25 && z > -0.13394) || (x >= 0.25 && a < x / 2.59)) {
        double l = exp_minus_one(z);
        double w = 0.5 + (0.5 + l);
        // This is 1 - (1 + l)(1 + h)(1 - j) multiplied out so that the ones cancel on paper.
        // Subtracting a rounded P from 1 would lose the digits of a small Q. Rounding can still
        // leave it just below zero, which is taken as 0.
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

void incomplete_gamma_ratio(double a, double x, double& p, double& q, int selector) {
    int level = selector == 0 ? 0 : (selector == 1 ? 1 : 2);
    const Level& lv = kLevels[level];
    double acc = std::fmax(lv.acc_floor, machine_real_constant(1));
    // The negated comparisons also catch NaN. p = 2, impossible for a probability, marks the
    // failure here and after large_a; q is then left unset, so callers must test p first.
    if (!(a >= 0.0) || !(x >= 0.0) || (a == 0.0 && x == 0.0)) {
        p = 2.0;
        return;
    }
    // At x = 0 all the mass lies above x, so P is 0; at a = 0 with positive x, P is 1. The methods
    // below take logarithms of x and cannot handle these edges.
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
