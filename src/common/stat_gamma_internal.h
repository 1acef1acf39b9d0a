// Pieces of the special functions that the incomplete gamma ratio combines in
// its own way; not for use outside the statistical library.
#pragma once

// Takes x; returns exp(-x*x) with the rounding of x*x compensated.
double exp_of_minus_square(double x);
// Takes 0.5 < x <= 4; returns exp(x*x) * erfc(x).
double erfcx_mid(double x);
// Takes x > 4; returns x * exp(x*x) * erfc(x).
double erfcx_tail_times_x(double x);
// Takes t = 1/x^2; returns the Stirling series of ln Gamma(x) beyond
// (x - 0.5) ln x - x + ln sqrt(2 pi), divided by 1/x (five terms).
double stirling_series(double t);
