// The effective sample size estimate, which no command reaches: its gathering
// of associations, its fit and its file.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "besd/tools/besd_tools.h"
#include "common/options.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/read_data_set.h"
#include "support/temp_files.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Pairs on the line se^2 = (1 - x) / n_line, x = b^2 - se^2: the fit's slope
// is -1 / n_line.
void line_pairs(double n_line, std::vector<float>& b, std::vector<float>& se, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.1, 0.5);
    for (int i = 0; i < count; ++i) {
        const double beta = (i % 2 ? -1 : 1) * u(rng);
        // y = (1 - b^2 + y) / n, so y = (1 - b^2) / (n - 1).
        b.push_back(static_cast<float>(beta));
        se.push_back(static_cast<float>(std::sqrt((1 - beta * beta) / (n_line - 1))));
    }
}

// The least-squares slope computed here in long double from the same floats.
int32_t reference_fit(const std::vector<float>& b, const std::vector<float>& se) {
    long double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const long double n = b.size();
    for (size_t i = 0; i < b.size(); ++i) {
        const long double y = static_cast<double>(se[i] * se[i]);
        const long double x = static_cast<double>(b[i] * b[i]) - y;
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const long double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return static_cast<int32_t>(std::trunc(-1 / slope));
}
}  // namespace

TEST(EffectiveSampleSize, FitTruncatesMinusOneOverTheSlope) {
    struct Case {
        double n_line;
        int32_t expected;
    };
    // 1 / 0.0003 is 3333.33: truncated, not rounded; a positive slope gives a
    // negative N.
    for (const Case& c : std::vector<Case>{{3333.33, 3333}, {1000.5, 1000}, {-3333.33, -3333}, {250.9, 250}}) {
        std::vector<float> b, se;
        if (c.n_line > 0) {
            line_pairs(c.n_line, b, se, 200, 3);
        } else {
            // se^2 = 0.01 + x / 3333.33 over x = b^2 - se^2 in [0.05, 0.2].
            for (int i = 0; i < 100; ++i) {
                const double x = 0.05 + 0.0015 * i, y = (0.01 + x / -c.n_line);
                b.push_back(static_cast<float>(std::sqrt(x + y)));
                se.push_back(static_cast<float>(std::sqrt(y)));
            }
        }
        int32_t got = 0;
        Captured cap = capture([&] { got = fit_effective_sample_size(b, se); });
        ASSERT_FALSE(cap.ended) << cap.out;
        EXPECT_EQ(got, c.expected) << c.n_line;
        EXPECT_EQ(got, reference_fit(b, se)) << c.n_line;
    }
    std::vector<float> b, se;
    std::mt19937 rng(5);
    std::normal_distribution<float> z(0, 1);
    for (int i = 0; i < 500; ++i) {
        se.push_back(0.01f + 0.05f * std::fabs(z(rng)));
        b.push_back(0.2f * z(rng));
    }
    EXPECT_EQ(fit_effective_sample_size(b, se), reference_fit(b, se));
}

TEST(EffectiveSampleSize, FitsWithoutAnAnswerEndTheRun) {
    struct Case {
        const char* what;
        std::vector<float> b, se;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"lengths differ", {0.1f, 0.2f}, {0.1f}, "the lists differ in length"},
        {"no entry", {}, {}, "at least two are needed"},
        {"one entry", {0.1f}, {0.01f}, "at least two are needed"},
        {"every x equal", {0.3f, -0.3f, 0.3f}, {0.1f, 0.1f, 0.1f}, "no slope"},
        // A slope of 0 (or one rounding leaves a hair above 0, which gives an N
        // beyond any integer).
        {"a slope of 0", {0.3f, 0.5f}, {0.1f, 0.1f}, "effective population size"},
        {"beyond 32 bits", {0.3f, 5.0f, 30.0f}, {0.1f, 0.1f, 0.10000001f}, "beyond the range of a 32-bit integer"},
    };
    for (const Case& c : cases) {
        Captured cap = capture([&] { fit_effective_sample_size(c.b, c.se); });
        EXPECT_TRUE(cap.ended) << c.what;
        EXPECT_EQ(cap.status, 1) << c.what;
        EXPECT_TRUE(holds(cap.message, c.message)) << c.what << ": " << cap.message;
    }
}

TEST(EffectiveSampleSize, GathersSameChromosomePairsBelowTheThreshold) {
    // Probe 0 on chromosome 1, probe 1 on chromosome 2; SNPs 0-3 on 1, 4-5 on 2.
    TestQtlData d = make_test_qtl_data(2, 6, 1, 1.0);
    for (int j = 4; j < 6; ++j) d.snp_chr[j] = 2;
    d.probe_chr[1] = 2;
    const float z[2][6] = {{10, 2, 30, 8, 40, 40}, {40, 1, 1, 1, 9, 12}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 6; ++j) d.beta[i][j] = z[i][j] * (d.se[i][j] = 0.05f);
    d.se[0][3] = -9;  // missing
    d.se[1][5] = 0;   // no p-value
    d.beta[1][5] = 0.5f;
    TempDir dir;
    for (TestBesdWord w : {TestBesdWord::Dense, TestBesdWord::Sparse}) {
        write_test_besd_set(dir.file("s"), d, w);
        const EqtlData e = read_data_set(dir.file("s"));
        std::vector<std::string> probes = {"earlier"}, snps = {"kept"};
        std::vector<float> b = {1}, se = {1};
        collect_significant_same_chromosome_eqtls(e, probes, b, se, snps, 5e-8f);
        // z = 40 on the other chromosome is never taken; z = 2 fails; z = 12
        // with se 0 has no p-value.
        EXPECT_EQ(probes, (std::vector<std::string>{"earlier", "prb0", "prb0", "prb1"})) << test_word_name(w);
        EXPECT_EQ(snps, (std::vector<std::string>{"kept", "rs0", "rs2", "rs4"}));
        EXPECT_EQ(b[3], 9 * 0.05f);
        probes.clear(), snps.clear(), b.clear(), se.clear();
        collect_top_same_chromosome_eqtls(e, probes, b, se, snps, 5e-8f);
        EXPECT_EQ(probes, (std::vector<std::string>{"prb0", "prb1"}));
        EXPECT_EQ(snps, (std::vector<std::string>{"rs2", "rs4"}));
        probes.clear(), snps.clear(), b.clear(), se.clear();
        // A threshold of 1 takes every same-chromosome pair with a p-value below it.
        collect_significant_same_chromosome_eqtls(e, probes, b, se, snps, 1.0f);
        EXPECT_EQ(snps, (std::vector<std::string>{"rs0", "rs1", "rs2", "rs4"}));
    }
}

TEST(EffectiveSampleSize, EstimateFromDataSetsAndItsFile) {
    TempDir dir;
    // Three data sets on one line of slope -1 / 1000.5: N is 1000.
    std::vector<float> b, se;
    line_pairs(1000.5, b, se, 90, 11);
    for (int k = 0; k < 3; ++k) {
        TestQtlData d = make_test_qtl_data(3, 10, 2, 1.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 10; ++j) {
                d.beta[i][j] = b[30 * k + 10 * i + j];
                d.se[i][j] = se[30 * k + 10 * i + j];
            }
        write_test_besd_set(dir.file("s" + std::to_string(k)), d, k == 1 ? TestBesdWord::Dense : TestBesdWord::Sparse);
    }
    write_file(dir.file("list.txt"), dir.file("s0") + "\n" + dir.file("s1") + "\n" + dir.file("s2") + "\n");
    Options opt;
    opt.besd_flist = dir.file("list.txt");
    opt.eqtl_first = dir.file("not_used");  // the list wins
    opt.peqtl_zox = 5e-8;
    Captured c = capture_in_folder(dir.path(), [&] { estimate_effective_sample_size(opt); });
    ASSERT_FALSE(c.ended) << c.out << c.message;
    const std::vector<std::string> rows = split_lines(read_file(dir.file("tst.top.bse.txt")));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "Probe\tSNP\tb\tse");
    EXPECT_TRUE(holds(
        c.out, std::to_string(rows.size() - 1) + " eQTLs are inluded to estimate the effective population size.\n"))
        << c.out;
    EXPECT_TRUE(holds(c.out, "The estimated effective population size is: 1000\n")) << c.out;
    EXPECT_GT(rows.size(), 60u);
    // Rows in list order: the first data set's first probe comes first.
    EXPECT_EQ(rows[1].substr(0, 5), "prb0\t");

    // The second data set holds no value: the run stops before the file is written.
    std::remove(dir.file("tst.top.bse.txt").c_str());
    TestQtlData empty = make_test_qtl_data(3, 10, 2, 0.0);
    write_test_besd_set(dir.file("s1"), empty, TestBesdWord::Sparse);
    c = capture_in_folder(dir.path(), [&] { estimate_effective_sample_size(opt); });
    EXPECT_EQ(c.status, 1);
    EXPECT_TRUE(holds(c.message, "No data included from " + dir.file("s1") + " in the analysis.\n")) << c.message;
    EXPECT_FALSE(file_exists(dir.file("tst.top.bse.txt")));

    // Nothing gathered: no fit, and no file.
    Options none;
    none.eqtl_first = dir.file("s0");
    none.peqtl_zox = 1e-300;
    c = capture_in_folder(dir.path(), [&] { estimate_effective_sample_size(none); });
    EXPECT_TRUE(holds(c.out, "0 eQTLs are inluded to estimate the effective population size.\n")) << c.out;
    EXPECT_EQ(c.status, 1);
    EXPECT_FALSE(file_exists(dir.file("tst.top.bse.txt")));
    c = capture_in_folder(dir.path(), [&] { estimate_effective_sample_size(Options()); });
    EXPECT_EQ(c.message,
              "Error: please input eQTL summary data files list or eQTL summary data by the flag --beqtl-summaries or "
              "--beqtl-summary.");
    write_file(dir.file("empty.txt"), "");
    Options empty_list;
    empty_list.besd_flist = dir.file("empty.txt");
    c = capture_in_folder(dir.path(), [&] { estimate_effective_sample_size(empty_list); });
    EXPECT_EQ(c.message, "No eqtl summary file list in [ " + dir.file("empty.txt") + " ]");
}
