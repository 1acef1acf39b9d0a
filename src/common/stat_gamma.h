// Regularised incomplete gamma ratios and the special functions beneath them,
// shared by the chi-square front end and the rest of the distribution family.
// All routines are pure; none prints or throws.
#pragma once

// Takes a >= 0, x >= 0 and a selector (0 full accuracy, 1 six digits, other
// three); writes P(a, x) and Q(a, x) = 1 - P(a, x). On failure (a < 0, x < 0,
// a = x = 0, or x/a indeterminately close to 1 for a above about 6.6e28)
// writes P = 2 and leaves Q unwritten.
void incomplete_gamma_ratio(double a, double x, double& p, double& q, int selector);
// Takes a < 1 and 0 < x < 1.1; writes P(a, x) and Q(a, x) from the Taylor
// series of P(a, x) / x^a, summed until a term is at most tol_scale / (a + 1).
void small_a_gamma_series(double a, double x, double tol_scale, double& p, double& q);

// Takes x and a flag; returns erfc(x), or exp(x*x) * erfc(x) when scaled != 0.
double complementary_error_function(int scaled, double x);
// Takes x; returns erf(x).
double error_function(double x);
// Takes a; returns Gamma(a), or 0 where it cannot be computed (a pole, |a| >= 1000,
// or a result beyond the double range).
double gamma_function(double a);
// Takes a in [-0.5, 1.5]; returns 1/Gamma(1 + a) - 1.
double reciprocal_gamma_minus_one(double a);
// Takes x; returns exp(x) - 1 without cancellation near 0.
double exp_minus_one(double x);
// Takes x > 0; returns x - 1 - ln(x) without cancellation near 1.
double x_minus_one_minus_log(double x);
// Takes 1, 2 or 3; returns the machine epsilon 2^-52 (1 and below), the smallest
// normal double (2), or the largest finite double (3 and above).
double machine_real_constant(int i);
// Takes a selector; returns the largest safe argument of exp when selector is 0
// (709.775...), else the most negative one whose exp is a normal double (-708.389...).
double exp_argument_limit(int selector);
