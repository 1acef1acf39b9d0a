// Per-call cost of the chi-square tail with one degree of freedom and of the
// weighted chi-square tail.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/chi_square.h"
#include "common/weighted_chi_square.h"

namespace {

std::vector<double> statistics() {
    // From null-like values to strong associations, as the probe loops see them.
    std::vector<double> xs;
    for (int i = 0; i < 1024; ++i) xs.push_back(0.001 + 0.15 * i);
    return xs;
}

void BM_ChiSquarePValueOneDf(benchmark::State& state) {
    std::vector<double> xs = statistics();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(chi_square_p_value(xs[i], 1.0));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_ChiSquarePValueOneDf);

void BM_WeightedChiSquarePValue(benchmark::State& state) {
    Eigen::VectorXd w(static_cast<Eigen::Index>(state.range(0)));
    for (Eigen::Index k = 0; k < w.size(); ++k) w(k) = 1.0 / (1.0 + k);
    std::vector<double> xs = statistics();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(weighted_chi_square_p_value(xs[i] * 0.2 + 0.5, w));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_WeightedChiSquarePValue)->Arg(5)->Arg(20)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
