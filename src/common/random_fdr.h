// Random deviates on a shuffled congruential generator (one per thread),
// false-discovery-rate thresholds with a spline-smoothed null share, and
// closed-form normal approximations. Messages are thrown with throw_message.
#pragma once

#include <cstdint>
#include <vector>

// Puts the calling thread's generator back to its state at start (empty table, no spare).
void reset_random_generator();
// Uniform deviate in (0, 1). A seed <= 0 (or the first call) restarts the
// shuffle table from |seed| (1 for 0 or a positive first seed).
double ran1(int32_t& seed);
// Standard normal deviate by the polar method; a negative seed also drops the
// stored spare deviate.
double gasdev(int32_t& seed);
// Resizes out to n values sd * gasdev + mean, sd = sqrt(variance).
void gaussian_sequence(int32_t& seed, std::vector<double>& out, int64_t n, double mean, double variance);
// Gamma deviate of shape a > 1 and unit scale (Cheng and Feast's ratio method).
double gamdev(int32_t& seed, double a);
// Advances state to the next value of a permutation of [lo, hi]; the value is
// lo + state / 4. Throws for a range wider than 2^28 or a state that can never
// reach the range.
void permutation_step(int32_t lo, int32_t hi, int32_t& state);

namespace StatFunc {
// n normal deviates with sample mean exactly 0 and sample variance (divisor
// n - 1) exactly `variance`; throws "Invalid size! StatFunc::gasdev_seq" for n < 2.
void gasdev_seq(int32_t& seed, std::vector<double>& out, int32_t n, double variance);
// Uniform deviate in (a, b) from the running stream. Throws "b must larger than a! StatFunc::UniformDev" when a >= b.
double UniformDev(double a, double b, int32_t& seed);
// Chi-square deviate; throws "Invalid degree of freedom! StatFunc::chidev" for df <= 2.
double chidev(int32_t& seed, double df);
// Step-up p-value threshold k * alpha / n at the first k that separates the
// sorted p-values; when the largest p-value exceeds alpha, alpha with keep,
// else -1. Throws "Invalid size! StatFunc::ControlFDR"
// for fewer than two p-values.
double ControlFDR(const std::vector<double>& p, double alpha, bool keep);
}  // namespace StatFunc

// Step-up threshold that compares the last p-value with its own threshold
// only; 0 for no p-values, alpha when no threshold holds.
double fdr_threshold(const std::vector<double>& p, double alpha);
// Sorts p in place, fills qv with the q-values and fdr with the estimated FDR
// at the returned threshold, the midpoint of the p-values around target x.
// Fewer than two p-values return x and write nothing.
double qvalue_threshold(std::vector<double>& p, std::vector<double>& qv, double x, double& fdr);
// Storey's null share from sorted p-values over the lambda grid, capped at 1.
double estimate_pi0(const std::vector<double>& p, const std::vector<double>& lambda);
// Second derivatives of the cubic spline through (x, y) with end slopes yp1
// and ypn (above 9.9e29: natural end) into y2, which holds one per knot.
void spline(const std::vector<double>& x, const std::vector<double>& y, double yp1, double ypn,
            std::vector<double>& y2);
// Spline value at t, returned and stored in value. Throws "Bad xa input to
// routine splint" for two equal bracketing knots.
double splint(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& y2, double t,
              double& value);

// erf(x) for x >= 0 by a sixth-degree rational form (absolute error ~3e-7).
double erf_approximation(double x);
// P(Z > x) by the five-term polynomial form (absolute error ~7.5e-8).
double normal_upper_tail(double x);
// Standard normal density with an 8-digit constant.
double normal_density(double x);
// Taylor correction of the inverse normal from x0 for a tail difference d.
double normal_quantile_step(double x0, double d);
// Four correction steps from 0: the x with upper tail p (lower tail with the flag).
double normal_quantile(double p, bool lower);
