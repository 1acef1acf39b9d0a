// Bit counts of SNP pairs for the .bld writer, in the widest popcount the
// processor has (AVX-512 VPOPCNTQ, AVX2, the popcount instruction, portable
// code), chosen once at run time. Every path gives the same exact integers.
//
// A SNP is its two bit planes (b1, b2) over `words` 64-bit words: x = the
// allele1 count (b2 counts one copy, b1 & b2 a second, a missing genotype 0)
// and an individual is genotyped unless b1 & ~b2.
#pragma once

#include <cstddef>
#include <cstdint>

struct SnpPlanes {
    const uint64_t* b1 = nullptr;
    const uint64_t* b2 = nullptr;
};

// The sums of one pair over the individuals genotyped for both SNPs.
struct PairSums {
    uint64_t xy = 0;    // sum x_p x_q
    uint64_t x = 0;     // sum x_p
    uint64_t y = 0;     // sum x_q
    uint64_t both = 0;  // individuals genotyped for both
};

enum class PopcountPath { Avx512, Avx2, Popcnt, Portable };

// The path the kernels below take on this processor.
PopcountPath popcount_path();
// Names the path ("AVX-512 VPOPCNTQ", "AVX2", "POPCNT", "portable").
const char* popcount_path_name(PopcountPath path);

// xy[j] = sum of x_p x_q[j] over all individuals, for j < k (no SNP of the pair
// has a missing genotype).
void count_pair_products(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t* xy);
// The four sums of each pair; last_mask marks the bits in use of the last word.
void count_pair_sums(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask,
                     PairSums* sums);

// x[j] = the sum of x_p over the individuals genotyped for q[j], for j < k:
// the x of the pair's sums. (When p has no missing genotype the pair's other
// sums are known: xy its product, y and both q[j]'s own counts.)
void count_pair_x_sums(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask, uint64_t* x);
// xy[j] = sum of x_p x_q[j] over all individuals (as count_pair_products) and
// y[j] = the sum of x_q[j] over the individuals genotyped for p, for j < k:
// the xy and y of the pair's sums (a missing genotype counts 0). (When q[j]
// has no missing genotype, x and both are p's own sum and genotyped count.)
void count_pair_xy_y_sums(const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words, uint64_t last_mask,
                          uint64_t* xy, uint64_t* y);

// The same on a named path (for tests that compare the paths; a path the
// processor lacks must not be asked for).
void count_pair_products_on(PopcountPath path, const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                            uint64_t* xy);
void count_pair_sums_on(PopcountPath path, const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                        uint64_t last_mask, PairSums* sums);
void count_pair_x_sums_on(PopcountPath path, const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                          uint64_t last_mask, uint64_t* x);
void count_pair_xy_y_sums_on(PopcountPath path, const SnpPlanes& p, const SnpPlanes* q, size_t k, size_t words,
                             uint64_t last_mask, uint64_t* xy, uint64_t* y);
// True when the processor can take the path.
bool popcount_path_available(PopcountPath path);
