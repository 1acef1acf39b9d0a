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

#include <immintrin.h>
#include <sys/uio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/memory_advice.h"
#include "common/ordered_jobs.h"
#include "common/value_text.h"
#include "genotype/bfile.h"
#include "genotype/ld_pair_kernels.h"

namespace {

struct SnpStats {
    const uint64_t* b1 = nullptr;
    const uint64_t* b2 = nullptr;
    double mu = 0;            // centre in allele1 counts
    double sum = 0;           // sum of allele1 counts over the genotyped
    double inv_root = 0;      // 1 / sqrt(sum of squares); 0 without variance
    double sign = 1;          // -1 when the counted allele is allele2
    bool missing = false;     // some kept individual is not genotyped
    uint64_t allele_sum = 0;  // sum, as an integer
    uint64_t genotyped = 0;   // individuals genotyped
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
    const bool counts_allele1 = ref_text_is_allele1(bfile, s);
    st.sign = counts_allele1 ? 1.0 : -1.0;
    st.mu = counts_allele1 ? bfile.mu[s] : 2.0 - bfile.mu[s];
    st.allele_sum = het + 2 * hom;
    st.sum = static_cast<double>(st.allele_sum);
    st.missing = miss > 0;
    st.genotyped = bfile.geno_bit1.bits() - miss;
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

// x as a double, exactly, for x below 2^52 (a product count is at most 4 per
// individual): x in the low bits of 2^52's mantissa, less 2^52. Unlike the
// conversion of a 64-bit integer, this runs on vector registers.
ZOX_INLINE double exact_double(uint64_t x) {
    double d;
    const uint64_t bits = x | 0x4330000000000000ULL;
    std::memcpy(&d, &bits, sizeof d);
    return d - 4503599627370496.0;
}

// The statistics of the SNPs a position's pairs need, held twice over in
// lists of columns, so that positions p + 1 .. p + k lie one after another.
struct StatRing {
    explicit StatRing(size_t size)
        : mask(size - 1),
          stats(2 * size),
          planes(2 * size),
          mu(2 * size),
          sum(2 * size),
          scale(2 * size),
          sign(2 * size),
          missing(2 * size) {}
    void put(size_t pos, const SnpStats& st) {
        for (size_t at : {pos & mask, (pos & mask) + mask + 1}) {
            stats[at] = st;
            planes[at] = {st.b1, st.b2};
            mu[at] = st.mu;
            sum[at] = st.sum;
            scale[at] = st.inv_root;
            sign[at] = st.sign;
            missing[at] = st.missing ? 1 : 0;
        }
    }
    size_t mask;
    std::vector<SnpStats> stats;
    std::vector<SnpPlanes> planes;
    std::vector<double> mu, sum, scale, sign;
    std::vector<char> missing;  // 1: the SNP has a missing genotype (a byte each, scanned at once)
};

// The no-missing formula over k partners; the plain loops run on vector registers.
void products_to_values(const SnpStats& sp, const double* __restrict xy, const double* __restrict mu,
                        const double* __restrict sum, const double* __restrict scale, const double* __restrict sign,
                        uint64_t k, double people, bool r_squared, float* __restrict out) {
    const double p_sum = sp.sum, p_mu = sp.mu, p_scale = sp.inv_root, p_sign = sp.sign;
    for (uint64_t j = 0; j < k; ++j) {
        const double c = xy[j] - mu[j] * p_sum - p_mu * sum[j] + p_mu * mu[j] * people;
        out[j] = static_cast<float>(c * p_scale * scale[j] * p_sign * sign[j]);
    }
    if (r_squared)
        for (uint64_t j = 0; j < k; ++j) out[j] = out[j] * out[j];
}

// The same formula over k partners from the integer products, eight at a
// time in AVX-512 registers: each value is formed by the same operations in
// the same order (the build contracts nothing into fused multiply-adds), so
// the values are those of the loop above; the last k % 8 partners go through it.
#pragma GCC push_options
#pragma GCC target("avx512f")
#ifdef __clang__  // clang takes the target of a region this way
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#endif
void products_to_values_avx512(const SnpStats& sp, const uint64_t* __restrict xy, const double* __restrict mu,
                               const double* __restrict sum, const double* __restrict scale,
                               const double* __restrict sign, uint64_t k, double people, bool r_squared,
                               float* __restrict out) {
    const __m512d p_sum = _mm512_set1_pd(sp.sum), p_mu = _mm512_set1_pd(sp.mu), p_scale = _mm512_set1_pd(sp.inv_root),
                  p_sign = _mm512_set1_pd(sp.sign), n = _mm512_set1_pd(people);
    const __m512i high = _mm512_set1_epi64(0x4330000000000000LL);
    const __m512d two52 = _mm512_set1_pd(4503599627370496.0);
    uint64_t j = 0;
    for (; j + 8 <= k; j += 8) {
        const __m512i x = _mm512_loadu_si512(xy + j);
        const __m512d xd = _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(x, high)), two52);
        const __m512d mq = _mm512_loadu_pd(mu + j);
        __m512d c =
            _mm512_sub_pd(_mm512_sub_pd(xd, _mm512_mul_pd(mq, p_sum)), _mm512_mul_pd(p_mu, _mm512_loadu_pd(sum + j)));
        c = _mm512_add_pd(c, _mm512_mul_pd(_mm512_mul_pd(p_mu, mq), n));
        const __m512d v =
            _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(c, p_scale), _mm512_loadu_pd(scale + j)), p_sign),
                          _mm512_loadu_pd(sign + j));
        __m256 f = _mm512_maskz_cvtpd_ps(0xFF, v);  // (the plain form draws a false uninitialised-use warning)
        if (r_squared) f = _mm256_mul_ps(f, f);
        _mm256_storeu_ps(out + j, f);
    }
    double rest[8];
    for (uint64_t i = j; i < k; ++i) rest[i - j] = exact_double(xy[i]);
    products_to_values(sp, rest, mu + j, sum + j, scale + j, sign + j, k - j, people, r_squared, out + j);
}
#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC pop_options

// The counts of one position's pairs with a missing genotype: which
// partners they are and their planes (those with a missing genotype; when
// the position has one, also those without, in `complete`), their four sums
// or the sums not known from a SNP's own counts.
struct MissingPairs {
    explicit MissingPairs(uint64_t largest)
        : sums(largest),
          which(largest),
          planes(largest),
          complete(largest),
          complete_planes(largest),
          x(largest),
          xy(largest),
          y(largest) {}
    std::vector<PairSums> sums;
    std::vector<uint64_t> which;
    std::vector<SnpPlanes> planes;
    std::vector<uint64_t> complete;
    std::vector<SnpPlanes> complete_planes;
    std::vector<uint64_t> x, xy, y;
};

// The value of a pair with a missing genotype from its four sums.
ZOX_INLINE float missing_pair_value(const SnpStats& p, const SnpStats& q, const PairSums& s, double people,
                                    bool r_squared) {
    const double c = centred_cross(p, q, s, true, people);
    const float r = static_cast<float>(c * p.inv_root * q.inv_root * p.sign * q.sign);
    return r_squared ? r * r : r;
}

// The values of a position p with a missing genotype against its k
// partners. The partners with one take all four sums; for those without, x
// and both are p's own sum and genotyped count (every individual is
// genotyped for the partner, and a missing genotype counts 0 in p's sum), so
// only xy and y are counted.
void missing_position_values(const SnpStats& sp, const SnpStats* stats, const SnpPlanes* partners, const char* missing,
                             uint64_t k, const SnpPlanes& planes, size_t words, uint64_t last_mask, double people,
                             bool r_squared, MissingPairs& m, float* out) {
    // The partners split by their flag, without a branch on it.
    uint64_t count = 0, full = 0;
    for (uint64_t j = 0; j < k; ++j) {
        const bool has = missing[j] != 0;
        m.which[count] = j;
        m.planes[count] = partners[j];
        m.complete[full] = j;
        m.complete_planes[full] = partners[j];
        count += has;
        full += !has;
    }
    count_pair_sums(planes, m.planes.data(), count, words, last_mask, m.sums.data());
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t j = m.which[i];
        out[j] = missing_pair_value(sp, stats[j], m.sums[i], people, r_squared);
    }
    count_pair_xy_y_sums(planes, m.complete_planes.data(), full, words, last_mask, m.xy.data(), m.y.data());
    for (uint64_t i = 0; i < full; ++i) {
        const uint64_t j = m.complete[i];
        out[j] =
            missing_pair_value(sp, stats[j], PairSums{m.xy[i], sp.allele_sum, m.y[i], sp.genotyped}, people, r_squared);
    }
}

// The values of position p against its k partners (first at ring place q0):
// the products' formula for every pair (xy null: its values are already in
// out), then the pairs with a missing genotype again from their four sums.
// When p has one, see missing_position_values. Else for the partners that
// have one only the x of their sums is counted: xy
// is their product (products, a missing genotype counts 0), y and both the
// partner's own sum and genotyped count, as every individual is genotyped for
// p. Each value is formed by the same operations in the same order as
// centred_cross and the scaling below, so the loop may run on vector
// registers with the same results.
void pair_values(const StatRing& ring, size_t p0, size_t q0, uint64_t k, const double* xy, const uint64_t* products,
                 const SnpPlanes& planes, size_t words, uint64_t last_mask, double people, bool r_squared,
                 MissingPairs& m, float* out) {
    const SnpStats& sp = ring.stats[p0];
    const SnpStats* stats = ring.stats.data() + q0;
    const SnpPlanes* partners = &ring.planes[q0];
    if (sp.missing) {
        missing_position_values(sp, stats, partners, ring.missing.data() + q0, k, planes, words, last_mask, people,
                                r_squared, m, out);
        return;
    }
    if (xy)
        products_to_values(sp, xy, ring.mu.data() + q0, ring.sum.data() + q0, ring.scale.data() + q0,
                           ring.sign.data() + q0, k, people, r_squared, out);
    // The first partner with a missing genotype is found by a scan of the
    // flags (none, with data fully genotyped), those from it on without a
    // branch on the flags.
    const char* missing = ring.missing.data() + q0;
    const void* first = std::memchr(missing, 1, k);
    if (!first) return;
    uint64_t count = 0;
    for (uint64_t j = static_cast<uint64_t>(static_cast<const char*>(first) - missing); j < k; ++j) {
        m.which[count] = j;
        m.planes[count] = partners[j];
        count += missing[j] != 0;
    }
    count_pair_x_sums(planes, m.planes.data(), count, words, last_mask, m.x.data());
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t j = m.which[i];
        const SnpStats& sq = stats[j];
        out[j] =
            missing_pair_value(sp, sq, PairSums{products[j], m.x[i], sq.allele_sum, sq.genotyped}, people, r_squared);
    }
}

// What the blocks of one run share: the genotypes, the pair layout and the
// word and people counts.
struct PairLayout {
    const BfileData& bfile;
    const std::vector<uint64_t>& off;
    size_t words;
    uint64_t last_mask;
    double people;
    bool r_squared;
    bool wide;  // the formula on AVX-512 registers
};

// What one worker keeps from block to block: the statistics ring and the
// bit counts of one position.
struct PairWorker {
    PairWorker(size_t ring_size, uint64_t largest)
        : ring(ring_size), products(largest), exact(largest), missing(largest) {}
    StatRing ring;
    std::vector<uint64_t> products;
    std::vector<double> exact;  // the products as doubles (exact: below 2^52)
    MissingPairs missing;
};

// The values of positions first .. last - 1, in order, into out.
void block_values(const PairLayout& l, PairWorker& w, size_t first, size_t last, float* out) {
    const std::vector<uint64_t>& off = l.off;
    StatRing& ring = w.ring;
    size_t ready = first;  // positions from first up to this have their statistics
    for (size_t p = first; p < last; ++p) {
        const uint64_t k = off[p + 1] - off[p];
        if (k == 0) continue;
        for (; ready <= p + k; ++ready) ring.put(ready, snp_stats(l.bfile, ready));
        const size_t p0 = p & ring.mask, q0 = (p + 1) & ring.mask;
        const SnpPlanes planes = ring.planes[p0];
        const double* xy = w.exact.data();
        float* at = out + (off[p] - off[first]);
        if (!ring.stats[p0].missing) {
            count_pair_products(planes, &ring.planes[q0], k, l.words, w.products.data());
            if (l.wide) {
                products_to_values_avx512(ring.stats[p0], w.products.data(), ring.mu.data() + q0, ring.sum.data() + q0,
                                          ring.scale.data() + q0, ring.sign.data() + q0, k, l.people, l.r_squared, at);
                xy = nullptr;
            } else {
                for (uint64_t j = 0; j < k; ++j) w.exact[j] = exact_double(w.products[j]);
            }
        }
        pair_values(ring, p0, q0, k, xy, w.products.data(), planes, l.words, l.last_mask, l.people, l.r_squared,
                    w.missing, at);
    }
}

// Block starts (ending with n): runs of positions of about `pairs` values each.
std::vector<size_t> block_starts(const std::vector<uint64_t>& off, size_t n, uint64_t pairs) {
    std::vector<size_t> starts{0};
    for (size_t p = 0; p < n; ++p)
        if (off[p + 1] - off[starts.back()] >= pairs) starts.push_back(p + 1);
    if (starts.back() != n) starts.push_back(n);
    return starts;
}

// The memory of the value blocks of one run: one mapped region of slots,
// each holding a block from its computation until it is written. Slots are
// handed out last given back first, so that a run touches only the slots it
// has in use at once (memory already in place, no fresh pages after the
// first ones), and none of it is left in the threads' allocator arenas: the
// region is given back whole at the end.
class ValuePool {
  public:
    ValuePool(size_t slots, size_t slot_values)
        : slot_values_(slot_values), region_(PageBlock::anonymous(slots * slot_values * sizeof(float))) {
        free_.reserve(slots);
        for (size_t i = slots; i-- > 0;) free_.push_back(i);
    }
    // A free slot; there is always one while no more blocks are held than the
    // slots (value_slots).
    size_t take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) throw std::logic_error("no free slot for LD values");
        const size_t slot = free_.back();
        free_.pop_back();
        return slot;
    }
    void give_back(size_t slot) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(slot);
    }
    float* values(size_t slot) { return static_cast<float*>(region_.data()) + slot * slot_values_; }
    // Gives the pages back on the threads before the region is unmapped.
    void release(int threads) { release_pages({region_.block()}, threads); }
    // Hands the region over (the slots must no longer be used).
    PageBlock take_region() { return std::move(region_); }

  private:
    std::mutex mutex_;
    std::vector<size_t> free_;
    size_t slot_values_;
    PageBlock region_;
};

// The value blocks handed over, written straight from their slots: each
// write ends at a 1 MiB boundary of the file (whole aligned spans, which the
// page cache takes faster than blocks at any offset), the part of a block past
// the boundary waits for the next. A slot goes back to the pool once its block
// is written to its end.
class SpanWriter {
  public:
    static constexpr uint64_t kSpan = uint64_t{1} << 20;
    SpanWriter(FileWriter& out, ValuePool& pool) : out_(out), pool_(pool) {}
    // Takes the block of a slot.
    void add(size_t slot, size_t count) {
        if (count == 0) {
            pool_.give_back(slot);
            return;
        }
        pending_bytes_ += count * sizeof(float);
        pending_.push_back({slot, count * sizeof(float)});
        const uint64_t at = out_.size();
        const uint64_t end = (at + pending_bytes_) & ~(kSpan - 1);
        if (end > at) write(end - at);
    }
    // Writes what is left.
    void finish() { write(pending_bytes_); }

  private:
    struct Pending {
        size_t slot;
        size_t bytes;
    };
    // Writes the first `bytes` of the pending blocks.
    void write(uint64_t bytes) {
        parts_.clear();
        size_t whole = 0;  // blocks written to their end
        size_t skip = head_done_;
        for (uint64_t left = bytes; left > 0; ++whole) {
            const Pending& b = pending_[whole];
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, b.bytes - skip));
            parts_.push_back({reinterpret_cast<char*>(pool_.values(b.slot)) + skip, take});
            left -= take;
            if (skip + take < b.bytes) {  // the block stays first, partly written
                head_done_ = skip + take;
                break;
            }
            skip = 0;
            head_done_ = 0;
        }
        out_.write_parts(parts_.data(), parts_.size());
        pending_bytes_ -= bytes;
        for (size_t i = 0; i < whole; ++i) pool_.give_back(pending_[i].slot);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    FileWriter& out_;
    ValuePool& pool_;
    std::vector<Pending> pending_;  // blocks not yet written to their end, in order
    std::vector<iovec> parts_;
    size_t head_done_ = 0;  // bytes of pending_[0] already written
    uint64_t pending_bytes_ = 0;
};

// The value blocks held at once: 16 per thread, so that a thread held up
// (the machine busy with other work) does not stop the others for long once
// they are ahead, but no more than 32 MiB of values, and at least 4 per thread.
size_t value_window(uint64_t pairs, int threads) {
    const uint64_t t = static_cast<uint64_t>(std::max(threads, 1));
    const uint64_t by_bytes = (uint64_t{32} << 20) / (pairs * sizeof(float));
    return static_cast<size_t>(std::max(4 * t, std::min(16 * t, by_bytes)));
}

// The slots a run's blocks need: every block from its computation until it
// is written to its end. While block j is handed over, the queue holds at
// most `window` blocks from j on; before j, only blocks of the last partly
// written MiB wait: the first one partly written, then whole blocks of fewer
// than 1 MiB together, each block but the last of `smallest` values or more.
size_t value_slots(size_t window, uint64_t smallest, size_t blocks) {
    const uint64_t waiting = 2 + (SpanWriter::kSpan - 1) / (std::max<uint64_t>(smallest, 1) * sizeof(float));
    return static_cast<size_t>(std::min<uint64_t>(blocks, window + waiting));
}

}  // namespace

void ld_values_from_products(const LdValueStats& p, const uint64_t* xy, const double* mu, const double* sum,
                             const double* scale, const double* sign, uint64_t k, double people, bool r_squared,
                             bool wide, float* out) {
    SnpStats sp;
    sp.mu = p.mu;
    sp.sum = p.sum;
    sp.inv_root = p.inv_root;
    sp.sign = p.sign;
    if (wide) {
        products_to_values_avx512(sp, xy, mu, sum, scale, sign, k, people, r_squared, out);
        return;
    }
    std::vector<double> exact(k);
    for (uint64_t j = 0; j < k; ++j) exact[j] = exact_double(xy[j]);
    products_to_values(sp, exact.data(), mu, sum, scale, sign, k, people, r_squared, out);
}

uint64_t write_bld_pair_values(FileWriter& out, const BfileData& bfile, const std::vector<uint64_t>& off,
                               bool r_squared, int threads, const LeadingTexts& lead, PageBlock* value_region) {
    const size_t n = bfile.snp_include.size();
    const size_t bits = bfile.geno_bit1.bits();
    const PairLayout layout{bfile,
                            off,
                            bfile.geno_bit1.words_per_row(),
                            (bits & 63) ? (uint64_t{1} << (bits & 63)) - 1 : ~uint64_t{0},
                            static_cast<double>(bfile.indi_keep.size()),
                            r_squared,
                            popcount_path() == PopcountPath::Avx512};
    uint64_t largest = 0;
    for (size_t p = 0; p < n; ++p) largest = std::max(largest, off[p + 1] - off[p]);
    // Statistics of the SNPs p .. p + largest, each computed once per block, in a ring.
    size_t size = 1;
    while (size < largest + 1) size <<= 1;
    // Blocks of up to 2^18 values (1 MiB), smaller when there are few values,
    // so that every thread has many blocks to take.
    const uint64_t total = off[n];
    const int asked = std::max(threads, 1);
    const uint64_t pairs = std::clamp<uint64_t>(total / (static_cast<uint64_t>(asked) * 64), 4096, uint64_t{1} << 18);
    const std::vector<size_t> starts = block_starts(off, n, pairs);
    // Jobs 0 .. lead.jobs - 1 are the leading texts, the value blocks follow.
    const int64_t texts = lead.jobs;
    const JobPlan plan{threads, texts + static_cast<int64_t>(starts.size()) - 1, value_window(pairs, asked)};
    // Each worker makes its own state in its first block, beside the others.
    std::vector<std::unique_ptr<PairWorker>> workers(static_cast<size_t>(job_workers(plan)));
    const size_t blocks = starts.size() - 1;
    uint64_t widest = 0, smallest = UINT64_MAX;
    for (size_t b = 0; b < blocks; ++b) {
        const uint64_t count = off[starts[b + 1]] - off[starts[b]];
        widest = std::max(widest, count);
        if (b + 1 < blocks) smallest = std::min(smallest, count);
    }
    const int workers_used = job_workers(plan);
    const size_t window = workers_used > 1 ? job_shares(plan, workers_used).window : 1;
    // Slots of whole cache lines (never none), so that two workers never write one line.
    ValuePool pool(std::max<size_t>(value_slots(window, smallest, blocks), 1), (widest + 16) & ~uint64_t{15});
    struct Result {
        std::string text;
        size_t slot = 0;
        size_t count = 0;
    };
    if (texts == 0 && lead.start) lead.start();
    uint64_t written = 0;
    SpanWriter spans(out, pool);
    int progress_i = 0;
    double threshold = 0;
    run_ordered_jobs<Result>(
        plan,
        [&](int worker, int64_t job, Result& r) {
            if (job < texts) {
                lead.make(job, r.text);
                return;
            }
            std::unique_ptr<PairWorker>& w = workers[static_cast<size_t>(worker)];
            if (!w) w = std::make_unique<PairWorker>(size, largest);
            const size_t b = static_cast<size_t>(job - texts);
            r.slot = pool.take();
            r.count = off[starts[b + 1]] - off[starts[b]];
            block_values(layout, *w, starts[b], starts[b + 1], pool.values(r.slot));
        },
        [&](int64_t job) {
            if (job < texts) return;
            const size_t b = static_cast<size_t>(job - texts);
            for (size_t p = starts[b]; p < starts[b + 1]; ++p) {
                progress_i = static_cast<int>(p);
                show_progress_percent(progress_i, threshold, static_cast<int>(n));
            }
        },
        [&](int64_t job, Result& r) {
            if (job < texts) {
                lead.write(job, r.text);
                if (job == texts - 1 && lead.start) lead.start();
                return;
            }
            written += r.count;
            spans.add(r.slot, r.count);
        });
    spans.finish();
    if (value_region)
        *value_region = pool.take_region();
    else
        pool.release(threads);
    return written;
}
