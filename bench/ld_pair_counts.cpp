// Time of the pair-count kernels of the .bld writer (the products of the
// pairs without a missing genotype, the four sums of those with one, or the
// xy and y of a SNP with one against partners without) on a
// named popcount path, called directly so that a processor with AVX-512 can
// time its AVX2 path too.
// Usage: ld_pair_counts [INDIVIDUALS [PARTNERS [PAIRS [RUNS [PATH [KERNEL]]]]]]
//   defaults 500 250 1000000 9 avx2 sums; PATH: avx512, avx2, popcnt or
//   portable; KERNEL: sums, products or xy-y.
// Each run counts about PAIRS pairs: each of a run of SNPs against the next
// PARTNERS; prints the min and median ms of RUNS and a checksum of the counts
// (the same on every path and build).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "genotype/ld_pair_kernels.h"

int main(int argc, char** argv) {
    const size_t people = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
    const size_t k = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 250;
    const size_t pairs = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000000;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 9;
    const char* name = argc > 5 ? argv[5] : "avx2";
    const bool products = argc > 6 && !std::strcmp(argv[6], "products");
    const bool xy_y = argc > 6 && !std::strcmp(argv[6], "xy-y");
    PopcountPath path = PopcountPath::Avx2;
    if (!std::strcmp(name, "avx512"))
        path = PopcountPath::Avx512;
    else if (!std::strcmp(name, "popcnt"))
        path = PopcountPath::Popcnt;
    else if (!std::strcmp(name, "portable"))
        path = PopcountPath::Portable;
    else if (std::strcmp(name, "avx2") != 0) {
        std::fprintf(stderr, "unknown path %s\n", name);
        return 1;
    }
    if (people == 0 || k == 0 || runs < 1 || !popcount_path_available(path) ||
        (argc > 6 && !products && !xy_y && std::strcmp(argv[6], "sums") != 0)) {
        std::fprintf(stderr,
                     "usage: %s [INDIVIDUALS [PARTNERS [PAIRS [RUNS [PATH [KERNEL]]]]]] (a path of this processor; "
                     "KERNEL sums, products or xy-y)\n",
                     argv[0]);
        return 1;
    }
    const size_t words = (people + 63) / 64, positions = std::max<size_t>(1, pairs / k), rows = positions + k;
    const uint64_t last_mask = (people & 63) ? (uint64_t{1} << (people & 63)) - 1 : ~uint64_t{0};
    // Genotypes 0, 1, 2 at 0.4 / 0.45 / 0.15 with 1% missing, as bit planes.
    std::vector<uint64_t> b1(rows * words, 0), b2(rows * words, 0);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    for (size_t r = 0; r < rows; ++r)
        for (size_t i = 0; i < people; ++i) {
            const double x = u(rng);
            const bool missing = x < 0.01, one = !missing && x < 0.6, two = !missing && x >= 0.85;
            const uint64_t bit = uint64_t{1} << (i & 63);
            if (missing || two) b1[r * words + i / 64] |= bit;
            if (one || two) b2[r * words + i / 64] |= bit;
        }
    std::vector<SnpPlanes> planes(rows);
    for (size_t r = 0; r < rows; ++r) planes[r] = {b1.data() + r * words, b2.data() + r * words};
    std::vector<PairSums> sums(k);
    std::vector<uint64_t> xy(k), y(k);
    std::vector<double> ms;
    uint64_t check = 0;
    for (int run = 0; run < runs; ++run) {
        check = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t p = 0; p < positions; ++p) {
            if (products) {
                count_pair_products_on(path, planes[p], &planes[p + 1], k, words, xy.data());
                for (uint64_t v : xy) check += v;
            } else if (xy_y) {
                count_pair_xy_y_sums_on(path, planes[p], &planes[p + 1], k, words, last_mask, xy.data(), y.data());
                for (size_t j = 0; j < k; ++j) check += xy[j] * 3 + y[j] * 7;
            } else {
                count_pair_sums_on(path, planes[p], &planes[p + 1], k, words, last_mask, sums.data());
                for (const PairSums& s : sums) check += s.xy * 3 + s.x * 5 + s.y * 7 + s.both;
            }
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s %s, %zu individuals, %zu partners, %zu pairs: min %.3f ms, median %.3f ms, checksum %llu\n",
                popcount_path_name(path),
                products ? "products"
                : xy_y   ? "xy-y"
                         : "sums",
                people, k, positions * k, ms.front(), ms[ms.size() / 2], static_cast<unsigned long long>(check));
    return 0;
}
