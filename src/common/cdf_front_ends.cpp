// The ten front ends of the distribution family: argument checks with their
// status and bound, then either the tails, a bracketing search on one
// quantity, a zero search on a probability pair, or a closed form.
#include <cmath>
#include <functional>

#include "common/cdf_family.h"
#include "common/chi_square.h"
#include "common/stat_gamma.h"

namespace {

// Evaluates both tails at a trial value; false when the underlying ratio failed.
using TailFunction = std::function<bool(double trial, double& cum, double& ccum)>;

// The references point at the front end's own output arguments, so a failed check reaches the
// caller at once. Checks that pass write nothing, which is why each front end must set status
// itself after testing failed.
struct Checker {
    int& status;
    double& bound;
    bool failed = false;

    // Records the first failing check.
    void fail_if(bool condition, int st, double bd) {
        // Later failures are ignored, so the order of the calls in a front end decides which
        // status is reported when several arguments are bad.
        if (failed || !condition) return;
        failed = true;
        status = st;
        bound = bd;
    }
    // This check has to come first. With a mode outside the range the tests of the form mode != k
    // all run as well, but the recorded -1 then stands. For a highest mode of 4, mode 0 gives
    // bound 1 and mode 7 gives bound 4.
    void mode(int mode, int highest) { fail_if(mode < 1 || mode > highest, -1, mode < 1 ? 1.0 : highest); }
    // v in [0, 1]; with open_low, v in (0, 1].
    void unit(double v, int st, bool open_low) {
        // The negated comparisons make a NaN count as low, so it is refused with bound 0; v < 0.0
        // would let it through.
        bool low = open_low ? !(v > 0.0) : !(v >= 0.0);
        fail_if(low || v > 1.0, st, low ? 0.0 : 1.0);
    }
    void sum_is_one(double u, double v, int st) {
        // For example 0.3 and 0.6 miss 1 by 0.1 and fail with bound 1, while a pair off by
        // rounding alone passes.
        fail_if(std::fabs(((u + v) - 0.5) - 0.5) > 3.0 * machine_real_constant(1), st, u + v < 0.0 ? 0.0 : 1.0);
    }
};

// The search starts at start and runs between small and big; bound_small and bound_big are the
// values handed to the caller when the answer lies beyond that end.
struct SearchRange {
    double start, small, big, bound_small, bound_big;
};

// Solves for `value` by the bracketing search; the function matched is the
// lower tail minus p when p <= q (or always, with force_lower), else the upper
// tail minus q.
void search_quantity(double& value, const SearchRange& range, double p, double q, bool force_lower,
                     const TailFunction& tails, int& status, double& bound) {
    // Matching the smaller tail keeps its digits. With q = 1e-20, p rounds to 1, so cum - p would
    // vanish over a wide stretch of trial values, while ccum - q still tells them apart.
    bool match_lower = force_lower || p <= q;
    auto f = [&](double v, double& fx) {
        double cum = 0.0, ccum = 0.0;
        // A false return passes the failure of the tail function on to the search; fx is left
        // unwritten then.
        if (!tails(v, cum, ccum)) return false;
        fx = match_lower ? cum - p : ccum - q;
        return true;
    };
    InverseSearch search;
    set_inverse_search(search, range.small, range.big, 0.5, 0.5, 5.0, 1e-50, 1e-8);
    // The caller's input in the searched argument is overwritten here, and the search goes on
    // working in that same variable. A tail function must therefore take the unknown from its
    // trial parameter, not from the captured argument.
    value = range.start;
    bool at_small = false, positive = false;
    int st = run_inverse_search(search, value, f, at_small, positive);
    // Code 10 marks a failed ratio and is passed through like success. Neither case writes bound,
    // so it has a meaning only with the other statuses.
    if (st == 0 || st == 10) {
        status = st;
    } else if (at_small) {
        status = 1;
        bound = range.bound_small;
    } else {
        status = 2;
        bound = range.bound_big;
    }
}

// Solves for a probability pair (first, 1 - first) on [0, 1]: on the first
// member matching the lower tail when p <= q, else on the second matching the
// upper tail. tails(first, second, cum, ccum).
void search_pair(double& first, double& second, double p, double q,
                 const std::function<void(double, double, double&, double&)>& tails, int& status, double& bound) {
    // Searching the smaller-tail side follows the same rule as search_quantity. The references let
    // one loop serve both cases, and each trial is written straight into the caller's pair.
    bool match_lower = p <= q;
    double& searched = match_lower ? first : second;
    double& other = match_lower ? second : first;
    ZeroFinder zero;
    set_zero_finder_interval(zero, 0.0, 1.0, 1e-50, 1e-8);
    int st = 0;
    double fx = 0.0, xlo = 0.0, xhi = 0.0;
    bool at_left = false, positive = false;
    for (;;) {
        // The zero finder hands control back for every function value: st 1 asks for fx at
        // searched, and any other value ends the loop. Its state lives in zero and st, so both
        // must survive between calls.
        bracketed_zero_finder(zero, st, searched, fx, xlo, xhi, at_left, positive);
        if (st != 1) break;
        // The partner has to be refreshed before the tails are taken, because tails reads both
        // members and expects them to add up to 1.
        other = 1.0 - searched;
        double cum = 0.0, ccum = 0.0;
        tails(first, second, cum, ccum);
        fx = match_lower ? cum - p : ccum - q;
    }
    if (st == 0) {
        // The answer is the xlo end of the final bracket, not the last trial point, so the partner
        // is formed again from it.
        searched = xlo;
        other = 1.0 - searched;
        status = 0;
    } else if (at_left) {
        status = 1;
        bound = 0.0;
    } else {
        status = 2;
        bound = 1.0;
    }
}

// For parameters that must stay above zero: the lower end 1e-300 keeps a trial value from reaching
// 0. The range below admits 0 itself.
const SearchRange kPositiveRange = {5.0, 1e-300, 1e300, 1e-300, 1e300};
const SearchRange kNonNegativeRange = {5.0, 0.0, 1e300, 0.0, 1e300};

}  // namespace

// Mode 2 example: with a = 2 and b = 1 the ratio is x squared, so p = 0.25 and q = 0.75 match the
// lower tail, search x and give x = 0.5, y = 0.5.
void cdf_beta(int mode, double& p, double& q, double& x, double& y, double& a, double& b, int& status, double& bound) {
    Checker c{status, bound};
    c.mode(mode, 4);
    if (mode != 1) {
        // Zero is allowed for both tails here, since x stays within [0, 1] even at the extremes.
        c.unit(p, -2, false);
        c.unit(q, -3, false);
    }
    if (mode != 2) {
        c.unit(x, -4, false);
        c.unit(y, -5, false);
    }
    if (mode != 3) c.fail_if(a <= 0.0, -6, 0.0);
    if (mode != 4) c.fail_if(b <= 0.0, -7, 0.0);
    if (mode != 1) c.sum_is_one(p, q, 3);
    if (mode != 2) c.sum_is_one(x, y, 4);
    // Beyond this point the known arguments have passed their checks; on failure only status and
    // bound have been written.
    if (c.failed) return;
    if (mode == 1) {
        cumulative_beta(x, y, a, b, p, q);
        status = 0;
    } else if (mode == 2) {
        search_pair(
            x, y, p, q, [&](double u, double v, double& cum, double& ccum) { cumulative_beta(u, v, a, b, cum, ccum); },
            status, bound);
    } else if (mode == 3) {
        search_quantity(
            a, kPositiveRange, p, q, false,
            [&](double v, double& cum, double& ccum) {
                cumulative_beta(x, y, v, b, cum, ccum);
                return true;
            },
            status, bound);
    } else {
        search_quantity(
            b, kPositiveRange, p, q, false,
            [&](double v, double& cum, double& ccum) {
                cumulative_beta(x, y, a, v, cum, ccum);
                return true;
            },
            status, bound);
    }
}

// S and XN are searched as real numbers and are not rounded, so an answer in mode 2 or 3 is in
// general not whole.
void cdf_binomial(int mode, double& p, double& q, double& s, double& xn, double& pr, double& ompr, int& status,
                  double& bound) {
    Checker c{status, bound};
    c.mode(mode, 4);
    if (mode != 1) {
        c.unit(p, -2, false);
        c.unit(q, -3, false);
    }
    // XN is tested before S because it serves as the upper limit for S, both in the check below
    // and as the end of the search in mode 2.
    if (mode != 3) c.fail_if(xn <= 0.0, -5, 0.0);
    if (mode != 2) {
        c.fail_if(s < 0.0, -4, 0.0);
        // With s = 12 and xn = 10 this gives status -4 and bound 10. In mode 3 xn is the unknown,
        // so there is nothing to compare with yet.
        if (mode != 3) c.fail_if(s > xn, -4, xn);
    }
    if (mode != 4) {
        c.unit(pr, -6, false);
        c.unit(ompr, -7, false);
    }
    if (mode != 1) c.sum_is_one(p, q, 3);
    if (mode != 4) c.sum_is_one(pr, ompr, 4);
    if (c.failed) return;
    if (mode == 1) {
        cumulative_binomial(s, xn, pr, ompr, p, q);
        status = 0;
    } else if (mode == 2) {
        search_quantity(
            s, {5.0, 0.0, xn, 0.0, xn}, p, q, false,
            [&](double v, double& cum, double& ccum) {
                cumulative_binomial(v, xn, pr, ompr, cum, ccum);
                return true;
            },
            status, bound);
    } else if (mode == 3) {
        search_quantity(
            xn, kPositiveRange, p, q, false,
            [&](double v, double& cum, double& ccum) {
                cumulative_binomial(s, v, pr, ompr, cum, ccum);
                return true;
            },
            status, bound);
    } else {
        search_pair(
            pr, ompr, p, q,
            [&](double u, double v, double& cum, double& ccum) { cumulative_binomial(s, xn, u, v, cum, ccum); }, status,
            bound);
    }
}

// Modes 2 to 4 work from p alone: q is neither checked nor matched, and it is not updated to 1 -
// p.
void cdf_noncentral_chi_square(int mode, double& p, double& q, double& x, double& df, double& pnonc, int& status,
                               double& bound) {
    // In double precision this is the largest value below 1, so p = 1 is refused: no finite x has
    // a lower tail of 1.
    const double top = 1.0 - 1e-16;
    Checker c{status, bound};
    c.mode(mode, 4);
    if (mode != 1) c.fail_if(!(p >= 0.0) || p > top, -2, p > top ? top : 0.0);
    if (mode != 2) c.fail_if(!(x >= 0.0), -4, 0.0);
    if (mode != 3) c.fail_if(!(df > 0.0), -5, 0.0);
    if (mode != 4) c.fail_if(!(pnonc >= 0.0), -6, 0.0);
    if (c.failed) return;
    if (mode == 1) {
        status = cumulative_noncentral_chi_square(x, df, pnonc, p, q) ? 0 : 10;
        return;
    }
    // One pointer picks the argument to solve for, so a single search call serves the three modes.
    double* unknown = mode == 2 ? &x : mode == 3 ? &df : &pnonc;
    SearchRange range = mode == 2   ? kNonNegativeRange
                        : mode == 3 ? kPositiveRange
                                    : SearchRange{5.0, 0.0, 1e4, 1e-300, 1e4};
    // The true argument forces the match on the lower tail, since q may hold anything here.
    search_quantity(
        *unknown, range, p, q, true,
        [&](double v, double& cum, double& ccum) {
            // The searched quantity comes from the trial value v, the other two from the caller's
            // arguments, which do not change during the search.
            double xx = mode == 2 ? v : x;
            double dd = mode == 3 ? v : df;
            double nc = mode == 4 ? v : pnonc;
            return cumulative_noncentral_chi_square(xx, dd, nc, cum, ccum);
        },
        status, bound);
}

void cdf_f(int mode, double& p, double& q, double& f, double& dfn, double& dfd, int& status, double& bound) {
    Checker c{status, bound};
    c.mode(mode, 4);
    if (mode != 1) {
        c.unit(p, -2, false);
        // Unlike p, q must be above 0: an upper tail of 0 would need an infinite F.
        c.unit(q, -3, true);
    }
    if (mode != 2) c.fail_if(!(f >= 0.0), -4, 0.0);
    if (mode != 3) c.fail_if(!(dfn > 0.0), -5, 0.0);
    if (mode != 4) c.fail_if(!(dfd > 0.0), -6, 0.0);
    if (mode != 1) c.sum_is_one(p, q, 3);
    if (c.failed) return;
    if (mode == 1) {
        cumulative_f(f, dfn, dfd, p, q);
        status = 0;
        return;
    }
    double* unknown = mode == 2 ? &f : mode == 3 ? &dfn : &dfd;
    // The tails of F need not be monotone in the degrees of freedom, so in modes 3 and 4 a second
    // solution may exist; the search returns one.
    search_quantity(
        *unknown, mode == 2 ? kNonNegativeRange : kPositiveRange, p, q, false,
        [&](double v, double& cum, double& ccum) {
            cumulative_f(mode == 2 ? v : f, mode == 3 ? v : dfn, mode == 4 ? v : dfd, cum, ccum);
            return true;
        },
        status, bound);
}

void cdf_noncentral_f(int mode, double& p, double& q, double& f, double& dfn, double& dfd, double& pnonc, int& status,
                      double& bound) {
    const double top = 1.0 - 1e-16;
    Checker c{status, bound};
    c.mode(mode, 5);
    // As in the non-central chi-square, only p is checked and matched, and q is left as it was in
    // modes 2 to 5.
    if (mode != 1) c.fail_if(!(p >= 0.0) || p > top, -2, p > top ? top : 0.0);
    if (mode != 2) c.fail_if(!(f >= 0.0), -4, 0.0);
    if (mode != 3) c.fail_if(!(dfn > 0.0), -5, 0.0);
    if (mode != 4) c.fail_if(!(dfd > 0.0), -6, 0.0);
    if (mode != 5) c.fail_if(!(pnonc >= 0.0), -7, 0.0);
    if (c.failed) return;
    if (mode == 1) {
        cumulative_noncentral_f(f, dfn, dfd, pnonc, p, q);
        status = 0;
        return;
    }
    double* unknown = mode == 2 ? &f : mode == 3 ? &dfn : mode == 4 ? &dfd : &pnonc;
    // Non-centrality is searched up to 1e4 only; a larger answer ends with status 2 and bound 1e4.
    SearchRange range = mode == 2   ? kNonNegativeRange
                        : mode == 5 ? SearchRange{5.0, 0.0, 1e4, 0.0, 1e4}
                                    : kPositiveRange;
    search_quantity(
        *unknown, range, p, q, true,
        [&](double v, double& cum, double& ccum) {
            cumulative_noncentral_f(mode == 2 ? v : f, mode == 3 ? v : dfn, mode == 4 ? v : dfd, mode == 5 ? v : pnonc,
                                    cum, ccum);
            return true;
        },
        status, bound);
}

// X and SCALE enter only through their product, so modes 2 and 4 share one inversion and just the
// shape needs a search.
void cdf_gamma(int mode, double& p, double& q, double& x, double& shape, double& scale, int& status, double& bound) {
    Checker c{status, bound};
    c.mode(mode, 4);
    if (mode != 1) {
        c.unit(p, -2, false);
        c.unit(q, -3, true);
    }
    if (mode != 2) c.fail_if(!(x >= 0.0), -4, 0.0);
    if (mode != 3) c.fail_if(!(shape > 0.0), -5, 0.0);
    if (mode != 4) c.fail_if(!(scale > 0.0), -6, 0.0);
    if (mode != 1) c.sum_is_one(p, q, 3);
    if (c.failed) return;
    if (mode == 1) {
        status = cumulative_gamma(x * scale, shape, p, q) ? 0 : 10;
    } else if (mode == 2 || mode == 4) {
        double xx = 0.0;
        int error_code = 0;
        // The start -1.0 is not positive, so the inversion chooses its own. It yields the product
        // x * scale.
        inverse_incomplete_gamma(shape, xx, -1.0, p, q, error_code);
        // Every negative code, including the one for uncertain accuracy, becomes status 10, and x
        // or scale keeps its input value.
        if (error_code < 0) {
            status = 10;
            return;
        }
        if (mode == 2) {
            // Example: shape 1, scale 2 and p = 0.5 give xx = ln 2, about 0.693, and so x of about
            // 0.347.
            x = xx / scale;
        } else {
            scale = xx / x;
        }
        status = 0;
    } else {
        search_quantity(
            shape, kPositiveRange, p, q, false,
            [&](double v, double& cum, double& ccum) { return cumulative_gamma(x * scale, v, cum, ccum); }, status,
            bound);
    }
}

// S and XN may both be 0 and are searched from 0 upward as real numbers, so the result is not
// rounded to a whole count.
void cdf_negative_binomial(int mode, double& p, double& q, double& s, double& xn, double& pr, double& ompr, int& status,
                           double& bound) {
    Checker c{status, bound};
    c.mode(mode, 4);
    if (mode != 1) {
        c.unit(p, -2, false);
        c.unit(q, -3, true);
    }
    if (mode != 2) c.fail_if(!(s >= 0.0), -4, 0.0);
    if (mode != 3) c.fail_if(!(xn >= 0.0), -5, 0.0);
    if (mode != 4) {
        c.unit(pr, -6, false);
        c.unit(ompr, -7, false);
    }
    if (mode != 1) c.sum_is_one(p, q, 3);
    if (mode != 4) c.sum_is_one(pr, ompr, 4);
    if (c.failed) return;
    if (mode == 1) {
        cumulative_negative_binomial(s, xn, pr, ompr, p, q);
        status = 0;
    } else if (mode == 4) {
        search_pair(
            pr, ompr, p, q,
            [&](double u, double v, double& cum, double& ccum) {
                cumulative_negative_binomial(s, xn, u, v, cum, ccum);
            },
            status, bound);
    } else {
        double* unknown = mode == 2 ? &s : &xn;
        search_quantity(
            *unknown, kNonNegativeRange, p, q, false,
            [&](double v, double& cum, double& ccum) {
                cumulative_negative_binomial(mode == 2 ? v : s, mode == 3 ? v : xn, pr, ompr, cum, ccum);
                return true;
            },
            status, bound);
    }
}

// No search is needed: the standard quantile z ties x, mean and sd together by x = mean + sd * z,
// and each mode solves that for its unknown.
void cdf_normal(int mode, double& p, double& q, double& x, double& mean, double& sd, int& status, double& bound) {
    Checker c{status, bound};
    c.mode(mode, 4);
    if (mode != 1) {
        // Both tails must be above 0, because a tail of 0 has no finite quantile.
        c.unit(p, -2, true);
        c.unit(q, -3, true);
        c.sum_is_one(p, q, 3);
    }
    if (mode != 4) c.fail_if(!(sd > 0.0), -6, 0.0);
    if (c.failed) return;
    status = 0;
    if (mode == 1) {
        cumulative_normal((x - mean) / sd, p, q);
        return;
    }
    double z = inverse_normal(p, q);
    if (mode == 2) {
        // With p = 0.975, mean 10 and sd 2, z is about 1.96 and x about 13.92.
        x = sd * z + mean;
    } else if (mode == 3) {
        mean = x - sd * z;
    } else {
        sd = (x - mean) / z;
    }
}

// S is treated as a real number, so mode 2 can return a fraction between two counts.
void cdf_poisson(int mode, double& p, double& q, double& s, double& xlam, int& status, double& bound) {
    Checker c{status, bound};
    c.mode(mode, 3);
    if (mode != 1) {
        c.unit(p, -2, false);
        c.unit(q, -3, true);
    }
    if (mode != 2) c.fail_if(!(s >= 0.0), -4, 0.0);
    if (mode != 3) c.fail_if(!(xlam >= 0.0), -5, 0.0);
    if (mode != 1) c.sum_is_one(p, q, 3);
    if (c.failed) return;
    if (mode == 1) {
        status = cumulative_poisson(s, xlam, p, q) ? 0 : 10;
        return;
    }
    double* unknown = mode == 2 ? &s : &xlam;
    search_quantity(
        *unknown, kNonNegativeRange, p, q, false,
        [&](double v, double& cum, double& ccum) {
            return cumulative_poisson(mode == 2 ? v : s, mode == 3 ? v : xlam, cum, ccum);
        },
        status, bound);
}

// T has no check of its own because both signs are valid, so status -4 does not occur here.
void cdf_t(int mode, double& p, double& q, double& t, double& df, int& status, double& bound) {
    Checker c{status, bound};
    c.mode(mode, 3);
    if (mode != 1) {
        c.unit(p, -2, true);
        c.unit(q, -3, true);
    }
    if (mode != 3) c.fail_if(!(df > 0.0), -5, 0.0);
    if (mode != 1) c.sum_is_one(p, q, 3);
    if (c.failed) return;
    if (mode == 1) {
        cumulative_t(t, df, p, q);
        status = 0;
    } else if (mode == 2) {
        // The start value is computed from p, q and df before the search overwrites t. A start
        // near the answer matters on a range that runs from -1e300 to 1e300.
        search_quantity(
            t, {t_start_value(p, q, df), -1e300, 1e300, -1e300, 1e300}, p, q, false,
            [&](double v, double& cum, double& ccum) {
                cumulative_t(v, df, cum, ccum);
                return true;
            },
            status, bound);
    } else {
        // The degrees of freedom stop at 1e10, where the t distribution is already practically
        // normal; an answer beyond that gives status 2 with bound 1e10.
        search_quantity(
            df, {5.0, 1e-300, 1e10, 1e-300, 1e10}, p, q, false,
            [&](double v, double& cum, double& ccum) {
                cumulative_t(t, v, cum, ccum);
                return true;
            },
            status, bound);
    }
}
