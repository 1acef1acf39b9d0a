// --make-besd-dense on a BESD data set, run end to end: the storage kept (and
// older words written again in the current ones), the selections, the probes
// without values dropped, the sample size and the refusals.
#include <gtest/gtest.h>

#include "besd/qc/remake_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

RunResult remake_dense(const TempDir& dir, std::vector<std::string> extra, const std::string& in = "in",
                       const std::string& out = "out") {
    // The extra flags follow the fixed ones. Input and output are both names without a suffix
    // inside the same folder.
    std::vector<std::string> args = {"--beqtl-summary", dir.file(in), "--make-besd-dense", "--out", dir.file(out)};
    args.insert(args.end(), extra.begin(), extra.end());
    // The log of probes without values goes to the working folder.
    return run_zox(args, dir.path());
}

TEST(SameFormatRemake, EveryWordComesBackInItsStorageWithItsValues) {
    TestQtlData d = make_remake_data();
    // An X chromosome code on the last SNP and a missing frequency on c2 have to survive the round
    // trip; both are checked in the written SNP table below.
    d.snp_chr[15] = 23;
    d.snp_freq[2] = -9;
    for (TestBesdWord w : all_test_besd_words()) {
        SCOPED_TRACE(test_word_name(w));
        TempDir dir;
        write_test_besd_set(dir.file("in"), d, w);
        RunResult r = remake_dense(dir, {});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const ReadBackBesd b = read_back_besd(dir.file("out"));
        const bool sparse = test_word_is_sparse(w);
        // Whatever word the input had, the output has one of two: 3 for sparse storage, 5 for
        // dense.
        EXPECT_EQ(b.format_word, sparse ? 3 : 5);
        EXPECT_EQ(b.sample_size, -9);
        // Dense storage keeps a place for every pair, missing or not: 64 bytes of header and two
        // 4-byte floats for each of 3 x 16 pairs, 448 bytes. Sparse storage grows by 16 bytes per
        // probe and 8 per stored value, so its size depends on value_count.
        EXPECT_EQ(b.file_size, sparse ? 80 + 16 * 3 + 8 * b.value_count : 64 + 8 * 3 * 16u);
        EXPECT_EQ(pairs_of(b), pairs_of(d));
        EXPECT_EQ(b.esi[2][6], "-9");
        EXPECT_EQ(b.esi[15][0], "23");
        EXPECT_EQ(b.epi[1], (std::vector<std::string>{"1", "p1", "0", "600000", "g1", "-"}));
        EXPECT_TRUE(holds(r.out,
                          "Effect sizes (beta) and SEfor 3 Probes and 16 SNPs have been saved in the binary "
                          "file [" +
                              dir.file("out.besd") + "].\n"));
        // The input carries no sample size, so the output holds -9 and the log stays silent about
        // it.
        EXPECT_FALSE(holds(r.out, "sample size"));
    }
}

TEST(SameFormatRemake, DenseValuesAreReproducedAsTheQueryShowsThem) {
    TempDir dir;
    const TestQtlData d = make_test_qtl_data(6, 30, 23, 0.9);
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Dense, 800);
    RunResult r = remake_dense(dir, {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(holds(r.out, "Saving the sample size 800 to the file " + dir.file("out.besd") + ".\n"));
    const std::string in = read_file(dir.file("in.besd")), out = read_file(dir.file("out.besd"));
    // The body bit for bit after the same header.
    EXPECT_EQ(out, in);
    ASSERT_EQ(run_zox({"--beqtl-summary", dir.file("in"), "--query", "1", "--out", dir.file("q0")}).status, 0);
    ASSERT_EQ(run_zox({"--beqtl-summary", dir.file("out"), "--query", "1", "--out", dir.file("q1")}).status, 0);
    EXPECT_EQ(read_file(dir.file("q0.txt")), read_file(dir.file("q1.txt")));
}

TEST(SameFormatRemake, ProbesWithoutValuesAreDroppedAndSnpsStay) {
    TestQtlData d = make_remake_data();
    // p1 holds no value among the SNPs kept (c0 to c3).
    for (size_t j = 0; j < 4; ++j) d.se[1][j] = -9.0f;
    d.se[0][2] = -9.0f;  // c2 keeps a value in p2 only
    for (TestBesdWord w : {TestBesdWord::Dense, TestBesdWord::Sparse}) {
        SCOPED_TRACE(test_word_name(w));
        TempDir dir;
        write_test_besd_set(dir.file("in"), d, w);
        // A sample size of 0 given by flag is written as 0; it does not count as absent, which
        // would be -9.
        RunResult r = remake_dense(dir, {"--from-snp", "c0", "--to-snp", "c3", "--add-n", "0"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const ReadBackBesd b = read_back_besd(dir.file("out"));
        ASSERT_EQ(b.epi.size(), 2u);
        EXPECT_EQ(b.epi[0][1], "p0");
        EXPECT_EQ(b.epi[1][1], "p2");
        EXPECT_EQ(b.esi.size(), 4u);
        EXPECT_EQ(b.sample_size, 0);
        EXPECT_TRUE(holds(r.out, "Adding the sample size  0 to the file " + dir.file("out.besd") + ".\n"));
        // Seven pairs are expected: p0 with c0, c1 and c3, and p2 with c0 to c3. They are keyed by
        // name, so the comparison does not depend on p2 moving up to the second row.
        PairMap expected;
        for (size_t i : {0u, 2u})
            for (size_t j = 0; j < 4; ++j)
                if (d.se[i][j] != -9.0f) expected[{d.probe_name[i], d.snp_name[j]}] = {d.beta[i][j], d.se[i][j]};
        EXPECT_EQ(pairs_of(b), expected);
        EXPECT_EQ(read_file(dir.file("chr1.nullprobes.log")), "p1\n");
    }
}

TEST(SameFormatRemake, ProbesAllWithoutValuesLeaveAHeaderOnly) {
    TestQtlData d = make_remake_data();
    for (auto& row : d.se) row[0] = -9.0f;  // c0 holds no value
    TempDir dir;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Dense);
    // Dense input with nothing to write still succeeds: the probe table is empty, the selected SNP
    // keeps its row, and the .besd file is the 64-byte header alone.
    RunResult r = remake_dense(dir, {"--snp", "c0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ReadBackBesd b = read_back_besd(dir.file("out"));
    EXPECT_EQ(b.format_word, 5);
    EXPECT_EQ(b.probe_count, 0);
    EXPECT_EQ(b.file_size, 64u);
    EXPECT_TRUE(b.epi.empty());
    EXPECT_EQ(b.esi.size(), 1u);
    // Sparse data without a value stop before any output.
    write_test_besd_set(dir.file("sp"), d, TestBesdWord::Sparse);
    // The same selection on sparse input is an error, and the absent .esi file shows that the stop
    // comes before the tables are written.
    RunResult none = remake_dense(dir, {"--snp", "c0"}, "sp", "none");
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(holds(none.out, "No data included in the analysis.\n"));
    EXPECT_FALSE(file_exists(dir.file("none.esi")));
}

TEST(SameFormatRemake, RefusalsLeaveNoOutput) {
    TempDir dir;
    write_test_besd_set(dir.file("in"), make_remake_data(), TestBesdWord::Sparse, 300);
    const std::string before = read_file(dir.file("in.besd"));
    // Input and output have the same name here, so writing would overwrite the data being read.
    // The run must refuse before it opens any output.
    RunResult self = remake_dense(dir, {}, "in", "in");
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(read_file(dir.file("in.besd")), before);
    // The run also uses this folder as its working folder, so the exact listing would reveal a
    // stray log or temporary file as well.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"in.besd", "in.epi", "in.esi"}));
    RunResult none = run_zox({"--make-besd-dense", "--out", dir.file("out")});
    EXPECT_EQ(none.status, 1);
    // The reading message is printed on standard output before the check of the option fails on
    // standard error.
    EXPECT_TRUE(holds(none.out, "\nReading eQTL summary data...\n"));
    EXPECT_TRUE(holds(none.err,
                      "Error: please input the eQTL summary information for the eQTL data files by the "
                      "option --beqtl-summary."));
}

}  // namespace
