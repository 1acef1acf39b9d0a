// The multi-SNP test core: the greedy pruning and its tie rules, the pruned
// eigenvalues, the id rule, and the test on a generated reference against the
// computation of tests/support (and its boundary outcomes).
#include "engine/multi_snp.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <limits>
#include <memory>

#include "common/chi_square.h"
#include "common/weighted_chi_square.h"
#include "genotype/bfile.h"
#include "support/capture.h"
#include "support/example_data.h"
#include "support/multi_snp_expected.h"
#include "support/qtl_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// Tests greedy LD pruning, the eigenvalues of the pruned correlation matrix, the strongest-id
// lookup and the complete multi-SNP test. Small matrices built by symmetric, an identity with
// chosen pairs mirrored, pin down the pruning and tie rules. The complete test runs on one
// generated panel that reference() builds at first use and then shares. Input rows are collected
// in a Region, run_test passes them to the engine under capture, and the returned Outcome is
// compared with separately computed values.
Eigen::MatrixXd symmetric(int n, const std::vector<std::tuple<int, int, double>>& r) {
    Eigen::MatrixXd m = Eigen::MatrixXd::Identity(n, n);
    for (const auto& [a, b, v] : r) m(a, b) = m(b, a) = v;
    return m;
}

}  // namespace

TEST(MultiSnpPruning, GreedyByStrengthWithItsTieRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> z;
        Eigen::MatrixXd ld;
        double r;
        std::vector<int32_t> removed;
    };
    // In the first case SNP 1 has the largest |z|, 5, and its correlation of 0.9 removes SNP 0,
    // while 0.1 and 0.05 spare SNPs 2 and 3. SNP 3 with |z| 4 comes next and its -0.8 removes SNP
    // 2, which gives {0, 2}. The sign of r plays no part, and a pair at exactly the limit is kept.
    const std::vector<Case> cases = {
        {"the strongest stays, its partners go; then the next strongest",
         {1, -5, 2, 4},
         symmetric(4, {{1, 0, 0.9}, {1, 2, 0.1}, {3, 2, -0.8}, {1, 3, 0.05}}),
         0.5,
         {0, 2}},
        {"equal |z| in strong LD: the later one stays", {3, -3}, symmetric(2, {{0, 1, 0.95}}), 0.5, {0}},
        {"a near tie within 1e-6 goes to the later one", {3.0000005, 3}, symmetric(2, {{0, 1, 0.95}}), 0.5, {0}},
        {"|r| equal to the limit keeps both", {2, 1}, symmetric(2, {{0, 1, -0.5}}), 0.5, {}},
        {"a correlation that is not a number removes nothing", {2, 1}, symmetric(2, {{0, 1, nan}}), 0.1, {}},
        {"one SNP", {7}, symmetric(1, {}), 0.1, {}},
    };
    for (const Case& c : cases) {
        // The stale entry shows that the list is replaced and not extended, which matters most for
        // the cases that expect it to be empty.
        std::vector<int32_t> removed = {99};
        prune_snps_by_ld(c.ld, c.r, removed, c.z);
        EXPECT_EQ(removed, c.removed) << c.what;
    }
}

TEST(MultiSnpPruning, PrunedEigenvaluesOfGenotypeColumns) {
    // Columns 0 and 1 nearly equal, 2 unrelated, 3 without variance.
    Eigen::MatrixXd g(8, 4);
    // Values are filled row by row, and each column is one SNP. Column 3 is constant, so a plain
    // correlation with it would be 0/0; it must still be kept and give finite eigenvalues. Column
    // 2 has a correlation of exactly 0 with columns 0 and 1.
    g << 0, 0, 0, 1,  //
        1, 1, 0, 1,   //
        2, 2, 0, 1,   //
        1, 0, 1, 1,   //
        0, 0, 2, 1,   //
        2, 2, 2, 1,   //
        1, 1, 2, 1,   //
        0, 1, 1, 1;
    std::vector<std::vector<double>> cols(4);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) cols[j].push_back(g(i, j));
    auto eigen_of = [&](const std::vector<int32_t>& kept) {
        Eigen::MatrixXd ld(kept.size(), kept.size());
        for (size_t a = 0; a < kept.size(); ++a)
            for (size_t b = 0; b < kept.size(); ++b)
                ld(a, b) = a == b ? 1.0 : correlation(cols[kept[a]], cols[kept[b]]);
        // The solver returns eigenvalues in ascending order, so they can be compared with the
        // engine's one by one.
        return Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(ld).eigenvalues().eval();
    };
    // The correlation is 3.875 / 4.875, about 0.79, well above the lower limit sqrt(0.1), about
    // 0.32. Since |z| 5 beats 4, column 0 is the one to go.
    ASSERT_GT(correlation(cols[0], cols[1]), 0.7);
    const std::vector<double> z = {4, 5, 3, 2};
    for (double r : {std::sqrt(0.1), 1.0}) {
        SCOPED_TRACE(r);
        Eigen::VectorXd eig;
        // The stale 7 must vanish from the kept list, and the count enters as all four columns and
        // must come back as the number kept.
        std::vector<int32_t> kept = {7};
        int32_t count = 4;
        pruned_ld_eigenvalues(g, eig, count, r, kept, z);
        // At r 1 nothing is pruned; below it column 0 goes with its stronger twin.
        const std::vector<int32_t> want = r < 1 ? std::vector<int32_t>{1, 2, 3} : std::vector<int32_t>{0, 1, 2, 3};
        EXPECT_EQ(kept, want);
        EXPECT_EQ(count, static_cast<int32_t>(want.size()));
        const Eigen::VectorXd expected = eigen_of(want);
        ASSERT_EQ(eig.size(), expected.size());
        for (Eigen::Index k = 0; k < eig.size(); ++k) EXPECT_NEAR(eig[k], expected[k], 1e-12) << k;
        EXPECT_LE(eig[0], eig[eig.size() - 1]);  // ascending
    }
}

// The second argument lists ids that index into v, and the result is an id and not a position in
// that list. For {0, 3} the values are 9 and 4, so id 0 wins.
TEST(MultiSnpPruning, MaxAbsIdReturnsTheId) {
    const std::vector<double> v = {9, -4, 1, 4, 0};
    EXPECT_EQ(max_abs_id(v, {2, 1, 3}), 3);  // |-4| and |4|: the later id
    EXPECT_EQ(max_abs_id(v, {4}), 4);
    EXPECT_EQ(max_abs_id(v, {0, 3}), 0);
    // An empty id list has no maximum, so the call ends the run with a message and returns no id.
    Captured c = capture([&] { max_abs_id(v, {}); });
    EXPECT_TRUE(ended_on_stdout(c, "ERROR: no id values found!\n")) << c.message;
}

namespace {

// A reference read from a generated panel of 40 SNPs.
struct Reference {
    // The panel is kept beside the data read from its files, so expected values can be computed
    // from the same dosages and SNP names that the engine sees.
    TempDir dir;
    Panel panel;
    BfileData bfile;
};

const Reference& reference() {
    static std::unique_ptr<Reference> r;
    if (r) return *r;
    r = std::make_unique<Reference>();
    r->panel = make_panel(1, 40, 1000, 200, 3);
    write_plink(r->dir.file("ref"), r->panel);
    Captured c = capture([&] {
        // The order matters: a PLINK bed file does not hold its own sample and SNP counts, which
        // come from the fam and bim files, and the frequencies need the genotypes.
        read_plink_fam(r->bfile, r->dir.file("ref.fam"));
        read_plink_bim(r->bfile, r->dir.file("ref.bim"));
        read_plink_bed(r->bfile, r->dir.file("ref.bed"));
        calculate_allele_frequencies(r->bfile);
    });
    EXPECT_FALSE(c.ended) << c.message;
    return *r;
}

// Parallel columns of test input: entry k of each vector belongs to the same SNP, and rows gives
// its row in the panel. be and se are the QTL effect and its standard error, bg and sg the GWAS
// ones. Adding through add keeps all five at equal length.
struct Region {
    std::vector<int32_t> rows;
    std::vector<double> be, se, bg, sg;
    void add(int row, double b_e, double s_e, double b_g, double s_g) {
        rows.push_back(row);
        be.push_back(b_e);
        se.push_back(s_e);
        bg.push_back(b_g);
        sg.push_back(s_g);
    }
};

// The presets are recognisable values, so a test can tell an output that was left alone from one
// that was written. names starts with one entry because the engine is expected to append to it.
struct Outcome {
    int32_t result;
    double p_multi = 0.125, p_gwas = 0.125, p_eqtl = 0.125;  // preset: unchanged without instruments
    std::vector<std::string> names = {"before"};
    std::string out;
};

Outcome run_test(const Region& g, double p_threshold, double ld_r2) {
    Outcome o;
    // The first call to reference() runs a capture of its own, so calling it inside the one below
    // would nest the two.
    const BfileData& bfile = reference().bfile;  // read before the capture
    Captured c = capture([&] {
        o.result = multi_snp_zox_test(bfile, g.rows, g.be, g.se, g.bg, g.sg, p_threshold, ld_r2, &o.p_multi, &o.p_gwas,
                                      &o.p_eqtl, o.names);
    });
    EXPECT_FALSE(c.ended) << c.message;
    o.out = c.out;
    return o;
}

}  // namespace

TEST(MultiSnpTest, AgreesWithTheComputationOfTheTests) {
    const Panel& pn = reference().panel;
    // z is be / se: row 0 has 0.3 / 0.05 = 6, with p near 2e-9, and the effects grow from there,
    // so all 40 rows pass 5e-8.
    Region g;
    // Every SNP an instrument (z 6 to 9.9), in LD with its neighbours.
    for (int s = 0; s < 40; ++s) g.add(s, 0.3 + 0.01 * s, 0.05, 0.004 * (s % 7) - 0.01, 0.01);
    // Candidates point at the panel's dosage columns and do not copy them. This holds because the
    // panel lives in a static object.
    std::vector<MultiSnpCandidate> cands;
    for (size_t k = 0; k < g.rows.size(); ++k)
        cands.push_back({&pn.dosage[g.rows[k]], g.be[k], g.se[k], g.bg[k], g.sg[k]});
    for (double r2 : {0.1, 0.02}) {
        SCOPED_TRACE(r2);
        const ExpectedMultiSnp want = expected_multi_snp(cands, 5e-8, r2);
        // These bounds make sure that some SNPs are pruned and that several remain to be combined,
        // so neither step is trivially right.
        ASSERT_GE(want.kept, 3);
        ASSERT_LT(want.kept, 40);
        const Outcome o = run_test(g, 5e-8, r2);
        EXPECT_EQ(o.result, want.kept);
        EXPECT_NEAR(o.p_multi, want.p, 1e-10 * want.p);
        EXPECT_NEAR(o.p_multi, want.p_saddle, 0.01 * want.p_saddle);
        std::vector<std::string> names = {"before"};
        // Sums of squared z over the kept SNPs. Their tails follow a chi-square mixture weighted
        // by the eigenvalues of the kept SNPs' correlation matrix, since SNPs in LD are not
        // independent.
        double sg = 0, se = 0;
        for (int k : want.kept_candidates) {
            names.push_back(pn.snp[g.rows[k]]);
            sg += g.bg[k] * g.bg[k] / (g.sg[k] * g.sg[k]);
            se += g.be[k] * g.be[k] / (g.se[k] * g.se[k]);
        }
        EXPECT_EQ(o.names, names);  // after the names already there
        EXPECT_NEAR(o.p_gwas, weighted_chi_square_p_value(sg, want.eigenvalues), 1e-10);
        // The tolerance is relative because this p can be extremely small; the 1e-300 term keeps
        // it above zero if p underflows.
        EXPECT_NEAR(o.p_eqtl, weighted_chi_square_p_value(se, want.eigenvalues), 1e-300 + 1e-8 * o.p_eqtl);
        EXPECT_EQ(o.out,
                  "Conducting multi-SNP ZOX test...\n40 SNPs passed the p-value threshold 5.00e-08 and 0 SNPs "
                  "are excluded.\n" +
                      std::to_string(want.kept) + " SNPs passed LD-square threshold   " +
                      (r2 > 0.05 ? "0.10" : "0.02") + " and " + std::to_string(40 - want.kept) +
                      " SNPs are excluded.\n" + std::to_string(want.kept) +
                      " SNPs are included in the multi-SNP ZOX test.\n");
    }
}

// The QTL z values are 2 and -4, with p near 0.046 and 6e-5, so neither SNP reaches 5e-8. Their
// GWAS z of 10 does not help, because selection looks at the QTL side alone. The result is then
// -9, and the p-values and names keep their presets.
TEST(MultiSnpTest, NoInstrumentLeavesTheOutputs) {
    Region g;
    g.add(0, 0.1, 0.05, 0.1, 0.01);
    g.add(5, -0.2, 0.05, 0.1, 0.01);
    for (double p : {5e-8, 0.0}) {
        SCOPED_TRACE(p);
        const Outcome o = run_test(g, p, 0.1);
        EXPECT_EQ(o.result, -9);
        EXPECT_EQ(o.p_multi, 0.125);
        EXPECT_EQ(o.p_gwas, 0.125);
        EXPECT_EQ(o.p_eqtl, 0.125);
        EXPECT_EQ(o.names, std::vector<std::string>{"before"});
        EXPECT_EQ(o.out, std::string("Conducting multi-SNP ZOX test...\n0 SNPs passed the p-value threshold ") +
                             (p > 0 ? "5.00e-08" : "0.00e+00") + " and 2 SNPs are excluded.\n");
    }
}

TEST(MultiSnpTest, OneSnpTailsAndStatisticsAtZero) {
    // One instrument: 1-df tails, also for a statistic below 1e-8.
    Region one;
    // z_e is 10 and z_g is 1e-5, so the squares are 100 and 1e-10. The row added next has z_e 0.2
    // and is dropped in spite of its GWAS z of 30.
    one.add(3, 0.5, 0.05, 1e-5, 1.0);
    one.add(4, 0.01, 0.05, 0.3, 0.01);
    const Outcome o = run_test(one, 5e-8, 0.1);
    ASSERT_EQ(o.result, 1);
    const double zg2 = 1e-10, ze2 = 100;
    EXPECT_DOUBLE_EQ(o.p_multi, chi_square_p_value(zg2 * ze2 / (zg2 + ze2), 1));
    // The combined statistic is about 1e-10, whose tail lies just below 1. It must not be rounded
    // to exactly 1 as though the statistic were 0.
    EXPECT_LT(o.p_multi, 1.0);
    EXPECT_DOUBLE_EQ(o.p_gwas, chi_square_p_value(zg2, 1));
    EXPECT_DOUBLE_EQ(o.p_eqtl, chi_square_p_value(ze2, 1));
    EXPECT_EQ(o.names, (std::vector<std::string>{"before", reference().panel.snp[3]}));

    // A threshold of 1 takes every SNP, also one with z 0; with every z_g 0
    // the combined and GWAS tails are exactly 1 (a 0/0 term adds nothing).
    Region flat;
    flat.add(0, 0.0, 0.05, 0.0, 0.01);
    flat.add(20, 0.4, 0.05, 0.0, 0.01);
    flat.add(39, -0.4, 0.05, 0.0, 0.01);
    // A SNP with z 0 has p exactly 1, so a p equal to the limit must pass. The LD limit of 1
    // prunes nothing, as no |r| exceeds it.
    const Outcome f = run_test(flat, 1.0, 1.0);
    ASSERT_EQ(f.result, 3);
    EXPECT_EQ(f.p_multi, 1.0);
    EXPECT_EQ(f.p_gwas, 1.0);
    // The QTL z values are 0, 8 and -8, so their squares sum to 128 and the tail is tiny.
    EXPECT_LT(f.p_eqtl, 1e-10);
    EXPECT_NE(f.out.find("3 SNPs passed the p-value threshold 1.00e+00 and 0 SNPs are excluded.\n"), std::string::npos);
    EXPECT_NE(f.out.find("3 SNPs passed LD-square threshold   1.00 and 0 SNPs are excluded.\n"), std::string::npos);
}
