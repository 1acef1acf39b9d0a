// The value block of the .bld writer (used by ld_write.cpp only).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/text_io.h"

struct BfileData;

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
// texts are written.
uint64_t write_bld_pair_values(FileWriter& out, const BfileData& bfile, const std::vector<uint64_t>& off,
                               bool r_squared, int threads = 1, const LeadingTexts& lead = {});
