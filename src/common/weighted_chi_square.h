// Upper tail of a weighted sum of independent 1-df chi-squares,
// Q = sum_i w_i chi2_1,i, by a saddle-point approximation with a Satterthwaite
// fallback. Pure functions; the caller's weights are never changed.
#pragma once

#include <Eigen/Dense>

// Takes the observed value x and at least one weight; returns P(Q > x): the
// saddle-point value, else the Satterthwaite value, which is 2 when all weights
// sum to 0 and -9 when the scaled statistic is negative. Never NaN for finite input.
double weighted_chi_square_p_value(double x, const Eigen::VectorXd& weights);

// Saddle-point tail, or 2 when it gives no value (no weights, largest weight <= 0, saddle
// point within 1e-4 of 0, root not bracketed, or a result that is not finite).
double saddle_point_p_value(double x, const Eigen::VectorXd& weights);
// Tail of the scaled chi-square with matching first two moments; 2 when the
// weights sum to 0, -9 when the chi-square tail gives no value.
double satterthwaite_p_value(double x, const Eigen::VectorXd& weights);
// Brent's root of K'(zeta) = x in [lower, upper]; an end when f is 0 there;
// upper + 10 when the root is not bracketed or 1001 steps do not reach it.
double solve_saddle_point(const Eigen::VectorXd& weights, double x, double lower, double upper, double tolerance);

// Cumulant generating function K(zeta) = -1/2 sum ln(1 - 2 zeta w_i) and its
// first two derivatives.
double cumulant_function(double zeta, const Eigen::VectorXd& weights);
double cumulant_derivative(double zeta, const Eigen::VectorXd& weights);
double cumulant_second_derivative(double zeta, const Eigen::VectorXd& weights);
// K'(zeta) - x.
double saddle_point_equation(double zeta, const Eigen::VectorXd& weights, double x);
