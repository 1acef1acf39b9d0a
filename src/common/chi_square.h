// Chi-square tail and quantile, the chi-square front end of the distribution
// family, and the reverse-communication search that the family's front ends
// share.
//
// Search protocol (INVR and bracketed_zero_finder): the caller stores the
// settings, puts the start value in x, sets status to 0 and calls; while the
// routine returns status 1 the caller evaluates its function at x, passes the
// value as fx and calls again with status still 1. Any other status ends the
// search. Each search object holds one search from its first call to its last.
#pragma once

// Upper tail of the chi-square statistic x with df degrees of freedom; -9 when
// x < 0 or the front end reports any status other than 0 (e.g. df <= 0).
double chi_square_p_value(double x, double df);

// The statistic whose upper tail with df degrees of freedom is p; 0 when p >= 1;
// -9 when p < 0 or the front end reports any status other than 0 (p = 0, df <= 0).
double chi_square_quantile(double p, double df);

// Chi-square front end. mode 1: P and Q from X and DF; mode 2: X from P, Q, DF;
// mode 3: DF from P, Q, X. Writes status (0 success, -1 bad mode, -2 P, -3 Q,
// -4 X, -5 DF out of range, 3 P + Q not 1, 1/2 answer below/above the search
// range, 10 incomplete gamma failure) and, for a status other than 0 or 10,
// the bound crossed.
void cdf_chi_square(int mode, double& p, double& q, double& x, double& df, int& status, double& bound);

struct ZeroFinder {
    // Settings.
    double xxlo = 0.0, xxhi = 0.0, abstol = 0.0, reltol = 0.0;
    // Working state.
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0, fa = 0.0, fb = 0.0, fc = 0.0, fd = 0.0;
    double w = 0.0, mb = 0.0, tol = 0.0;
    bool first = true;
    int k = 0;
    int stage = 0;
};

// Stores the interval and the absolute and relative tolerances of the next search.
void set_zero_finder_interval(ZeroFinder& z, double xlo, double xhi, double abstol, double reltol);

// Finds the zero of a function whose values at the interval's ends have opposite
// signs. On status 0 xlo holds the answer and xhi the other end of the last
// bracket; on status -1 (same sign at both ends, or no sign change kept) at_left
// says the lower end has the smaller |f| and positive that both values are > 0.
void bracketed_zero_finder(ZeroFinder& z, int& status, double& x, double fx, double& xlo, double& xhi, bool& at_left,
                           bool& positive);

struct InverseSearch {
    // Settings.
    double small = 0.0, big = 0.0, absstp = 0.0, relstp = 0.0, stpmul = 0.0, abstol = 0.0, reltol = 0.0;
    // Working state.
    double xsave = 0.0, step = 0.0, xlb = 0.0, xub = 0.0, fsmall = 0.0, fbig = 0.0;
    bool increasing = false;
    int stage = 0;
    ZeroFinder zero;
    double zero_lo = 0.0, zero_hi = 0.0;
};

// Stores the range, the step rule (max(absstp, relstp |start|), multiplied by
// stpmul each time) and the tolerances of the next search.
void set_inverse_search(InverseSearch& s, double small, double big, double absstp, double relstp, double stpmul,
                        double abstol, double reltol);

// Finds the x in [small, big] at which the caller's monotone function crosses
// zero. Status 0: answer in x. Status -1: no crossing in the range; at_small says
// the search ended at small (else big), positive that f is positive there.
// A start value outside [small, big] ends the run (status 1) with
// " SMALL, X, BIG not monotone in INVR".
void INVR(InverseSearch& s, int& status, double& x, double fx, bool& at_small, bool& positive);

// Drives INVR to its end with f(x) supplied by the callable; f returns false to
// abandon the search (then returns 10). Returns INVR's final status.
template <typename F>
int run_inverse_search(InverseSearch& s, double& x, F&& f, bool& at_small, bool& positive) {
    int status = 0;
    double fx = 0.0;
    for (;;) {
        INVR(s, status, x, fx, at_small, positive);
        if (status != 1) return status;
        if (!f(x, fx)) return 10;
    }
}

// chi_square_quantile(p, 1) by a direct method for the hot readers: z with
// P(|Z| > z) = p refined by Halley steps on erfc (erf above p = 0.5) from a
// rational start, then z squared; accurate to a few units in the last place,
// where chi_square_quantile stops its search at a relative 1e-8. The same
// special values: 0 for p >= 1, -9 for p <= 0; p below 1e-306 and NaN go to
// chi_square_quantile.
double chi_square_1df_quantile(double p);
