// The estimated-sample-size quality control: the estimate, the statistics,
// the two trimming methods and the rows of the outlier and QC summary files.
#include "besd/qc/est_n_qc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/besd_read_back.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

TextProbe probe_of(TextArena& texts) {
    TextProbe p;
    p.probe_id = texts.copy("prb7");
    p.gene = texts.copy("GENE7");
    p.chr = 3;
    p.bp = 70500;
    p.orientation = '-';
    return p;
}

// Entries named sN with the given estimates (in the order given).
std::vector<TextEntry> entries_with(const std::vector<float>& est, TextArena& texts) {
    std::vector<TextEntry> e;
    for (size_t i = 0; i < est.size(); ++i) {
        TextEntry t;
        t.snp = texts.copy("s" + std::to_string(i));
        t.a1 = texts.copy("A");
        t.a2 = texts.copy("G");
        t.chr = 3;
        t.bp = static_cast<int32_t>(1000 * (i + 1));
        t.beta = 0.5f;
        t.se = 0.25f;
        t.freq = 0.125f;
        t.est_n = est[i];
        e.push_back(t);
    }
    return e;
}

struct QcRun {
    std::vector<std::string> removed;  // SNP names of the outlier rows, in file order
    std::vector<std::string> kept;     // names left, in list order
    std::vector<float> stats;
    std::vector<std::vector<std::string>> rows;  // outlier rows (fields)
};

QcRun run_qc(const std::vector<float>& est, int method, int z_thresh) {
    TempDir dir;
    TextArena texts;
    std::vector<TextEntry> e = entries_with(est, texts);
    const TextProbe probe = probe_of(texts);
    QcRun r;
    FileWriter out;
    EXPECT_TRUE(out.open(dir.file("o.outlier")));
    remove_est_n_outliers(e, probe, method, z_thresh, r.stats, out);
    out.close();
    std::string error;
    r.rows = read_back_tab_lines(dir.file("o.outlier"), error);
    for (const auto& row : r.rows) r.removed.push_back(row.at(0));
    for (const TextEntry& t : e) r.kept.push_back(t.snp);
    return r;
}

TEST(EstNQc, EstimateFollowsItsFormula) {
    // h = 0.5: (1 - 0.005) / 0.00005.
    EXPECT_EQ(compute_est_n(0.5f, 0.1f, 0.01f), 19900.0f);
    // h = 2 x 0.2 x 0.8 = 0.32, no effect: 1 / (0.32 x 0.01) = 312.5.
    EXPECT_NEAR(compute_est_n(0.2f, 0.0f, 0.1f), 312.5f, 1e-3);
    // An effect with b^2 > 1/h gives a negative estimate; a frequency of 1 no finite one.
    EXPECT_LT(compute_est_n(0.5f, 3.0f, 0.1f), 0.0f);
    EXPECT_TRUE(std::isinf(compute_est_n(1.0f, 0.1f, 0.01f)));
}

TEST(EstNQc, StatisticsAreTakenOverEveryEntryBeforeRemoval) {
    const std::vector<float> est = {400, 100, 300, 200};
    QcRun r = run_qc(est, 0, 3);
    ASSERT_EQ(r.stats.size(), kEstNStatCount);
    EXPECT_EQ(r.stats[0], 400);                               // maxn
    EXPECT_EQ(r.stats[1], 100);                               // minn
    EXPECT_EQ(r.stats[2], 250);                               // avgn
    EXPECT_EQ(r.stats[3], 300);                               // mediann: the upper middle of four
    EXPECT_NEAR(r.stats[4], std::sqrt(50000.0 / 3.0), 1e-3);  // sdn over n - 1
    EXPECT_EQ(r.stats[5], 4);
    EXPECT_EQ(r.stats[6], 2);
    // Method 0 on four entries trims one at each end: the low one first.
    EXPECT_EQ(r.removed, (std::vector<std::string>{"s1", "s0"}));
    EXPECT_EQ(r.kept, (std::vector<std::string>{"s3", "s2"}));  // ascending estimates
}

TEST(EstNQc, OutlierRowsCarryTheEntryAndTheProbe) {
    QcRun r = run_qc({1234567.0f, 5.0f}, 0, 3);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[1], (std::vector<std::string>{"s0", "3", "1000", "A", "G", "0.125", "prb7", "3", "70500", "GENE7",
                                                   "-", "0.5", "0.25", "1.23457e+06"}));
    EXPECT_EQ(r.rows[0][13], "5");
    EXPECT_TRUE(r.kept.empty());
}

TEST(EstNQc, TrimmingTakesTheCeilingOfOneTwoThousandthAtEachEnd) {
    for (const auto& [n, removed] : std::vector<std::pair<int, size_t>>{{2000, 2}, {2001, 4}, {6000, 8}, {3, 2}}) {
        SCOPED_TRACE(n);
        std::vector<float> est(static_cast<size_t>(n));
        // Estimates in a scrambled order: entry i holds (7 i mod n) + 1.
        for (int i = 0; i < n; ++i) est[static_cast<size_t>(i)] = static_cast<float>((7 * i) % n + 1);
        QcRun r = run_qc(est, 0, 3);
        ASSERT_EQ(r.removed.size(), removed);
        EXPECT_EQ(r.stats[6], static_cast<float>(removed));
        EXPECT_EQ(r.kept.size(), static_cast<size_t>(n) - removed);
        // The smallest and the largest estimates are the first and second run's heads.
        const size_t k = removed / 2;
        for (size_t x = 0; x < k; ++x) {
            EXPECT_EQ(std::stof(r.rows[x][13]), static_cast<float>(x + 1));
            EXPECT_EQ(std::stof(r.rows[k + x][13]), static_cast<float>(n - static_cast<int>(x)));
        }
    }
}

TEST(EstNQc, OneEntryIsRemovedAndWrittenOnceAndHasNoDeviation) {
    QcRun trim = run_qc({42.0f}, 0, 3);
    EXPECT_EQ(trim.removed, (std::vector<std::string>{"s0"}));
    EXPECT_EQ(trim.stats[6], 1);
    EXPECT_TRUE(std::isnan(trim.stats[4]));
    QcRun z = run_qc({42.0f}, 1, 3);
    EXPECT_TRUE(z.removed.empty());
    EXPECT_EQ(z.stats[0], 42);
    EXPECT_EQ(z.stats[3], 42);
    EXPECT_EQ(z.stats[6], 0);
}

// 30 estimates from 1000 to 1800 and one far below, whose z is about 3.6;
// the six of 1800 lie about 1.2 deviations above the mean.
std::vector<float> one_low_outlier() {
    std::vector<float> est;
    for (int i = 0; i < 30; ++i) est.push_back(1000.0f + 200.0f * static_cast<float>(i % 5));
    est.push_back(10.0f);
    return est;
}

TEST(EstNQc, ZScoreRunsUseThreeBelowAndTheThresholdAbove) {
    const std::vector<float> est = one_low_outlier();
    QcRun r = run_qc(est, 1, 3);
    EXPECT_EQ(r.removed, (std::vector<std::string>{"s30"}));
    // With --z-thresh 1 the high run takes every estimate more than one
    // deviation above the mean, computed independently here; the low run still uses 3.
    double mean = std::accumulate(est.begin(), est.end(), 0.0) / static_cast<double>(est.size());
    double sq = 0;
    for (float x : est) sq += (x - mean) * (x - mean);
    const double sd = std::sqrt(sq / static_cast<double>(est.size() - 1));
    size_t above = 0;
    for (float x : est) above += (x - mean) / sd > 1.0;
    ASSERT_GT(above, 0u);
    QcRun one = run_qc(est, 1, 1);
    ASSERT_EQ(one.removed.size(), 1 + above);
    EXPECT_EQ(one.removed[0], "s30");
    // The high run comes from the largest estimate downward.
    for (size_t x = 2; x < one.rows.size(); ++x) EXPECT_GE(std::stof(one.rows[x - 1][13]), std::stof(one.rows[x][13]));
}

TEST(EstNQc, EqualEstimatesHaveNoZButAreStillTrimmed) {
    const std::vector<float> est(10, 500.0f);
    EXPECT_TRUE(run_qc(est, 1, 0).removed.empty());
    EXPECT_EQ(run_qc(est, 0, 3).removed.size(), 2u);
}

TEST(EstNQc, ThresholdZeroRemovesEachEntryOnce) {
    // Every estimate but the mean itself lies above a threshold of 0, so the high
    // run would reach into the low run: each entry is still taken once.
    const std::vector<float> est = one_low_outlier();
    QcRun r = run_qc(est, 1, 0);
    std::vector<std::string> sorted = r.removed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(r.removed.size() + r.kept.size(), est.size());
    EXPECT_EQ(r.stats[6], static_cast<float>(r.removed.size()));
    EXPECT_EQ(r.removed.size(), est.size());
}

TEST(EstNQc, MadMethodEndsTheRunAndOtherMethodsRemoveNothing) {
    TextArena texts;
    std::vector<TextEntry> e = entries_with({1, 2, 3}, texts);
    std::vector<float> stats;
    TempDir dir;
    FileWriter out;
    ASSERT_TRUE(out.open(dir.file("o")));
    Captured c = capture([&] { remove_est_n_outliers(e, probe_of(texts), 2, 3, stats, out); });
    EXPECT_TRUE(ended_on_stdout(c, "ERROR: MAD method is comming soon.\n"));
    EXPECT_TRUE(run_qc({1, 2, 300}, 7, 0).removed.empty());
}

TEST(EstNQc, ParallelListFollowsTheEntries) {
    TextArena texts;
    std::vector<TextEntry> e = entries_with({30, 10, 20, 40}, texts);
    std::vector<uint32_t> rows = {3, 1, 2, 4};
    std::vector<float> stats;
    TempDir dir;
    FileWriter out;
    ASSERT_TRUE(out.open(dir.file("o")));
    remove_est_n_outliers(e, probe_of(texts), 0, 3, stats, out, &rows);
    EXPECT_EQ(rows, (std::vector<uint32_t>{2, 3}));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].est_n, 20);
    EXPECT_EQ(e[1].est_n, 30);
    // Or in their given order.
    e = entries_with({30, 10, 25, 20, 40}, texts);
    rows = {0, 1, 2, 3, 4};
    remove_est_n_outliers(e, probe_of(texts), 0, 3, stats, out, &rows, KeptOrder::AsGiven);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(e[1].est_n, 25);
}

TEST(EstNQc, AnEstimateThatIsNotANumberSortsLast) {
    QcRun r = run_qc({std::nanf(""), 5.0f, 3.0f}, 0, 3);
    EXPECT_EQ(r.removed, (std::vector<std::string>{"s2", "s0"}));
    EXPECT_EQ(r.kept, (std::vector<std::string>{"s1"}));
}

TEST(EstNQc, SummaryRowWritesNaForAMissingDeviation) {
    TempDir dir;
    FileWriter out;
    ASSERT_TRUE(out.open(dir.file("q")));
    write_qc_summary_row(out, "prb1", {42, 42, 42, 42, std::nanf(""), 1234567, 0});
    out.close();
    EXPECT_EQ(read_file(dir.file("q")), "prb1\t42\t42\t42\t42\tNA\t1.23457e+06\t0\n");
}

TEST(EstNQc, FilesStartWithTheirHeaders) {
    TempDir dir;
    {
        EstNQcFiles f;
        f.open(dir.file("x"));
        close_together({&f.outlier, &f.summary});
    }
    EXPECT_EQ(read_file(dir.file("x.outlier")),
              "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tse\test_n\n");
    EXPECT_EQ(read_file(dir.file("x.qc.summary")), "ProbeID\tmaxn\tminn\tavgn\tmediann\tsdn\tttlnum\trmnum\n");
    EstNQcFiles g;
    Captured c = capture([&] { g.open(dir.file("missing-folder/x")); });
    EXPECT_TRUE(ended_on_stdout(c, "Error: Failed to open log file.\n"));
}

}  // namespace
