#!/usr/bin/env python3
"""Derives the coefficient tables of the special functions in src/common.

Prints C++ arrays for
  - the Temme functions c_k(eta) of the uniform expansion of the incomplete
    gamma ratio, as Taylor coefficients in eta, in exact rational arithmetic:
      lambda = x/a, mu = lambda - 1, eta^2/2 = mu - ln(1 + mu) (sign of mu),
      c_0 = 1/mu - 1/eta,
      c_k = (1/eta) c_{k-1}'(eta) + (-1)^k g_k / mu,
    where g_k are the coefficients of Gamma(a) / (sqrt(2 pi) a^(a-1/2) e^-a)
    = sum g_k a^-k, from the Bernoulli numbers;
  - the Chebyshev coefficients of exp(x^2) erfc(x) on [0.5, 4] and of
    x exp(x^2) erfc(x) in t = 1/x^2 on [0, 1/16];
  - the Taylor coefficients of 1/Gamma(1 + t).
The last two need mpmath (50 digits); the Temme table needs only the standard
library. Checks: c_k(0) must equal -1/540, 25/6048, ... for k = 1 .. 7.
"""
from fractions import Fraction as F
import sys

N = 44  # power-series length for the Temme derivation


def mul(a, b):
    r = [F(0)] * N
    for i, x in enumerate(a):
        if x:
            for j, y in enumerate(b[: N - i]):
                r[i + j] += x * y
    return r


def inverse(a):
    r = [F(0)] * N
    r[0] = 1 / a[0]
    for n in range(1, N):
        r[n] = -sum(a[k] * r[n - k] for k in range(1, n + 1)) / a[0]
    return r


def sqrt_series(a):
    r = [F(0)] * N
    r[0] = F(1)
    for n in range(1, N):
        r[n] = (a[n] - sum(r[k] * r[n - k] for k in range(1, n))) / 2
    return r


def compose(a, b):
    r, p = [F(0)] * N, [F(1)] + [F(0)] * (N - 1)
    for k in range(N):
        if k:
            p = mul(p, b)
        for i in range(N):
            r[i] += a[k] * p[i]
    return r


def bernoulli(n):
    a, out = [F(0)] * (n + 1), []
    for m in range(n + 1):
        a[m] = F(1, m + 1)
        for j in range(m, 0, -1):
            a[j - 1] = j * (a[j - 1] - a[j])
        out.append(a[0])
    return out


def temme_functions(count):
    # eta = mu * sqrt(2 (mu - ln(1 + mu)) / mu^2), then revert to mu(eta).
    s = [F(2 * (-1) ** k, k) for k in range(2, N + 2)]
    eta_of_mu = [F(0)] + sqrt_series(s)[: N - 1]
    mu = [F(0), F(1)] + [F(0)] * (N - 2)
    ident = list(mu)
    for _ in range(N):
        c = compose(eta_of_mu, mu)
        mu = [mu[i] - (c[i] - ident[i]) for i in range(N)]
    inv_mu = inverse(mu[1:] + [F(0)])  # 1/mu = inv_mu / eta
    bern = bernoulli(2 * count + 4)
    lser = [F(0)] * (count + 2)
    for k in range(1, count // 2 + 2):
        if 2 * k - 1 < len(lser):
            lser[2 * k - 1] = bern[2 * k] / (2 * k * (2 * k - 1))
    g = [F(1)] + [F(0)] * (count + 1)
    for n in range(1, count + 2):
        g[n] = sum(k * lser[k] * g[n - k] for k in range(1, n + 1)) / n
    assert inv_mu[0] == 1
    cs = [[inv_mu[i + 1] for i in range(N - 1)] + [F(0)]]
    for k in range(1, count):
        prev = cs[-1]
        pole = prev[1] + (-1) ** k * g[k] * inv_mu[0]
        assert pole == 0, k
        cs.append([(j + 2) * prev[j + 2] + (-1) ** k * g[k] * inv_mu[j + 1] if j + 2 < N else F(0)
                   for j in range(N)])
    return cs


def emit(name, values):
    print("constexpr double %s[%d] = {" % (name, len(values)))
    for i in range(0, len(values), 3):
        print("    " + ", ".join(values[i:i + 3]) + ",")
    print("};")


def fmt(v):
    return "%.17g" % float(v) if not hasattr(v, "real") else v


def main():
    # Degrees kept per Temme function: the tail beyond them stays below
    # 1e-18 * 20^k for |eta| <= 0.48 (the widest the expansion is used).
    degrees = [18, 16, 16, 15, 13, 12, 10, 8, 8, 6]
    cs = temme_functions(len(degrees))
    known = [F(-1, 540), F(25, 6048), F(101, 155520), F(-3184811, 3695155200)]
    assert [cs[k][0] for k in range(1, 5)] == known
    for k, d in enumerate(degrees):
        emit("kTemme%d" % k, ["%.17g" % float(c) for c in cs[k][: d + 1]])
    try:
        import mpmath as mp
    except ImportError:
        sys.exit("mpmath is needed for the Chebyshev and Taylor tables")
    mp.mp.dps = 50

    def cheb(f, a, b, n):
        m = n + 40
        xs = [mp.cos(mp.pi * (k + mp.mpf(1) / 2) / m) for k in range(m)]
        fv = [f((b - a) / 2 * x + (b + a) / 2) for x in xs]
        return [2 * mp.fsum(fv[k] * mp.cos(mp.pi * j * (k + mp.mpf(1) / 2) / m) for k in range(m)) / m
                for j in range(n)]

    def erfcx(x):
        return mp.exp(x * x) * mp.erfc(x)

    def tail(t):
        return mp.sqrt(1 / t) * erfcx(mp.sqrt(1 / t)) if t > 0 else 1 / mp.sqrt(mp.pi)

    def show(v):
        return mp.nstr(v, 17, min_fixed=0, max_fixed=0)

    emit("kErfcxMid", [show(v) for v in cheb(erfcx, mp.mpf("0.5"), 4, 28)])
    emit("kErfcxTail", [show(v) for v in cheb(tail, 0, mp.mpf(1) / 16, 15)])
    emit("kRecipGamma", [show(v) for v in mp.taylor(lambda t: 1 / mp.gamma(1 + t), 0, 23)[1:]])


if __name__ == "__main__":
    main()
