// The routines no command reaches: the quality control over a data set held
// in memory, the reader of a legacy dense probe, and the format code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "besd/qc/est_n_qc.h"
#include "besd/qc/remake_io.h"
#include "data/summary_io.h"
#include "support/besd_read_back.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/read_data_set.h"
#include "support/temp_files.h"

namespace {

// Computes the expected estimate in double precision, apart from the program's own routine. With f
// = 0.5, b = 0.1 and s = 0.01, h is 0.5 and the result is 0.995 / 0.00005 = 19900. A frequency of
// 0 or 1 makes h zero, so callers must skip missing values before they get here.
double est_n_of(double f, double b, double s) {
    const double h = 2 * f * (1 - f);
    return (1 - h * b * b) / (h * s * s);
}

// The expected rows are rebuilt from the source tables, so the dense and the sparse reading path
// are held to the same answer.
TEST(EstNQcInMemory, EachProbeLosesItsExtremesUnderTrimming) {
    TestQtlData d = make_test_qtl_data(3, 7, 11, 0.8);
    d.snp_freq[2] = -9;  // dropped, with one warning for the run
    d.snp_freq[5] = -9;
    for (TestBesdWord w : {TestBesdWord::Dense, TestBesdWord::Sparse}) {
        SCOPED_TRACE(test_word_name(w));
        TempDir dir;
        write_test_besd_set(dir.file("d"), d, w);
        const EqtlData e = read_data_set(dir.file("d"));
        Captured c = capture([&] { run_est_n_qc_on_eqtl_data(e, 0, 3, dir.file("o")); });
        EXPECT_FALSE(c.ended) << c.message;
        // Compares where the full message first occurs with where its opening word last occurs; a
        // second warning for the other missing frequency would move the latter.
        EXPECT_EQ(c.out.find("WANRNING: one or more freqencies are NA, these SNPs would be removed. \n"),
                  c.out.rfind("WANRNING"));
        std::string error;
        const auto outliers = read_back_tab_lines(dir.file("o.outlier"), error);
        const auto summary = read_back_tab_lines(dir.file("o.qc.summary"), error);
        ASSERT_EQ(error, "");
        // Expected per probe: the SNPs with a value and a frequency, the
        // smallest and the largest estimate removed.
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> probes;
        for (size_t i = 0; i < d.probe_name.size(); ++i) {
            // Pairs order by estimate first and SNP index second, so after sorting, the front and
            // back name the SNPs to be trimmed. With at most seven estimates, one two-thousandth
            // rounds up to one entry at each end.
            std::vector<std::pair<double, size_t>> est;
            for (size_t j = 0; j < d.snp_name.size(); ++j)
                if (d.se[i][j] != -9.0f && d.snp_freq[j] != -9.0f)
                    est.push_back({est_n_of(d.snp_freq[j], d.beta[i][j], d.se[i][j]), j});
            // A probe without a usable SNP is expected in neither file, so the row counts below
            // depend on this skip.
            if (est.empty()) continue;
            std::sort(est.begin(), est.end());
            probes.push_back(d.probe_name[i]);
            rows.push_back({d.snp_name[est.front().second], d.probe_name[i]});
            // A lone estimate is both smallest and largest, and must be written just once.
            if (est.size() > 1) rows.push_back({d.snp_name[est.back().second], d.probe_name[i]});
        }
        // The extra row is the header, which is also why the loops read from index r + 1.
        ASSERT_EQ(outliers.size(), rows.size() + 1);
        for (size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(outliers[r + 1][0], rows[r][0]);
            EXPECT_EQ(outliers[r + 1][6], rows[r][1]);
        }
        ASSERT_EQ(summary.size(), probes.size() + 1);
        for (size_t p = 0; p < probes.size(); ++p) EXPECT_EQ(summary[p + 1][0], probes[p]);
    }
}

// The dense and sparse paths word their standard error message differently, so each is matched
// with its own text. A frequency of 1 is refused because h would be 0 and the estimate a division
// by zero.
TEST(EstNQcInMemory, ImpossibleStandardErrorsAndFrequenciesEndTheRun) {
    TestQtlData d = make_test_qtl_data(1, 3, 2, 1.0);
    struct Case {
        TestBesdWord word;
        float se, freq;
        const char* message;
    };
    for (const Case& k :
         std::vector<Case>{{TestBesdWord::Dense, 0.0f, 0.5f, "ERROR: se >  0 . \n"},
                           {TestBesdWord::Sparse, -0.5f, 0.5f, "ERROR: se >0. \n"},
                           {TestBesdWord::Sparse, 0.1f, 1.0f, "ERROR: frequency should be between 0 and 1. \n"}}) {
        TempDir dir;
        // Starts from a fresh copy so that one case's bad value cannot leak into the next.
        TestQtlData bad = d;
        bad.se[0][1] = k.se;
        bad.snp_freq[1] = k.freq;
        write_test_besd_set(dir.file("d"), bad, k.word);
        const EqtlData e = read_data_set(dir.file("d"));
        Captured c = capture([&] { run_est_n_qc_on_eqtl_data(e, 0, 3, dir.file("o")); });
        EXPECT_TRUE(ended_on_stdout(c, k.message)) << c.message;
        EXPECT_FALSE(file_exists(dir.file("o.outlier")));
    }
}

// The include list is deliberately out of order and leaves out SNP 1: entries must follow the
// list, not the file.
TEST(LegacyDenseProbe, IncludedSnpsWithValuesBecomeEntries) {
    TempDir dir;
    TestQtlData d = make_test_qtl_data(3, 5, 9, 0.7);
    write_test_besd_set(dir.file("l"), d, TestBesdWord::LegacyDense);
    EqtlData e;
    // The probe reader takes SNP names and frequencies from these tables, so they are loaded
    // first; the capture keeps their messages out of the test output.
    capture([&] {
        read_esi_file(e, dir.file("l.esi"), false);
        read_epi_file(e, dir.file("l.epi"), false);
    });
    e.snp_include = {4, 0, 2, 3};
    BinaryReader r;
    ASSERT_TRUE(r.open(dir.file("l.besd")));
    std::vector<TextEntry> entries;
    std::vector<float> buffer;
    read_legacy_dense_besd_probe(entries, r, 2, buffer, e);
    // Counts the expected entries and advances only for SNPs with a value, so a missing one must
    // leave no gap in the entries.
    size_t k = 0;
    for (int j : e.snp_include) {
        if (d.se[2][static_cast<size_t>(j)] == -9.0f) continue;
        ASSERT_LT(k, entries.size());
        EXPECT_EQ(entries[k].snp, d.snp_name[static_cast<size_t>(j)]);
        EXPECT_EQ(entries[k].beta, d.beta[2][static_cast<size_t>(j)]);
        EXPECT_EQ(entries[k].se, d.se[2][static_cast<size_t>(j)]);
        EXPECT_EQ(entries[k].freq, d.snp_freq[static_cast<size_t>(j)]);
        // The reader does not compute the estimate; -9 marks it as not yet set.
        EXPECT_EQ(entries[k].est_n, -9.0f);
        ++k;
    }
    EXPECT_EQ(k, entries.size());
    // A probe beyond the file is a checked failure, not a short read.
    Captured c = capture([&] { read_legacy_dense_besd_probe(entries, r, 3, buffer, e); });
    // The three probes have indices 0 to 2, so index 3 is the first one past the end.
    EXPECT_TRUE(c.ended);
    EXPECT_EQ(c.status, 1);
}

// The first four bytes are taken as a float and cut to an integer. Small integer words, seen as
// float bits, are tiny fractions and so yield 0.
TEST(BesdFormatCode, FirstWordAsATruncatedFloat) {
    TempDir dir;
    TestQtlData d = make_test_qtl_data(1, 2, 1, 1.0);
    struct Case {
        TestBesdWord word;
        int code;
    };
    for (const Case& c : std::vector<Case>{{TestBesdWord::LegacyDense, 0},
                                           {TestBesdWord::OldSparseFloat, 1},
                                           {TestBesdWord::OldSparseInt, 2},
                                           {TestBesdWord::LegacySparse, 3},
                                           {TestBesdWord::Sparse, 0},
                                           {TestBesdWord::Dense, 0}}) {
        write_test_besd_set(dir.file("f"), d, c.word);
        EXPECT_EQ(read_besd_format_code(dir.file("f")), c.code) << test_word_name(c.word);
    }
    // 2.75 truncates to 2; not-a-number and a huge float give no code.
    for (const auto& [bits, code] : std::vector<std::pair<uint32_t, int>>{
             {0x40300000u, 2}, {0x7FC00000u, -1}, {0x7F000000u, -1}, {0xC0300000u, -2}}) {
        // Overwrites the first word of the file left by the last case above. The bits 0xC0300000
        // are -2.75, which must become -2, since the cut goes towards zero and not down to -3.
        patch_file_u32(dir.file("f.besd"), 0, bits);
        EXPECT_EQ(read_besd_format_code(dir.file("f")), code) << bits;
    }
    Captured missing = capture([&] { read_besd_format_code(dir.file("none")); });
    EXPECT_TRUE(missing.ended && missing.to_stderr && missing.status == 1);
    // Only the start of the message is compared, because its tail may vary with the system.
    EXPECT_EQ(missing.message.rfind(dir.file("none.besd") + ": Couldn't open file ", 0), 0u) << missing.message;
    // Two bytes cannot fill the four-byte word, so the read must fail instead of using a partial
    // value.
    write_file(dir.file("short.besd"), "ab");
    Captured shorter = capture([&] { read_besd_format_code(dir.file("short")); });
    EXPECT_TRUE(shorter.ended && shorter.status == 1);
}

}  // namespace
