// Series and continued-fraction forms of the incomplete gamma and beta
// functions, the t and F tails built on them, and the critical-value searches.
// Bad arguments throw a message text.
#pragma once

namespace StatFunc {

// Takes x > 0; returns ln Gamma(x) (6-term Lanczos form).
double gammln(double x);
// Takes a, x >= 0; returns P(a, x) by the series and sets gln = ln Gamma(a).
// Throws "x less than 0 in routine gser" or, after 500 terms,
// "a too large, ITMAX too small in routine gser".
double gser(double a, double x, double& gln);
// Takes a, x; returns Q(a, x) by the continued fraction and sets gln. Throws
// "a too large, ITMAX too small in gcf" after 100 steps.
double gcf(double a, double x, double& gln);
// Takes a > 0, x >= 0; returns P(a, x). Throws "Invalid arguments in routine gammp".
double gammp(double a, double x);
// Takes df, x; returns the chi-square upper tail 1 - P(df/2, x/2). Throws as gammp.
double chi_square_p_value_by_gamma(double df, double x);
// Continued fraction of the incomplete beta function (300 steps at most).
double betacf(double a, double b, double x);
// Takes a, b > 0 and x in [0, 1]; returns I_x(a, b). Throws "Bad x in routine betai!".
double betai(double a, double b, double x);
// Takes df, t and the two-tailed flag; returns the t-test p-value.
double t_test_p_value(double df, double t, bool two_tailed);
// Takes df1, df2, F; returns the upper tail of F(df1, df2).
double f_test_p_value(double df1, double df2, double f);

// Takes df and p (degrees of freedom first); returns the x whose chi-square upper
// tail is p, within about 1e-8; 0 when p >= 1. Throws
// "Invalid arguments in routine gammp" when df <= 0.
double chi_square_critical_value(double df, double p);
// Takes df and a one-tailed p in (0, 0.5); returns the t whose upper tail is p.
double t_critical_value(double df, double p);
// Takes df1, df2 and p in (0, 1); returns the F whose upper tail is p.
double f_critical_value(double df1, double df2, double p);

}  // namespace StatFunc
