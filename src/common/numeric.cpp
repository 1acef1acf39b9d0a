/*
 * Small numeric helpers over vectors: tolerant comparison, means and variances, correlation,
 * ranking, matching of integers and a clock-based seed. The statistics make one pass for the means
 * and a second for the deviations, while vector_correlation works from dot products and sums. Both
 * kinds of rank start from the same sorted count of smaller values. Degenerate input is mostly
 * answered with a fixed value such as 0, but mismatched lengths in the correlations go to
 * fail_stdout.
 */
#include "common/numeric.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <unordered_map>

#include "common/error.h"

namespace {
// The spacing of doubles just above 1, used as an absolute bound: two values that are both 1 or
// more pass only when they are identical.
constexpr double kNearTolerance = 2.220446049250313e-16;
// Means of the first n values of x and of y.
void means_of_first(const std::vector<double>& x, const std::vector<double>& y, size_t n, double& mx, double& my) {
    // Adds onto mx and my, so the caller passes them in as zero; n must be above 0 and y must hold
    // at least n values.
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
}
}  // namespace

double abs_value(const double& x) { return std::fabs(x); }

bool nearly_equal(double a, double b) { return std::fabs(a - b) < kNearTolerance; }

// Not the exact negation of nearly_equal: when the difference is NaN, both return false.
bool not_nearly_equal(double a, double b) { return std::fabs(a - b) >= kNearTolerance; }

double square_value(const double& x) { return x * x; }

double max_value(const double& a, const double& b) { return b > a ? b : a; }

double min_value(const double& a, const double& b) { return b < a ? b : a; }

// A b of -0.0 compares equal to 0.0 and so gives a positive result.
double sign_transfer(const double& a, const double& b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

double vector_sum(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += v;
    return s;
}

double vector_mean(const std::vector<double>& x) { return vector_sum(x) / static_cast<double>(x.size()); }

double vector_median(const std::vector<double>& x) {
    std::vector<double> v(x);
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    if (n == 0) return 0.0;
    // An even count averages the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives
    // 2.5.
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double sample_variance(const std::vector<double>& x) {
    size_t n = x.size();
    if (n < 2) return 0.0;
    double m = vector_mean(x), s = 0.0;
    for (double v : x) s += (v - m) * (v - m);
    return s / static_cast<double>(n - 1);
}

double sample_covariance(const std::vector<double>& x, const std::vector<double>& y) {
    size_t n = x.size();
    // y may be longer than x; its mean and products then use only its first n values.
    if (n < 2 || y.size() < n) return 0.0;
    double mx = 0.0, my = 0.0;
    means_of_first(x, y, n, mx, my);
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += (x[i] - mx) * (y[i] - my);
    return s / static_cast<double>(n - 1);
}

namespace {
template <typename Get>
int32_t max_abs_walk(int64_t n, Get get) {
    MaxAbsWalk walk;
    for (int64_t i = 0; i < n; ++i) walk.step(get(i));
    return static_cast<int32_t>(walk.index());
}
}  // namespace

int32_t max_abs_index(const std::vector<double>& x) {
    return max_abs_walk(static_cast<int64_t>(x.size()), [&](int64_t i) { return x[static_cast<size_t>(i)]; });
}

int32_t max_abs_index_eigen(const Eigen::VectorXd& x) {
    return max_abs_walk(static_cast<int64_t>(x.size()), [&](int64_t i) { return x(i); });
}

namespace {
// Counts of strictly smaller values by one sort: O(n log n).
template <typename T>
void smaller_counts(const std::vector<T>& x, std::vector<int32_t>& ranks) {
    size_t n = x.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
    ranks.assign(n, 0);
    size_t start = 0;
    for (size_t k = 0; k < n; ++k) {
        // start moves only when the value rises, so ties share the position of the first of them:
        // {5, 3, 5} gets ranks 1, 0, 1.
        if (k > 0 && x[order[k - 1]] < x[order[k]]) start = k;
        ranks[order[k]] = static_cast<int32_t>(start);
    }
}
}  // namespace

void min_ranks(const std::vector<double>& x, std::vector<int32_t>& ranks) { smaller_counts(x, ranks); }

void min_ranks_int(const std::vector<int32_t>& x, std::vector<int32_t>& ranks) { smaller_counts(x, ranks); }

void distinct_ranks(const std::vector<int32_t>& x, std::vector<int32_t>& ranks) {
    // Each element's count of smaller values, raised past the ranks already given
    // to later elements; equal values share a count, so the last one gets it.
    std::vector<int32_t> counts;
    smaller_counts(x, counts);
    size_t n = x.size();
    ranks.assign(n, 0);
    std::vector<char> taken(n, 0);
    std::unordered_map<int32_t, int32_t> next_free;  // count -> next rank to try
    // Walks from the back, so among equal values the last gets the lowest rank: {5, 3, 5} has
    // counts 1, 0, 1 and ends with ranks 2, 0, 1. A group of m equal values with count c fills c
    // to c + m - 1, which keeps the ranks within 0 .. n - 1.
    for (size_t k = n; k-- > 0;) {
        int32_t c = counts[k];
        auto it = next_free.find(c);
        if (it != next_free.end()) c = it->second;
        while (taken[static_cast<size_t>(c)]) ++c;
        taken[static_cast<size_t>(c)] = 1;
        ranks[k] = c;
        // Keyed by the original count, not the raised rank, so the next equal value resumes here
        // instead of scanning the group again.
        next_free[counts[k]] = c + 1;
    }
}

void sort_unique_uints(std::vector<uint32_t>& x) {
    std::sort(x.begin(), x.end());
    // std::unique drops only adjacent repeats, hence the sort before it.
    x.erase(std::unique(x.begin(), x.end()), x.end());
}

void match_uint_values(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<int32_t>& result) {
    std::unordered_map<uint32_t, int32_t> first;
    first.reserve(b.size());
    // emplace leaves a present key alone, so a repeated value keeps its first position: a = {7, 4}
    // with b = {4, 9, 4} gives -9, 0.
    for (size_t i = 0; i < b.size(); ++i) first.emplace(b[i], static_cast<int32_t>(i));
    result.clear();
    result.reserve(a.size());
    for (uint32_t v : a) {
        auto it = first.find(v);
        result.push_back(it == first.end() ? -9 : it->second);
    }
}

double pearson_correlation(const std::vector<double>& x, const std::vector<double>& y) {
    size_t n = x.size();
    if (n != y.size() || n == 0) fail_stdout("Error: The lengths of x and y do not match.\n", 1);
    double mx = 0.0, my = 0.0;
    means_of_first(x, y, n, mx, my);
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double dx = x[i] - mx, dy = y[i] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    double d = static_cast<double>(n) - 1.0;
    double vx = sxx / d, vy = syy / d, cxy = sxy / d;
    // A constant vector gives 0 instead of a division by zero. With a single pair the variances
    // are 0/0, and the NaN fails both tests, so that returns 0 too.
    if (vy > 0.0 && vx > 0.0) return cxy / std::sqrt(vy * vx);
    return 0.0;
}

double vector_correlation(const Eigen::VectorXd& x, const Eigen::VectorXd& y, bool unit_length, bool standardised) {
    if (x.size() != y.size()) fail_stdout("The lenght of vectors not match.\n", 1);
    double n = static_cast<double>(x.size());
    // Tested first, so standardised wins when both flags are set; it relies on inputs already
    // having mean 0 and sample variance 1.
    if (standardised) return x.dot(y) / (n - 1.0);
    if (unit_length) return x.dot(y) / std::sqrt(y.dot(y) * x.dot(x));
    double sx = x.sum(), sy = y.sum();
    return (n * x.dot(y) - sx * sy) /
           (std::sqrt(n * y.squaredNorm() - sy * sy) * std::sqrt(n * x.squaredNorm() - sx * sx));
}

int32_t time_seed() {
    std::string s = std::to_string(static_cast<long long>(std::time(nullptr)));
    // Reversing puts the fastest-changing digits in front, so the cut to seven keeps them:
    // 1700000123 becomes 3210000071 and then 3210000. Seven digits always fit in an int32_t.
    std::reverse(s.begin(), s.end());
    s = s.substr(0, 7);
    long v = std::strtol(s.c_str(), nullptr, 10);
    return static_cast<int32_t>(v < 0 ? -v : v);
}
