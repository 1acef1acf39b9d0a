#include "genotype/ld_pair_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "genotype/ld_pairs.h"

namespace {

// Random planes of `rows` SNPs over `bits` individuals; share of missing
// genotypes `missing`, the others two copies from `two_from` up (1 - two_from
// of them), one copy below 0.6; the unused high bits of each row's last word
// are 0.
struct Planes {
    size_t words;
    std::vector<uint64_t> b1, b2;
    Planes(size_t rows, size_t bits, double missing, double two_from, uint64_t seed) : words((bits + 63) / 64) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        b1.assign(rows * words, 0);
        b2.assign(rows * words, 0);
        for (size_t r = 0; r < rows; ++r)
            for (size_t j = 0; j < bits; ++j) {
                const double x = u(rng);
                const bool m = x < missing, two = !m && x >= two_from, one = !m && !two && x < 0.6;
                const uint64_t bit = uint64_t{1} << (j & 63);
                if (m || two) b1[r * words + j / 64] |= bit;
                if (one || two) b2[r * words + j / 64] |= bit;
            }
    }
    SnpPlanes row(size_t r) const { return {b1.data() + r * words, b2.data() + r * words}; }
};

// The sums of one pair counted individual by individual.
PairSums by_hand(const Planes& p, size_t a, size_t b, size_t bits) {
    PairSums s;
    for (size_t j = 0; j < bits; ++j) {
        auto at = [&](size_t r, bool& genotyped) {
            const bool x1 = (p.b1[r * p.words + j / 64] >> (j & 63)) & 1,
                       x2 = (p.b2[r * p.words + j / 64] >> (j & 63)) & 1;
            genotyped = !(x1 && !x2);
            return genotyped ? static_cast<uint64_t>(x1) + static_cast<uint64_t>(x2) : 0;
        };
        bool ga = false, gb = false;
        const uint64_t xa = at(a, ga), xb = at(b, gb);
        s.xy += xa * xb;
        if (ga && gb) {
            s.x += xa;
            s.y += xb;
            ++s.both;
        }
    }
    return s;
}

}  // namespace

TEST(LdPairKernels, EveryPathCountsLikeTheIndividualByIndividualSum) {
    const PopcountPath paths[] = {PopcountPath::Avx512, PopcountPath::Avx2, PopcountPath::Popcnt,
                                  PopcountPath::Portable};
    EXPECT_TRUE(popcount_path_available(popcount_path())) << popcount_path_name(popcount_path());
    // Row widths around the 4- and 8-word chunks (rows that end within a
    // chunk, on its end, or a word into the next), a full last word and a
    // short one; 1800 and 3600 individuals take the AVX2 byte counts past
    // their 7-chunk blocks. Partner counts below, at and around the paths'
    // groups of partners.
    for (size_t bits : {1, 63, 64, 65, 200, 256, 448, 500, 512, 513, 1000, 1300, 1800, 3600}) {
        // Genotypes at random; and every genotyped individual with two copies,
        // the most a byte count can reach.
        for (double missing : {0.0, 0.05})
            for (double two_from : {0.85, 0.0})
                for (size_t k : {1, 3, 4, 5, 7, 8, 9, 16, 23}) {
                    SCOPED_TRACE(std::to_string(bits) + " individuals, missing share " + std::to_string(missing) +
                                 (two_from > 0 ? ", " : ", all two copies, ") + std::to_string(k) + " partners");
                    const Planes planes(k + 1, bits, missing, two_from, bits * 31 + k * 7 + (missing > 0));
                    const uint64_t last_mask = (bits & 63) ? (uint64_t{1} << (bits & 63)) - 1 : ~uint64_t{0};
                    std::vector<SnpPlanes> partners;
                    for (size_t j = 1; j <= k; ++j) partners.push_back(planes.row(j));
                    for (PopcountPath path : paths) {
                        if (!popcount_path_available(path)) continue;
                        SCOPED_TRACE(popcount_path_name(path));
                        std::vector<uint64_t> xy(k), x(k), xy2(k), y(k);
                        std::vector<PairSums> sums(k);
                        count_pair_products_on(path, planes.row(0), partners.data(), k, planes.words, xy.data());
                        count_pair_sums_on(path, planes.row(0), partners.data(), k, planes.words, last_mask,
                                           sums.data());
                        count_pair_x_sums_on(path, planes.row(0), partners.data(), k, planes.words, last_mask,
                                             x.data());
                        count_pair_xy_y_sums_on(path, planes.row(0), partners.data(), k, planes.words, last_mask,
                                                xy2.data(), y.data());
                        for (size_t j = 0; j < k; ++j) {
                            const PairSums want = by_hand(planes, 0, j + 1, bits);
                            EXPECT_EQ(sums[j].xy, want.xy);
                            EXPECT_EQ(sums[j].x, want.x);
                            EXPECT_EQ(sums[j].y, want.y);
                            EXPECT_EQ(sums[j].both, want.both);
                            EXPECT_EQ(xy[j], want.xy);  // a missing genotype counts 0 here too
                            EXPECT_EQ(x[j], want.x);
                            EXPECT_EQ(xy2[j], want.xy);
                            EXPECT_EQ(y[j], want.y);
                        }
                    }
                }
    }
}

// The eight-wide form of the LD value formula gives the plain loop's bits for
// every partner (the groups of eight and the tail), for r and r squared. The
// products lie near their expectation (r near 0) in a large sample, where the
// terms of the formula cancel and a difference in the order of the operations
// or a fused multiply-add would change the last bits of many values.
TEST(LdValuesFromProducts, TheWideFormGivesThePlainLoopsBits) {
    if (!__builtin_cpu_supports("avx512f")) GTEST_SKIP() << "no AVX-512 on this processor";
    std::mt19937_64 rng(2026);
    std::uniform_real_distribution<double> centre(0.02, 1.98), unit(0, 1);
    std::uniform_int_distribution<int> off_centre(-2, 2);
    const double people = 400000;
    // A SNP's statistics: a centre, the sum it comes from, a scale about
    // 1 / sqrt(people), either sign; some SNPs without variance.
    auto stats = [&](double& mu, double& sum, double& scale, double& sign) {
        mu = centre(rng);
        sum = mu * people;
        scale = unit(rng) < 0.05 ? 0.0 : 1.0 / std::sqrt(people * (0.05 + unit(rng)));
        sign = unit(rng) < 0.5 ? 1.0 : -1.0;
    };
    size_t compared = 0;
    for (uint64_t k : {1, 7, 8, 9, 16, 23, 250})
        for (int trial = 0; trial < 400; ++trial) {
            LdValueStats p;
            stats(p.mu, p.sum, p.inv_root, p.sign);
            std::vector<double> mu(k), sum(k), scale(k), sign(k);
            std::vector<uint64_t> xy(k);
            for (uint64_t j = 0; j < k; ++j) {
                stats(mu[j], sum[j], scale[j], sign[j]);
                xy[j] = static_cast<uint64_t>(std::llround(p.mu * mu[j] * people) + off_centre(rng));
            }
            for (bool r_squared : {false, true}) {
                std::vector<float> plain(k), wide(k);
                ld_values_from_products(p, xy.data(), mu.data(), sum.data(), scale.data(), sign.data(), k, people,
                                        r_squared, false, plain.data());
                ld_values_from_products(p, xy.data(), mu.data(), sum.data(), scale.data(), sign.data(), k, people,
                                        r_squared, true, wide.data());
                for (uint64_t j = 0; j < k; ++j, ++compared) {
                    uint32_t a, b;
                    std::memcpy(&a, &plain[j], sizeof a);
                    std::memcpy(&b, &wide[j], sizeof b);
                    ASSERT_EQ(a, b) << k << " partners, trial " << trial << ", partner " << j
                                    << (r_squared ? ", r squared: " : ", r: ") << plain[j] << " against " << wide[j];
                }
            }
        }
    EXPECT_EQ(compared, size_t{2 * 400 * (1 + 7 + 8 + 9 + 16 + 23 + 250)});
}
