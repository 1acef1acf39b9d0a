#include "genotype/ld_pair_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Random planes of `rows` SNPs over `bits` individuals; share of missing
// genotypes `missing`; the unused high bits of each row's last word are 0.
struct Planes {
    size_t words;
    std::vector<uint64_t> b1, b2;
    Planes(size_t rows, size_t bits, double missing, uint64_t seed) : words((bits + 63) / 64) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        b1.assign(rows * words, 0);
        b2.assign(rows * words, 0);
        for (size_t r = 0; r < rows; ++r)
            for (size_t j = 0; j < bits; ++j) {
                const double x = u(rng);
                const bool m = x < missing, one = !m && x < 0.6, two = !m && x >= 0.85;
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
    // Row widths around the 4- and 8-word steps, a full last word and a short one.
    // Partner counts below, at and around the paths' groups of partners.
    for (size_t bits : {1, 63, 64, 65, 200, 256, 448, 500, 512, 513, 1000, 1300}) {
        for (double missing : {0.0, 0.05})
            for (size_t k : {1, 7, 8, 9, 16, 23}) {
                SCOPED_TRACE(std::to_string(bits) + " individuals, missing share " + std::to_string(missing) + ", " +
                             std::to_string(k) + " partners");
                const Planes planes(k + 1, bits, missing, bits * 31 + k * 7 + (missing > 0));
                const uint64_t last_mask = (bits & 63) ? (uint64_t{1} << (bits & 63)) - 1 : ~uint64_t{0};
                std::vector<SnpPlanes> partners;
                for (size_t j = 1; j <= k; ++j) partners.push_back(planes.row(j));
                for (PopcountPath path : paths) {
                    if (!popcount_path_available(path)) continue;
                    SCOPED_TRACE(popcount_path_name(path));
                    std::vector<uint64_t> xy(k);
                    std::vector<PairSums> sums(k);
                    count_pair_products_on(path, planes.row(0), partners.data(), k, planes.words, xy.data());
                    count_pair_sums_on(path, planes.row(0), partners.data(), k, planes.words, last_mask, sums.data());
                    for (size_t j = 0; j < k; ++j) {
                        const PairSums want = by_hand(planes, 0, j + 1, bits);
                        EXPECT_EQ(sums[j].xy, want.xy);
                        EXPECT_EQ(sums[j].x, want.x);
                        EXPECT_EQ(sums[j].y, want.y);
                        EXPECT_EQ(sums[j].both, want.both);
                        EXPECT_EQ(xy[j], want.xy);  // a missing genotype counts 0 here too
                    }
                }
            }
    }
}
