// Test utility: reads a BESD data set back byte by byte, independently of the
// readers and writers under test, checking the layout rules as it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReadBackPair {
    uint32_t snp = 0;
    float beta = 0;
    float se = 0;
};

struct ReadBackBesd {
    std::string error;  // empty when the files follow the layout
    int32_t format_word = 0;
    int32_t sample_size = 0;
    int32_t snp_count = 0;
    int32_t probe_count = 0;
    std::vector<int32_t> reserved;  // header words 4 to 15
    uint64_t file_size = 0;
    std::vector<std::vector<std::string>> esi;  // tab-separated fields of each line
    std::vector<std::vector<std::string>> epi;
    // Per probe its present pairs: stored order for sparse files, SNP order for
    // dense ones (pairs whose SE is -9 left out).
    std::vector<std::vector<ReadBackPair>> probes;
    uint64_t value_count = 0;       // sparse only
    std::vector<uint64_t> offsets;  // sparse only
};

// Reads PREFIX.esi, PREFIX.epi and PREFIX.besd (format words 5 and 3 only).
ReadBackBesd read_back_besd(const std::string& prefix);
// Splits text lines at tabs (every line must end with "\n").
std::vector<std::vector<std::string>> read_back_tab_lines(const std::string& path, std::string& error);
