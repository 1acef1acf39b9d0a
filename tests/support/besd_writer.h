// Test utility: small QTL data sets written as .esi, .epi and .besd in every
// format word, byte by byte and independently of the readers under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The .besd variants, by their format word.
enum class TestBesdWord {
    Dense,           // word 5, 64-byte header
    Sparse,          // word 3, 64-byte header
    LegacyDense,     // word 0
    LegacySparse,    // float 3.0
    OldSparseInt,    // float 2.0 (32-bit offsets)
    OldSparseFloat,  // float 1.0 (every field a float)
};

// All six words, for tests that run over every variant.
const std::vector<TestBesdWord>& all_test_besd_words();
// True for the four sparse words.
bool test_word_is_sparse(TestBesdWord w);
// A short name of the word for test messages ("dense", "old-float", ...).
const char* test_word_name(TestBesdWord w);

// A QTL data set: SNP and probe tables and one beta and SE per probe and SNP.
// A pair whose se is exactly -9 is missing: sparse files do not store it and
// dense files store -9 in both places.
struct TestQtlData {
    std::vector<int> snp_chr, snp_bp;
    std::vector<std::string> snp_name, snp_a1, snp_a2;
    std::vector<float> snp_freq;  // -9 is written as NA
    std::vector<int> probe_chr, probe_bp;
    std::vector<std::string> probe_name, probe_gene;
    std::vector<char> probe_orientation;
    std::vector<std::vector<float>> beta, se;  // [probe][snp]
};

// A reproducible data set of `probes` x `snps` on chromosome 1: SNP j "rsJ" at
// bp 1000 * (j + 1), probe i "prbI" at bp 1000 * (i + 1) + 500; a share `fill`
// of the pairs (chosen by the seed) holds values, the others are missing.
TestQtlData make_test_qtl_data(int probes, int snps, uint32_t seed, double fill = 1.0);
// Writes the .esi rows (7 tab-separated fields) of d.
void write_test_esi(const std::string& path, const TestQtlData& d);
// Writes the .epi rows (6 tab-separated fields) of d.
void write_test_epi(const std::string& path, const TestQtlData& d);
// The texts those two write.
std::string test_esi_text(const TestQtlData& d);
std::string test_epi_text(const TestQtlData& d);
// The bytes of the .besd file of d in format word w (sample_size only in headers).
std::string test_besd_bytes(const TestQtlData& d, TestBesdWord w, int32_t sample_size = -9);
// Writes prefix.esi, prefix.epi and prefix.besd.
void write_test_besd_set(const std::string& prefix, const TestQtlData& d, TestBesdWord w, int32_t sample_size = -9);
// Overwrites 4 bytes of a file at a byte offset (to damage a file in tests).
void patch_file_u32(const std::string& path, uint64_t offset, uint32_t value);
