// The pair bit counts of ld_pair_kernels.h on each path. Only integer counts
// are formed here, so the paths agree exactly; the arithmetic on doubles stays
// in the caller, compiled for the baseline processor.
#include "genotype/ld_pair_kernels.h"

#include <immintrin.h>

#include <cstddef>
#include <initializer_list>

namespace {

// ---- Scalar: the popcount instruction, or portable code ----

// The scalar loops are always inlined, so that on the popcount path they take
// that path's target and its count is one instruction, not a call.
template <class Popcount>
inline __attribute__((always_inline)) void products_scalar(const SnpPlanes& p, const SnpPlanes* q, size_t k,
                                                           size_t words, uint64_t* xy, Popcount pc) {
    for (size_t j = 0; j < k; ++j) {
        uint64_t s = 0;
        for (size_t w = 0; w < words; ++w) {
            const uint64_t ap = p.b2[w], bp = p.b1[w] & ap;
            const uint64_t aq = q[j].b2[w], bq = q[j].b1[w] & aq;
            s += pc(ap & aq) + pc(ap & bq) + pc(bp & aq) + pc(bp & bq);
        }
        xy[j] = s;
    }
}

template <class Popcount>
inline __attribute__((always_inline)) void sums_scalar(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                                                       uint64_t last_mask, PairSums* sums, Popcount pc) {
    for (size_t j = 0; j < k; ++j) {
        PairSums s;
        for (size_t w = 0; w < words; ++w) {
            const uint64_t mask = w + 1 == words ? last_mask : ~uint64_t{0};
            const uint64_t ap = p.b2[w], bp = p.b1[w] & ap;
            const uint64_t aq = q[j].b2[w], bq = q[j].b1[w] & aq;
            const uint64_t mp = (~p.b1[w] | ap) & mask, mq = (~q[j].b1[w] | aq) & mask;
            s.xy += pc(ap & aq) + pc(ap & bq) + pc(bp & aq) + pc(bp & bq);
            s.x += pc(ap & mq) + pc(bp & mq);
            s.y += pc(aq & mp) + pc(bq & mp);
            s.both += pc(mp & mq);
        }
        sums[j] = s;
    }
}

template <class Popcount>
inline __attribute__((always_inline)) void x_sums_scalar(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                                                         uint64_t last_mask, uint64_t* x, Popcount pc) {
    for (size_t j = 0; j < k; ++j) {
        uint64_t s = 0;
        for (size_t w = 0; w < words; ++w) {
            const uint64_t mask = w + 1 == words ? last_mask : ~uint64_t{0};
            const uint64_t ap = p.b2[w], bp = p.b1[w] & ap;
            const uint64_t mq = (~q[j].b1[w] | q[j].b2[w]) & mask;
            s += pc(ap & mq) + pc(bp & mq);
        }
        x[j] = s;
    }
}

template <class Popcount>
inline __attribute__((always_inline)) void xy_y_sums_scalar(const SnpPlanes& p, const SnpPlanes* q, size_t k,
                                                            size_t words, uint64_t last_mask, uint64_t* xy, uint64_t* y,
                                                            Popcount pc) {
    for (size_t j = 0; j < k; ++j) {
        uint64_t sxy = 0, sy = 0;
        for (size_t w = 0; w < words; ++w) {
            const uint64_t mask = w + 1 == words ? last_mask : ~uint64_t{0};
            const uint64_t ap = p.b2[w], bp = p.b1[w] & ap;
            const uint64_t aq = q[j].b2[w], bq = q[j].b1[w] & aq;
            const uint64_t mp = (~p.b1[w] | ap) & mask;
            sxy += pc(ap & aq) + pc(ap & bq) + pc(bp & aq) + pc(bp & bq);
            sy += pc(aq & mp) + pc(bq & mp);
        }
        xy[j] = sxy;
        y[j] = sy;
    }
}

struct PortableCount {
    uint64_t operator()(uint64_t x) const {
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return (x * 0x0101010101010101ull) >> 56;
    }
};

void products_portable(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t* xy) {
    products_scalar(p, q, k, words, xy, PortableCount());
}
void sums_portable(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, PairSums* sums) {
    sums_scalar(p, q, k, words, last_mask, sums, PortableCount());
}
void x_sums_portable(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, uint64_t* x) {
    x_sums_scalar(p, q, k, words, last_mask, x, PortableCount());
}
void xy_y_sums_portable(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask,
                        uint64_t* xy, uint64_t* y) {
    xy_y_sums_scalar(p, q, k, words, last_mask, xy, y, PortableCount());
}

#pragma GCC push_options
#pragma GCC target("popcnt")
#ifdef __clang__  // clang takes the target of a region this way
#pragma clang attribute push(__attribute__((target("popcnt"))), apply_to = function)
#endif
struct PopcntCount {
    uint64_t operator()(uint64_t x) const { return static_cast<uint64_t>(__builtin_popcountll(x)); }
};
void products_popcnt(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t* xy) {
    products_scalar(p, q, k, words, xy, PopcntCount());
}
void sums_popcnt(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, PairSums* sums) {
    sums_scalar(p, q, k, words, last_mask, sums, PopcntCount());
}
void x_sums_popcnt(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, uint64_t* x) {
    x_sums_scalar(p, q, k, words, last_mask, x, PopcntCount());
}
void xy_y_sums_popcnt(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, uint64_t* xy,
                      uint64_t* y) {
    xy_y_sums_scalar(p, q, k, words, last_mask, xy, y, PopcntCount());
}
#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC pop_options

// ---- AVX2: byte counts by table look-up (pshufb), summed per 64-bit lane ----

#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#ifdef __clang__  // clang takes the target of a region this way
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#endif
inline __m256i byte_counts(__m256i v) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                           2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_and_si256(v, low), hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
    return _mm256_add_epi8(_mm256_shuffle_epi8(table, lo), _mm256_shuffle_epi8(table, hi));
}
// Per byte, the sum of x_p x_q: as on the AVX-512 path, the two cross terms
// counted as their union plus b_p b_q (at most 8 + 8 + 16 per byte).
inline __m256i product_byte_counts(__m256i ap, __m256i bp, __m256i aq, __m256i bq) {
    const __m256i cross = _mm256_or_si256(_mm256_and_si256(ap, bq), _mm256_and_si256(bp, aq));
    const __m256i second = byte_counts(_mm256_and_si256(bp, bq));
    return _mm256_add_epi8(_mm256_add_epi8(byte_counts(_mm256_and_si256(ap, aq)), byte_counts(cross)),
                           _mm256_add_epi8(second, second));
}
// The same per 64-bit lane.
inline __m256i product_lane_counts(__m256i ap, __m256i bp, __m256i aq, __m256i bq) {
    return _mm256_sad_epu8(product_byte_counts(ap, bp, aq, bq), _mm256_setzero_si256());
}
inline uint64_t lane_total(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_extract_epi64(s, 1));
}
// Lanes of a 4-word chunk starting at word w that lie below `words`.
inline __m256i chunk_lanes(size_t w, size_t words) {
    const long long n = static_cast<long long>(words - w);
    return _mm256_set_epi64x(n > 3 ? -1 : 0, n > 2 ? -1 : 0, n > 1 ? -1 : 0, -1);
}
inline __m256i load4(const uint64_t* at, __m256i lanes, bool whole) {
    return whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                 : _mm256_maskload_epi64(reinterpret_cast<const long long*>(at), lanes);
}

void products_avx2(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t* xy) {
    for (size_t j = 0; j < k; ++j) {
        __m256i acc = _mm256_setzero_si256();
        for (size_t w = 0; w < words; w += 4) {
            const bool whole = w + 4 <= words;
            const __m256i lanes = chunk_lanes(w, words);
            const __m256i ap = load4(p.b2 + w, lanes, whole);
            const __m256i bp = _mm256_and_si256(load4(p.b1 + w, lanes, whole), ap);
            const __m256i aq = load4(q[j].b2 + w, lanes, whole);
            const __m256i bq = _mm256_and_si256(load4(q[j].b1 + w, lanes, whole), aq);
            acc = _mm256_add_epi64(acc, product_lane_counts(ap, bp, aq, bq));
        }
        xy[j] = lane_total(acc);
    }
}

// The lane sums of a, b, c and d, in lanes 0 .. 3.
inline __m256i totals4(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i ab = _mm256_add_epi64(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
    const __m256i cd = _mm256_add_epi64(_mm256_unpacklo_epi64(c, d), _mm256_unpackhi_epi64(c, d));
    return _mm256_add_epi64(_mm256_permute2x128_si256(ab, cd, 0x20), _mm256_permute2x128_si256(ab, cd, 0x31));
}

// Rows are counted in blocks of up to 7 chunks: the byte counts of a block
// (at most 7 x 32 per byte for x_p x_q) are summed before the lane sums.
constexpr size_t kBlockWords = 28;

// The in-use bits of the chunk of a row of `words` words that holds its last
// word (the row's words, the last one's bits in use).
inline __m256i last_chunk_in_use(size_t words, uint64_t last_mask) {
    alignas(32) uint64_t m[4] = {0, 0, 0, 0};
    const size_t last = (words - 1) & ~size_t{3};
    for (size_t i = last; i < words; ++i) m[i - last] = i + 1 == words ? last_mask : ~uint64_t{0};
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

static_assert(sizeof(PairSums) == 32 && offsetof(PairSums, x) == 8 && offsetof(PairSums, y) == 16 &&
                  offsetof(PairSums, both) == 24,
              "a pair's four totals are stored as one vector: xy, x, y, both");

// The planes of one chunk of a pair: a (= b2), b (= b1 & b2) and the
// genotyped mask m of each SNP. The masks are in use and not b1 & ~b2: lanes
// past the row are 0, the last word keeps its bits in use.
struct ChunkPlanes {
    __m256i ap, bp, mp, aq, bq, mq;
};

// The loop of the AVX2 sums kernels: for each partner j, the rows in blocks
// of up to 7 chunks, Chunk adding the byte counts of a chunk to bytes[0 ..
// N - 1], their lane sums taken after each block; store(j, lanes) takes the
// pair's N lane sums.
template <int N, class Chunk, class Store>
inline __attribute__((always_inline)) void blocked_sums_avx2(const SnpPlanes& p, const SnpPlanes* q, size_t k,
                                                             size_t words, uint64_t last_mask, Chunk chunk,
                                                             Store store) {
    const __m256i ones = _mm256_set1_epi64x(-1), zero = _mm256_setzero_si256();
    const __m256i last_in_use = words > 0 ? last_chunk_in_use(words, last_mask) : zero;
    for (size_t j = 0; j < k; ++j) {
        __m256i lane[N];
        for (int s = 0; s < N; ++s) lane[s] = zero;
        for (size_t w0 = 0; w0 < words; w0 += kBlockWords) {
            __m256i bytes[N];
            for (int s = 0; s < N; ++s) bytes[s] = zero;
            const size_t end = words - w0 > kBlockWords ? w0 + kBlockWords : words;
            for (size_t w = w0; w < end; w += 4) {
                const bool whole = w + 4 <= words;
                const __m256i lanes = chunk_lanes(w, words);
                const __m256i in_use = w + 4 >= words ? last_in_use : ones;
                const __m256i b1p = load4(p.b1 + w, lanes, whole), ap = load4(p.b2 + w, lanes, whole);
                const __m256i b1q = load4(q[j].b1 + w, lanes, whole), aq = load4(q[j].b2 + w, lanes, whole);
                const ChunkPlanes c{
                    ap, _mm256_and_si256(b1p, ap), _mm256_andnot_si256(_mm256_andnot_si256(ap, b1p), in_use),
                    aq, _mm256_and_si256(b1q, aq), _mm256_andnot_si256(_mm256_andnot_si256(aq, b1q), in_use)};
                chunk(c, bytes);
            }
            for (int s = 0; s < N; ++s) lane[s] = _mm256_add_epi64(lane[s], _mm256_sad_epu8(bytes[s], zero));
        }
        store(j, lane);
    }
}

// Per byte, the sum of x_p over the individuals genotyped for q, and of x_q
// over those genotyped for p (each at most 16 per chunk).
inline __m256i x_byte_counts(const ChunkPlanes& c) {
    return _mm256_add_epi8(byte_counts(_mm256_and_si256(c.ap, c.mq)), byte_counts(_mm256_and_si256(c.bp, c.mq)));
}
inline __m256i y_byte_counts(const ChunkPlanes& c) {
    return _mm256_add_epi8(byte_counts(_mm256_and_si256(c.aq, c.mp)), byte_counts(_mm256_and_si256(c.bq, c.mp)));
}

// Byte counts of a chunk: xy, x, y and both (at most 32, 16, 16, 8 per byte).
struct SumsChunk {
    void operator()(const ChunkPlanes& c, __m256i* bytes) const {
        bytes[0] = _mm256_add_epi8(bytes[0], product_byte_counts(c.ap, c.bp, c.aq, c.bq));
        bytes[1] = _mm256_add_epi8(bytes[1], x_byte_counts(c));
        bytes[2] = _mm256_add_epi8(bytes[2], y_byte_counts(c));
        bytes[3] = _mm256_add_epi8(bytes[3], byte_counts(_mm256_and_si256(c.mp, c.mq)));
    }
};
struct SumsStore {
    PairSums* sums;
    // The pair's four totals formed together and stored as one vector.
    void operator()(size_t j, const __m256i* lane) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + j), totals4(lane[0], lane[1], lane[2], lane[3]));
    }
};
struct XChunk {
    void operator()(const ChunkPlanes& c, __m256i* bytes) const {
        bytes[0] = _mm256_add_epi8(bytes[0], x_byte_counts(c));
    }
};
struct XStore {
    uint64_t* x;
    void operator()(size_t j, const __m256i* lane) const { x[j] = lane_total(lane[0]); }
};
struct XyYChunk {
    void operator()(const ChunkPlanes& c, __m256i* bytes) const {
        bytes[0] = _mm256_add_epi8(bytes[0], product_byte_counts(c.ap, c.bp, c.aq, c.bq));
        bytes[1] = _mm256_add_epi8(bytes[1], y_byte_counts(c));
    }
};
struct XyYStore {
    uint64_t* xy;
    uint64_t* y;
    void operator()(size_t j, const __m256i* lane) const {
        xy[j] = lane_total(lane[0]);
        y[j] = lane_total(lane[1]);
    }
};

void sums_avx2(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, PairSums* sums) {
    blocked_sums_avx2<4>(p, q, k, words, last_mask, SumsChunk(), SumsStore{sums});
}
void x_sums_avx2(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, uint64_t* x) {
    blocked_sums_avx2<1>(p, q, k, words, last_mask, XChunk(), XStore{x});
}
void xy_y_sums_avx2(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, uint64_t* xy,
                    uint64_t* y) {
    blocked_sums_avx2<2>(p, q, k, words, last_mask, XyYChunk(), XyYStore{xy, y});
}
#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC pop_options

// ---- AVX-512 with VPOPCNTQ: eight words a step ----

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vpopcntdq,popcnt")
#ifdef __clang__  // clang takes the target of a region this way
#pragma clang attribute push(__attribute__((target("avx512f,avx512vpopcntdq,popcnt"))), apply_to = function)
#endif
inline __mmask8 chunk_mask(size_t w, size_t words) {
    const size_t n = words - w;
    return n >= 8 ? static_cast<__mmask8>(0xFF) : static_cast<__mmask8>((1u << n) - 1);
}
inline __m512i load8(const uint64_t* at, __mmask8 m) { return _mm512_maskz_loadu_epi64(m, at); }
inline __m512i pc8(__m512i v) { return _mm512_popcnt_epi64(v); }
// The sum of the eight lanes (through memory: the shuffles of
// _mm512_reduce_add_epi64 draw a false uninitialised-use warning here).
inline uint64_t total8(__m512i v) {
    alignas(64) uint64_t lane[8];
    _mm512_store_si512(lane, v);
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

// Per lane, the sum of x_p x_q over one chunk. With x = a + b (a: a first
// copy, b: a second, b within a), x_p x_q = a_p a_q + a_p b_q + b_p a_q + b_p b_q,
// and as b_p b_q lies in both middle terms, their two counts are those of
// their union plus b_p b_q: three counts instead of four.
inline __m512i product_counts(__m512i ap, __m512i bp, __m512i aq, __m512i bq) {
    const __m512i cross = _mm512_or_si512(_mm512_and_si512(ap, bq), _mm512_and_si512(bp, aq));
    const __m512i second = pc8(_mm512_and_si512(bp, bq));
    return _mm512_add_epi64(_mm512_add_epi64(pc8(_mm512_and_si512(ap, aq)), pc8(cross)),
                            _mm512_add_epi64(second, second));
}
// Pairs of 128-bit lanes added: lanes 0, 1 of x and y each the sum of two
// lanes. (The zero-masked forms of the shuffles, with every lane kept: the
// plain ones draw a false uninitialised-use warning here.)
inline __m512i add_lane_pairs(__m512i x, __m512i y) {
    return _mm512_add_epi64(_mm512_maskz_shuffle_i64x2(0xFF, x, y, _MM_SHUFFLE(2, 0, 2, 0)),
                            _mm512_maskz_shuffle_i64x2(0xFF, x, y, _MM_SHUFFLE(3, 1, 3, 1)));
}
// The lane sums of v[0] .. v[7], in lanes 0 .. 7: pairs of lanes added
// within 128-bit lanes, then the 128-bit lanes across.
inline __m512i totals8(const __m512i* v) {
    __m512i a[4];
    for (int i = 0; i < 4; ++i)
        a[i] = _mm512_add_epi64(_mm512_maskz_unpacklo_epi64(0xFF, v[2 * i], v[2 * i + 1]),
                                _mm512_maskz_unpackhi_epi64(0xFF, v[2 * i], v[2 * i + 1]));
    return add_lane_pairs(add_lane_pairs(a[0], a[1]), add_lane_pairs(a[2], a[3]));
}

void products_avx512(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t* xy) {
    // Eight partners at a time, their totals formed together; a row of one
    // chunk (up to 512 individuals) keeps p's chunk in registers.
    size_t j = 0;
    __m512i acc[8];
    if (words <= 8) {
        const __mmask8 m = chunk_mask(0, words);
        const __m512i ap = load8(p.b2, m), bp = _mm512_and_si512(load8(p.b1, m), ap);
        for (; j + 8 <= k; j += 8) {
            for (int i = 0; i < 8; ++i) {
                const __m512i aq = load8(q[j + i].b2, m), bq = _mm512_and_si512(load8(q[j + i].b1, m), aq);
                acc[i] = product_counts(ap, bp, aq, bq);
            }
            _mm512_storeu_si512(xy + j, totals8(acc));
        }
    } else {
        for (; j + 8 <= k; j += 8) {
            for (int i = 0; i < 8; ++i) acc[i] = _mm512_setzero_si512();
            for (size_t w = 0; w < words; w += 8) {
                const __mmask8 m = chunk_mask(w, words);
                const __m512i ap = load8(p.b2 + w, m), bp = _mm512_and_si512(load8(p.b1 + w, m), ap);
                for (int i = 0; i < 8; ++i) {
                    const __m512i aq = load8(q[j + i].b2 + w, m), bq = _mm512_and_si512(load8(q[j + i].b1 + w, m), aq);
                    acc[i] = _mm512_add_epi64(acc[i], product_counts(ap, bp, aq, bq));
                }
            }
            _mm512_storeu_si512(xy + j, totals8(acc));
        }
    }
    for (; j < k; ++j) {
        __m512i sum = _mm512_setzero_si512();
        for (size_t w = 0; w < words; w += 8) {
            const __mmask8 m = chunk_mask(w, words);
            const __m512i ap = load8(p.b2 + w, m), bp = _mm512_and_si512(load8(p.b1 + w, m), ap);
            const __m512i aq = load8(q[j].b2 + w, m), bq = _mm512_and_si512(load8(q[j].b1 + w, m), aq);
            sum = _mm512_add_epi64(sum, product_counts(ap, bp, aq, bq));
        }
        xy[j] = total8(sum);
    }
}

// The genotyped mask of a SNP in one chunk (not b1 & ~b2, within in_use).
inline __m512i genotyped_mask(__m512i b1, __m512i a, __m512i in_use) {
    return _mm512_and_si512(_mm512_or_si512(_mm512_xor_si512(b1, _mm512_set1_epi64(-1)), a), in_use);
}
// The four sums of one chunk, per lane, into xy, x, y and both; in_use marks
// the individuals of the chunk.
inline void chunk_sums(__m512i b1p, __m512i ap, __m512i b1q, __m512i aq, __m512i in_use, __m512i& xy, __m512i& x,
                       __m512i& y, __m512i& both) {
    const __m512i bp = _mm512_and_si512(b1p, ap), bq = _mm512_and_si512(b1q, aq);
    const __m512i mp = genotyped_mask(b1p, ap, in_use), mq = genotyped_mask(b1q, aq, in_use);
    xy = _mm512_add_epi64(xy, product_counts(ap, bp, aq, bq));
    x = _mm512_add_epi64(x, _mm512_add_epi64(pc8(_mm512_and_si512(ap, mq)), pc8(_mm512_and_si512(bp, mq))));
    y = _mm512_add_epi64(y, _mm512_add_epi64(pc8(_mm512_and_si512(aq, mp)), pc8(_mm512_and_si512(bq, mp))));
    both = _mm512_add_epi64(both, pc8(_mm512_and_si512(mp, mq)));
}
// The genotyped lanes of the chunk at word w: lanes past the row are 0, the
// last word keeps its bits in use.
inline __m512i chunk_in_use(size_t w, size_t words, uint64_t last_mask) {
    __m512i in_use = _mm512_maskz_mov_epi64(chunk_mask(w, words), _mm512_set1_epi64(-1));
    if (w + 8 >= words)
        in_use = _mm512_mask_set1_epi64(in_use, static_cast<__mmask8>(1u << (words - 1 - w)),
                                        static_cast<long long>(last_mask));
    return in_use;
}

void sums_avx512(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, PairSums* sums) {
    // Eight partners at a time, their four totals formed together.
    size_t j = 0;
    for (; j + 8 <= k; j += 8) {
        __m512i xy[8], x[8], y[8], both[8];
        for (int i = 0; i < 8; ++i) xy[i] = x[i] = y[i] = both[i] = _mm512_setzero_si512();
        for (size_t w = 0; w < words; w += 8) {
            const __mmask8 m = chunk_mask(w, words);
            const __m512i in_use = chunk_in_use(w, words, last_mask);
            const __m512i b1p = load8(p.b1 + w, m), ap = load8(p.b2 + w, m);
            for (int i = 0; i < 8; ++i)
                chunk_sums(b1p, ap, load8(q[j + i].b1 + w, m), load8(q[j + i].b2 + w, m), in_use, xy[i], x[i], y[i],
                           both[i]);
        }
        alignas(64) uint64_t t[4][8];
        _mm512_store_si512(t[0], totals8(xy));
        _mm512_store_si512(t[1], totals8(x));
        _mm512_store_si512(t[2], totals8(y));
        _mm512_store_si512(t[3], totals8(both));
        for (int i = 0; i < 8; ++i) sums[j + i] = {t[0][i], t[1][i], t[2][i], t[3][i]};
    }
    for (; j < k; ++j) {
        __m512i xy = _mm512_setzero_si512(), x = xy, y = xy, both = xy;
        for (size_t w = 0; w < words; w += 8) {
            const __mmask8 m = chunk_mask(w, words);
            chunk_sums(load8(p.b1 + w, m), load8(p.b2 + w, m), load8(q[j].b1 + w, m), load8(q[j].b2 + w, m),
                       chunk_in_use(w, words, last_mask), xy, x, y, both);
        }
        sums[j] = {total8(xy), total8(x), total8(y), total8(both)};
    }
}

// Per lane, the sum of x_p over the individuals of one chunk genotyped for q.
inline __m512i chunk_x(__m512i ap, __m512i bp, __m512i b1q, __m512i aq, __m512i in_use) {
    const __m512i mq = genotyped_mask(b1q, aq, in_use);
    return _mm512_add_epi64(pc8(_mm512_and_si512(ap, mq)), pc8(_mm512_and_si512(bp, mq)));
}

void x_sums_avx512(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, uint64_t* x) {
    // Eight partners at a time, their totals formed together.
    size_t j = 0;
    for (; j + 8 <= k; j += 8) {
        __m512i acc[8];
        for (int i = 0; i < 8; ++i) acc[i] = _mm512_setzero_si512();
        for (size_t w = 0; w < words; w += 8) {
            const __mmask8 m = chunk_mask(w, words);
            const __m512i in_use = chunk_in_use(w, words, last_mask);
            const __m512i ap = load8(p.b2 + w, m), bp = _mm512_and_si512(load8(p.b1 + w, m), ap);
            for (int i = 0; i < 8; ++i)
                acc[i] = _mm512_add_epi64(
                    acc[i], chunk_x(ap, bp, load8(q[j + i].b1 + w, m), load8(q[j + i].b2 + w, m), in_use));
        }
        _mm512_storeu_si512(x + j, totals8(acc));
    }
    for (; j < k; ++j) {
        __m512i acc = _mm512_setzero_si512();
        for (size_t w = 0; w < words; w += 8) {
            const __mmask8 m = chunk_mask(w, words);
            const __m512i ap = load8(p.b2 + w, m), bp = _mm512_and_si512(load8(p.b1 + w, m), ap);
            acc = _mm512_add_epi64(
                acc, chunk_x(ap, bp, load8(q[j].b1 + w, m), load8(q[j].b2 + w, m), chunk_in_use(w, words, last_mask)));
        }
        x[j] = total8(acc);
    }
}

// Per lane, the sum of x_q over the individuals of one chunk genotyped for p
// (mp: p's genotyped mask).
inline __m512i chunk_y(__m512i mp, __m512i aq, __m512i bq) {
    return _mm512_add_epi64(pc8(_mm512_and_si512(aq, mp)), pc8(_mm512_and_si512(bq, mp)));
}

void xy_y_sums_avx512(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, uint64_t* xy,
                      uint64_t* y) {
    // Eight partners at a time, their totals formed together.
    size_t j = 0;
    for (; j + 8 <= k; j += 8) {
        __m512i acc_xy[8], acc_y[8];
        for (int i = 0; i < 8; ++i) acc_xy[i] = acc_y[i] = _mm512_setzero_si512();
        for (size_t w = 0; w < words; w += 8) {
            const __mmask8 m = chunk_mask(w, words);
            const __m512i b1p = load8(p.b1 + w, m), ap = load8(p.b2 + w, m), bp = _mm512_and_si512(b1p, ap);
            const __m512i mp = genotyped_mask(b1p, ap, chunk_in_use(w, words, last_mask));
            for (int i = 0; i < 8; ++i) {
                const __m512i aq = load8(q[j + i].b2 + w, m), bq = _mm512_and_si512(load8(q[j + i].b1 + w, m), aq);
                acc_xy[i] = _mm512_add_epi64(acc_xy[i], product_counts(ap, bp, aq, bq));
                acc_y[i] = _mm512_add_epi64(acc_y[i], chunk_y(mp, aq, bq));
            }
        }
        _mm512_storeu_si512(xy + j, totals8(acc_xy));
        _mm512_storeu_si512(y + j, totals8(acc_y));
    }
    for (; j < k; ++j) {
        __m512i sxy = _mm512_setzero_si512(), sy = sxy;
        for (size_t w = 0; w < words; w += 8) {
            const __mmask8 m = chunk_mask(w, words);
            const __m512i b1p = load8(p.b1 + w, m), ap = load8(p.b2 + w, m), bp = _mm512_and_si512(b1p, ap);
            const __m512i aq = load8(q[j].b2 + w, m), bq = _mm512_and_si512(load8(q[j].b1 + w, m), aq);
            sxy = _mm512_add_epi64(sxy, product_counts(ap, bp, aq, bq));
            sy = _mm512_add_epi64(sy, chunk_y(genotyped_mask(b1p, ap, chunk_in_use(w, words, last_mask)), aq, bq));
        }
        xy[j] = total8(sxy);
        y[j] = total8(sy);
    }
}
#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC pop_options

}  // namespace

bool popcount_path_available(PopcountPath path) {
    __builtin_cpu_init();
    switch (path) {
        case PopcountPath::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
        case PopcountPath::Avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        case PopcountPath::Popcnt:
            return __builtin_cpu_supports("popcnt");
        case PopcountPath::Portable:
            return true;
    }
    return false;
}

PopcountPath popcount_path() {
    static const PopcountPath path = [] {
        for (PopcountPath p : {PopcountPath::Avx512, PopcountPath::Avx2, PopcountPath::Popcnt})
            if (popcount_path_available(p)) return p;
        return PopcountPath::Portable;
    }();
    return path;
}

const char* popcount_path_name(PopcountPath path) {
    switch (path) {
        case PopcountPath::Avx512:
            return "AVX-512 VPOPCNTQ";
        case PopcountPath::Avx2:
            return "AVX2";
        case PopcountPath::Popcnt:
            return "POPCNT";
        case PopcountPath::Portable:
            return "portable";
    }
    return "portable";
}

namespace {

// The kernel of `path` among its four forms.
template <class Kernel>
Kernel on_path(PopcountPath path, Kernel avx512, Kernel avx2, Kernel popcnt, Kernel portable) {
    switch (path) {
        case PopcountPath::Avx512:
            return avx512;
        case PopcountPath::Avx2:
            return avx2;
        case PopcountPath::Popcnt:
            return popcnt;
        case PopcountPath::Portable:
            return portable;
    }
    return portable;
}

}  // namespace

void count_pair_products_on(PopcountPath path, const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                            uint64_t* xy) {
    on_path(path, products_avx512, products_avx2, products_popcnt, products_portable)(p, q, k, words, xy);
}

void count_pair_sums_on(PopcountPath path, const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                        uint64_t last_mask, PairSums* sums) {
    on_path(path, sums_avx512, sums_avx2, sums_popcnt, sums_portable)(p, q, k, words, last_mask, sums);
}

void count_pair_x_sums_on(PopcountPath path, const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                          uint64_t last_mask, uint64_t* x) {
    on_path(path, x_sums_avx512, x_sums_avx2, x_sums_popcnt, x_sums_portable)(p, q, k, words, last_mask, x);
}

void count_pair_xy_y_sums_on(PopcountPath path, const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                             uint64_t last_mask, uint64_t* xy, uint64_t* y) {
    on_path(path, xy_y_sums_avx512, xy_y_sums_avx2, xy_y_sums_popcnt, xy_y_sums_portable)(p, q, k, words, last_mask, xy,
                                                                                          y);
}

void count_pair_products(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t* xy) {
    count_pair_products_on(popcount_path(), p, q, k, words, xy);
}

void count_pair_sums(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask,
                     PairSums* sums) {
    count_pair_sums_on(popcount_path(), p, q, k, words, last_mask, sums);
}

void count_pair_x_sums(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask,
                       uint64_t* x) {
    count_pair_x_sums_on(popcount_path(), p, q, k, words, last_mask, x);
}

void count_pair_xy_y_sums(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask,
                          uint64_t* xy, uint64_t* y) {
    count_pair_xy_y_sums_on(popcount_path(), p, q, k, words, last_mask, xy, y);
}
