// The cumulative-distribution family beside the chi-square front end: ten
// front ends (mode, inputs, status and bound by reference), their cumulative
// functions, the incomplete beta ratio with its evaluation methods, the
// inverse incomplete gamma ratio, the normal integral and quantile, and the
// log-gamma, log-beta and digamma family. Nothing here prints or throws,
// except DSTREM and DLANOR, which end the run with status 1 on a bad argument.
//
// Front-end status: 0 success; -1 mode out of range (bound 1 below, else the
// highest mode); -2 ... -7 an argument out of range (bound: the crossed end);
// 3 P + Q and 4 the pair X + Y or PR + OMPR differing from 1 by more than
// 3 eps (bound 0 for a negative sum, else 1); 1 and 2 the answer below or
// above the search range (bound: that end); 10 the underlying ratio failed.
#pragma once

#include <cstdint>

// --- Front ends ---------------------------------------------------------------
// Beta: 1 P,Q; 2 X,Y; 3 A; 4 B.
void cdf_beta(int mode, double& p, double& q, double& x, double& y, double& a, double& b, int& status, double& bound);
// Binomial with S successes in XN trials: 1 P,Q; 2 S; 3 XN; 4 PR,OMPR.
void cdf_binomial(int mode, double& p, double& q, double& s, double& xn, double& pr, double& ompr, int& status,
                  double& bound);
// Non-central chi-square: 1 P,Q; 2 X; 3 DF; 4 PNONC.
void cdf_noncentral_chi_square(int mode, double& p, double& q, double& x, double& df, double& pnonc, int& status,
                               double& bound);
// F: 1 P,Q; 2 F; 3 DFN; 4 DFD.
void cdf_f(int mode, double& p, double& q, double& f, double& dfn, double& dfd, int& status, double& bound);
// Non-central F: 1 P,Q; 2 F; 3 DFN; 4 DFD; 5 PNONC.
void cdf_noncentral_f(int mode, double& p, double& q, double& f, double& dfn, double& dfd, double& pnonc, int& status,
                      double& bound);
// Gamma with rate SCALE: 1 P,Q; 2 X; 3 SHAPE; 4 SCALE.
void cdf_gamma(int mode, double& p, double& q, double& x, double& shape, double& scale, int& status, double& bound);
// Negative binomial, S failures before XN successes: 1 P,Q; 2 S; 3 XN; 4 PR,OMPR.
void cdf_negative_binomial(int mode, double& p, double& q, double& s, double& xn, double& pr, double& ompr, int& status,
                           double& bound);
// Normal: 1 P,Q; 2 X; 3 MEAN; 4 SD.
void cdf_normal(int mode, double& p, double& q, double& x, double& mean, double& sd, int& status, double& bound);
// Poisson: 1 P,Q; 2 S; 3 XLAM.
void cdf_poisson(int mode, double& p, double& q, double& s, double& xlam, int& status, double& bound);
// Student t: 1 P,Q; 2 T; 3 DF.
void cdf_t(int mode, double& p, double& q, double& t, double& df, int& status, double& bound);

// --- Cumulative functions: lower tail into cum, upper into ccum --------------
void cumulative_beta(double x, double y, double a, double b, double& cum, double& ccum);
void cumulative_binomial(double s, double xn, double pr, double ompr, double& cum, double& ccum);
// The chi-square based tails return false (tails unwritten or partial) when
// the incomplete gamma ratio fails.
bool cumulative_chi_square(double x, double df, double& cum, double& ccum);
bool cumulative_noncentral_chi_square(double x, double df, double pnonc, double& cum, double& ccum);
void cumulative_f(double f, double dfn, double dfd, double& cum, double& ccum);
void cumulative_noncentral_f(double f, double dfn, double dfd, double pnonc, double& cum, double& ccum);
// The gamma tails; returns false (tails unwritten) when the incomplete gamma ratio fails.
bool cumulative_gamma(double x, double a, double& cum, double& ccum);
void cumulative_negative_binomial(double s, double xn, double pr, double ompr, double& cum, double& ccum);
void cumulative_normal(double z, double& cum, double& ccum);
bool cumulative_poisson(double s, double xlam, double& cum, double& ccum);
void cumulative_t(double t, double df, double& cum, double& ccum);

// --- Incomplete beta ratio and its methods -----------------------------------
// I_x(a, b) into w and 1 - I_x(a, b) into w1; error code 0, or 1 a or b < 0,
// 2 a = b = 0, 3 x outside [0, 1], 4 y outside [0, 1], 5 |x + y - 1| > 3 eps,
// 6 x = a = 0, 7 y = b = 0 (both tails 0 then).
void incomplete_beta_ratio(double a, double b, double x, double y, double& w, double& w1, int& error_code);
// I_x(a, b) by its power series (b <= 1 or b x <= 0.7).
double beta_power_series(double a, double b, double x, double eps);
// 1 - I_x(a, b) for a below eps.
double beta_small_a_series(double a, double b, double x, double eps);
// I_x(a, b) for b below eps.
double beta_small_b_series(double a, double b, double x, double eps);
// I_x(a, b) by the continued fraction, a and b above 1; lambda = (a + b) y - b.
double beta_continued_fraction(double a, double b, double x, double y, double lambda, double eps);
// Adds to w the asymptotic expansion of I_x(a, b) for large a and b <= 1 and
// sets error_code 1 when it cannot be formed.
void beta_asymptotic_large_a(double a, double b, double x, double y, double& w, double eps, int& error_code);
// I_x(a, b) for large a and b, lambda = (a + b) y - b >= 0.
double beta_asymptotic_large_ab(double a, double b, double lambda, double eps);
// I_x(a, b) - I_x(a + n, b) for a whole n >= 1.
double beta_shift_difference(double a, double b, double x, double y, int n, double eps);
// x^a y^b / B(a, b).
double beta_prefactor(double a, double b, double x, double y);
// exp(mu) x^a y^b / B(a, b).
double beta_prefactor_scaled(int mu, double a, double b, double x, double y);
// P(a, x) and Q(a, x) for a <= 1 given r = exp(-x) x^a / Gamma(a).
void incomplete_gamma_small_a(double a, double x, double r, double& p, double& q, double eps);

// --- Inverse incomplete gamma ------------------------------------------------
// The x with P(a, x) = p (Q(a, x) = q), from the start x0 when x0 > 0. Error
// code: steps taken (0 when none); -2 a <= 0; -4 |p + q - 1| > eps; -3 no
// solution; -6 no convergence in 20 steps; -7 a non-positive iterate; -8 a
// value of uncertain accuracy. p = 0 gives 0 and q = 0 the largest double.
void inverse_incomplete_gamma(double a, double& x, double x0, double p, double q, int& error_code);
// exp(-x) x^a / Gamma(a).
double gamma_prefactor(double a, double x);

// --- Normal quantile and start values ----------------------------------------
// The z with lower tail p and upper tail q (Newton from the start value).
double inverse_normal(double p, double q);
// The rational start for the normal quantile of p.
double normal_start_value(double p);
// Cornish-Fisher start for the t quantile with tails p, q and df degrees.
double t_start_value(double p, double q, double df);

// --- Log-gamma, log-beta, digamma --------------------------------------------
double log_gamma(double x);                      // ln Gamma(x), x > 0
double log_gamma_positive(double a);             // ln Gamma(a), a > 0
double log_gamma_one_plus(double a);             // ln Gamma(1 + a), -0.2 <= a <= 1.25
double log_gamma_sum(double a, double b);        // ln Gamma(a + b), 1 <= a, b <= 2
double log_gamma_ratio(double a, double b);      // ln(Gamma(b) / Gamma(a + b)), b >= 8
double log_beta(double a, double b);             // ln B(a, b)
double log_beta_correction(double a, double b);  // Stirling correction of ln B, a, b >= 8
double log_beta_remainder(double a, double b);   // Stirling remainders of ln B, a, b > 0
// Stirling remainder of ln Gamma(z); z <= 0 ends the run with status 1.
double DSTREM(double z);
// ln Phi(-|x|) for |x| >= 5 by the asymptotic series; |x| < 5 ends the run with status 1.
double DLANOR(double x);
// psi(x); 0 at 0, at negative integers and at x <= -2147483647.
double digamma(double x);
double log_one_plus(double a);          // ln(1 + a)
double log_one_minus(double x);         // ln(1 - x)
double x_minus_log_one_plus(double x);  // x - ln(1 + x)
double exp_sum(int mu, double x);       // exp(mu + x) without premature overflow
// Sum of coefficient[i] x^i, i = 0 .. n - 1.
double polynomial_value(const double* coefficient, int n, double x);
// Integer machine table, index 1 .. 10 (base, digits, largest integer, float
// base, single and double significand digits and exponent range); 0 otherwise.
int32_t machine_integer_constant(int i);

// --- Small numeric routines --------------------------------------------------
int64_t truncate_positive(double a);  // 0 below 1, else the truncation
double truncate_toward_zero(double a);
double smaller_of(double a, double b);
double larger_of(double a, double b);
double magnitude_with_sign(double a, double b);   // |a| with the sign of b
int64_t integer_remainder(int64_t a, int64_t b);  // a % b; a when b is 0
// Writes message (when given) and a line end on stderr; ends the run with status 1.
[[noreturn]] void stop_with_message(const char* message);
