// --descriptive-cis and --descriptive-trans through the zox binary, against
// the generated data set read here.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/run_zox.h"
#include "support/temp_files.h"
#include "tools_fixture.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string probe_cells(const TestQtlData& d, size_t i, int chr, long left, long right) {
    std::ostringstream s;
    s << d.probe_name[i] << '\t' << d.probe_chr[i] << '\t' << d.probe_bp[i] << '\t' << d.probe_gene[i] << '\t'
      << d.probe_orientation[i] << '\t' << chr << '\t' << left << '\t' << right << '\t';
    return s.str();
}

std::string top_cells(const TestQtlData& d, size_t i, size_t j) {
    std::ostringstream s;
    s << d.snp_name[j] << '\t' << d.snp_chr[j] << '\t' << d.snp_bp[j] << '\t' << d.snp_a1[j] << '\t' << d.snp_a2[j]
      << '\t' << freq_text(d.snp_freq[j]) << '\t' << d.beta[i][j] << '\t' << d.se[i][j] << '\t'
      << stream_text(reference_p(d.beta[i][j], d.se[i][j]));
    return s.str();
}

// The top cis SNP of every probe: the last of the smallest p-values in the window.
std::vector<std::string> expected_cis_rows(const TestQtlData& d, double thr, long w) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < d.probe_name.size(); ++i) {
        const long left = std::max(0L, d.probe_bp[i] - w), right = d.probe_bp[i] + w;
        double best = 1;
        long top = -1;
        for (size_t j = 0; j < d.snp_name.size(); ++j) {
            if (!present(d, i, j) || d.snp_chr[j] != d.probe_chr[i] || d.snp_bp[j] < left || d.snp_bp[j] > right)
                continue;
            const double p = reference_p(d.beta[i][j], d.se[i][j]);
            if (p >= 0 && p <= best) best = p, top = static_cast<long>(j);
        }
        if (top < 0 || best > thr) continue;
        rows.push_back(probe_cells(d, i, d.probe_chr[i], left, right) + top_cells(d, i, static_cast<size_t>(top)));
    }
    return rows;
}

void set_z(TestQtlData& d, size_t i, size_t j, float z) {
    d.se[i][j] = 0.05f;
    d.beta[i][j] = z * 0.05f;
}
}  // namespace

TEST(DescriptiveCis, TopSnpOfEveryProbeInItsWindow) {
    TestQtlData d = make_inspection_data();
    // Probe 3 (chromosome 2) at 50 kb: a 50 kb window starts at 0 and ends on
    // rs39, which is the top; rs40 just outside is stronger.
    d.probe_bp[3] = 50000;
    set_z(d, 3, 39, 30);
    set_z(d, 3, 40, 35);
    // Probe 4 at 150 kb: rs49 sits on the right end of its window.
    d.probe_bp[4] = 150000;
    set_z(d, 4, 49, 30);
    // Probe 5: two equal smallest p-values; the later SNP is the top.
    for (size_t j : {size_t{52}, size_t{55}}) set_z(d, 5, j, 33);
    // Probe 6: p-values of 0 tie, whatever the z; the later one is the top.
    set_z(d, 6, 61, 50);
    set_z(d, 6, 65, 40);
    // Probe 8 holds no value in its window.
    for (size_t j = 60; j < 90; ++j) d.se[8][j] = -9.0f;
    TempDir dir;
    for (TestBesdWord w : all_test_besd_words()) {
        write_inspection_set(dir.file("s"), d, w);
        for (const char* wind : {"50", "2000"}) {
            for (const char* thr : {"1", "1e-3", "5e-8"}) {
                RunResult r = run_zox({"--beqtl-summary", dir.file("s"), "--descriptive-cis", "--cis-wind", wind,
                                       "--peqtl-cis", thr, "--out", dir.file("o")});
                ASSERT_EQ(r.status, 0) << r.out << r.err;
                const auto expected = expected_cis_rows(d, std::atof(thr), std::atol(wind) * 1000);
                EXPECT_EQ(table_rows(dir.file("o.cis.summary.txt")), expected)
                    << test_word_name(w) << " window " << wind << " threshold " << thr;
                EXPECT_TRUE(holds(r.out, "Results of " + std::to_string(expected.size()) +
                                             " probes have been saved in the file [" + dir.file("o.cis.summary.txt") +
                                             "]."));
            }
        }
    }
    EXPECT_EQ(split_lines(read_file(dir.file("o.cis.summary.txt")))[0],
              "Probe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tcis_Chr\tcis_left\tcis_right\tTopSNP\tSNP_Chr\tBP\tA1\tA2"
              "\tFreq\tb\tse\tp");
    const std::vector<std::string> rows = expected_cis_rows(d, 1, 50000);
    auto has = [&](const std::string& start) {
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(has(probe_cells(d, 3, 2, 0, 100000) + "rs39\t"));
    EXPECT_TRUE(has(probe_cells(d, 4, 2, 100000, 200000) + "rs49\t"));
    EXPECT_TRUE(has(probe_cells(d, 5, 2, 190500, 290500) + "rs55\t"));
    EXPECT_TRUE(has(probe_cells(d, 6, 23, 0, 90500) + "rs65\t"));
    EXPECT_FALSE(has(d.probe_name[8] + "\t"));
}

TEST(DescriptiveTrans, RegionsAndTopSnpsOfAHandBuiltLayout) {
    TestQtlData d = make_inspection_data();
    for (auto& row : d.beta) std::fill(row.begin(), row.end(), 0.025f);  // z = 0.5 everywhere
    for (auto& row : d.se) std::fill(row.begin(), row.end(), 0.05f);
    // Probe 0 (chromosome 1 at 40.5 kb; cis window up to 90.5 kb).
    set_z(d, 0, 9, 10);   // opens at 100 kb; the cis SNPs to its left are no entries, so
                          // the left bound is 100 kb - 30 kb
    set_z(d, 0, 40, 8);   // chromosome 2 at 110 kb ...
    set_z(d, 0, 42, 7);   // ... carried on from 130 kb
    d.se[0][37] = -9.0f;  // 80 kb is missing: the left bound stays at 90 kb
    set_z(d, 0, 77, -9);  // X at 180 kb; its frequency is missing
    // Probes 1 and 2 at 150 kb and 149.999 kb: rs19 at 200 kb is cis for the
    // first (exactly the window away) and trans for the second.
    d.probe_bp[1] = 150000;
    d.probe_bp[2] = 149999;
    set_z(d, 1, 19, 10);
    set_z(d, 2, 19, 10);
    // Probe 3 (chromosome 2): two chromosome-1 regions that merge, with equal
    // largest z^2 (the first listed wins), and one on its own chromosome.
    set_z(d, 3, 5, 9);
    set_z(d, 3, 11, -9);
    set_z(d, 3, 55, 12);
    // Probe 5: a standard error of 0 opens no region.
    d.beta[5][70] = 0.5f;
    d.se[5][70] = 0.0f;
    struct Row {
        size_t probe;
        int chr;
        long left, right;
        size_t top;
    };
    const std::vector<Row> layout = {
        {0, 1, 70000, 130000, 9},   {0, 2, 90000, 160000, 40}, {0, 23, 150000, 210000, 77},
        {2, 1, 170000, 230000, 19}, {3, 1, 30000, 150000, 5},  {3, 2, 230000, 290000, 55},
    };
    std::vector<std::string> expected;
    for (const Row& r : layout)
        expected.push_back(probe_cells(d, r.probe, r.chr, r.left, r.right) + top_cells(d, r.probe, r.top));
    TempDir dir;
    for (TestBesdWord w : all_test_besd_words()) {
        write_inspection_set(dir.file("s"), d, w);
        RunResult r = run_zox({"--beqtl-summary", dir.file("s"), "--descriptive-trans", "--cis-wind", "50",
                               "--trans-wind", "30", "--out", dir.file("o")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(table_rows(dir.file("o.trans.summary.txt")), expected) << test_word_name(w);
        EXPECT_TRUE(holds(
            r.out, "Results of 6 trans-regions have been saved in the file [" + dir.file("o.trans.summary.txt") + "]."))
            << r.out;
    }
    EXPECT_EQ(split_lines(read_file(dir.file("o.trans.summary.txt")))[0],
              "Probe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tTrans_Chr\tTrans_left\tTrans_right\tTopSNP\tChr\tBP\tA1"
              "\tA2\tFreq\tb\tse\tp");
    // Without --cis-wind the window is 5000 Kb: every chromosome-1 SNP is cis
    // for probe 0, and nothing reaches the stricter threshold.
    RunResult r = run_zox({"--beqtl-summary", dir.file("s"), "--descriptive-trans", "--trans-wind", "30",
                           "--peqtl-trans", "1e-100", "--out", dir.file("o")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(table_rows(dir.file("o.trans.summary.txt")).empty());
}

TEST(Descriptive, FailuresStopWithTheirMessages) {
    TestQtlData d = make_inspection_data();
    for (auto& row : d.se) std::fill(row.begin(), row.end(), -9.0f);
    TempDir dir;
    write_inspection_set(dir.file("empty"), d, TestBesdWord::Sparse);
    write_inspection_set(dir.file("dense"), d, TestBesdWord::Dense);
    for (const char* task : {"--descriptive-cis", "--descriptive-trans"}) {
        const std::string file = dir.file(std::string("o") + (task[14] == 'c' ? ".cis" : ".trans") + ".summary.txt");
        RunResult r = run_zox({"--beqtl-summary", dir.file("empty"), task, "--out", dir.file("o")});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(holds(r.out, "No data included from " + dir.file("empty") + " in the analysis.\n")) << r.out;
        EXPECT_FALSE(file_exists(file));
        // Dense data whose values are all missing give the header alone.
        r = run_zox({"--beqtl-summary", dir.file("dense"), task, "--peqtl-cis", "1", "--out", dir.file("o")});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(split_lines(read_file(file)).size(), 1u);
        r = run_zox({task, "--out", dir.file("o")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(holds(r.err,
                          "Error: please input the eQTL summary information for the eQTL data files by the "
                          "option --beqtl-summary.\n"));
    }
}
