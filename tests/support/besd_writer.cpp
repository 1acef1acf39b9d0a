/*
 * Makes small QTL data sets in memory and writes them as .esi, .epi and .besd files in any of six
 * .besd layouts. The data are full probe by SNP tables in which an SE of -9 marks a missing pair;
 * the dense writers store the whole table, while the sparse ones first gather the present pairs
 * into offsets, rows and values. All three files come from the same tables, so their counts and
 * their order of SNPs and probes agree. Bytes are built in a string before they reach the disk,
 * which lets a test look at them without a file.
 */
#include "support/besd_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/temp_files.h"

// Lets a test loop over every layout. A new layout has to be added here as well as to the name and
// byte functions.
const std::vector<TestBesdWord>& all_test_besd_words() {
    static const std::vector<TestBesdWord> words = {TestBesdWord::Dense,        TestBesdWord::Sparse,
                                                    TestBesdWord::LegacyDense,  TestBesdWord::LegacySparse,
                                                    TestBesdWord::OldSparseInt, TestBesdWord::OldSparseFloat};
    return words;
}

// Defined by exclusion: any word other than the two dense ones counts as sparse.
bool test_word_is_sparse(TestBesdWord w) { return w != TestBesdWord::Dense && w != TestBesdWord::LegacyDense; }

const char* test_word_name(TestBesdWord w) {
    switch (w) {
        case TestBesdWord::Dense:
            return "dense";
        case TestBesdWord::Sparse:
            return "sparse";
        case TestBesdWord::LegacyDense:
            return "legacy-dense";
        case TestBesdWord::LegacySparse:
            return "legacy-sparse";
        case TestBesdWord::OldSparseInt:
            return "old-int";
        case TestBesdWord::OldSparseFloat:
            return "old-float";
    }
    // Reached only by a value outside the enumerators handled above.
    return "?";
}

// The seed fixes the sequence of draws, and fill is the chance that a pair is present; 0 leaves
// every pair missing.
TestQtlData make_test_qtl_data(int probes, int snps, uint32_t seed, double fill) {
    TestQtlData d;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const char* bases = "ACGT";
    for (int j = 0; j < snps; ++j) {
        d.snp_chr.push_back(1);
        d.snp_name.push_back("rs" + std::to_string(j));
        d.snp_bp.push_back(1000 * (j + 1));
        // The second allele is the next base in the cycle, so the two always differ: A/C, C/G,
        // G/T, T/A.
        d.snp_a1.push_back(std::string(1, bases[j % 4]));
        d.snp_a2.push_back(std::string(1, bases[(j + 1) % 4]));
        d.snp_freq.push_back(0.05f + 0.9f * unit(rng));
    }
    for (int i = 0; i < probes; ++i) {
        d.probe_chr.push_back(1);
        d.probe_name.push_back("prb" + std::to_string(i));
        // Puts probe i 500 bp after SNP i: probe 0 is at 1500, between the SNPs at 1000 and 2000.
        d.probe_bp.push_back(1000 * (i + 1) + 500);
        d.probe_gene.push_back("gene" + std::to_string(i));
        d.probe_orientation.push_back(i % 2 ? '-' : '+');
        d.beta.emplace_back(snps, -9.0f);
        d.se.emplace_back(snps, -9.0f);
        for (int j = 0; j < snps; ++j) {
            // A missing pair uses one draw and a present pair three, so a different fill also
            // changes the values of the pairs that follow, even with the same seed.
            if (unit(rng) >= fill) continue;
            d.beta[i][j] = unit(rng) - 0.5f;
            // Present SEs start at 0.01, so none can be mistaken for the -9 of a missing pair.
            d.se[i][j] = 0.01f + 0.1f * unit(rng);
        }
    }
    return d;
}

std::string test_esi_text(const TestQtlData& d) {
    std::string text;
    for (size_t j = 0; j < d.snp_name.size(); ++j) {
        char freq[32];
        if (d.snp_freq[j] == -9.0f)
            std::snprintf(freq, sizeof freq, "NA");
        else
            std::snprintf(freq, sizeof freq, "%.9g", static_cast<double>(d.snp_freq[j]));
        text += std::to_string(d.snp_chr[j]) + "\t" + d.snp_name[j] + "\t0\t" + std::to_string(d.snp_bp[j]) + "\t" +
                d.snp_a1[j] + "\t" + d.snp_a2[j] + "\t" + freq + "\n";
    }
    return text;
}

std::string test_epi_text(const TestQtlData& d) {
    std::string text;
    for (size_t i = 0; i < d.probe_name.size(); ++i)
        text += std::to_string(d.probe_chr[i]) + "\t" + d.probe_name[i] + "\t0\t" + std::to_string(d.probe_bp[i]) +
                "\t" + d.probe_gene[i] + "\t" + d.probe_orientation[i] + "\n";
    return text;
}

void write_test_esi(const std::string& path, const TestQtlData& d) { write_file(path, test_esi_text(d)); }

void write_test_epi(const std::string& path, const TestQtlData& d) { write_file(path, test_epi_text(d)); }

namespace {
// Appends the value in the byte order of the machine, without padding between fields.
template <class T>
void put(std::string& out, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}

// Sixteen 4-byte words, 64 bytes in all: format, sample size, SNP count, probe count and twelve
// words of -9.
void put_header(std::string& out, int32_t word, int32_t n, const TestQtlData& d) {
    put<int32_t>(out, word);
    put<int32_t>(out, n);
    put<int32_t>(out, static_cast<int32_t>(d.snp_name.size()));
    put<int32_t>(out, static_cast<int32_t>(d.probe_name.size()));
    for (int i = 0; i < 12; ++i) put<int32_t>(out, -9);
}

std::string dense_bytes(const TestQtlData& d, bool header, int32_t n) {
    std::string out;
    // The legacy form has a single zero word in place of the header, so it stores neither counts
    // nor n; its dimensions have to come from the .esi and .epi.
    if (header)
        put_header(out, 5, n, d);
    else
        put<int32_t>(out, 0);
    for (size_t i = 0; i < d.probe_name.size(); ++i) {
        // A missing pair holds -9 in both places.
        for (size_t j = 0; j < d.beta[i].size(); ++j) put<float>(out, d.se[i][j] == -9.0f ? -9.0f : d.beta[i][j]);
        for (float s : d.se[i]) put<float>(out, s);
    }
    return out;
}

// Offsets, rows and values of the stored pairs (betas then SEs per probe).
void sparse_parts(const TestQtlData& d, std::vector<uint64_t>& off, std::vector<uint32_t>& rows,
                  std::vector<float>& vals) {
    // Each probe adds two offsets, the end of its betas and the end of its SEs. A first probe with
    // SNPs 1 and 3 gives rows 1, 3, 1, 3 and offsets 0, 2, 4; a probe without pairs repeats the
    // last offset twice.
    off.push_back(0);
    for (size_t i = 0; i < d.probe_name.size(); ++i) {
        std::vector<uint32_t> r;
        for (size_t j = 0; j < d.se[i].size(); ++j)
            if (d.se[i][j] != -9.0f) r.push_back(static_cast<uint32_t>(j));
        for (uint32_t j : r) rows.push_back(j), vals.push_back(d.beta[i][j]);
        off.push_back(rows.size());
        for (uint32_t j : r) rows.push_back(j), vals.push_back(d.se[i][j]);
        off.push_back(rows.size());
    }
}

std::string sparse_bytes(const TestQtlData& d, TestBesdWord w, int32_t n) {
    std::vector<uint64_t> off;
    std::vector<uint32_t> rows;
    std::vector<float> vals;
    sparse_parts(d, off, rows, vals);
    std::string out;
    // Only this form has the full header, so n is not stored in the other three, which start with
    // a single float word.
    if (w == TestBesdWord::Sparse) put_header(out, 3, n, d);
    if (w == TestBesdWord::LegacySparse) put<float>(out, 3.0f);
    if (w == TestBesdWord::OldSparseInt) put<float>(out, 2.0f);
    // Here counts, offsets and rows are floats as well. A float holds whole numbers exactly up to
    // 16777216, far more than small test sets need.
    if (w == TestBesdWord::OldSparseFloat) {
        put<float>(out, 1.0f);
        put<float>(out, static_cast<float>(vals.size()));
        for (uint64_t o : off) put<float>(out, static_cast<float>(o));
        for (uint32_t r : rows) put<float>(out, static_cast<float>(r));
    } else {
        put<uint64_t>(out, vals.size());
        for (uint64_t o : off) {
            // The old integer form narrows the offsets to 4 bytes but keeps the 8-byte value
            // count.
            if (w == TestBesdWord::OldSparseInt)
                put<uint32_t>(out, static_cast<uint32_t>(o));
            else
                put<uint64_t>(out, o);
        }
        for (uint32_t r : rows) put<uint32_t>(out, r);
    }
    for (float v : vals) put<float>(out, v);
    return out;
}
}  // namespace

std::string test_besd_bytes(const TestQtlData& d, TestBesdWord w, int32_t sample_size) {
    if (w == TestBesdWord::Dense) return dense_bytes(d, true, sample_size);
    if (w == TestBesdWord::LegacyDense) return dense_bytes(d, false, sample_size);
    return sparse_bytes(d, w, sample_size);
}

// prefix is a path without an extension. Existing tests can damage the .besd afterwards with
// patch_file_u32.
void write_test_besd_set(const std::string& prefix, const TestQtlData& d, TestBesdWord w, int32_t sample_size) {
    write_test_esi(prefix + ".esi", d);
    write_test_epi(prefix + ".epi", d);
    write_file(prefix + ".besd", test_besd_bytes(d, w, sample_size));
}

void patch_file_u32(const std::string& path, uint64_t offset, uint32_t value) {
    // Opening for both reading and writing keeps the other bytes, where writing alone would empty
    // the file. It does not create a missing file; the stream then stays failed and the check at
    // the end throws.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(&value), 4);
    if (!f) throw std::runtime_error("cannot patch " + path);
}
