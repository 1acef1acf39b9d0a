// --query through the zox binary, against the generated data set read here.
#include <gtest/gtest.h>

#include <set>

#include "support/run_zox.h"
#include "support/temp_files.h"
#include "tools_fixture.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives the indices in names of the wanted names. A wanted name that is not there adds nothing,
// just as an unknown name in a list file should select nothing.
std::set<size_t> rows_named(const std::vector<std::string>& names, const std::set<std::string>& wanted) {
    std::set<size_t> out;
    for (size_t i = 0; i < names.size(); ++i)
        if (wanted.count(names[i])) out.insert(i);
    return out;
}

// rows is empty both when no table was written and when the table holds only its header, so tests
// that care about the difference also check the status or the file itself.
struct QueryRun {
    RunResult run;
    std::vector<std::string> rows;
};

QueryRun run_query(const TempDir& dir, const std::string& prefix, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--beqtl-summary", prefix, "--out", dir.file("q")};
    args.insert(args.end(), extra.begin(), extra.end());
    QueryRun q;
    // Every run in a directory writes the same q.txt. Without the removal, a run that fails before
    // writing would be judged by the table of the run before it. The result is ignored because the
    // first run has nothing to remove.
    std::remove(dir.file("q.txt").c_str());
    q.run = run_zox(args);
    if (file_exists(dir.file("q.txt"))) q.rows = table_rows(dir.file("q.txt"));
    return q;
}
}  // namespace

TEST(Query, EveryFormatWordAndThresholdAgreesWithTheStoredValues) {
    const TestQtlData d = make_inspection_data();
    TempDir dir;
    auto all = [](size_t) { return true; };
    for (TestBesdWord w : all_test_besd_words()) {
        const std::string prefix = dir.file(test_word_name(w));
        write_inspection_set(prefix, d, w);
        for (double thr : {1.0, 1e-3, 5e-8, 0.0}) {
            char arg[32];
            // Seventeen significant digits carry a double through text unchanged, so the program
            // compares against the same threshold that expected_query_lines is given below.
            std::snprintf(arg, sizeof arg, "%.17g", thr);
            QueryRun q = run_query(dir, prefix, {"--query", arg});
            ASSERT_EQ(q.run.status, 0) << test_word_name(w) << q.run.out << q.run.err;
            const std::vector<std::string> expected = expected_query_lines(d, thr, all, all);
            // The vectors are compared whole, so the order of the rows counts as well as their
            // content.
            EXPECT_EQ(q.rows, expected) << test_word_name(w) << " threshold " << thr;
            EXPECT_EQ(split_lines(read_file(dir.file("q.txt")))[0],
                      "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp");
            EXPECT_TRUE(holds(q.run.out, "Extracted results of " + std::to_string(expected.size()) +
                                             " SNPs have been saved in the file [" + dir.file("q.txt") + "]."))
                << q.run.out;
            // Guards against an empty comparison: if the generated data lost its values, both
            // sides could agree on nothing.
            if (thr == 1.0) {
                EXPECT_GT(expected.size(), 400u);
            }
            // A threshold of 0 selects no pair, yet the run must still succeed and write the
            // header, which is checked above.
            if (thr == 0.0) {
                EXPECT_TRUE(expected.empty());
            }
        }
    }
}

TEST(Query, PairsWithoutAPValueAreNeverWritten) {
    // se = 0 (z^2 infinite) and b = se = 0 (not a number) are stored pairs.
    const TestQtlData d = make_inspection_data();
    TempDir dir;
    for (TestBesdWord w : {TestBesdWord::Dense, TestBesdWord::Sparse}) {
        write_inspection_set(dir.file("s"), d, w);
        // Threshold 1 is the loosest, so a pair missing from the table here was dropped for having
        // no p-value and not for a large one.
        QueryRun q = run_query(dir, dir.file("s"), {"--query", "1"});
        ASSERT_EQ(q.run.status, 0) << q.run.out;
        for (const std::string& row : q.rows) {
            // The tabs are part of the search so that rs3 does not also match rs30 to rs39.
            EXPECT_FALSE(holds(row, "rs3\t") && holds(row, "\tprb0\t")) << row;
            EXPECT_FALSE(holds(row, "rs4\t") && holds(row, "\tprb1\t")) << row;
            EXPECT_FALSE(holds(row, "nan") || holds(row, "inf")) << row;
        }
    }
}

TEST(Query, SelectionsKeepTheProbesAndSnpsTheyName) {
    const TestQtlData d = make_inspection_data();
    TempDir dir;
    write_file(dir.file("snps.txt"), "rs1\nrs5\nrs40\nrs77\nrs_absent\n");
    write_file(dir.file("probes.txt"), "prb0\nprb4\n");
    write_file(dir.file("genes.txt"), "GB\n");
    write_file(dir.file("pairs.txt"), "rs1 prb0\nrs35 prb4\nrs70 prb8\nrs2 prb1\n");
    const auto& pn = d.probe_name;
    const auto& sn = d.snp_name;
    auto all = [](size_t) { return true; };
    // The inner lambdas outlive the call that makes them, so they copy c and the bounds, and refer
    // only to d, which lives as long as the test.
    auto chr_of_snp = [&](int c) { return [&d, c](size_t j) { return d.snp_chr[j] == c; }; };
    auto chr_of_probe = [&](int c) { return [&d, c](size_t i) { return d.probe_chr[i] == c; }; };
    auto in = [](std::set<size_t> s) { return [s](size_t i) { return s.count(i) > 0; }; };
    // Both ends are included and are in base pairs, while the window and range options take
    // kilobases: 100 to 200 on the command line is 100000 to 200000 here.
    auto snp_bp_in = [&](int c, int lo, int hi) {
        return [&d, c, lo, hi](size_t j) { return d.snp_chr[j] == c && d.snp_bp[j] >= lo && d.snp_bp[j] <= hi; };
    };
    // probe and snp are tested independently, which describes any selection that is a block of
    // probes by SNPs. pair is set only where the choice depends on both at once.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<bool(size_t)> probe, snp;
        std::function<bool(size_t, size_t)> pair = nullptr;
    };
    // Expected rows are worked out by hand from the generated data. 25 kb on each side of rs10, at
    // 110000, gives 85000 to 135000, and 50 kb around 140500 gives the cis window of prb4. The
    // windows of 100 and 99 kb around prb4 pin the edge: the neighbours lie exactly 100 kb away,
    // so the first keeps them and the second does not.
    const std::vector<Case> cases = {
        {"snp list", {"--extract-snp", dir.file("snps.txt")}, all, in(rows_named(sn, {"rs1", "rs5", "rs40", "rs77"}))},
        {"probe list", {"--extract-probe", dir.file("probes.txt")}, in(rows_named(pn, {"prb0", "prb4"})), all},
        {"gene list", {"--genes", dir.file("genes.txt")}, in({1, 3, 5, 7}), all},
        {"chromosome", {"--chr", "2"}, chr_of_probe(2), chr_of_snp(2)},
        {"chr dropped for snp-chr", {"--chr", "1", "--snp-chr", "2"}, all, chr_of_snp(2)},
        {"probe chromosome X", {"--probe-chr", "X"}, chr_of_probe(23), all},
        {"snp window", {"--snp", "rs10", "--snp-wind", "25"}, all, snp_bp_in(1, 85000, 135000)},
        {"single snp", {"--snp", "rs10"}, all, in({10})},
        {"snp to snp", {"--from-snp", "rs33", "--to-snp", "rs38"}, all, in({33, 34, 35, 36, 37, 38})},
        {"snp kb range",
         {"--snp-chr", "2", "--from-snp-kb", "100", "--to-snp-kb", "200"},
         all,
         snp_bp_in(2, 100000, 200000)},
        {"single probe", {"--probe", "prb4"}, in({4}), all},
        {"probe window edge included", {"--probe", "prb4", "--probe-wind", "100"}, in({3, 4, 5}), all},
        {"probe window", {"--probe", "prb4", "--probe-wind", "99"}, in({4}), all},
        {"probe to probe", {"--from-probe", "prb6", "--to-probe", "prb7"}, in({6, 7}), all},
        {"probe kb range", {"--probe-chr", "1", "--from-probe-kb", "100", "--to-probe-kb", "300"}, in({1, 2}), all},
        {"gene", {"--gene", "GC"}, in({2, 6}), all},
        {"cis window of the probe", {"--probe", "prb4", "--cis-wind", "50"}, in({4}), snp_bp_in(2, 90500, 190500)},
        {"snp-probe pairs",
         {"--extract-snp-probe", dir.file("pairs.txt")},
         in({0, 1, 4, 8}),
         all,
         [&d](size_t i, size_t j) {
             // Indexed by probe row, with one entry for each of the nine probes, so it has to grow
             // with the data set. It makes the selection joint: rs1 goes with prb0 but not with
             // prb1, though both names are in the pair file.
             const std::string want[] = {"rs1", "rs2", "", "", "rs35", "", "", "", "rs70"};
             return d.snp_name[j] == want[i];
         }},
    };
    for (TestBesdWord w : {TestBesdWord::Dense, TestBesdWord::Sparse}) {
        write_inspection_set(dir.file("s"), d, w);
        for (const Case& c : cases) {
            for (const char* thr : {"1", "1e-3"}) {
                std::vector<std::string> args = c.args;
                // The threshold text passed here is the one converted for the expected lines, so
                // both sides start from the same number.
                args.insert(args.end(), {"--query", thr});
                QueryRun q = run_query(dir, dir.file("s"), args);
                ASSERT_EQ(q.run.status, 0) << c.what << q.run.out << q.run.err;
                const auto expected = expected_query_lines(d, std::atof(thr), c.probe, c.snp, c.pair);
                EXPECT_EQ(q.rows, expected) << test_word_name(w) << ": " << c.what << " at " << thr;
                // Checked only at threshold 1, since a narrow selection may rightly have no pair
                // below 1e-3.
                if (std::string(thr) == "1") {
                    EXPECT_FALSE(expected.empty()) << c.what;
                }
            }
        }
    }
    // Runs on the sparse set that the loop wrote last. The rows of this combination are checked in
    // the cases above, so only the warning is looked for, letter for letter.
    QueryRun q = run_query(dir, dir.file("s"), {"--chr", "1", "--snp-chr", "2", "--query", "1"});
    EXPECT_TRUE(holds(q.run.out,
                      "WARNING: --chr is not surpposed to use together with --probe-chr or --snp-chr. "
                      "--chr will be disabled.\n"));
}

TEST(Query, SelectionsThatMatchNothingStopWithTheReadersMessage) {
    TestQtlData d = make_inspection_data();
    // rs89 holds no value in any probe: a sparse set stores nothing for it.
    for (size_t i = 0; i < d.probe_name.size(); ++i) d.se[i][89] = -9.0f;
    TempDir dir;
    write_file(dir.file("none.txt"), "absent1\nabsent2\n");
    for (TestBesdWord w : {TestBesdWord::Dense, TestBesdWord::Sparse, TestBesdWord::OldSparseFloat}) {
        // The same prefix is written again for each word, so each round reads the set of its own
        // format.
        const std::string prefix = dir.file("s");
        write_inspection_set(prefix, d, w);
        struct Case {
            std::vector<std::string> args;
            std::string message;
        };
        const std::vector<Case> cases = {
            {{"--extract-probe", dir.file("none.txt")}, "Error: No probe is retained for analysis."},
            {{"--extract-snp", dir.file("none.txt")}, "Error: No SNP is retained for analysis."},
            {{"--genes", dir.file("none.txt")}, "Error: No probe is retained for analysis."},
        };
        for (const Case& c : cases) {
            std::vector<std::string> args = c.args;
            // --query stands last and without a number, so these runs also cover its use with no
            // threshold given.
            args.push_back("--query");
            QueryRun q = run_query(dir, prefix, args);
            EXPECT_EQ(q.run.status, 1) << q.run.out;
            EXPECT_TRUE(holds(q.run.err, c.message)) << q.run.err;
            // run_query removed any earlier table, so a q.txt found here would come from the
            // refused run.
            EXPECT_FALSE(file_exists(dir.file("q.txt")));
        }
        // rs89 is in the SNP table, so the selection itself succeeds and the outcome depends on
        // how the format stores a missing pair.
        QueryRun q = run_query(dir, prefix, {"--snp", "rs89", "--query", "1"});
        if (test_word_is_sparse(w)) {
            EXPECT_EQ(q.run.status, 1) << q.run.out;
            // This message is looked for in the standard output, unlike the messages of the cases
            // above, which are on the error stream.
            EXPECT_TRUE(holds(q.run.out, "No data included from " + prefix + " in the analysis.\n")) << q.run.out;
            EXPECT_FALSE(file_exists(dir.file("q.txt")));
        } else {
            // Dense data hold the missing pairs: the scan runs and finds none.
            EXPECT_EQ(q.run.status, 0) << q.run.out;
            EXPECT_TRUE(q.rows.empty());
            EXPECT_TRUE(holds(q.run.out, "Extracted results of 0 SNPs have been saved")) << q.run.out;
        }
    }
    // run_zox is called directly because run_query adds --beqtl-summary to every command.
    QueryRun q{run_zox({"--query", "--out", dir.file("q")}), {}};
    EXPECT_EQ(q.run.status, 1);
    EXPECT_TRUE(holds(q.run.err,
                      "Error: please input the eQTL summary information for the eQTL data files by the "
                      "option --beqtl-summary.\n"))
        << q.run.err;
}
