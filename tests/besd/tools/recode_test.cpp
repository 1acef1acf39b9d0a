// --recode through the zox binary, against the generated data set read here.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/run_zox.h"
#include "support/temp_files.h"
#include "tools_fixture.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds the expected table without its header. The sets iterate in ascending order, so the lines
// run probe by probe and, within a probe, in SNP row order, which the output must follow too.
std::vector<std::string> expected_recode_lines(const TestQtlData& d, const std::set<size_t>& probes,
                                               const std::set<size_t>& snps) {
    std::vector<std::string> lines;
    for (size_t i : probes)
        for (size_t j : snps) {
            if (!present(d, i, j)) continue;
            // A negative result stands for a pair without a p-value. Such a pair is still listed,
            // with NA in the last column, whereas --query leaves it out.
            const double p = reference_p(d.beta[i][j], d.se[i][j]);
            std::ostringstream s;
            // The stream keeps its default of six significant digits, so an effect of 0.12345678
            // is expected as 0.123457. Raising the precision here would break the comparison for
            // such values.
            s << d.probe_name[i] << '\t' << d.snp_name[j] << '\t' << d.snp_chr[j] << '\t' << d.snp_a1[j] << '\t'
              << d.snp_a2[j] << '\t' << d.beta[i][j] << '\t' << d.se[i][j] << '\t' << (p < 0 ? "NA" : stream_text(p));
            lines.push_back(s.str());
        }
    return lines;
}

std::set<size_t> range_set(size_t n) {
    std::set<size_t> s;
    for (size_t i = 0; i < n; ++i) s.insert(i);
    return s;
}
}  // namespace

TEST(Recode, EveryStoredPairOfTheListedProbesAndSnps) {
    const TestQtlData d = make_inspection_data();
    TempDir dir;
    write_file(dir.file("snps.txt"), "rs1\nrs5\nrs40\nrs77\nrs3\nrs4\n");
    write_file(dir.file("xsnps.txt"), "rs5\nrs60\n");
    write_file(dir.file("probes.txt"), "prb0\nprb1\nprb3\nprb4\n");
    write_file(dir.file("xprobes.txt"), "prb3\n");
    write_file(dir.file("genes.txt"), "GB\n");  // prb1, prb3, prb5, prb7
    // The generated set has 9 probes and 90 SNPs, and a name's number is its row, so the sets
    // below can be written as plain numbers.
    const std::set<size_t> all_p = range_set(9), all_s = range_set(90);
    std::set<size_t> all_s_but = all_s;
    all_s_but.erase(5);
    all_s_but.erase(60);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::set<size_t> probes, snps;
    };
    // Lists narrow each other and exclusions are taken off the result. The probe file gives rows
    // 0, 1, 3, 4 and gene GB gives 1, 3, 5, 7, which leaves 1 and 3; excluding prb3 leaves 1.
    // Excluding rs60 from the SNP list changes nothing, as the list does not name it.
    const std::vector<Case> cases = {
        {"everything", {}, all_p, all_s},
        {"window options play no part", {"--chr", "2", "--probe", "prb1", "--snp", "rs7"}, all_p, all_s},
        {"snp list", {"--extract-snp", dir.file("snps.txt")}, all_p, {1, 3, 4, 5, 40, 77}},
        {"snp lists",
         {"--extract-snp", dir.file("snps.txt"), "--exclude-snp", dir.file("xsnps.txt")},
         all_p,
         {1, 3, 4, 40, 77}},
        {"snp exclusion", {"--exclude-snp", dir.file("xsnps.txt")}, all_p, all_s_but},
        {"probe list", {"--extract-probe", dir.file("probes.txt")}, {0, 1, 3, 4}, all_s},
        {"probe and gene lists",
         {"--extract-probe", dir.file("probes.txt"), "--genes", dir.file("genes.txt")},
         {1, 3},
         all_s},
        {"probe, gene and exclusion lists",
         {"--extract-probe", dir.file("probes.txt"), "--genes", dir.file("genes.txt"), "--exclude-probe",
          dir.file("xprobes.txt")},
         {1},
         all_s},
    };
    for (TestBesdWord w : all_test_besd_words()) {
        write_inspection_set(dir.file("s"), d, w);
        for (const Case& c : cases) {
            // Only the dense and the sparse word go through all selections; the other words run
            // just the case without options.
            if (w != TestBesdWord::Dense && w != TestBesdWord::Sparse && c.args.size() > 0) continue;
            std::vector<std::string> args = {"--beqtl-summary", dir.file("s"), "--recode", "--out", dir.file("r")};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunResult r = run_zox(args);
            ASSERT_EQ(r.status, 0) << c.what << r.out << r.err;
            const std::vector<std::string> expected = expected_recode_lines(d, c.probes, c.snps);
            const std::vector<std::string> lines = split_lines(read_file(dir.file("r.raw")));
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "ProbeID\tSNP\tChr\tA1\tA2\tb\tSE\tp");
            // The header is cut off and the rest compared in order, so an extra, missing or
            // misplaced line fails.
            EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected)
                << test_word_name(w) << ": " << c.what;
            EXPECT_TRUE(holds(r.out, "Extracted results of " + std::to_string(expected.size()) +
                                         " items have been saved in the plaint text file [" + dir.file("r.raw") + "]."))
                << r.out;
        }
    }
    // The pairs without a p-value are written, with p "NA".
    const std::vector<std::string> rows = table_rows(dir.file("r.raw"));
    // r.raw is the file of the last run, and prb0 is in it only if that run took everything. If
    // all_test_besd_words ended with Dense or Sparse, the last case would select prb1 alone and
    // this row would not be found.
    const std::string no_p = "prb0\trs3\t1\t" + d.snp_a1[3] + "\t" + d.snp_a2[3] + "\t0.5\t0\tNA";
    EXPECT_NE(std::find(rows.begin(), rows.end(), no_p), rows.end());
}

TEST(Recode, FailuresStopWithTheirMessages) {
    const TestQtlData d = make_inspection_data();
    TempDir dir;
    write_inspection_set(dir.file("s"), d, TestBesdWord::Sparse);
    write_file(dir.file("none.txt"), "absent\n");
    RunResult r = run_zox({"--recode", "--out", dir.file("r")});
    EXPECT_EQ(r.status, 1);
    // The line break before "Error" is part of the text being matched.
    EXPECT_TRUE(holds(r.err,
                      "\nError: please input the eQTL summary information for the eQTL data files by the "
                      "option --beqtl-summary.\n"))
        << r.err;
    r = run_zox({"--beqtl-summary", dir.file("s"), "--recode", "--extract-probe", dir.file("none.txt"), "--out",
                 dir.file("r")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(holds(r.err, "Error: No probe is retained for analysis.")) << r.err;
    // No earlier run in this test could have written r.raw, since the first one stopped for lack
    // of input.
    EXPECT_FALSE(file_exists(dir.file("r.raw")));
    // An output that is one of the inputs is refused before anything is written.
    write_file(dir.file("list.raw"), "rs1\n");
    // The output name is the prefix plus .raw, so --out list points at the very file given to
    // --extract-snp.
    r = run_zox({"--beqtl-summary", dir.file("s"), "--recode", "--extract-snp", dir.file("list.raw"), "--out",
                 dir.file("list")});
    EXPECT_EQ(r.status, 1);
    // The status alone would not show that the list survived. Its content must be unchanged, since
    // opening it for writing would already have emptied it.
    EXPECT_EQ(read_file(dir.file("list.raw")), "rs1\n");
}
