// Chi-square tail and quantile on the chi-square front end, and the bracketing
// search with the Bus-Dekker zero finder beneath every front end of the family.
#include "common/chi_square.h"

#include <cmath>

#include "common/error.h"
#include "common/stat_gamma.h"

namespace {

// Computes chi-square tails from the incomplete gamma ratio, and recovers X or DF by searching for
// the value whose smaller tail matches its target. The search is two nested state machines: INVR
// tests the range ends, steps out from the start value to a bracket, then passes it to
// bracketed_zero_finder to shrink. Neither evaluates the function; each returns status 1 with a
// point in x and expects the value there as fx on the next call. Progress between calls lives in
// the search object, whose stage says which value is due. chi_square_quantile adds a stepping pass
// for targets below 1e-161.
enum ZeroStage { kZeroIdle = 0, kZeroWaitB, kZeroWaitA, kZeroWaitNew };
// Apart from idle, each value names the point whose f the next INVR call brings in. Idle is 0, the
// default of the stage field, so a new object begins with a fresh search.
enum InvrStage { kInvrIdle = 0, kInvrSmall, kInvrBig, kInvrStart, kInvrUp, kInvrDown, kInvrZero };

// fc * fb >= 0 without forming the product, which underflows to 0 (and so
// reads as "same sign") once both values are below about 1e-162, as they are
// when a tail near 1e-161 or smaller is matched.
bool same_sign_or_zero(double u, double v) { return u == 0.0 || v == 0.0 || std::signbit(u) == std::signbit(v); }

// The answer is b, already in xlo; c is the far end. An exact root, fb = 0, counts as a sign
// change whatever the sign of fc.
void zero_finish(ZeroFinder& z, int& status, double& xhi) {
    xhi = z.c;
    bool sign_change = (z.fc >= 0.0 && z.fb <= 0.0) || (z.fc < 0.0 && z.fb >= 0.0);
    status = sign_change ? 0 : -1;
    z.stage = kZeroIdle;
}

// One pass of the iteration, entered at its top (a new bracket c = a) or at the
// swap test; ends by asking for f at the next point or by finishing.
void zero_iterate(ZeroFinder& z, bool new_bracket, int& status, double& x, double& xlo, double& xhi) {
    // c is the end across the zero from b. Once a step has put b on c's side, the previous b, now
    // in a, is the opposite end and takes over as c.
    if (new_bracket) {
        z.c = z.a;
        z.fc = z.fa;
        z.k = 0;
    }
    // b must be the end with the smaller |f|, because it is the reported answer and the base of
    // the next step. The old a, when distinct from c, is kept as d, the third interpolation point.
    if (std::fabs(z.fc) < std::fabs(z.fb)) {
        if (z.c != z.a) {
            z.d = z.a;
            z.fd = z.fa;
        }
        z.a = z.b;
        z.fa = z.fb;
        xlo = z.c;
        z.b = xlo;
        z.fb = z.fc;
        z.c = z.a;
        z.fc = z.fa;
    }
    // Halved because it is compared with half the bracket: the search stops once |c - b| <=
    // max(abstol, reltol |b|). With b = 20 and reltol = 1e-8 that is a width of 2e-7.
    z.tol = 0.5 * std::fmax(z.abstol, z.reltol * std::fabs(z.b));
    z.mb = (z.c + z.b) * 0.5 - z.b;
    if (std::fabs(z.mb) <= z.tol) {
        xlo = z.b;
        zero_finish(z, status, xhi);
        return;
    }
    // Four steps in a row that kept c without bisecting mean the bracket is shrinking from one
    // side only, so the next one halves it.
    if (z.k > 3) {
        z.w = z.mb;
    } else {
        // With the sign of mb, a minimum step of tol leads from b toward c.
        z.tol = std::copysign(z.tol, z.mb);
        double p = (z.b - z.a) * z.fb, q;
        // The first step is a secant, as d is not filled until the end of a pass; later ones
        // interpolate through a, b and d. Example: a = c = 3, fa = -3, b = 1, fb = 1 give p = -2,
        // q = -4, then 2 and 4 after the sign flip. With mb = 1 the step is 0.5 and b becomes 1.5.
        if (z.first) {
            q = z.fa - z.fb;
            z.first = false;
        } else {
            double fdb = (z.fd - z.fb) / (z.d - z.b);
            double fda = (z.fd - z.fa) / (z.d - z.a);
            p = fda * p;
            q = fdb * z.fa - fda * z.fb;
        }
        if (p < 0.0) {
            p = -p;
            q = -q;
        }
        if (z.k == 3) p *= 2.0;
        // Comparing products avoids dividing when q is 0. A step shorter than tol is raised to
        // tol; one past the midpoint, or away from c, becomes a bisection.
        if (p == 0.0 || p <= q * z.tol) {
            z.w = z.tol;
        } else if (p < z.mb * q) {
            z.w = p / q;
        } else {
            z.w = z.mb;
        }
    }
    z.d = z.a;
    z.fd = z.fa;
    z.a = z.b;
    z.fa = z.fb;
    z.b += z.w;
    xlo = z.b;
    x = xlo;
    z.stage = kZeroWaitNew;
    status = 1;
}

}  // namespace

void set_zero_finder_interval(ZeroFinder& z, double xlo, double xhi, double abstol, double reltol) {
    z.xxlo = xlo;
    z.xxhi = xhi;
    z.abstol = abstol;
    z.reltol = reltol;
}

void bracketed_zero_finder(ZeroFinder& z, int& status, double& x, double fx, double& xlo, double& xhi, bool& at_left,
                           bool& positive) {
    // Status 0 restarts the search even if an earlier one was abandoned midway. fx is not read on
    // this call.
    if (status <= 0 || z.stage == kZeroIdle) {
        xlo = z.xxlo;
        xhi = z.xxhi;
        z.b = xlo;
        x = z.b;
        z.stage = kZeroWaitB;
        status = 1;
        return;
    }
    switch (z.stage) {
        case kZeroWaitB:
            z.fb = fx;
            xlo = xhi;
            z.a = xlo;
            x = z.a;
            z.stage = kZeroWaitA;
            status = 1;
            return;
        case kZeroWaitA:
            z.fa = fx;
            // Here b is the lower end and a the upper, so with both negative fa < fb means the
            // lower end is nearer zero. A value of exactly 0 at an end is accepted and goes on to
            // the iteration.
            if (z.fb < 0.0 && z.fa < 0.0) {
                status = -1;
                at_left = z.fa < z.fb;
                positive = false;
                z.stage = kZeroIdle;
                return;
            }
            if (z.fb > 0.0 && z.fa > 0.0) {
                status = -1;
                at_left = z.fa > z.fb;
                positive = true;
                z.stage = kZeroIdle;
                return;
            }
            z.first = true;
            zero_iterate(z, true, status, x, xlo, xhi);
            return;
        default:  // kZeroWaitNew
            z.fb = fx;
            if (same_sign_or_zero(z.fc, z.fb)) {
                zero_iterate(z, true, status, x, xlo, xhi);
            } else {
                // c still lies across the zero from b. After a bisection w is a copy of mb, so the
                // exact comparison recognises it.
                z.k = z.w == z.mb ? 0 : z.k + 1;
                zero_iterate(z, false, status, x, xlo, xhi);
            }
            return;
    }
}

void set_inverse_search(InverseSearch& s, double small, double big, double absstp, double relstp, double stpmul,
                        double abstol, double reltol) {
    s.small = small;
    s.big = big;
    s.absstp = absstp;
    s.relstp = relstp;
    s.stpmul = stpmul;
    s.abstol = abstol;
    s.reltol = reltol;
}

namespace {

// Going idle makes the next INVR call open a new search whatever status it carries.
void invr_end(InverseSearch& s, int& status, int value) {
    status = value;
    s.stage = kInvrIdle;
}

// Hands the bracket [xlb, xub] to the zero finder and asks for its first point.
void invr_start_zero(InverseSearch& s, int& status, double& x) {
    // The finder asks for f at both ends again, xlb first; the 0.0 passed as fx is not read on
    // this opening call.
    set_zero_finder_interval(s.zero, s.xlb, s.xub, s.abstol, s.reltol);
    int zs = 0;
    bool at_left = false, positive = false;
    bracketed_zero_finder(s.zero, zs, x, 0.0, s.zero_lo, s.zero_hi, at_left, positive);
    s.stage = kInvrZero;
    status = 1;
}

// The value at the start point tells the direction of the bracket search.
void invr_after_start(InverseSearch& s, int& status, double& x, double fx) {
    if (fx == 0.0) {
        x = s.xsave;
        invr_end(s, status, 0);
        return;
    }
    // True when the zero lies above the start. For a falling f, such as an upper tail minus its
    // target, a positive value means the tail is still too large and x must grow.
    bool up = (s.increasing && fx < 0.0) || (!s.increasing && fx > 0.0);
    if (up) {
        s.xlb = s.xsave;
        s.xub = std::fmin(s.xlb + s.step, s.big);
        x = s.xub;
        s.stage = kInvrUp;
    } else {
        s.xub = s.xsave;
        s.xlb = std::fmax(s.xub - s.step, s.small);
        x = s.xlb;
        s.stage = kInvrDown;
    }
}

}  // namespace

void INVR(InverseSearch& s, int& status, double& x, double fx, bool& at_small, bool& positive) {
    if (status <= 0 || s.stage == kInvrIdle) {
        // Written as a negation so that a NaN start value is refused too.
        if (!(s.small <= x && x <= s.big)) fail_stderr(" SMALL, X, BIG not monotone in INVR\n", 1);
        s.xsave = x;
        x = s.small;
        s.stage = kInvrSmall;
        status = 1;
        return;
    }
    switch (s.stage) {
        case kInvrSmall:
            s.fsmall = fx;
            x = s.big;
            s.stage = kInvrBig;
            return;
        case kInvrBig: {
            s.fbig = fx;
            // The direction comes from the two range ends alone, and the later sign tests rely on
            // it, so f must be monotone over the whole range.
            s.increasing = s.fbig > s.fsmall;
            // If f has already passed zero at small, it has done so throughout the range: a rising
            // f with fsmall = 0.2 crosses below small. A value of exactly 0 at an end is not out
            // of range.
            bool low_out = s.increasing ? s.fsmall > 0.0 : s.fsmall < 0.0;
            bool high_out = s.increasing ? s.fbig < 0.0 : s.fbig > 0.0;
            if (low_out) {
                at_small = true;
                positive = s.increasing;
                invr_end(s, status, -1);
                return;
            }
            if (high_out) {
                at_small = false;
                positive = !s.increasing;
                invr_end(s, status, -1);
                return;
            }
            x = s.xsave;
            s.step = std::fmax(s.absstp, s.relstp * std::fabs(x));
            s.stage = kInvrStart;
            return;
        }
        case kInvrStart:
            invr_after_start(s, status, x, fx);
            return;
        case kInvrUp: {
            bool bracket = (s.increasing && fx >= 0.0) || (!s.increasing && fx <= 0.0);
            bool limit = s.xub >= s.big;
            if (!bracket && !limit) {
                // From a start of 5 with absstp = relstp = 0.5 and stpmul = 5, the steps 2.5, 12.5
                // and 62.5 try 7.5, 20 and 82.5. The point just tried becomes the lower end, since
                // a monotone f has no zero below it.
                s.step *= s.stpmul;
                s.xlb = s.xub;
                s.xub = std::fmin(s.xlb + s.step, s.big);
                x = s.xub;
                return;
            }
            if (!bracket) {
                at_small = false;
                positive = !s.increasing;
                x = s.big;
                invr_end(s, status, -1);
                return;
            }
            invr_start_zero(s, status, x);
            return;
        }
        case kInvrDown: {
            bool bracket = (s.increasing && fx <= 0.0) || (!s.increasing && fx >= 0.0);
            bool limit = s.xlb <= s.small;
            if (!bracket && !limit) {
                // Mirror of the upward search: from 5 the first trial is 2.5, and the next step of
                // 12.5 would pass a small of 0, so it is clamped there.
                s.step *= s.stpmul;
                s.xub = s.xlb;
                s.xlb = std::fmax(s.xub - s.step, s.small);
                x = s.xlb;
                return;
            }
            if (!bracket) {
                at_small = true;
                positive = s.increasing;
                x = s.small;
                invr_end(s, status, -1);
                return;
            }
            invr_start_zero(s, status, x);
            return;
        }
        default: {  // kInvrZero
            // Tells the finder that fx answers its last request. INVR's own status is still 1, so
            // the plain return below asks the caller for another value.
            int zs = 1;
            bool at_left = false, pos = false;
            bracketed_zero_finder(s.zero, zs, x, fx, s.zero_lo, s.zero_hi, at_left, pos);
            if (zs == 1) return;
            x = s.zero_lo;
            invr_end(s, status, 0);
            return;
        }
    }
}

namespace {

// Both tails at x with df degrees of freedom; false when the ratio fails.
bool chi_square_tails(double x, double df, double& cum, double& ccum) {
    // Chi-square with df degrees of freedom is a gamma law of shape df/2 taken at x/2. For df = 2
    // and x = 6 the shape is 1 and the upper tail exp(-3), about 0.0498.
    double a = 0.5 * df, xx = 0.5 * x;
    if (xx <= 0.0) {
        cum = 0.0;
        ccum = 1.0;
        return true;
    }
    incomplete_gamma_ratio(a, xx, cum, ccum, 0);
    // A first result of 2, impossible for a probability, is how the ratio reports failure.
    return cum != 2.0;
}

// Reports the first failure found. The quantity to be computed is not tested: p and q in mode 1, x
// in mode 2, df in mode 3.
bool check_arguments(int mode, double p, double q, double x, double df, int& status, double& bound) {
    auto fail = [&](int st, double bd) {
        status = st;
        bound = bd;
        return false;
    };
    if (mode < 1 || mode > 3) return fail(-1, mode < 1 ? 1.0 : 3.0);
    if (mode == 1) {
        if (x < 0.0) return fail(-4, 0.0);
        if (df <= 0.0) return fail(-5, 0.0);
        return true;
    }
    // The negated ranges also catch NaN. q = 0 is refused because no finite x has an upper tail of
    // 0.
    if (!(p >= 0.0 && p <= 1.0)) return fail(-2, p < 0.0 ? 0.0 : 1.0);
    if (!(q > 0.0 && q <= 1.0)) return fail(-3, q <= 0.0 ? 0.0 : 1.0);
    if (mode == 2 && df <= 0.0) return fail(-5, 0.0);
    if (mode == 3 && x < 0.0) return fail(-4, 0.0);
    if (std::fabs((p + q - 0.5) - 0.5) > 3.0 * machine_real_constant(1)) {
        return fail(3, p + q < 0.0 ? 0.0 : 1.0);
    }
    return true;
}

}  // namespace

void cdf_chi_square(int mode, double& p, double& q, double& x, double& df, int& status, double& bound) {
    if (!check_arguments(mode, p, q, x, df, status, bound)) return;
    if (mode == 1) {
        status = chi_square_tails(x, df, p, q) ? 0 : 10;
        return;
    }
    // Matching the smaller tail keeps its relative precision. With q = 1e-20, p rounds to 1 and
    // cum - p would be 0 over a wide stretch of x.
    bool match_lower = p <= q;
    // The search writes its trial points straight into the caller's x or df, so the value on entry
    // is lost and a failed search leaves a trial point behind.
    double& unknown = mode == 2 ? x : df;
    double small = mode == 2 ? 0.0 : 1e-300;
    auto f = [&](double v, double& fx) {
        double cum, ccum;
        if (!chi_square_tails(mode == 2 ? v : x, mode == 2 ? df : v, cum, ccum)) return false;
        fx = match_lower ? cum - p : ccum - q;
        return true;
    };
    InverseSearch search;
    // The relative tolerance 1e-8 governs the result until the answer falls below about 1e-42,
    // where the absolute 1e-50 takes over.
    set_inverse_search(search, small, 1e300, 0.5, 0.5, 5.0, 1e-50, 1e-8);
    unknown = 5.0;
    bool at_small = false, positive = false;
    int st = run_inverse_search(search, unknown, f, at_small, positive);
    if (st == 10) {
        status = 10;
    } else if (st == 0) {
        status = 0;
    } else if (at_small) {
        status = 1;
        bound = small;
    } else {
        status = 2;
        bound = 1e300;
    }
}

double chi_square_p_value(double x, double df) {
    if (x < 0.0) return -9.0;
    double p = 0.0, q = 0.0, bound = 1.0;
    int status = 0;
    cdf_chi_square(1, p, q, x, df, status, bound);
    // q is computed as a tail in its own right; forming 1 - p would turn tiny tails into 0.
    return status == 0 ? q : -9.0;
}

namespace {

// Ratio of the target tail to the tail at x; negative when the tail is -9.
double tail_ratio(double p, double x, double df) { return p / chi_square_p_value(x, df); }

// Steps x until its tail is within 1% of p, for targets below 1e-161.
double refine_quantile(double p, double x, double df) {
    double r = tail_ratio(p, x, df);
    // A search answer whose tail already matches p is the quantile; the steps
    // of 0.1 below would only move it away.
    if (r >= 1.0 / 1.01 && r <= 1.01) return x;
    // A ratio above 1 means the tail is too small and x too large; a tail that underflowed to 0
    // gives infinity and also steps down. Where the tail falls like exp(-x/2), a step of 10
    // divides r by about 148, so r = 11 drops to about 0.07 and the upward branch takes over.
    while (r > 10.0) {
        x -= 10.0;
        r = tail_ratio(p, x, df);
    }
    if (r > 1.0) {
        while (r > 1.01) {
            x -= 0.1;
            r = tail_ratio(p, x, df);
        }
    } else if (r < 1.0) {
        do {
            x += 0.1;
            r = tail_ratio(p, x, df);
        } while (r < 1.01);
    }
    return x;
}

}  // namespace

double chi_square_quantile(double p, double df) {
    if (p < 0.0) return -9.0;
    if (p >= 1.0) return 0.0;
    // For tiny p, cum rounds to 1, which does no harm: the front end then matches ccum, which
    // holds p exactly.
    double cum = 1.0 - p, ccum = p, x = 0.0, bound = 1.0;
    int status = 0;
    cdf_chi_square(2, cum, ccum, x, df, status, bound);
    if (status != 0) return -9.0;
    if (p >= 1e-161) return x;
    return refine_quantile(p, x, df);
}
