// LD values of the .bld writer from bit counts of the genotype planes.
//
// With x the allele1 count (b2 counts one copy, b1 & b2 a second; a missing
// genotype counts 0) and m the genotyped mask, the product of two
// standardised columns summed over the kept individuals is
//   C = sum_both x_p x_q - mu_q sum_both x_p - mu_p sum_both x_q + mu_p mu_q |both|
// over the individuals genotyped for both SNPs, divided by the roots of the
// two sums of squares. This is the value of the single-precision window
// product, computed from exact integer counts.
#include "genotype/ld_pairs.h"

#include <algorithm>
#include <cmath>

#include "common/value_text.h"
#include "genotype/bfile.h"
#include "genotype/ld_pair_kernels.h"

namespace {

struct SnpStats {
    const uint64_t* b1 = nullptr;
    const uint64_t* b2 = nullptr;
    double mu = 0;         // centre in allele1 counts
    double sum = 0;        // sum of allele1 counts over the genotyped
    double inv_root = 0;   // 1 / sqrt(sum of squares); 0 without variance
    double sign = 1;       // -1 when the counted allele is allele2
    bool missing = false;  // some kept individual is not genotyped
};

#define ZOX_INLINE inline __attribute__((always_inline))

ZOX_INLINE SnpStats snp_stats(const BfileData& bfile, size_t pos) {
    const int s = bfile.snp_include[pos];
    SnpStats st;
    st.b1 = bfile.geno_bit1.row_words(static_cast<size_t>(s));
    st.b2 = bfile.geno_bit2.row_words(static_cast<size_t>(s));
    const auto [het, hom, miss] = count_row_genotypes(bfile.geno_bit1, bfile.geno_bit2, static_cast<size_t>(s));
    const double n = static_cast<double>(bfile.indi_keep.size());
    const double none = n - static_cast<double>(het + hom + miss);
    const bool counts_allele1 = bfile.ref_allele[s] == bfile.allele1[s];
    st.sign = counts_allele1 ? 1.0 : -1.0;
    st.mu = counts_allele1 ? bfile.mu[s] : 2.0 - bfile.mu[s];
    st.sum = static_cast<double>(het + 2 * hom);
    st.missing = miss > 0;
    const double ss = none * st.mu * st.mu + static_cast<double>(het) * (1 - st.mu) * (1 - st.mu) +
                      static_cast<double>(hom) * (2 - st.mu) * (2 - st.mu);
    // A variance below 1e-50 leaves the column at zero.
    const double v = ss / (n - 1);
    st.inv_root = std::fabs(v) < 1e-50 || !(v > 0) ? 0.0 : 1.0 / std::sqrt(ss);
    return st;
}

// The centred cross product of a pair from its sums: with no missing genotype
// the sums of x over the pair are the SNPs' own sums and every individual counts.
ZOX_INLINE double centred_cross(const SnpStats& p, const SnpStats& q, const PairSums& s, bool missing, double n) {
    const double bx = missing ? static_cast<double>(s.x) : p.sum;
    const double by = missing ? static_cast<double>(s.y) : q.sum;
    const double nb = missing ? static_cast<double>(s.both) : n;
    return static_cast<double>(s.xy) - q.mu * bx - p.mu * by + p.mu * q.mu * nb;
}

}  // namespace

uint64_t write_bld_pair_values(FileWriter& out, const BfileData& bfile, const std::vector<uint64_t>& off,
                               bool r_squared) {
    const size_t n = bfile.snp_include.size();
    const size_t words = bfile.geno_bit1.words_per_row();
    const size_t bits = bfile.geno_bit1.bits();
    const uint64_t last_mask = (bits & 63) ? (uint64_t{1} << (bits & 63)) - 1 : ~uint64_t{0};
    const double people = static_cast<double>(bfile.indi_keep.size());
    uint64_t largest = 0;
    for (size_t p = 0; p < n; ++p) largest = std::max(largest, off[p + 1] - off[p]);
    // Statistics of the SNPs p .. p + largest, each computed once, in a ring.
    size_t ring = 1;
    while (ring < largest + 1) ring <<= 1;
    std::vector<SnpStats> stats(ring);
    size_t ready = 0;  // positions below this have their statistics
    std::vector<SnpPlanes> partners(largest);
    std::vector<PairSums> sums(largest);
    std::vector<uint64_t> products(largest);
    std::vector<float> values(largest);
    uint64_t written = 0;
    int progress_i = 0;
    double threshold = 0;
    for (size_t p = 0; p < n; ++p) {
        progress_i = static_cast<int>(p);
        show_progress_percent(progress_i, threshold, static_cast<int>(n));
        const uint64_t k = off[p + 1] - off[p];
        if (k == 0) continue;
        for (; ready <= p + k; ++ready) stats[ready & (ring - 1)] = snp_stats(bfile, ready);
        const SnpStats& sp = stats[p & (ring - 1)];
        for (uint64_t j = 0; j < k; ++j) {
            const SnpStats& sq = stats[(p + 1 + j) & (ring - 1)];
            partners[j] = {sq.b1, sq.b2};
        }
        const SnpPlanes planes{sp.b1, sp.b2};
        if (sp.missing) {
            count_pair_sums(planes, partners.data(), k, words, last_mask, sums.data());
        } else {
            count_pair_products(planes, partners.data(), k, words, products.data());
            for (uint64_t j = 0; j < k; ++j) {
                sums[j].xy = products[j];
                if (stats[(p + 1 + j) & (ring - 1)].missing)
                    count_pair_sums(planes, &partners[j], 1, words, last_mask, &sums[j]);
            }
        }
        for (uint64_t j = 0; j < k; ++j) {
            const SnpStats& sq = stats[(p + 1 + j) & (ring - 1)];
            const double c = centred_cross(sp, sq, sums[j], sp.missing || sq.missing, people);
            const float r = static_cast<float>(c * sp.inv_root * sq.inv_root * sp.sign * sq.sign);
            values[j] = r_squared ? r * r : r;
        }
        out.write(values.data(), k * sizeof(float));
        written += k;
    }
    return written;
}
