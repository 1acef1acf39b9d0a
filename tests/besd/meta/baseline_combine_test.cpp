// The combination of several data sets against the first as baseline.
#include "besd/meta/baseline_combine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data/summary_io.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
// Each row gets its own line end, the last one included; no rows give an empty file.
void write_rows(const std::string& path, const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    write_file(path, text);
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Sample covariance with divisor n - 1; covariance(d, d) is the variance. It needs at least two
// values, as one would give 0 / 0, and y must be as long as x.
double covariance(const std::vector<double>& x, const std::vector<double>& y) {
    double mx = 0, my = 0, s = 0;
    for (size_t i = 0; i < x.size(); ++i) mx += x[i] / x.size(), my += y[i] / y.size();
    for (size_t i = 0; i < x.size(); ++i) s += (x[i] - mx) * (y[i] - my);
    return s / (x.size() - 1);
}
}  // namespace

// Lines up three data sets whose SNPs stand in different orders. After alignment the include lists
// must run in parallel: entry i names the same SNP, or probe, in each data set, as a row number of
// that data set's own table.
TEST(BaselineAlignment, CommonSnpsAllelesAndProbes) {
    TempDir dir;
    write_rows(dir.file("0.esi"),
               {"1 s1 0 100 A G", "1 s2 0 200 C T", "1 s3 0 300 A A", "1 s4 0 400 A G", "1 s5 0 500 A G"});
    write_rows(dir.file("1.esi"),
               {"1 s5 0 500 A C", "1 s1 0 100 G A", "1 s3 0 300 A C", "1 s2 0 200 C T", "1 s4 0 400 A G"});
    write_rows(dir.file("2.esi"), {"1 s1 0 100 A G", "1 s2 0 200 C T", "1 s3 0 300 A C"});
    for (const char* k : {"0", "1"}) write_rows(dir.file(std::string(k) + ".epi"), {"1 p1 0 1 g +", "1 p2 0 2 g +"});
    write_rows(dir.file("2.epi"), {"1 p2 0 2 g +"});
    std::vector<EqtlData> sets;
    const Captured c = capture([&] {
        align_besd_data_sets_to_baseline(sets, {dir.file("0"), dir.file("1"), dir.file("2")});
    });
    ASSERT_FALSE(c.ended) << c.message;
    ASSERT_EQ(sets.size(), 3u);
    // s4 is not in data set 2; s5 brings a third allele; s3 (A/A, then A/C)
    // stays, counted as not swapped.
    EXPECT_NE(c.out.find("3 common SNPs are included from 3 datasets.\n"), std::string::npos);
    // s3 disagrees with the baseline in both later data sets, so the message is expected twice.
    EXPECT_EQ(count_of(c.out, "Can't happen!\n"), 2u);
    EXPECT_NE(c.out.find("1 common probes are included from 3 datasets.\n"), std::string::npos);
    EXPECT_EQ(sets[0].snp_include, (std::vector<int>{0, 1, 2}));
    // s1, s2 and s3 stand on rows 1, 3 and 2 of data set 1, listed in the baseline's order and not
    // in the order of the file.
    EXPECT_EQ(sets[1].snp_include, (std::vector<int>{1, 3, 2}));
    // The flags are indexed by the data set's own rows, not by place in the include list: row 1 is
    // s1, stored there as G/A against A/G.
    EXPECT_EQ(sets[1].snp_gd, (std::vector<int>{0, 1, 0, 0, 0}));  // s1 swapped in data set 1
    EXPECT_EQ(sets[2].snp_gd, (std::vector<int>{0, 0, 0}));
    // p2 is the one probe that all three hold, on row 1 here and on row 0 in data set 2.
    EXPECT_EQ(sets[1].probe_include, std::vector<int>{1});
    EXPECT_EQ(sets[2].probe_include, std::vector<int>{0});
    EXPECT_EQ(sets[2].probe_map.size(), 1u);

    std::vector<EqtlData> one;
    const Captured d = capture([&] { align_besd_data_sets_to_baseline(one, {dir.file("0")}); });
    // A baseline with nothing to compare against reports 0 common SNPs and probes and does not end
    // the run; an empty list does, with status 1.
    EXPECT_NE(d.out.find("0 common SNPs are included from 1 datasets.\n"), std::string::npos);
    EXPECT_NE(d.out.find("0 common probes are included from 1 datasets.\n"), std::string::npos);
    const Captured e = capture([&] { align_besd_data_sets_to_baseline(one, {}); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, "ERROR: no BESD data set to combine.\n");
}

TEST(BaselineCollection, CommonSnpsOfOneProbeWithSwapsTurned) {
    // Four data sets of one probe over s0..s3, sparse and dense; data set 2
    // stores s1 with swapped alleles, data set 3 lacks s3.
    std::vector<EqtlData> sets(4);
    for (size_t k = 0; k < 4; ++k) {
        EqtlData& d = sets[k];
        d.snp_name = {"s0", "s1", "s2", "s3"};
        // Flag 1 on s1 of data set 2 marks its alleles as swapped, so its effect has to change
        // sign when collected.
        d.snp_gd = {0, k == 2 ? 1 : 0, 0, 0};
        d.snp_num = 4;
        d.probe_num = 1;
        if (k % 2 == 0) {
            d.layout = ValueLayout::Sparse;
            const uint32_t last = k == 3 ? 3 : 4;
            // A probe takes two ranges of the values, first its effects and then its SEs: 0 to 4
            // and 4 to 8 here. The SNP index is stored once and serves both.
            d.sparse_offsets = {0, last, 2 * last};
            // The SNPs are stored backwards, 3, 2, 1, 0, so the test can tell storage order from
            // table order.
            for (uint32_t j = 0; j < last; ++j) d.sparse_snp_index.push_back(3 - j);
            for (uint32_t j = 0; j < last; ++j) d.sparse_values.push_back(0.1f * (3 - j) + k);
            for (uint32_t j = 0; j < last; ++j) d.sparse_values.push_back(0.5f + k);
            d.value_num = d.sparse_values.size();
        } else {
            d.layout = ValueLayout::Dense;
            d.dense_beta = {{0.0f + k, 0.1f + k, 0.2f + k, 0.3f + k}};
            // An SE of -9 in a dense table means no value, which takes s3 out of data set 3 and so
            // out of the common SNPs.
            d.dense_se = {{0.5f + k, 0.5f + k, 0.5f + k, k == 3 ? -9.0f : 0.5f + k}};
        }
    }
    // betas starts with one filled row and ses with none, to check that missing rows are added and
    // that new values go behind those already there.
    std::vector<std::vector<double>> betas(1, {42.0}), ses;
    std::vector<int> snps;
    const Captured c = capture([&] { collect_common_probe_values(sets, 0, betas, ses, snps); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_NE(c.out.find("4 SNPs are included from the 1st BESD dataset.\n"), std::string::npos);
    EXPECT_NE(c.out.find("4 SNPs are included from the 2nd BESD dataset.\n"), std::string::npos);
    EXPECT_NE(c.out.find("4 SNPs are included from the 3rd BESD dataset.\n"), std::string::npos);
    // The count reported for each data set is its own, before the common SNPs are taken: 4, 4, 4
    // and 3, while 3 SNPs remain in the end.
    EXPECT_NE(c.out.find("3 SNPs are included from the 4th BESD dataset.\n"), std::string::npos);
    // Data set 0's order (s3 first); s3 is not in data set 3.
    EXPECT_EQ(snps, (std::vector<int>{2, 1, 0}));
    ASSERT_EQ(betas.size(), 4u);
    EXPECT_EQ(betas[0], (std::vector<double>{42.0, 0.2f, 0.1f, 0.0f}));  // existing entries kept
    EXPECT_EQ(betas[1], (std::vector<double>{1.2f, 1.1f, 1.0f}));
    // s1 is the middle entry: stored as 0.1 + 2 and returned with its sign turned.
    EXPECT_EQ(betas[2], (std::vector<double>{2.2f, -(0.1f + 2), 2.0f}));
    EXPECT_EQ(ses[3], (std::vector<double>{3.5f, 3.5f, 3.5f}));

    std::vector<double> b, s;
    std::vector<std::string> names;
    std::vector<int> rows;
    // The data set has a single probe, so probe 5 is out of range and must end the run.
    const Captured e = capture([&] { collect_probe_values(sets[1], 5, b, s, names, rows); });
    EXPECT_EQ(e.status, 1);
}

TEST(DifferenceCorrelation, FormulaIdenticalAndZeroCases) {
    const std::vector<double> b0 = {0.1, -0.2, 0.3, 0.05, -0.15}, b1 = {0.12, -0.1, 0.2, 0.0, -0.3};
    const std::vector<double> s0 = {0.1, 0.2, 0.1, 0.15, 0.1}, s1 = {0.2, 0.1, 0.1, 0.1, 0.3};
    Eigen::MatrixXd r(2, 2);
    estimate_correlation_from_differences(r, {b0, b1}, {s0, s1});
    double m0 = 0, m1 = 0;
    for (size_t i = 0; i < 5; ++i) m0 += s0[i] * s0[i] / 5, m1 += s1[i] * s1[i] / 5;
    std::vector<double> d(5);
    for (size_t i = 0; i < 5; ++i) d[i] = b0[i] - b1[i];
    // With m the mean squared SE of a data set, r = (m0 + m1 - var(b0 - b1)) / (2 sqrt(m0 m1)):
    // the less the effects differ compared with their errors, the higher the correlation.
    EXPECT_NEAR(r(0, 1), (m0 + m1 - covariance(d, d)) / (2 * std::sqrt(m0 * m1)), 1e-12);
    EXPECT_EQ(r(1, 0), r(0, 1));
    EXPECT_EQ(r(0, 0), 1.0);
    // Identical effects have differences of variance 0 and m0 = m1 = m, so r = 2m / 2m = 1.
    estimate_correlation_from_differences(r, {b0, b0}, {s0, s0});
    EXPECT_NEAR(r(0, 1), 1.0, 1e-12);
    // var(b0 - b1) = 4/3 = m0 + m1: r = 0.
    const double e = std::sqrt(2.0 / 3);
    // The differences 1, -1, 1, -1 have mean 0 and squares adding up to 4, divided by n - 1 = 3.
    // Each squared SE is 2/3, and two of them make the same 4/3.
    estimate_correlation_from_differences(r, {{1, -1, 1, -1}, {0, 0, 0, 0}}, {{e, e, e, e}, {e, e, e, e}});
    EXPECT_NEAR(r(0, 1), 0.0, 1e-12);
    struct Case {
        std::vector<std::vector<double>> b, s;
        std::string message;
    };
    // Inputs for which the formula has no value: SEs of 0 make its divisor 0, and a single SNP
    // leaves no variance. Lists of unequal length are refused too. Messages count data sets from
    // 1.
    for (const Case& k : {Case{{b0, b1}, {s0, {0, 0, 0, 0, 0}}, "the standard errors of data set 2 are all 0"},
                          Case{{b0, {0.1}}, {s0, {0.1}}, "data set 2 holds 1 effects"},
                          Case{{{0.1}, {0.2}}, {{0.1}, {0.2}}, "1 common SNPs: at least two are needed"}}) {
        const Captured c = capture([&] { estimate_correlation_from_differences(r, k.b, k.s); });
        EXPECT_EQ(c.status, 1) << k.message;
        EXPECT_NE(c.message.find(k.message), std::string::npos) << c.message;
    }
}

TEST(BaselineCombination, InverseVarianceAndCorrelatedForms) {
    // Data sets whose differences have var = 2/3 = m0 + m1 (r = 0): both forms
    // agree, and with equal SEs give the mean effect and SE / sqrt 2.
    std::vector<std::vector<double>> b = {{0.5, -0.5, 0.5, -0.5}, {0.5, 0.5, -0.5, -0.5}};
    const double se = std::sqrt(1.0 / 3);  // m = 1/3, var(b0 - b1) = 2/3
    std::vector<std::vector<double>> s = {{se, se, se, se}, {se, se, se, se}};
    // Both combine functions write their result over row 0 of their arguments, so the second form
    // needs its own copy of the input.
    auto b2 = b, s2 = s;
    const std::vector<int> snps = {7, 8, 9, 10};
    inverse_variance_combine_aligned(b, s, snps);
    TempDir dir;
    std::vector<int> ni, neg;
    const Captured c =
        capture_in_folder(dir.path(), [&] { combine_with_estimated_correlation(b2, s2, snps, true, ni, neg); });
    ASSERT_FALSE(c.ended) << c.message;
    const auto lines = split_lines(read_file(dir.file("est_cor.txt")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 2), "1\t");
    EXPECT_EQ(lines[0].back(), '\t');
    // Each matrix entry is followed by a tab, the last one too, so a line ends in a tab and the
    // diagonal 1 of the second row stands just before it.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "\t1\t");
    for (size_t l = 0; l < 4; ++l) {
        EXPECT_NEAR(b2[0][l], b[0][l], 1e-9) << l;
        EXPECT_NEAR(s2[0][l], s[0][l], 1e-9) << l;
        EXPECT_NEAR(s[0][l], se / std::sqrt(2.0), 1e-12);
    }
    // The means of the two effects: 0.5 and 0.5 give 0.5, -0.5 and 0.5 give 0, -0.5 and -0.5 give
    // -0.5.
    EXPECT_NEAR(b[0][0], 0.5, 1e-12);
    EXPECT_NEAR(b[0][1], 0.0, 1e-12);
    EXPECT_NEAR(b[0][3], -0.5, 1e-12);
    EXPECT_TRUE(ni.empty() && neg.empty());

    // Identical data sets: r = 1, every covariance singular.
    std::vector<std::vector<double>> b3 = {{0.1, 0.4, -0.2}, {0.1, 0.4, -0.2}}, s3 = {{0.1, 0.2, 0.1}, {0.1, 0.2, 0.1}};
    combine_with_estimated_correlation(b3, s3, {0, 1, 2}, false, ni, neg);
    // The SNPs are reported by the ids passed in, not by their place in the list, and still get a
    // result.
    EXPECT_EQ(ni, (std::vector<int>{0, 1, 2}));
    EXPECT_NEAR(b3[0][1], 0.4, 1e-9);
    // The SE stays 0.2 and does not shrink by sqrt 2: a fully correlated second data set adds no
    // information.
    EXPECT_NEAR(s3[0][1], 0.2, 1e-9);

    // Equal effects with SEs far apart give r > 1; SNP 0's total weight is negative.
    std::vector<std::vector<double>> b4 = {{0.3, 0.3}, {0.3, 0.3}}, s4 = {{1, 1}, {0.1, 0.3}};
    // ni still holds the three SNPs of the call above, so both lists are emptied to show this
    // call's SNPs alone.
    ni.clear();
    neg.clear();
    // Here m0 = 1, m1 = (0.01 + 0.09) / 2 = 0.05 and the differences are 0, so r = 1.05 / (2
    // sqrt(0.05)), about 2.35. For SNP 0 the covariance is about 0.235 and the determinant 0.01 -
    // 0.055 is negative, while 1 + 0.01 - 2 * 0.235 is positive, so the total weight is below 0.
    // For SNP 1 both parts are negative and the weight is positive.
    combine_with_estimated_correlation(b4, s4, {5, 6}, false, ni, neg);
    EXPECT_EQ(neg, std::vector<int>{5});
    EXPECT_TRUE(ni.empty());
    EXPECT_EQ(b4[0][0], 0.0);
    // A SNP with negative weight gets effect 0 and the missing mark -9 as its SE, and its id goes
    // to neg.
    EXPECT_EQ(s4[0][0], -9.0);
    EXPECT_GT(s4[0][1], 0.0);

    // The weight is 1 / SE squared, so an SE of 0 has none and must end the run. The message
    // counts SNPs and data sets from 1.
    std::vector<std::vector<double>> zero_b = {{0.1}, {0.2}}, zero_s = {{0.1}, {0.0}};
    const Captured z = capture([&] { inverse_variance_combine_aligned(zero_b, zero_s, {0}); });
    EXPECT_EQ(z.status, 1);
    EXPECT_NE(z.message.find("the standard error of SNP 1 in data set 2 is not positive"), std::string::npos);
}
