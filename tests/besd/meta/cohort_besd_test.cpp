// The cohort .besd readers of the meta-analysis: header words, the checked
// opening, and per-probe reads of the four accepted format words.
#include "besd/meta/cohort_besd.h"

#include <gtest/gtest.h>

#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
// A search restarts one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
}  // namespace

// The words vector is reused through the whole test, so each read has to replace what the one
// before left in it.
TEST(CohortBesd, HeaderWordsOfShortAndWholeFiles) {
    TempDir dir;
    // The explicit length of 9 keeps the embedded zero bytes, which would otherwise end the
    // literal after its first byte. The file holds two whole words, 3 and 7, and one stray byte.
    write_file(dir.file("two.besd"), std::string("\x03\x00\x00\x00\x07\x00\x00\x00\x01", 9));
    // The value 42 marks a word that the reader did not write, and the size of 3 shows that the
    // reader itself brings the vector to 16 words.
    std::vector<int32_t> words(3, 42);
    Captured c = capture([&] { read_besd_header_words(dir.file("two.besd"), words); });
    EXPECT_FALSE(c.ended);
    EXPECT_EQ(c.out, "Reading eQTL summary data from " + dir.file("two.besd") + ". \n");
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words[0], 3);
    EXPECT_EQ(words[1], 7);
    EXPECT_EQ(words[2], 42);  // past the file: kept

    const TestQtlData d = make_test_qtl_data(2, 3, 1);
    write_test_besd_set(dir.file("s"), d, TestBesdWord::Sparse, 55);
    write_test_besd_set(dir.file("l"), d, TestBesdWord::LegacySparse);
    std::vector<int32_t> formats;
    // One prefix is listed twice, and each list entry gives its own word in list order. The legacy
    // sparse word 0x40400000 is the bit pattern of the float 3.0, read here as an integer.
    capture([&] { read_cohort_besd_formats({dir.file("s"), dir.file("l"), dir.file("s")}, formats); });
    EXPECT_EQ(formats, (std::vector<int32_t>{3, 0x40400000, 3}));
    capture([&] { read_besd_header_words(dir.file("s.besd"), words); });
    EXPECT_EQ(words[1], 55);
    EXPECT_EQ(words[2], 3);
    EXPECT_EQ(words[3], 2);
    // Growing the vector from 3 to 16 words leaves zeros at the end, so -9 in the last word shows
    // that the header was read to its end.
    EXPECT_EQ(words[15], -9);

    // Fewer than four bytes cannot fill even the first word, which ends the run. The nine-byte
    // file above is short as well, but it passes because it holds whole words.
    write_file(dir.file("short.besd"), "\x05\x00");
    c = capture([&] { read_besd_header_words(dir.file("short.besd"), words); });
    EXPECT_TRUE(c.ended);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.message.find("ERROR: File " + dir.file("short.besd") + " read failed!\n"), std::string::npos);
    c = capture([&] { read_besd_header_words(dir.file("none.besd"), words); });
    EXPECT_TRUE(c.ended);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.message.find(dir.file("none.besd")), std::string::npos);
}

// The same data set is written under each of the four words, and the reads are compared exactly
// with the data in memory, since the floats are stored without conversion.
TEST(CohortBesd, PerProbeReadsOfEveryAcceptedWord) {
    TempDir dir;
    const TestQtlData d = make_test_qtl_data(4, 6, 3, 0.6);
    for (TestBesdWord w :
         {TestBesdWord::Dense, TestBesdWord::LegacyDense, TestBesdWord::Sparse, TestBesdWord::LegacySparse}) {
        const std::string file = dir.file(test_word_name(w)) + ".besd";
        write_file(file, test_besd_bytes(d, w));
        CohortBesd cohort;
        capture([&] { open_cohort_besd(cohort, file, 6, 4); });
        // Probes in any order from one open file.
        for (uint64_t p : {3, 0, 2, 1, 3}) {
            // Probe 3 is read first and again last, so a read that depended on where the previous
            // one left the file would show up here.
            std::vector<uint32_t> rows;
            std::vector<float> v;
            if (test_word_is_sparse(w)) {
                capture([&] { read_sparse_probe_values(cohort, p, rows, v); });
                // A sparse read returns the SNP rows that have a value, in ascending order, with
                // all betas before all SEs. With rows {1, 4} the values are b1, b4, se1, se4.
                std::vector<uint32_t> want_rows;
                std::vector<float> want_b, want_se;
                for (uint32_t j = 0; j < 6; ++j)
                    if (d.se[p][j] != -9.0f) want_rows.push_back(j), want_b.push_back(d.beta[p][j]);
                for (uint32_t j : want_rows) want_se.push_back(d.se[p][j]);
                want_b.insert(want_b.end(), want_se.begin(), want_se.end());
                EXPECT_EQ(rows, want_rows) << test_word_name(w) << p;
                EXPECT_EQ(v, want_b) << test_word_name(w) << p;
            } else {
                capture([&] { read_dense_probe_values(cohort, p, v); });
                // A dense read returns one beta and one SE for each of the 6 SNPs, betas first, so
                // the SE of SNP j sits at 6 + j.
                ASSERT_EQ(v.size(), 12u);
                for (size_t j = 0; j < 6; ++j) {
                    EXPECT_EQ(v[6 + j], d.se[p][j]);
                    // A missing pair is known by its SE of -9 and reads as -9 in the beta half
                    // too, whatever beta the test data holds for it.
                    EXPECT_EQ(v[j], d.se[p][j] == -9.0f ? -9.0f : d.beta[p][j]);
                }
                // Start 2 and count 3 cover SNPs 2, 3 and 4. The vector still holds the 12 values
                // of the full read, so the span read has to cut it to 6.
                capture([&] { read_dense_probe_span(cohort, p, 2, 3, v); });
                std::vector<float> want;
                for (size_t j = 2; j < 5; ++j) want.push_back(d.se[p][j] == -9.0f ? -9.0f : d.beta[p][j]);
                for (size_t j = 2; j < 5; ++j) want.push_back(d.se[p][j]);
                EXPECT_EQ(v, want) << test_word_name(w) << p;
            }
        }
    }
}

TEST(CohortBesd, EmptySparseProbeAndSampleSizeOnEveryRead) {
    TempDir dir;
    TestQtlData d = make_test_qtl_data(3, 5, 4, 1.0);
    for (float& s : d.se[1]) s = -9.0f;  // probe 1 stores nothing
    write_file(dir.file("n.besd"), test_besd_bytes(d, TestBesdWord::Sparse, 321));
    write_file(dir.file("u.besd"), test_besd_bytes(d, TestBesdWord::Dense, -9));
    CohortBesd sized, unsized;
    capture([&] { open_cohort_besd(sized, dir.file("n.besd"), 5, 3); });
    capture([&] { open_cohort_besd(unsized, dir.file("u.besd"), 5, 3); });
    // Leftover elements in both vectors let a read that appends to its output, and does not
    // replace it, be noticed.
    std::vector<uint32_t> rows = {9};
    std::vector<float> v = {9};
    Captured c = capture([&] {
        read_sparse_probe_values(sized, 1, rows, v);
        read_sparse_probe_values(sized, 0, rows, v);
        read_sparse_probe_values(sized, 2, rows, v);
    });
    // Opening was captured separately, so the three lines come from the three reads, including the
    // one of the empty probe 1.
    EXPECT_EQ(count_of(c.out, "The sample size is 321.\n"), 3u);
    EXPECT_EQ(rows.size(), 5u);
    // Both vectors are still full from probe 2, so this read has to clear them although it has
    // nothing to put in.
    capture([&] { read_sparse_probe_values(sized, 1, rows, v); });
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(v.empty());
    // A stored sample size of -9 means unknown, so the read prints no sample size line.
    c = capture([&] { read_dense_probe_values(unsized, 0, v); });
    EXPECT_EQ(c.out, "");
}

TEST(CohortBesd, DamagedOrMismatchedFilesEndTheRun) {
    TempDir dir;
    const TestQtlData d = make_test_qtl_data(2, 4, 5, 0.8);
    const std::string sparse = test_besd_bytes(d, TestBesdWord::Sparse),
                      dense = test_besd_bytes(d, TestBesdWord::Dense);
    // The counts are what the caller claims from its .esi and .epi files; the bytes themselves are
    // made for 4 SNPs and 2 probes.
    struct Case {
        std::string bytes;
        uint64_t snps, probes;
        std::string message;
    };
    // The first two cases keep the bytes whole and claim one SNP or one probe too many. The last
    // three claim the right counts but change the length: one byte less, one byte more, and a file
    // cut to 20 bytes.
    const std::vector<Case> cases = {
        {sparse, 5, 2, "ERROR: The SNPs in your .esi file are not in consistency"},
        {sparse, 4, 3, "ERROR: The probes in your .epi file are not in consistency"},
        {sparse.substr(0, sparse.size() - 1), 4, 2, "ERROR: wrong value number."},
        {dense + "x", 4, 2, "ERROR: wrong value number."},
        {test_besd_bytes(d, TestBesdWord::LegacyDense).substr(0, 20), 4, 2, "ERROR: wrong value number."},
    };
    for (const Case& k : cases) {
        write_file(dir.file("x.besd"), k.bytes);
        CohortBesd cohort;
        Captured c = capture([&] { open_cohort_besd(cohort, dir.file("x.besd"), k.snps, k.probes); });
        EXPECT_TRUE(c.ended) << k.message;
        EXPECT_EQ(c.status, 1);
        // Both the printed text and the final message are searched, so the test does not fix which
        // of them carries the error.
        EXPECT_NE((c.out + c.message).find(k.message), std::string::npos) << c.out << c.message;
    }
    // A reader of the other storage kind, and an unopenable file.
    write_file(dir.file("d.besd"), dense);
    CohortBesd cohort;
    // Opening accepts the dense file; the refusal comes only when the sparse reader is called on
    // it.
    capture([&] { open_cohort_besd(cohort, dir.file("d.besd"), 4, 2); });
    std::vector<uint32_t> rows;
    std::vector<float> v;
    Captured c = capture([&] { read_sparse_probe_values(cohort, 0, rows, v); });
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.message.find("ERROR: NEBO format. please use NEBO to do this analysis.\n"), std::string::npos);
    c = capture([&] { open_cohort_besd(cohort, dir.file("none.besd"), 4, 2); });
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.message.find("ERROR: in opening file " + dir.file("none.besd") + " .\n"), std::string::npos);
}
