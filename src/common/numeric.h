// Small numerical routines on lists of numbers; they hold no state.
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <vector>

// |x|.
double abs_value(const double& x);
// True when |a - b| < 2^-52; false when either is not a number.
bool nearly_equal(double a, double b);
// True when |a - b| >= 2^-52.
bool not_nearly_equal(double a, double b);
double square_value(const double& x);
// b when b > a, else a.
double max_value(const double& a, const double& b);
// b when b < a, else a.
double min_value(const double& a, const double& b);
// |a| when b >= 0, else -|a|.
double sign_transfer(const double& a, const double& b);

// Sum; 0 for an empty list.
double vector_sum(const std::vector<double>& x);
// Mean of a non-empty list.
double vector_mean(const std::vector<double>& x);
// Median of a non-empty list (the list is not changed).
double vector_median(const std::vector<double>& x);
// Sample variance (divisor n - 1); 0 when n < 2.
double sample_variance(const std::vector<double>& x);
// Sample covariance over the first x.size() values of both (y at least as long,
// x at least two values).
double sample_covariance(const std::vector<double>& x, const std::vector<double>& y);

// Index of the largest |x| by one walk from index 0: index i takes over when
// best - |x_i| < 1e-6 (ties and near ties go to the later one); 0 when n < 2.
int32_t max_abs_index(const std::vector<double>& x);
// The same rule on a dense vector with at least one value.
int32_t max_abs_index_eigen(const Eigen::VectorXd& x);
// The walk of max_abs_index one value at a time, for values that are not
// gathered in a vector: step(x) for each in order (true when x takes over);
// index() is then what max_abs_index gives for them.
class MaxAbsWalk {
  public:
    bool step(double x) {
        const double v = std::fabs(x);
        // Ties and near ties (within 1e-6) go to the later value.
        const bool takes = n_ == 0 || best_ - v < kTieMargin;
        if (takes) {
            best_ = v;
            answer_ = n_;
        }
        ++n_;
        return takes;
    }
    int64_t index() const { return answer_; }
    int64_t count() const { return n_; }

  private:
    static constexpr double kTieMargin = 1e-6;
    double best_ = 0;
    int64_t answer_ = 0;
    int64_t n_ = 0;
};

// ranks[i] = number of values strictly smaller than x[i].
void min_ranks(const std::vector<double>& x, std::vector<int32_t>& ranks);
void min_ranks_int(const std::vector<int32_t>& x, std::vector<int32_t>& ranks);
// Distinct ranks 0 .. n-1; among equal values the last element gets the lowest.
void distinct_ranks(const std::vector<int32_t>& x, std::vector<int32_t>& ranks);
// Sorts ascending and removes repeated values.
void sort_unique_uints(std::vector<uint32_t>& x);
// result[i] = position of a[i]'s first occurrence in b, or -9.
void match_uint_values(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<int32_t>& result);

// Pearson correlation (0 when either variance is not positive). Lists of
// different or zero length end the run (status 1) with
// "Error: The lengths of x and y do not match.\n".
double pearson_correlation(const std::vector<double>& x, const std::vector<double>& y);
// Correlation of dense vectors: x.y / (n - 1) with the second flag, x.y / (|x| |y|)
// with the first, else the textbook formula. Different lengths end the run.
double vector_correlation(const Eigen::VectorXd& x, const Eigen::VectorXd& y, bool unit_length, bool standardised);
// A seed from the clock: the decimal seconds reversed, first 7 digits.
int32_t time_seed();
