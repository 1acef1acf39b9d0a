// The standard error of an effect derived from its p-value: |b / sqrt(q)| with
// q the 1-df chi-square quantile of p. The quantile search costs about a
// microsecond, and genome-wide outputs print p with six significant digits, so
// the same p recurs often: a direct-mapped memo keyed by the bits of p returns
// the same value the search gives, without searching again.
#pragma once

#include <cstdint>
#include <vector>

class ChiSquareQuantileMemo {
  public:
    ChiSquareQuantileMemo();
    // chi_square_quantile(p, 1).
    double quantile(double p);

  private:
    struct Slot {
        uint64_t key;
        double value;
    };
    std::vector<Slot> slots_;
};

// The smallest normal double, which a p-value of 0 becomes.
constexpr double kSmallestNormalP = 2.2250738585072014e-308;
