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

ZOX_INLINE uint64_t pc(uint64_t x) { return static_cast<uint64_t>(__builtin_popcountll(x)); }

ZOX_INLINE SnpStats snp_stats(const BfileData& bfile, size_t pos) {
    const int s = bfile.snp_include[pos];
    SnpStats st;
    st.b1 = bfile.geno_bit1.row_words(static_cast<size_t>(s));
    st.b2 = bfile.geno_bit2.row_words(static_cast<size_t>(s));
    uint64_t het = 0, hom = 0, miss = 0;
    for (size_t w = 0; w < bfile.geno_bit1.words_per_row(); ++w) {
        het += pc(~st.b1[w] & st.b2[w]);
        hom += pc(st.b1[w] & st.b2[w]);
        miss += pc(st.b1[w] & ~st.b2[w]);
    }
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

template <bool Missing>
ZOX_INLINE double centred_cross(const SnpStats& p, const SnpStats& q, size_t words, uint64_t last_mask, double n) {
    uint64_t sxy = 0, sx = 0, sy = 0, both = 0;
    for (size_t w = 0; w < words; ++w) {
        const uint64_t ap = p.b2[w], bp = p.b1[w] & ap;
        const uint64_t aq = q.b2[w], bq = q.b1[w] & aq;
        sxy += pc(ap & aq) + pc(ap & bq) + pc(bp & aq) + pc(bp & bq);
        if (Missing) {
            const uint64_t mask = w + 1 == words ? last_mask : ~uint64_t{0};
            const uint64_t mp = (~p.b1[w] | ap) & mask, mq = (~q.b1[w] | aq) & mask;
            sx += pc(ap & mq) + pc(bp & mq);
            sy += pc(aq & mp) + pc(bq & mp);
            both += pc(mp & mq);
        }
    }
    const double bx = Missing ? static_cast<double>(sx) : p.sum;
    const double by = Missing ? static_cast<double>(sy) : q.sum;
    const double nb = Missing ? static_cast<double>(both) : n;
    return static_cast<double>(sxy) - q.mu * bx - p.mu * by + p.mu * q.mu * nb;
}

ZOX_INLINE uint64_t write_pairs(FileWriter& out, const BfileData& bfile, const std::vector<uint64_t>& off,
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
            const double c = sp.missing || sq.missing ? centred_cross<true>(sp, sq, words, last_mask, people)
                                                      : centred_cross<false>(sp, sq, words, last_mask, people);
            const float r = static_cast<float>(c * sp.inv_root * sq.inv_root * sp.sign * sq.sign);
            values[j] = r_squared ? r * r : r;
        }
        out.write(values.data(), k * sizeof(float));
        written += k;
    }
    return written;
}

__attribute__((target("popcnt"))) uint64_t write_pairs_popcnt(FileWriter& out, const BfileData& bfile,
                                                              const std::vector<uint64_t>& off, bool r_squared) {
    return write_pairs(out, bfile, off, r_squared);
}

uint64_t write_pairs_portable(FileWriter& out, const BfileData& bfile, const std::vector<uint64_t>& off,
                              bool r_squared) {
    return write_pairs(out, bfile, off, r_squared);
}

}  // namespace

uint64_t write_bld_pair_values(FileWriter& out, const BfileData& bfile, const std::vector<uint64_t>& off,
                               bool r_squared) {
    // The popcount instruction where the processor has it.
    static const bool has_popcnt = __builtin_cpu_supports("popcnt");
    return has_popcnt ? write_pairs_popcnt(out, bfile, off, r_squared)
                      : write_pairs_portable(out, bfile, off, r_squared);
}
