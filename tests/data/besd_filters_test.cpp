/*
 * Writes small generated data sets to a temporary folder, reads them back and checks the filters
 * for probes and SNPs without values, then the reading of the sample size. The filter tests go
 * through loaded, so one-thread and four-thread reads can be compared on the same data. The
 * filters put their logs in the working folder under fixed names, which is why they run inside
 * capture_in_folder with a folder of their own. The sample size tests skip the tables and hand
 * over a file prefix. Printed text, exit status and record state are compared exactly in most
 * places, so a changed message fails here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/summary_io.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/read_data_set.h"
#include "support/temp_files.h"

namespace {
// Read on several threads, a sparse file's pairs sit in a store (a view of the file).
EqtlData loaded(const std::string& prefix, int threads = 1) {
    // Checks the way the data was read before a test relies on it: a store must exist for a sparse
    // file on several threads and must be absent for a dense file or a single thread. Without this
    // check the four-thread cases could quietly repeat the one-thread path.
    EqtlData e = read_data_set(prefix, threads);
    EXPECT_EQ(e.sparse_store != nullptr, threads > 1 && e.is_sparse());
    return e;
}
}  // namespace

TEST(NullFilters, ProbesWithoutValuesLeaveIncludeAndMap) {
    TestQtlData d = make_test_qtl_data(4, 3, 3, 1.0);
    // The missing mark goes into the SE alone while the effects keep their generated values, so
    // the outcome rests on the SE. Probe 1 loses all three pairs; probe 3 keeps its last one and
    // must stay.
    for (int j = 0; j < 3; ++j) {
        d.se[1][j] = -9.0f;                      // no value at all
        d.se[3][j] = j == 2 ? -8.9999f : -9.0f;  // one SE just off -9 keeps the probe
    }
    // The chromosome of the SNPs shows up in the log's name, here chr23.nullprobes.log; the later
    // tests leave it alone and get chr1.
    for (int& c : d.snp_chr) c = 23;
    TempDir dir;
    for (TestBesdWord w : {TestBesdWord::Dense, TestBesdWord::Sparse})
        for (int threads : {1, 4}) {
            const std::string prefix = dir.file(test_word_name(w));
            write_test_besd_set(prefix, d, w);
            EqtlData e = loaded(prefix, threads);
            // A new working folder for each run, so a log left by an earlier word or thread count
            // cannot satisfy the check.
            TempDir cwd;
            Captured r = capture_in_folder(cwd.path(), [&] { filter_null_probes(e); });
            ASSERT_FALSE(r.ended) << r.message;
            // The include list holds positions in the full probe table, so it has a gap at 1
            // instead of being renumbered.
            EXPECT_EQ(e.probe_include, (std::vector<int>{0, 2, 3})) << test_word_name(w) << " " << threads;
            EXPECT_EQ(e.probe_map.size(), 3u);
            EXPECT_EQ(e.probe_map.count("prb1"), 0u);
            EXPECT_EQ(e.probe_num, 4u);  // the table keeps every probe
            EXPECT_EQ(read_file(cwd.file("chr23.nullprobes.log")), "prb1\n");
            EXPECT_EQ(r.out, "\nfiltering out the probes with no value...\n3 probes to be included.\n");
        }
}

TEST(NullFilters, NoRemovedProbeWritesNoLogAndSnpsFilterLikewise) {
    TestQtlData d = make_test_qtl_data(2, 4, 9, 1.0);
    // Each probe still has three of its four pairs, so the probe filter removes nothing and the
    // SNP filter removes one.
    d.se[0][1] = d.se[1][1] = -9.0f;  // SNP 1 has no value anywhere
    TempDir dir;
    for (TestBesdWord w : {TestBesdWord::LegacyDense, TestBesdWord::LegacySparse})
        for (int threads : {1, 4}) {
            const std::string prefix = dir.file(test_word_name(w));
            write_test_besd_set(prefix, d, w);
            EqtlData e = loaded(prefix, threads);
            TempDir cwd;
            // Opening a log for writing would empty this file. Its text surviving shows that the
            // probe filter does not touch the log when it has no name to put in it.
            write_file(cwd.file("chr1.nullprobes.log"), "older\n");
            Captured r = capture_in_folder(cwd.path(), [&] {
                filter_null_probes(e);
                filter_null_snps(e);
            });
            ASSERT_FALSE(r.ended) << r.message;
            EXPECT_EQ(read_file(cwd.file("chr1.nullprobes.log")), "older\n");
            EXPECT_EQ(e.snp_include, (std::vector<int>{0, 2, 3})) << test_word_name(w) << " " << threads;
            // A removed SNP can no longer be looked up by name; snp_row answers -1 for it.
            EXPECT_EQ(e.snp_row("rs1"), -1);
            EXPECT_EQ(read_file(cwd.file("chr1.nullSNPs.log")), "rs1\n");
            EXPECT_NE(r.out.find("\nfiltering out the SNPs with no value...\n3 SNPs to be included.\n"),
                      std::string::npos);
        }
}

TEST(NullFilters, UnwritableLogEndsTheRun) {
    TestQtlData d = make_test_qtl_data(2, 2, 1, 1.0);
    // Probe 0 loses both its pairs, which gives the filter a name to log. With nothing to remove,
    // the log would not be opened and the failure below could not occur.
    d.se[0][0] = d.se[0][1] = -9.0f;
    TempDir dir;
    write_test_besd_set(dir.file("x"), d, TestBesdWord::Sparse);
    EqtlData e = loaded(dir.file("x"));
    TempDir cwd;
    // Opening a directory for writing fails even for root, whereas a read-only file would not stop
    // root.
    ASSERT_EQ(mkdir(cwd.file("chr1.nullprobes.log").c_str(), 0755), 0);  // a folder in the way
    Captured r = capture_in_folder(cwd.path(), [&] { filter_null_probes(e); });
    EXPECT_TRUE(r.ended && r.status == 1);
    EXPECT_EQ(r.message, "Error: Failed to open null probe log file.\n");
}

TEST(SampleSize, EveryWordMissingAndShortFiles) {
    const TestQtlData d = make_test_qtl_data(2, 3, 4, 0.5);
    TempDir dir;
    const std::string old_line =
        "This file is in the old BESD format which doesn't contain the information of sample "
        "size.\n";
    // n is what the writer is given and result is what the reader returns; they differ where the
    // word has no place for a sample size.
    struct Case {
        TestBesdWord word;
        int32_t n;
        std::string line;
        int32_t result;
    };
    // A result of -9 covers two situations: a Sparse file whose number is missing, and the four
    // older words, which lose the 1000 they were given. The printed line is what tells them apart.
    const std::vector<Case> cases = {
        {TestBesdWord::Dense, 1000, "The sample size is 1000\n", 1000},
        {TestBesdWord::Sparse, -9, "The sample size is missing. You may use --add-n to add it to the BESD file.\n", -9},
        {TestBesdWord::Sparse, 12, "The sample size is 12\n", 12},
        {TestBesdWord::LegacyDense, 1000, old_line, -9},
        {TestBesdWord::LegacySparse, 1000, old_line, -9},
        {TestBesdWord::OldSparseInt, 1000, old_line, -9},
        {TestBesdWord::OldSparseFloat, 1000, old_line, -9},
    };
    for (const auto& c : cases) {
        const std::string prefix = dir.file(test_word_name(c.word));
        write_test_besd_set(prefix, d, c.word, c.n);
        // Starts at 0, which no case expects, so a call that ends early cannot pass by accident.
        int32_t n = 0;
        Captured r = capture([&] { n = read_besd_sample_size(prefix); });
        EXPECT_EQ(n, c.result) << test_word_name(c.word);
        EXPECT_EQ(r.out, "Reading sample size from " + prefix + ".besd \n" + c.line);
        // The task prints the same through the options record.
        Options opt;
        opt.eqtl_first = prefix;
        opt.show_n = true;
        EXPECT_EQ(capture([&] { show_besd_sample_size(opt); }).out, r.out);
    }
    const std::string prefix = dir.file("odd");
    struct Bad {
        std::string bytes;
        std::string message;
    };
    // The explicit lengths keep the zero bytes, since a plain literal would stop at the first one.
    // The first file ends inside its first four bytes, the second two bytes after them, and both
    // must give the same read error.
    const std::vector<Bad> bad = {
        {std::string("\x05\x00", 2), "ERROR: File " + prefix + ".besd read failed!\n"},
        {std::string("\x03\x00\x00\x00\x10\x00", 6), "ERROR: File " + prefix + ".besd read failed!\n"},
    };
    for (const auto& b : bad) {
        write_file(prefix + ".besd", b.bytes);
        Captured r = capture([&] { read_besd_sample_size(prefix); });
        // These errors are expected on standard output, hence the check that to_stderr is false.
        EXPECT_TRUE(r.ended && !r.to_stderr && r.status == 1);
        EXPECT_EQ(r.message, b.message);
    }
    // Four complete bytes with an unknown value are not a read error: the file is reported like
    // the older formats.
    write_file(prefix + ".besd", std::string("\x01\x00\x00\x00", 4));  // no BESD word at all
    EXPECT_NE(capture([&] { read_besd_sample_size(prefix); }).out.find(old_line), std::string::npos);
    Captured r = capture([&] { read_besd_sample_size(dir.file("none")); });
    EXPECT_TRUE(r.ended && r.status == 1 && !r.to_stderr);
    EXPECT_EQ(r.message, "ERROR: Couldn't open file " + dir.file("none") + ".besd\n");
    // With no prefix set, the task must end by naming the missing option instead of trying to open
    // a file.
    Options none;
    r = capture([&] { show_besd_sample_size(none); });
    EXPECT_TRUE(r.ended && r.status == 1);
    EXPECT_EQ(r.message, "Error: please input the BESD file by the option --beqtl-summary.\n");
}
