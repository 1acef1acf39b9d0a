// The "p <= threshold" test of 1-df chi-square statistics that the scans over
// stored QTL values make for every pair, with the tail evaluated only where the
// answer is not already settled by the statistic itself.
#pragma once

// The 1-df p-value of the statistic z2, or -9 when it has none: z2 not a
// number, infinite (a standard error of 0) or negative. A pair without a
// p-value never passes a threshold, never becomes a top SNP and is written "NA".
double chi_square_1df_p_value(double z2);

// True when p is a p-value (not -9, not a number).
inline bool is_p_value(double p) { return p >= 0 && p <= 1; }

class ChiSquareThreshold {
  public:
    // threshold is a p-value in [0, 1].
    explicit ChiSquareThreshold(double threshold);
    // False when z2 certainly has a p-value above the threshold (or none); true
    // when its p-value must be computed to tell.
    bool may_pass(double z2) const { return z2 >= cut_ && z2 <= kMaxFinite; }
    // The p-value of z2 into p and whether p <= threshold (strict: p < threshold).
    // p is -9 when the tail was not evaluated or z2 has no p-value.
    bool passes(double z2, double& p, bool strict = false) const;
    double threshold() const { return threshold_; }

  private:
    static constexpr double kMaxFinite = 1.7976931348623157e308;
    double threshold_;
    double cut_ = 0;  // z2 below it has p > threshold
};
