// The eTrait routine: its summary, exposure probe list and test stage on
// in-memory records, and the whole routine on small generated files.
#include "analysis/etrait_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "data/summary_data.h"
#include "genotype/bfile.h"
#include "support/besd_writer.h"
#include "support/reference_sim.h"
#include "support/temp_files.h"

namespace {

// An eTrait data set of 5 SNP rows and one probe; include list in the order given.
EqtlData small_etrait(bool sparse, const std::vector<int>& include) {
    // Both layouts describe the same five SNPs and values, so a test can switch the layout and
    // expect the same common SNPs, with just their order differing.
    EqtlData e;
    for (int s = 0; s < 5; ++s) {
        e.snp_chr.push_back(1);
        e.snp_name.push_back("s" + std::to_string(s));
        e.snp_bp.push_back(1000 * (s + 1));
        e.snp_allele1.push_back("A");
        e.snp_allele2.push_back("C");
    }
    e.snp_num = 5;
    e.snp_include = include;
    e.probe_chr = {1};
    e.probe_name = {"E"};
    e.probe_bp = {3000};
    e.probe_num = 1;
    e.probe_include = {0};
    // Values at rows 0, 2, 3, 4 (row 1 missing).
    const std::vector<float> b = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // A standard error of -9 marks a missing value. Row 1 keeps its beta of 0.2 in the dense
    // layout, so code that looked at the beta alone would take the row by mistake.
    const std::vector<float> se = {0.01f, -9.0f, 0.03f, 0.04f, 0.05f};
    if (!sparse) {
        e.layout = ValueLayout::Dense;
        e.dense_beta = {b};
        e.dense_se = {se};
        return e;
    }
    e.layout = ValueLayout::Sparse;
    // Row 1 is absent here because the sparse layout leaves missing values out instead of marking
    // them. The order is neither ascending nor that of an include list used below, so a result
    // shows which order it followed.
    const std::vector<uint32_t> stored = {4, 0, 3, 2};  // stored order
    e.sparse_offsets = {0};
    for (uint32_t s : stored) {
        e.sparse_snp_index.push_back(s);
        e.sparse_values.push_back(b[s]);
    }
    // One probe takes two blocks, first the betas and then the standard errors, each with its own
    // copy of the SNP rows. The offsets end up as {0, 4, 8}: betas in [0, 4), errors in [4, 8).
    e.sparse_offsets.push_back(e.sparse_values.size());
    for (uint32_t s : stored) {
        e.sparse_snp_index.push_back(s);
        e.sparse_values.push_back(se[s]);
    }
    e.sparse_offsets.push_back(e.sparse_values.size());
    e.value_num = e.sparse_values.size();
    return e;
}

// Returns what f writes to standard output. Google Test allows one such capture at a time, so f
// must not call this function itself.
std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Builds the exact text expected for one drawing of the progress bar. It ends in a carriage return
// rather than a newline, so on a terminal the next drawing overwrites it.
std::string bar(float fraction) {
    std::string cells(70, ' ');
    // Cells are cut down, not rounded: 0.06 gives 4.2, hence four '=' and then '>'. At 1.0 k is
    // 70, past the last cell, so a full bar has no '>'.
    int k = static_cast<int>(70.0f * fraction);
    for (int i = 0; i < 70; ++i) cells[i] = i < k ? '=' : (i == k ? '>' : ' ');
    // The fraction is widened to double before the multiplication, and this shows in the text:
    // 0.06f is slightly below 0.06, so the product is 5.99... and prints as 5 %. A product in
    // float would round to 6.
    return "[" + cells + "] " + std::to_string(static_cast<long>(static_cast<double>(fraction) * 100.0)) + " %\r";
}

}  // namespace

TEST(EtraitSummary, GathersCommonSnpsInStoredOrIncludeOrder) {
    struct Case {
        bool sparse;
        std::vector<int> include;
        // Rows of the eTrait data expected in the summary, in the order in which they must appear.
        std::vector<int> taken;
    };
    // The dense cases follow the include list and the sparse ones the stored order 4, 0, 3, 2. So
    // the include list {3, 0} yields {0, 3} in the last case.
    const std::vector<Case> cases = {
        {false, {0, 1, 2, 3, 4}, {0, 2, 3, 4}},
        {false, {4, 2, 1, 0}, {4, 2, 0}},  // include order, missing row 1 left out
        // Sparse: stored order; membership does not need an ascending include list.
        {true, {4, 3, 2, 1, 0}, {4, 0, 3, 2}},
        {true, {3, 0}, {0, 3}},
    };
    for (const Case& c : cases) {
        EqtlData e = small_etrait(c.sparse, c.include);
        GwasData g;
        uint64_t k = build_etrait_summary(e, 0, g);
        ASSERT_EQ(k, c.taken.size());
        EXPECT_EQ(g.snp_include, c.taken);
        // The value lists are as long as the include list, not as the number of SNPs taken. Only
        // the first k places carry data, and readers must go by k or snp_include.
        ASSERT_EQ(g.beta.size(), c.include.size());
        ASSERT_EQ(g.freq.size(), c.include.size());
        for (size_t i = 0; i < c.taken.size(); ++i) {
            const int s = c.taken[i];
            EXPECT_EQ(g.snp_name[i], "s" + std::to_string(s));
            EXPECT_EQ(g.allele1[i], "A");
            // Kept as float because the summary holds doubles widened from float: 0.1f widened is
            // not the double 0.1, and EXPECT_DOUBLE_EQ would tell them apart.
            const float stored[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
            EXPECT_DOUBLE_EQ(g.beta[i], stored[s]);
        }
        // Places after the taken SNPs keep their defaults. For the include list {4, 2, 1, 0} three
        // rows are taken and place 3 stays 0 and empty.
        for (size_t i = c.taken.size(); i < c.include.size(); ++i) {
            EXPECT_EQ(g.beta[i], 0.0);
            EXPECT_EQ(g.allele1[i], "");
        }
        EXPECT_TRUE(g.snp_bp.empty());
        EXPECT_TRUE(g.snp_map.empty());
    }
}

TEST(EtraitExposureProbes, WindowBoundsAndChromosome) {
    EqtlData x;
    x.probe_chr = {1, 1, 1, 2, 1, 1};
    x.probe_bp = {5000, 1005000, 1005001, 5000, 0, 400};
    // The include list starts with probe 5 so that the result shows its order is kept. The numbers
    // returned are probe indices, not places in this list.
    x.probe_include = {5, 0, 1, 2, 3, 4};
    // eTrait at chr 1, bp 5000, window 1000 Kb: [0, 1005000] (the lower bound stops at 0).
    EXPECT_EQ(list_exposure_probes(x, 1, 5000, 1000), (std::vector<int32_t>{5, 0, 1, 4}));
    // A window of 0 still takes a probe at exactly the eTrait's position.
    EXPECT_EQ(list_exposure_probes(x, 2, 5000, 0), (std::vector<int32_t>{3}));
    EXPECT_TRUE(list_exposure_probes(x, 3, 5000, 1000).empty());
}

TEST(EtraitTestStage, ProgressBarStepsAndSummaryEmptied) {
    struct Case {
        int probes;
        // Fractions at which a bar is expected, in drawing order.
        std::vector<float> drawn;
    };
    std::vector<float> twenty = {0.0f};
    // With 20 probes each one adds 0.05, and a bar is expected at every second one; with 100 it is
    // every sixth. A step of exactly 0.05 therefore draws nothing, while the closing full bar
    // comes even after a smaller step, from 0.96 to 1.
    for (int i = 2; i <= 18; i += 2) twenty.push_back(static_cast<float>(i / 20.0));
    twenty.push_back(1.0f);
    std::vector<float> hundred = {0.0f};
    for (int i = 6; i <= 96; i += 6) hundred.push_back(static_cast<float>(i / 100.0));
    hundred.push_back(1.0f);
    const std::vector<Case> cases = {{0, {0.0f}}, {1, {0.0f, 1.0f}}, {2, {0.0f, 1.0f}}, {20, twenty}, {100, hundred}};
    EqtlData none;
    BfileData reference;
    for (const Case& c : cases) {
        // Listed probes on another chromosome than every SNP: nothing to gather.
        EqtlData exposure;
        // Every probe has a chromosome, a position and an empty value row, so the stage can visit
        // each one without finding a SNP. The output is then the heading and the bars alone.
        exposure.probe_chr.assign(c.probes, 7);
        exposure.probe_bp.assign(c.probes, 0);
        exposure.layout = ValueLayout::Dense;
        exposure.dense_beta.assign(c.probes, {});
        exposure.dense_se.assign(c.probes, {});
        std::vector<int32_t> probes(c.probes);
        for (int i = 0; i < c.probes; ++i) probes[i] = i;
        GwasData summary;
        summary.snp_name = {"x"};
        summary.beta = {1.0};
        summary.snp_include = {0};
        std::string out = captured([&] { run_etrait_test_stage(summary, probes, 1000, reference, none, exposure); });
        std::string want = "\nPerforming ZOX and heterogeneity analysis..... \n";
        for (float f : c.drawn) want += bar(f);
        EXPECT_EQ(out, want) << c.probes;
        EXPECT_TRUE(summary.snp_name.empty());
        EXPECT_TRUE(summary.beta.empty());
        EXPECT_EQ(summary.snp_include, std::vector<int>{0});  // not among the emptied lists
    }
}

TEST(EtraitTestStage, CommonCisSnpsOfAListedProbe) {
    // Exposure SNP s is place s of the aligned lists: etrait.snp_include[s] is
    // the eTrait's own index of that SNP.
    EqtlData etrait = small_etrait(false, {4, 1, 2, 3, 0});
    // The summary leaves out row 1, so its places no longer match those of the aligned lists.
    // Exposure SNP 2 is eTrait row 2, which sits at place 1 of the summary with beta 0.3.
    GwasData summary;
    ASSERT_EQ(build_etrait_summary(etrait, 0, summary), 4u);  // eTrait rows 4, 2, 3, 0
    EqtlData exposure;
    for (int s = 0; s < 5; ++s) {
        // SNP 3 lies at 40000, exactly 20000 bp from the probe, and has values in both data sets,
        // so its chromosome alone keeps it out.
        exposure.snp_chr.push_back(s == 3 ? 2 : 1);
        exposure.snp_name.push_back("x" + std::to_string(s));
        exposure.snp_bp.push_back(10000 * (s + 1));
        exposure.snp_allele1.push_back("A");
        exposure.snp_allele2.push_back("C");
        exposure.snp_include.push_back(s);
    }
    exposure.probe_chr = {1};
    exposure.probe_bp = {20000};
    exposure.layout = ValueLayout::Dense;
    exposure.dense_beta = {{1, 2, 3, 4, 5}};
    exposure.dense_se = {{0.1f, 0.2f, 0.3f, 0.4f, -9.0f}};
    BfileData reference;
    reference.snp_include = {0, 1, 2, 3, 4};
    reference.mu = {0.2, 0.4, 0.6, 0.8, 1.0};
    CommonCisSnps c;
    gather_common_cis_snps(exposure, etrait, summary, reference, 0, 20000, c);
    // s = 0 (eTrait row 4), s = 2 (eTrait row 2); s = 1 is eTrait row 1, which
    // has no eTrait value; s = 3 is on chromosome 2; s = 4 has no exposure value.
    EXPECT_EQ(c.snp, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(c.name, (std::vector<std::string>{"x0", "x2"}));
    EXPECT_EQ(c.b_exposure, (std::vector<double>{1, 3}));
    EXPECT_DOUBLE_EQ(c.b_etrait[0], 0.5f);
    EXPECT_DOUBLE_EQ(c.b_etrait[1], 0.3f);
    // The frequency is half the reference's mean allele count: mu of SNP 2 is 0.6, giving 0.3.
    EXPECT_DOUBLE_EQ(c.freq[1], 0.3);
    // The cis bound is inclusive: 10000 bp from the probe.
    gather_common_cis_snps(exposure, etrait, summary, reference, 0, 9999, c);
    // SNPs 0 and 2 are both 10000 bp away and drop out. SNP 1 sits on the probe itself but has no
    // eTrait value. As c still held the earlier result, this also checks that each call starts it
    // afresh.
    EXPECT_TRUE(c.snp.empty());
}

namespace {

// A reference of 12 SNPs on chromosome 1 and two BESD data sets over them.
struct Files {
    TempDir dir;
    // Path prefixes inside dir, set by write_inputs; each names a set of files.
    std::string bfile, etrait, exposure;
};

// Reversing the eTrait's SNPs makes its row numbers disagree with those of the exposure data and
// the reference, so a routine that paired SNPs by row would go wrong. The word chooses the dense
// or sparse storage of both BESD sets.
void write_inputs(Files& f, bool reverse_etrait_snps, TestBesdWord word) {
    sim::Settings set;
    set.people = 40;
    set.chromosomes = {{1, 12}};
    set.seed = 3;
    sim::Reference ref = sim::simulate(set);
    f.bfile = f.dir.file("ref");
    sim::write_plink(ref, f.bfile);
    auto over = [&](bool reverse) {
        TestQtlData d;
        std::vector<size_t> order(ref.snps.size());
        for (size_t s = 0; s < order.size(); ++s) order[s] = reverse ? order.size() - 1 - s : s;
        for (size_t s : order) {
            d.snp_chr.push_back(ref.snps[s].chr);
            d.snp_bp.push_back(ref.snps[s].bp);
            d.snp_name.push_back(ref.snps[s].name);
            d.snp_a1.push_back(ref.snps[s].a1);
            d.snp_a2.push_back(ref.snps[s].a2);
            d.snp_freq.push_back(0.3f);
        }
        return d;
    };
    TestQtlData e = over(reverse_etrait_snps);
    const int mid = ref.snps[6].bp;
    // E1 with values at 8 SNPs, E2 at 2.
    e.probe_chr = {1, 1};
    e.probe_bp = {mid, mid};
    e.probe_name = {"E1", "E2"};
    e.probe_gene = {"g1", "g2"};
    e.probe_orientation = {'+', '+'};
    e.beta.assign(2, std::vector<float>(e.snp_name.size(), 0.1f));
    // All values start as missing, and the loops below give some rows a real error. Reversed, the
    // first eight rows are other SNPs (11 down to 4), but the counts 8 and 2 stay the same.
    e.se.assign(2, std::vector<float>(e.snp_name.size(), -9.0f));
    for (size_t s = 0; s < 8; ++s) e.se[0][s] = 0.05f;
    for (size_t s = 0; s < 2; ++s) e.se[1][s] = 0.05f;
    f.etrait = f.dir.file("etrait");
    write_test_besd_set(f.etrait, e, word);
    TestQtlData x = over(false);
    // X1 near the eTraits, X2 exactly 50 Kb away, X3 beyond, X4 on chromosome 2.
    x.probe_chr = {1, 1, 1, 2};
    // With the 50 Kb window of settings_for, X2 is on the inclusive bound and X3 is 1 bp past it.
    // X4 shares the eTraits' position, so just its chromosome excludes it.
    x.probe_bp = {mid + 10, mid + 50000, mid + 50001, mid};
    x.probe_name = {"X1", "X2", "X3", "X4"};
    x.probe_gene = {"h1", "h2", "h3", "h4"};
    x.probe_orientation = {'+', '+', '+', '+'};
    x.beta.assign(4, std::vector<float>(x.snp_name.size(), 0.2f));
    x.se.assign(4, std::vector<float>(x.snp_name.size(), 0.1f));
    f.exposure = f.dir.file("exposure");
    write_test_besd_set(f.exposure, x, word);
}

EtraitSettings settings_for(const Files& f) {
    EtraitSettings s;
    s.bfile = f.bfile;
    s.etrait_besd = f.etrait;
    s.exposure_besd = f.exposure;
    // Lies between the 2 common SNPs of E2 and the 8 of E1, so one eTrait is tested and the other
    // is skipped. The windows below are in Kb.
    s.m_hetero = 3;
    s.etrait_wind = 50;
    s.cis_wind = 100;
    return s;
}

}  // namespace

TEST(EtraitAnalysis, RunsEveryEtraitWithItsCommonSnpsAndNearbyProbes) {
    for (TestBesdWord word : {TestBesdWord::Dense, TestBesdWord::Sparse}) {
        for (bool reverse : {false, true}) {
            Files f;
            write_inputs(f, reverse, word);
            EtraitSettings s = settings_for(f);
            std::string out = captured([&] { run_etrait_analysis(s); });
            SCOPED_TRACE(std::string(test_word_name(word)) + (reverse ? " reversed" : ""));
            EXPECT_NE(out.find("\nPerforming analysis of eTrait [ E1 ]...\n"), std::string::npos) << out;
            EXPECT_NE(out.find("8 common SNPs are included from eTrait [ E1 ] summary.\n"), std::string::npos);
            EXPECT_NE(out.find("2 common SNPs (less than parameter m_hetero: 3 ) are included from eTrait [ E2 ] "
                               "summary.\n"),
                      std::string::npos);
            // E1 reaches the test stage once; its listed probes are X1 and X2: bar 0, then 1.
            EXPECT_EQ(out.find("Performing ZOX and heterogeneity analysis..... \n" + bar(0.0f) + bar(1.0f) +
                               "\nPerforming analysis of eTrait [ E2 ]"),
                      out.find("Performing ZOX and heterogeneity analysis"));
            // Needed beside the position check above: if the heading were absent, both searches
            // there would return npos and compare equal.
            size_t announcements = 0;
            for (size_t at = out.find("Performing ZOX and heterogeneity"); at != std::string::npos;
                 at = out.find("Performing ZOX and heterogeneity", at + 1))
                ++announcements;
            EXPECT_EQ(announcements, 1u);
        }
    }
}

TEST(EtraitAnalysis, MHeteroLimitsAndTheOneEtraitOption) {
    Files f;
    write_inputs(f, false, TestBesdWord::Sparse);
    struct Case {
        int m_hetero;
        std::string probe;
        // Number of eTraits expected to reach the test stage, counted by its heading in the
        // output.
        size_t stages;
    };
    const std::vector<Case> cases = {
        {8, "", 1},                             // k equal to m_hetero passes
        {9, "", 0},   {0, "", 2}, {-1, "", 2},  // negative: no limit
        {0, "E2", 1},
    };
    for (const Case& c : cases) {
        EtraitSettings s = settings_for(f);
        s.m_hetero = c.m_hetero;
        s.etrait_probe = c.probe;
        std::string out = captured([&] { run_etrait_analysis(s); });
        size_t stages = 0;
        for (size_t at = out.find("Performing ZOX and heterogeneity"); at != std::string::npos;
             at = out.find("Performing ZOX and heterogeneity", at + 1))
            ++stages;
        EXPECT_EQ(stages, c.stages) << c.m_hetero << " " << c.probe;
        if (!c.probe.empty()) {
            // This text is part of both the announcement and the SNP count line, so its absence
            // shows that E1 was passed over entirely, not just left untested.
            EXPECT_EQ(out.find("eTrait [ E1 ]"), std::string::npos);
        }
    }
}

TEST(EtraitAnalysis, RefusesMissingInputs) {
    struct Case {
        bool bfile, etrait, exposure;
        const char* text;
    };
    // Each case leaves out one input. The eTrait and the exposure data share one message, so the
    // text does not tell which of the two was missing.
    const std::vector<Case> cases = {
        {false, true, true, "Error: please input Plink file for ZOX analysis by the flag --bfile."},
        {true, false, true, "Error: please input eQTL summary data for ZOX analysis by the flag --eqtl-summary."},
        {true, true, false, "Error: please input eQTL summary data for ZOX analysis by the flag --eqtl-summary."},
    };
    for (const Case& c : cases) {
        EtraitSettings s;
        // The paths given do not exist, so the expected text appears only if the missing option is
        // noticed before a file fails to open.
        if (c.bfile) s.bfile = "/nonexistent/ref";
        if (c.etrait) s.etrait_besd = "/nonexistent/e";
        if (c.exposure) s.exposure_besd = "/nonexistent/x";
        try {
            run_etrait_analysis(s);
            ADD_FAILURE() << "no error";
        } catch (const ZoxError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.kind(), ErrorKind::Message);
        }
    }
}
