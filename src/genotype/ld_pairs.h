// The value block of the .bld writer (used by ld_write.cpp only).
#pragma once

#include <cstdint>
#include <vector>

#include "common/text_io.h"

struct BfileData;

// Writes, for each SNP position p in use, its LD (r, or r squared) with the
// positions p + 1 .. p + k_p, k_p = off[p + 1] - off[p]; returns the number of
// values written. The record's frequencies must be filled. The values are
// computed in blocks of positions on `threads` threads and written in order.
uint64_t write_bld_pair_values(FileWriter& out, const BfileData& bfile, const std::vector<uint64_t>& off,
                               bool r_squared, int threads = 1);
