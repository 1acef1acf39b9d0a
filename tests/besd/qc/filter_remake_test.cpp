// --make-besd on a BESD data set, run end to end: the identity re-make, every
// input word, the p-value filters, --extract-cis, --rm-technical, both quality
// control methods with their files, the sample size and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "besd/qc/remake_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the re-make of one prefix into another within the same folder. Since the output prefix
// defaults to "out", a second call replaces the first result; a test that needs both must read the
// first back beforehand or name another prefix.
RunResult remake(const TempDir& dir, std::vector<std::string> extra, const std::string& in = "in",
                 const std::string& out = "out") {
    std::vector<std::string> args = {"--beqtl-summary", dir.file(in), "--make-besd", "--out", dir.file(out)};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_zox(args);
}

// The source pairs that satisfy keep(probe, snp, b, se).
template <class Keep>
PairMap expected_pairs(const TestQtlData& d, Keep keep) {
    // The pairs are keyed by probe and SNP name, so the names are looked up again to give the
    // predicate indices into the source tables. The lookups cannot fail, because the keys come
    // from the same data set.
    PairMap m;
    for (const auto& [key, v] : pairs_of(d)) {
        const size_t i =
            static_cast<size_t>(std::find(d.probe_name.begin(), d.probe_name.end(), key.first) - d.probe_name.begin());
        const size_t j =
            static_cast<size_t>(std::find(d.snp_name.begin(), d.snp_name.end(), key.second) - d.snp_name.begin());
        // Copies the source effect and standard error along with the key, so comparing two maps
        // checks the values as well as which pairs survived.
        if (keep(i, j, v.first, v.second)) m[key] = v;
    }
    return m;
}

// What the selection keeps of the fixture: every cis pair; of the far-apart
// chromosome 2 pairs each with p below 1e-5 (alone in its trans region or an other SNP).
bool selected(const TestQtlData& d, size_t j, float b, float s) { return d.snp_chr[j] == 1 || pair_p(b, s) < 1e-5; }

// SNP 39 is moved to chromosome 23, away from the probes, and SNP 3 loses its frequency. The first
// must pass the p-value rule to stay, while the second must keep its pairs and come out with -9.
TEST(FilterRemake, WithoutFiltersEverySparseValueStays) {
    TempDir dir;
    TestQtlData d = make_test_qtl_data(5, 40, 17, 0.6);
    d.snp_chr[39] = 23;
    d.snp_freq[3] = -9;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Sparse, 250);
    RunResult r = remake(dir, {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Every pair but those of the X SNP lies in the cis windows; that one's
    // pairs stay where their p is below 1e-5.
    const ReadBackBesd b = read_back_besd(dir.file("out"));
    EXPECT_EQ(b.format_word, 3);
    // The size stored in the input is carried over when no option sets another.
    EXPECT_EQ(b.sample_size, 250);
    EXPECT_TRUE(holds(r.out, "Saving the sample size 250 to the file " + dir.file("out.besd") + ".\n"));
    EXPECT_EQ(pairs_of(b),
              expected_pairs(d, [&](size_t, size_t j, float v, float s) { return j != 39 || pair_p(v, s) < 1e-5; }));
    ASSERT_EQ(b.esi.size(), 40u);
    for (size_t j = 0; j < 40; ++j) EXPECT_EQ(b.esi[j][1], d.snp_name[j]);
    EXPECT_EQ(b.esi[3][6], "-9");
    EXPECT_EQ(b.esi[39][0], "23");
    // The values themselves, as --query shows them, with --peqtl-other 1 keeping the X pairs too.
    RunResult all = remake(dir, {"--peqtl-other", "1"}, "in", "all");
    ASSERT_EQ(all.status, 0) << all.out;
    // A query threshold of 1 lists pairs whatever their p-value, so the two text files compare the
    // complete contents of input and output.
    ASSERT_EQ(run_zox({"--beqtl-summary", dir.file("in"), "--query", "1", "--out", dir.file("q0")}).status, 0);
    ASSERT_EQ(run_zox({"--beqtl-summary", dir.file("all"), "--query", "1", "--out", dir.file("q1")}).status, 0);
    EXPECT_EQ(read_file(dir.file("q0.txt")), read_file(dir.file("q1.txt")));
}

// The old sparse words are recognised but refused; the remaining words must lead to one and the
// same output.
TEST(FilterRemake, EveryReadableWordGivesTheSameFile) {
    const TestQtlData d = make_remake_data();
    std::string first;
    for (TestBesdWord w : all_test_besd_words()) {
        SCOPED_TRACE(test_word_name(w));
        TempDir dir;
        write_test_besd_set(dir.file("in"), d, w);
        RunResult r = remake(dir, {});
        if (w == TestBesdWord::OldSparseInt || w == TestBesdWord::OldSparseFloat) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(holds(r.out,
                              "Your file is in the old sparse format. please first re-make it by "
                              "--beqtl-summary and --make-besd.\n"));
            // The folder still holds just the three input files, so the refusal must come before
            // an output file is left behind.
            EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"in.besd", "in.epi", "in.esi"}));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const ReadBackBesd b = read_back_besd(dir.file("out"));
        EXPECT_EQ(b.format_word, 3);
        // 80 + 16 P + 8 V bytes.
        EXPECT_EQ(b.file_size, 80 + 16 * 3 + 8 * b.value_count);
        EXPECT_EQ(pairs_of(b),
                  expected_pairs(d, [&](size_t, size_t j, float v, float s) { return selected(d, j, v, s); }));
        // The first accepted word supplies the reference bytes. Later words must reproduce them
        // exactly, so nothing of the input's layout may show in the output.
        const std::string bytes = read_file(dir.file("out.besd"));
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first);
    }
}

// Both bounds are inclusive, and the ordinary selection applies on top of them. In the third case
// a chromosome 2 pair with p = 5e-5 passes the filter, as it lies between 1e-10 and 1e-4, but is
// still dropped because the selection asks for p below 1e-5.
TEST(FilterRemake, PValueFiltersKeepTheirSides) {
    const TestQtlData d = make_remake_data();
    TempDir dir;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Dense);
    struct Case {
        std::vector<std::string> flags;
        double in, ex;  // keep in >= p >= ex (negative: no bound)
    };
    for (const Case& c : std::vector<Case>{{{"--extract-snp-p", "1e-5"}, 1e-5, -1},
                                           {{"--exclude-snp-p", "1e-8"}, -1, 1e-8},
                                           {{"--extract-snp-p", "1e-4", "--exclude-snp-p", "1e-10"}, 1e-4, 1e-10}}) {
        SCOPED_TRACE(c.flags[0]);
        RunResult r = remake(dir, c.flags);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(pairs_of(read_back_besd(dir.file("out"))), expected_pairs(d, [&](size_t, size_t j, float b, float s) {
                      const double p = pair_p(b, s);
                      return (c.in < 0 || p <= c.in) && (c.ex < 0 || p >= c.ex) && selected(d, j, b, s);
                  }));
    }
    // An upper bound of 1e-8 under a lower bound of 1e-5 could keep nothing. The input prefix
    // "none" does not exist, so getting this message, and no "Reading" line, shows that the
    // options are checked before a file is opened.
    RunResult bad = remake(dir, {"--extract-snp-p", "1e-8", "--exclude-snp-p", "1e-5"}, "none");
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(holds(bad.out,
                      "The p-value threshold to include eQTL 1.000000e-08 should be larger than the p-value "
                      "threshold to excluded 1.000000e-05.\n"));
    EXPECT_FALSE(holds(bad.out, "Reading"));
}

// In this fixture the cis pairs are those with SNPs on chromosome 1, so the expectation needs no
// p-value: weak cis pairs stay and strong chromosome 2 pairs go.
TEST(FilterRemake, ExtractCisKeepsTheCisPairsOnly) {
    const TestQtlData d = make_remake_data();
    TempDir dir;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Sparse);
    RunResult r = remake(dir, {"--extract-cis"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(holds(r.out, "Only cis information would be extracted.\n"));
    EXPECT_EQ(pairs_of(read_back_besd(dir.file("out"))),
              expected_pairs(d, [&](size_t, size_t j, float, float) { return d.snp_chr[j] == 1; }));
    // Without it the significant chromosome 2 pairs are kept beside them.
    ASSERT_EQ(remake(dir, {}).status, 0);
    const PairMap all = pairs_of(read_back_besd(dir.file("out")));
    // The same SNP is kept for one probe and dropped for another, so the selection works on pairs
    // and not on whole SNPs.
    EXPECT_TRUE(all.count({"p1", "t3"}));
    EXPECT_FALSE(all.count({"p0", "t3"}));
}

// The region only decides whether a probe is technical. Once p1 is, it loses its whole cis set,
// including SNPs outside 550000 to 650000, while its significant chromosome 2 pairs remain. The
// region for an unknown probe must not stop the run.
TEST(FilterRemake, TechnicalProbesLoseTheirCisPairsToTheTechnicalFile) {
    const TestQtlData d = make_remake_data();
    TempDir dir;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Dense);
    // p1's region holds c5 (z 5.75, p below 5e-8); p2's holds only c0 (z 1, p 0.32).
    write_file(dir.file("regions.txt"), "1 p1 550000 650000\n1 p2 50000 150000\n1 nothere 0 10\n");
    RunResult r = remake(dir, {"--rm-technical", dir.file("regions.txt")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(holds(r.out, "Probe p1 contains technical SNPs. The cis-region of this probe would be removed.\n"));
    // The region of p2 does contain a SNP, but at p = 0.32 it is too weak to mark the probe.
    EXPECT_FALSE(holds(r.out, "Probe p2 contains"));
    EXPECT_EQ(pairs_of(read_back_besd(dir.file("out"))), expected_pairs(d, [&](size_t i, size_t j, float b, float s) {
                  return (i != 1 || d.snp_chr[j] != 1) && selected(d, j, b, s);
              }));
    std::string error;
    const auto rows = read_back_tab_lines(dir.file("out.technical_eQTL.txt"), error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"SNP", "Chr", "BP", "A1", "A2", "Freq", "Probe", "Probe_Chr",
                                                 "Probe_bp", "Gene", "Orientation", "b", "SE", "p"}));
    // One row per present cis pair of p1, in position order.
    size_t k = 1;
    // The first ten SNPs are the chromosome 1 ones, listed by position, so walking them in index
    // order gives the expected row order.
    for (size_t j = 0; j < 10; ++j) {
        // A pair missing in the source has no row, so k moves on only for pairs that are present.
        if (d.se[1][j] == -9.0f) continue;
        ASSERT_LT(k, rows.size());
        const std::vector<std::string>& f = rows[k++];
        ASSERT_EQ(f.size(), 14u);
        EXPECT_EQ(f[0], d.snp_name[j]);
        EXPECT_EQ(f[1], "1");
        EXPECT_EQ(f[2], std::to_string(d.snp_bp[j]));
        EXPECT_EQ(f[3], d.snp_a1[j]);
        EXPECT_EQ(f[4], d.snp_a2[j]);
        EXPECT_FLOAT_EQ(std::stof(f[5]), d.snp_freq[j]);
        EXPECT_EQ(std::vector<std::string>(f.begin() + 6, f.begin() + 11),
                  (std::vector<std::string>{"p1", "1", "600000", "g1", "-"}));
        EXPECT_NEAR(std::stod(f[11]), d.beta[1][j], 1e-6);
        EXPECT_EQ(f[12], "0.05");
        // The program forms b / se in single precision: p agrees to about z^2 x 6e-8.
        const double p = pair_p(d.beta[1][j], d.se[1][j]);
        // The tolerance is relative because p can be very small. For c5, z is 5.75, so single
        // precision costs about 33 x 6e-8 = 2e-6 of p, within the 1e-5 allowed.
        EXPECT_NEAR(std::stod(f[13]), p, 1e-5 * p);
    }
    // Fails if the file has rows beyond the expected ones, for instance from p2 or chromosome 2.
    EXPECT_EQ(k, rows.size());
    // Without --rm-technical there is no technical file.
    ASSERT_EQ(remake(dir, {}, "in", "plain").status, 0);
    EXPECT_FALSE(file_exists(dir.file("plain.technical_eQTL.txt")));
}

// The three thresholds are set around the p-values of the two region SNPs, so that none, one and
// then both probes become technical.
TEST(FilterRemake, PTechnicalIsTheThresholdOfATechnicalSnp) {
    const TestQtlData d = make_remake_data();
    TempDir dir;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Dense);
    write_file(dir.file("regions.txt"), "1 p1 550000 650000\n1 p2 50000 150000\n");
    // The one SNP in each region: c5 for p1, c0 for p2.
    const double p_c5 = pair_p(d.beta[1][5], d.se[1][5]), p_c0 = pair_p(d.beta[2][0], d.se[2][0]);
    // Guards the fixture: p of c5 must lie between 1e-10 and 1e-6, and p of c0 between 1e-3 and
    // 0.5. If the data moved outside these ranges, the expected flags below would no longer
    // follow.
    ASSERT_TRUE(1e-10 < p_c5 && p_c5 < 1e-6 && 1e-3 < p_c0 && p_c0 < 0.5) << p_c5 << " " << p_c0;
    struct Case {
        const char* threshold;
        bool p1_technical, p2_technical;
    };
    for (const Case& c : {Case{"1e-10", false, false}, Case{"1e-6", true, false}, Case{"0.5", true, true}}) {
        // Gives each threshold its own output prefix, so a case cannot pass on the files of the
        // one before.
        const std::string out = std::string("t") + c.threshold;
        RunResult r = remake(dir, {"--rm-technical", dir.file("regions.txt"), "--p-technical", c.threshold}, "in", out);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(holds(r.out, "Probe p1 contains technical SNPs."), c.p1_technical) << c.threshold;
        EXPECT_EQ(holds(r.out, "Probe p2 contains technical SNPs."), c.p2_technical) << c.threshold;
        // Indexed by probe; p0 has no region in the list and so can never be technical.
        const bool technical[3] = {false, c.p1_technical, c.p2_technical};
        EXPECT_EQ(
            pairs_of(read_back_besd(dir.file(out))),
            expected_pairs(d, [&](size_t i, size_t j, float b,
                                  float s) { return !(technical[i] && d.snp_chr[j] == 1) && selected(d, j, b, s); }))
            << c.threshold;
    }
}

// Gives the expected estimate in double precision from frequency, effect and standard error. With
// f = 0.25, b = 0.01 and s = 0.05, h is 0.375 and the result about 1066.6; a tenfold smaller s
// raises it about a hundredfold.
double est_n_of(double f, double b, double s) {
    const double h = 2 * f * (1 - f);
    return (1 - h * b * b) / (h * s * s);
}

// Recomputes the statistics of each probe and compares both quality control files with them, then
// checks that the removed pairs are absent from the data set written.
TEST(FilterRemake, TrimmingRemovesEachProbesExtremeEstimates) {
    TestQtlData d = make_remake_data();
    d.snp_freq[12] = -9;  // t2 leaves the quality control and the output
    TempDir dir;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Sparse);
    RunResult r = remake(dir, {"--beqtl-qc", "0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string error;
    const auto outliers = read_back_tab_lines(dir.file("out.outlier"), error);
    const auto summary = read_back_tab_lines(dir.file("out.qc.summary"), error);
    ASSERT_EQ(error, "");
    // One header, then a low and a high row for each of the three probes.
    ASSERT_EQ(outliers.size(), 1 + 2 * 3u);
    ASSERT_EQ(summary.size(), 1 + 3u);
    std::vector<std::pair<std::string, std::string>> removed;
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::pair<double, size_t>> est;
        // Pairs are taken from all 16 SNPs whatever their p-value, because quality control comes
        // before the selection: a weak chromosome 2 pair can be an extreme and counts in the
        // statistics. At most 15 estimates remain, so trimming takes one from each end.
        for (size_t j = 0; j < 16; ++j)
            if (d.se[i][j] != -9.0f && d.snp_freq[j] != -9.0f)
                est.push_back({est_n_of(d.snp_freq[j], d.beta[i][j], d.se[i][j]), j});
        std::sort(est.begin(), est.end());
        double sum = 0, sq = 0;
        for (const auto& e : est) sum += e.first;
        const double mean = sum / static_cast<double>(est.size());
        for (const auto& e : est) sq += (e.first - mean) * (e.first - mean);
        // Low run first, then the high run.
        const std::vector<std::string>& lo = outliers[1 + 2 * i];
        // Rows come two to a probe after the header, so probe 1 has rows 3 and 4.
        const std::vector<std::string>& hi = outliers[2 + 2 * i];
        EXPECT_EQ(lo[0], d.snp_name[est.front().second]);
        EXPECT_EQ(hi[0], d.snp_name[est.back().second]);
        EXPECT_EQ(lo[6], d.probe_name[i]);
        // The files carry about six significant digits, so values are compared relative to their
        // size and not exactly.
        EXPECT_NEAR(std::stod(lo[13]), est.front().first, 1e-5 * est.front().first);
        EXPECT_NEAR(std::stod(hi[13]), est.back().first, 1e-5 * est.back().first);
        // Recorded by probe and SNP together, since a SNP trimmed from one probe must stay with
        // the others.
        removed.push_back({d.probe_name[i], lo[0]});
        removed.push_back({d.probe_name[i], hi[0]});
        const std::vector<std::string>& s = summary[1 + i];
        ASSERT_EQ(s.size(), 8u);
        EXPECT_EQ(s[0], d.probe_name[i]);
        EXPECT_NEAR(std::stod(s[1]), est.back().first, 1e-5 * est.back().first);
        EXPECT_NEAR(std::stod(s[2]), est.front().first, 1e-5 * est.front().first);
        EXPECT_NEAR(std::stod(s[3]), mean, 1e-5 * mean);
        // Index size / 2 is the middle of an odd count and the upper middle of an even one: index
        // 7 for both 15 and 14 estimates.
        EXPECT_NEAR(std::stod(s[4]), est[est.size() / 2].first, 1e-5 * mean);
        // Divides by n - 1, as a sample deviation. The comparison is looser than for the other
        // statistics because squaring and summing gather more rounding error.
        const double sd = std::sqrt(sq / static_cast<double>(est.size() - 1));
        EXPECT_NEAR(std::stod(s[5]), sd, 1e-4 * sd);
        // The count is the one before trimming, and the last column gives how many were removed
        // from it.
        EXPECT_EQ(s[6], std::to_string(est.size()));
        EXPECT_EQ(s[7], "2");
    }
    // The output holds the selection of what the control kept.
    EXPECT_EQ(pairs_of(read_back_besd(dir.file("out"))), expected_pairs(d, [&](size_t i, size_t j, float b, float s) {
                  const std::pair<std::string, std::string> key{d.probe_name[i], d.snp_name[j]};
                  return d.snp_freq[j] != -9.0f && std::find(removed.begin(), removed.end(), key) == removed.end() &&
                         selected(d, j, b, s);
              }));
}

// Equal frequencies and effects leave the standard error as the only thing that sets the estimates
// apart: about 1066.6 for most, 1316.8 for SNP 12 and 106663 for SNP 7.
TEST(FilterRemake, ZScoreMethodRemovesTheFarEstimateOnly) {
    // One probe of 20 cis pairs with equal estimates but for one far above
    // (an SE ten times smaller) and one a little above the rest.
    TestQtlData d = make_test_qtl_data(1, 20, 3, 1.0);
    for (size_t j = 0; j < 20; ++j) {
        d.snp_freq[j] = 0.25f;
        d.beta[0][j] = 0.01f;
        d.se[0][j] = j == 7 ? 0.005f : 0.05f;
    }
    d.se[0][12] = 0.045f;
    TempDir dir;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Dense);
    std::vector<double> est;
    for (size_t j = 0; j < 20; ++j) est.push_back(est_n_of(0.25, d.beta[0][j], d.se[0][j]));
    double mean = 0, sq = 0;
    for (double e : est) mean += e / 20;
    for (double e : est) sq += (e - mean) * (e - mean);
    const double sd = std::sqrt(sq / 19);
    // Makes sure the data can tell the two apart. The far estimate pulls the mean up to about 6359
    // and the deviation to about 23600, so SNP 7 has a z near 4.25, while SNP 12 even lies below
    // the mean.
    ASSERT_GT((est[7] - mean) / sd, 3.5);
    ASSERT_LT((est[12] - mean) / sd, 1.0);
    RunResult r = remake(dir, {"--beqtl-qc", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string error;
    const auto outliers = read_back_tab_lines(dir.file("out.outlier"), error);
    ASSERT_EQ(outliers.size(), 2u);
    EXPECT_EQ(outliers[1][0], "rs7");
    const auto summary = read_back_tab_lines(dir.file("out.qc.summary"), error);
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[1][7], "1");
    // Of the 20 pairs just the outlier is gone; the slightly raised SNP 12 stays.
    EXPECT_EQ(pairs_of(read_back_besd(dir.file("out"))).size(), 19u);
    // A threshold of 0 takes, from the top down, every estimate off the mean:
    // all twenty, each once.
    RunResult zero = remake(dir, {"--beqtl-qc", "1", "--z-thresh", "0"});
    ASSERT_EQ(zero.status, 0) << zero.out;
    // Twenty outlier rows and the header. A row count above 21 would mean that the high and the
    // low run had taken the same entry twice.
    EXPECT_EQ(read_back_tab_lines(dir.file("out.outlier"), error).size(), 21u);
    // Losing each of its values is not an error: the run ends with status 0 and writes a data set
    // without pairs.
    EXPECT_TRUE(pairs_of(read_back_besd(dir.file("out"))).empty());
}

// An explicit --add-n wins over the stored size, and 0 counts as a given number, not as an absent
// one. The legacy sparse layout yields no size on reading, so -9 is written.
TEST(FilterRemake, SampleSizeComesFromAddNOrTheInput) {
    const TestQtlData d = make_remake_data();
    struct Case {
        TestBesdWord word;
        int32_t stored;
        std::vector<std::string> flags;
        int32_t written;
        std::string line;
    };
    for (const Case& c :
         std::vector<Case>{{TestBesdWord::Dense, 500, {}, 500, "Saving the sample size 500 to the file "},
                           {TestBesdWord::Sparse, 500, {"--add-n", "0"}, 0, "Adding the sample size  0 to the file "},
                           {TestBesdWord::LegacySparse, 500, {}, -9, ""}}) {
        SCOPED_TRACE(test_word_name(c.word));
        TempDir dir;
        write_test_besd_set(dir.file("in"), d, c.word, c.stored);
        RunResult r = remake(dir, c.flags);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_back_besd(dir.file("out")).sample_size, c.written);
        if (!c.line.empty()) {
            EXPECT_TRUE(holds(r.out, c.line + dir.file("out.besd") + ".\n")) << r.out;
        }
        // The reader reports the stored 500 even where --add-n then replaces it, so this line
        // depends on the input layout and not on the flags.
        EXPECT_EQ(holds(r.out, "The sample size is 500.\n"), c.word != TestBesdWord::LegacySparse);
    }
}

// The exclusions must shrink the written tables themselves, whereas a probe that merely loses its
// values keeps its row.
TEST(FilterRemake, SelectionsNarrowTheTablesAndEmptyProbesStay) {
    const TestQtlData d = make_remake_data();
    TempDir dir;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Sparse);
    write_file(dir.file("drop.snps"), "c1\nt0\n");
    write_file(dir.file("drop.probes"), "p0\n");
    RunResult r = remake(dir, {"--exclude-snp", dir.file("drop.snps"), "--exclude-probe", dir.file("drop.probes")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ReadBackBesd b = read_back_besd(dir.file("out"));
    ASSERT_EQ(b.epi.size(), 2u);
    EXPECT_EQ(b.epi[0][1], "p1");
    // The fixture has 16 SNPs and the list drops two of them, c1 and t0, which are indices 1 and
    // 10 in the predicate below.
    EXPECT_EQ(b.esi.size(), 14u);
    EXPECT_EQ(pairs_of(b), expected_pairs(d, [&](size_t i, size_t j, float v, float s) {
                  return i != 0 && j != 1 && j != 10 && selected(d, j, v, s);
              }));
    // --probe p1 with --cis-wind 150 keeps the SNPs of its window (c4 to c6),
    // and --extract-snp-p 1e-20 leaves p1 without a value: its runs are empty.
    RunResult w = remake(dir, {"--probe", "p1", "--cis-wind", "150", "--extract-snp-p", "1e-20"});
    // p1 lies at 600000, so a window of 150 kb spans 450000 to 750000. The p-value filter then
    // removes the values but leaves the selected SNPs and the probe in the tables.
    ASSERT_EQ(w.status, 0) << w.out << w.err;
    const ReadBackBesd e = read_back_besd(dir.file("out"));
    ASSERT_EQ(e.epi.size(), 1u);
    EXPECT_EQ(e.esi.size(), 3u);
    // One probe has three offsets: a start and the ends of its two runs. With nothing stored, both
    // ends stay at the start.
    EXPECT_EQ(e.offsets, (std::vector<uint64_t>{0, 0, 0}));
}

// Covers three moments of failure: an output that would replace its own input, a missing input
// option, and bad data met midway.
TEST(FilterRemake, RefusalsAndFailuresLeaveNoOutput) {
    TestQtlData d = make_remake_data();
    TempDir dir;
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Sparse);
    const std::string before = read_file(dir.file("in.besd"));
    // The output prefix of the input data set.
    RunResult self = remake(dir, {}, "in", "in");
    // The input must survive byte for byte, so the clash of prefixes has to be noticed before the
    // output is opened for writing.
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(read_file(dir.file("in.besd")), before);
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"in.besd", "in.epi", "in.esi"}));
    // No data set.
    RunResult none = run_zox({"--make-besd", "--out", dir.file("out")});
    // This error is expected on the error stream, unlike the data errors in these tests, which are
    // looked for in the standard output.
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(holds(none.err,
                      "Error: please input the eQTL summary information for the eQTL data files by the "
                      "option --beqtl-summary."));
    // A negative estimate under quality control, met after files were begun.
    d.beta[2][3] = 10.0f;
    // An effect of 10 makes h x b^2 exceed 1 as soon as h is above 0.01, which turns the estimate
    // negative. It sits in the last probe, so two probes have gone through before the run ends.
    write_test_besd_set(dir.file("neg"), d, TestBesdWord::Sparse);
    write_file(dir.file("regions.txt"), "1 p1 550000 650000\n");
    // Asking for the technical file as well puts more outputs under way when the failure comes.
    RunResult neg = remake(dir, {"--beqtl-qc", "0", "--rm-technical", dir.file("regions.txt")}, "neg");
    EXPECT_EQ(neg.status, 1);
    EXPECT_TRUE(holds(neg.out, "ERROR: Negative estimated sample size found of SNP c3.\n"));
    // Rejects any name that begins with the output prefix, so a half-written table or a leftover
    // under a longer name fails the test too.
    for (const std::string& f : folder_entries(dir.path())) EXPECT_EQ(f.rfind("out", 0), std::string::npos) << f;
}

}  // namespace
