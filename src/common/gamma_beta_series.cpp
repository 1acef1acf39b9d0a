/*
 * Computes tail probabilities of the chi-square, t and F distributions and inverts them. gammln
 * scales both families: gser and gcf give the two gamma tails, and betacf feeds betai.
 * critical_search inverts a tail by calling it repeatedly, so a throw from a series ends the
 * search as well.
 */
#include "common/gamma_beta_series.h"

#include <cmath>

#include "common/error.h"

namespace StatFunc {

namespace {
constexpr double kFpMin = 1.0020841800044864e-292;  // 2^-970
constexpr double kGcfEps = 2.220446049250313e-16;
constexpr int kGserTerms = 500;
constexpr int kGcfSteps = 100;
constexpr int kBetacfSteps = 300;
constexpr double kBetacfEps = 1e-8;
constexpr double kSearchStart = 100.0;
constexpr double kSearchStop = 1e-8;

// Q(a, x) from the form that suits x: 1 - series below a + 1, the fraction above.
double gamma_upper(double a, double x) {
    double gln;
    if (x < a + 1.0) return 1.0 - gser(a, x, gln);
    return gcf(a, x, gln);
}

// The halving-step search for the v whose tail is p, started at 100.
template <typename Tail, typename Check>
double critical_search(double p, Tail tail, Check check_value) {
    double t = tail(kSearchStart);
    // Relative: an absolute 1e-8 would accept 100 for every p below 1e-8.
    if (std::fabs(t - p) < kSearchStop * p) return kSearchStart;
    // A tail above p means v is too small, so v goes up to 200; otherwise it goes to 0.
    double s = t > p ? 1.0 : -1.0;
    double v = kSearchStart + kSearchStart * s, step = kSearchStart;
    for (;;) {
        check_value(v);
        double s2 = tail(v) > p ? 1.0 : -1.0;
        // Each change of direction halves the step, and v stays a multiple of it, so a falling
        // search meets 0 exactly and turns up there. For a root at 3.84, v runs 0, 50, 25, 0,
        // 12.5; after 34 halvings the step is below 1e-8.
        if (s2 != s) step /= 2.0;
        v += s2 * step;
        if (step < kSearchStop) return v;
        s = s2;
    }
}
}  // namespace

double gammln(double x) {
    static const double cof[6] = {76.18009172947146,  -86.50532032941678,   24.01409824083091,
                                  -1.231739572450155, 0.001208650973866179, -5.395239384953e-06};
    double y = x;
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    for (double c : cof) ser += c / ++y;
    // Dividing by x turns the Gamma(x + 1) of the fit into Gamma(x).
    return -tmp + std::log(2.5066282746310007 * ser / x);
}

double gser(double a, double x, double& gln) {
    gln = gammln(a);
    if (x < 0.0) throw_message("x less than 0 in routine gser");
    if (x == 0.0) return 0.0;
    // Terms are x^n / (a (a + 1) ... (a + n)). For a = 1, x = 1 they are 1, 1/2, 1/6 and so on,
    // summing to 1.718; times exp(-1) that is 0.632.
    double ap = a, del = 1.0 / a, sum = del;
    for (int n = 1; n <= kGserTerms; ++n) {
        ap += 1.0;
        del *= x / ap;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * 1e-8) return sum * std::exp(-x + a * std::log(x) - gln);
    }
    throw_message("a too large, ITMAX too small in routine gser");
}

double gcf(double a, double x, double& gln) {
    gln = gammln(a);
    // c and d hold ratios of successive numerators and denominators, and h is the running product.
    // For a = 1 the first an is 0, h stays 1 / x and the result is exp(-x).
    double b = x + 1.0 - a, c = 1.0 / kFpMin, d = 1.0 / b, h = d;
    for (int i = 1; i <= kGcfSteps; ++i) {
        double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < kFpMin) d = kFpMin;
        c = b + an / c;
        if (std::fabs(c) < kFpMin) c = kFpMin;
        d = 1.0 / d;
        double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) <= kGcfEps) return std::exp(-x + a * std::log(x) - gln) * h;
    }
    throw_message("a too large, ITMAX too small in gcf");
}

double gammp(double a, double x) {
    if (x < 0.0 || a <= 0.0) throw_message("Invalid arguments in routine gammp");
    double gln;
    if (x < a + 1.0) return gser(a, x, gln);
    return 1.0 - gcf(a, x, gln);
}

double chi_square_p_value_by_gamma(double df, double x) {
    double a = df / 2.0, y = x / 2.0;
    if (y < 0.0 || a <= 0.0) throw_message("Invalid arguments in routine gammp");
    // Far out the fraction gives the small tail directly; 1 - gammp would round it to 0.
    return gamma_upper(a, y);
}

double betacf(double a, double b, double x) {
    double qab = a + b, qap = a + 1.0, qam = a - 1.0;
    double c = 1.0, d = 1.0 - qab * x / qap;
    if (std::fabs(d) < kFpMin) d = kFpMin;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m <= kBetacfSteps; ++m) {
        int m2 = 2 * m;
        // Each pass takes two steps of the fraction, the even one here and the odd one below; only
        // the second is tested.
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < kFpMin) d = kFpMin;
        c = 1.0 + aa / c;
        if (std::fabs(c) < kFpMin) c = kFpMin;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < kFpMin) d = kFpMin;
        c = 1.0 + aa / c;
        if (std::fabs(c) < kFpMin) c = kFpMin;
        d = 1.0 / d;
        double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) <= kBetacfEps) break;
    }
    return h;
}

double betai(double a, double b, double x) {
    // Written as a negation so that a NaN fails it too.
    if (!(x >= 0.0 && x <= 1.0)) throw_message("Bad x in routine betai!");
    double bt = 0.0;
    if (x != 0.0 && x != 1.0) {
        bt = std::exp(gammln(a + b) - gammln(a) - gammln(b) + a * std::log(x) + b * std::log(1.0 - x));
    }
    // The fraction converges fast below this point; above it, I_x(a, b) = 1 - I_(1-x)(b, a)
    // exchanges the tails.
    if (x < (a + 1.0) / (a + b + 2.0)) return bt * betacf(a, b, x) / a;
    return 1.0 - bt * betacf(b, a, 1.0 - x) / b;
}

double t_test_p_value(double df, double t, bool two_tailed) {
    // The square drops the sign of t; t = 0 gives x = 1 and p = 1.
    double p = betai(df / 2.0, 0.5, df / (df + t * t));
    return two_tailed ? p : p / 2.0;
}

double f_test_p_value(double df1, double df2, double f) { return betai(df2 / 2.0, df1 / 2.0, df2 / (df2 + df1 * f)); }

double chi_square_critical_value(double df, double p) {
    if (df / 2.0 <= 0.0) throw_message("Invalid arguments in routine gammp");
    if (p >= 1.0) return 0.0;
    double a = df / 2.0;
    return critical_search(
        p, [a](double v) { return gamma_upper(a, v / 2.0); },
        [](double v) {
            if (v < 0.0) throw_message("Invalid arguments in routine gammp");
        });
}

double t_critical_value(double df, double p) {
    return critical_search(
        p, [df](double v) { return betai(df / 2.0, 0.5, df / (df + v * v)) / 2.0; }, [](double) {});
}

double f_critical_value(double df1, double df2, double p) {
    return critical_search(
        p, [df1, df2](double v) { return betai(df2 / 2.0, df1 / 2.0, df2 / (df2 + df1 * v)); }, [](double) {});
}

}  // namespace StatFunc
