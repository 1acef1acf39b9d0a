// The value block of the .bld writer (used by ld_write.cpp only).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/text_io.h"

struct BfileData;
class PageBlock;

// Texts made on the same threads ahead of the values (the lines of another
// file): make(job, text) fills text, write(job, text) takes them in job order,
// and start() runs once after the last of them, before the first value is
// written. Any of them may end the run; what follows then does not happen.
struct LeadingTexts {
    int64_t jobs = 0;
    std::function<void(int64_t, std::string&)> make;
    std::function<void(int64_t, const std::string&)> write;
    std::function<void()> start;
};

// Writes, for each SNP position p in use, its LD (r, or r squared) with the
// positions p + 1 .. p + k_p, k_p = off[p + 1] - off[p]; returns the number of
// values written. The record's frequencies must be filled. The values are
// computed in blocks of positions on `threads` threads and written in order,
// after the leading texts: the workers compute the first values while the
// texts are written. With value_region, the region that held the value
// blocks is moved there for the caller to give back with its records;
// otherwise its pages are given back here on the threads.
uint64_t write_bld_pair_values(FileWriter& out, const BfileData& bfile, const std::vector<uint64_t>& off,
                               bool r_squared, int threads = 1, const LeadingTexts& lead = {},
                               PageBlock* value_region = nullptr);

// The statistics of one SNP that its LD values with its partners take.
struct LdValueStats {
    double mu = 0;        // centre in counted-allele counts
    double sum = 0;       // sum of the counted-allele counts
    double inv_root = 0;  // 1 / sqrt(sum of squares about the centre); 0 without variance
    double sign = 1;      // -1 when the counted allele is allele2
};
// The LD values (r, or r squared) of a SNP with k partners, none of which nor
// the SNP itself misses a genotype, from the integer products xy[j] of their
// counts and the partners' columns of the same statistics: by the plain
// formula, or with `wide` by its form eight partners at a time on AVX-512
// registers (only on a processor that has them), which gives the same bits.
void ld_values_from_products(const LdValueStats& p, const uint64_t* xy, const double* mu, const double* sum,
                             const double* scale, const double* sign, uint64_t k, double people, bool r_squared,
                             bool wide, float* out);
