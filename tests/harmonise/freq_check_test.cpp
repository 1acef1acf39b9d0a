// Allele-frequency difference checks, their list file and the stop share.
#include "harmonise/freq_check.h"

#include <gtest/gtest.h>

#include "common/text_io.h"
#include "harmonise/harmonise_fixtures.h"
#include "support/temp_files.h"

namespace {

using Names = std::vector<std::string>;

// Checks whose failed-frequency list goes to a fresh folder.
class FreqCheck : public testing::Test {
  protected:
    // GoogleTest calls TearDown before it destroys the fixture, so the outputs are discarded while
    // dir_ still exists.
    void TearDown() override { discard_run_outputs(); }
    // The ending is the one freq_check_settings appends to an output prefix, here "run".
    std::string list_path() const { return dir_.file("run.snp_failed_freq_ck.list"); }
    // The settings of --diff-freq d and --diff-freq-prop prop.
    FreqCheckSettings limits(double d, double prop) const { return {d, prop, list_path()}; }
    // The list as the run's end leaves it.
    std::string list() const {
        // The commit comes first so that the read sees the file in its finished state. The tests
        // compare list contents only through this method.
        commit_run_outputs();
        return read_file(list_path());
    }
    TempDir dir_;
};

// Frequencies of one SNP: reference (mu / 2), GWAS role, anchor.
struct FreqRow {
    std::string name;
    // A plain frequency. three_way doubles it for mu, so 0.125 is stored as 0.25.
    double ref;
    // -9 marks a missing value. Zero has rows of its own because a zero in the GWAS or QTL role
    // also keeps the SNP from failing, however far apart the other two are.
    double gwas;
    float qtl;
    // The verdict expected at a limit of 0.25; it does not hold for other limits.
    bool fails;
};

// The check takes all three by reference and shortens their include lists, so each run needs a
// freshly built set.
struct ThreeWay {
    BfileData ref;
    GwasData gwas;
    EqtlData eqtl;
};

// Aligned records whose include lists run in reverse row order, as after an
// allele check that re-ordered them.
ThreeWay three_way(const std::vector<FreqRow>& rows) {
    ThreeWay t;
    std::vector<BimRow> bim;
    std::vector<GwasRow> gwas;
    std::vector<SnpRow> esi;
    for (const FreqRow& r : rows) {
        bim.push_back({r.name, "A", "G"});
        // These alleles differ from the A/G of the other two sets. The expected list prints A, so
        // an Allele column taken from the GWAS would show up as a mismatch.
        gwas.push_back({r.name, "C", "T", r.gwas, 1});
        esi.push_back({r.name, 1, 0, "A", "G", r.qtl});
    }
    t.ref = make_bfile(bim);
    // make_bfile leaves mu empty and its result replaces the whole record, so mu can only be
    // filled after that assignment.
    for (const FreqRow& r : rows) t.ref.mu.push_back(2 * r.ref);
    t.gwas = make_gwas(gwas);
    t.eqtl = make_eqtl(esi);
    // All three lists are reversed alike, so one position still names the same SNP in each. With
    // 12 rows, position 0 names row 11, and code that read a column by position instead of by row
    // would pick another SNP's values.
    for (auto* list : {&t.ref.snp_include, &t.gwas.snp_include, &t.eqtl.snp_include})
        std::reverse(list->begin(), list->end());
    return t;
}

// Exact binary fractions keep the boundary cases exact; --diff-freq 0.25.
const std::vector<FreqRow> kThreeWayRows = {
    {"all_equal", 0.5, 0.5, 0.5f, false},
    {"gwas_missing_qtl_at_bound", 0.5, -9, 0.75f, false},
    {"gwas_missing_qtl_far", 0.5, -9, 0.875f, true},
    {"qtl_missing_gwas_far", 0.5, 0.875, -9.0f, true},
    {"gwas_zero", 0.5, 0, 0.875f, false},
    {"qtl_zero", 0.125, 0.875, 0.0f, false},
    {"reference_far", 0.125, 0.5, 0.5f, true},
    {"reference_at_bound", 0.5, 0.25, 0.5f, false},
    {"both_missing", 0.5, -9, -9.0f, false},
    {"reference_monomorphic", 0.0, 0.5, 0.5f, true},
    {"gwas_qtl_at_bound", 0.5, 0.375, 0.625f, false},
    {"gwas_qtl_beyond", 0.5, 0.25, 0.625f, true},
};

// What a three-way check of three_way(rows) leaves: the kept names in list
// order (the reverse of rows) and the failed list with its count.
struct Expected {
    Names kept;
    std::string list = "SNP\tAllele\tReferencePanel\tGWAS\teQTL\n";
    int failed = 0;
};
// Works from the fails flags alone and never applies the frequency rule, so it cannot repeat a
// mistake of the check. For kThreeWayRows it gives 7 kept names and 5 failures, the first listed
// being gwas_qtl_beyond, the last row.
Expected expected_three_way(const std::vector<FreqRow>& rows) {
    Expected e;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (!it->fails) {
            e.kept.push_back(it->name);
            continue;
        }
        ++e.failed;
        char line[200];
        // A missing value is printed as stored: qtl_missing_gwas_far ends in 0.5, 0.875 and -9.
        std::snprintf(line, sizeof line, "%s\tA\t%g\t%g\t%g\n", it->name.c_str(), it->ref, it->gwas,
                      static_cast<double>(it->qtl));
        e.list += line;
    }
    return e;
}

}  // namespace

TEST(AnyFreqPairDiffers, OneMissingFrequencyAtMost) {
    struct Case {
        double a, b, c;
        bool differs;
    };
    // The limit is 0.25 and must be exceeded: 0.5, 0.75, 0.625 has a widest gap of exactly 0.25
    // and passes, while 0.5 against 0.875 is 0.375 and differs. One -9 leaves the other two to be
    // compared, two leave no pair. A zero in any of the three places gives false, even beside 0.5
    // and 0.875.
    const std::vector<Case> cases = {
        {-9, 0.5, 0.875, true},    {-9, 0.5, 0.75, false}, {0.5, -9, 0.875, true},  {0.5, -9, 0.75, false},
        {0.5, 0.875, -9, true},    {0.5, 0.75, -9, false}, {0.5, 0.5, 0.875, true}, {0.125, 0.5, 0.5, true},
        {0.5, 0.75, 0.625, false}, {-9, -9, 0.5, false},   {0, 0.5, 0.875, false},  {0.5, 0, 0.875, false},
        {0.5, 0.875, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(any_freq_pair_differs(c.a, c.b, c.c, 0.25), c.differs) << c.a << " " << c.b << " " << c.c;
}

// Unlike a zero passed straight to any_freq_pair_differs, a reference frequency of 0 counts here:
// reference_monomorphic fails against 0.5. A zero GWAS or QTL value still lets its SNP through, as
// in qtl_zero, where 0.125 and 0.875 are far apart.
TEST_F(FreqCheck, ThreeWayRuleListAndShare) {
    ThreeWay t = three_way(kThreeWayRows);
    // No share can be negative, so -1 shows up if the call never assigns its result.
    double share = -1;
    const Captured o =
        capture([&] { share = check_reference_gwas_eqtl_freqs(t.ref, t.gwas, t.eqtl, limits(0.25, 0.05)); });
    // If the run ended, neither the share nor the lists mean anything, so the test stops here.
    ASSERT_FALSE(o.ended) << o.message;

    const Expected want = expected_three_way(kThreeWayRows);
    const Names& kept = want.kept;
    const std::string& expect_list = want.list;
    const int failed = want.failed;
    EXPECT_EQ(list(), expect_list);
    EXPECT_EQ(included(t.ref.snp_name, t.ref.snp_include), kept);
    EXPECT_EQ(included(t.gwas.snp_name, t.gwas.snp_include), kept);
    EXPECT_EQ(included(t.eqtl.snp_name, t.eqtl.snp_include), kept);
    // The divisor is all 12 rows, including those with missing or zero frequencies that could not
    // fail: 5 / 12, printed as 41.67%.
    EXPECT_DOUBLE_EQ(share, failed / 12.0);
    char summary[300];
    std::snprintf(summary, sizeof summary,
                  "%d SNPs (%0.2f%% > 5.00%%) with allele frequency differences > 0.25 between "
                  "any pair of the data sets are excluded from the analysis.\n",
                  failed, failed * 100.0 / 12);
    // The whole output is compared, so an extra or repeated message fails the test too.
    EXPECT_EQ(o.out,
              "Checking the consistency of allele frequency of each SNP between pairwise data sets "
              "(including the GWAS summary data, the eQTL summary data and the LD reference "
              "data).\n" +
                  std::string(summary));
}

// Tens of thousands of SNPs, checked in pieces on several threads: the same
// list, kept positions and share as on one, and a bad row in a later piece
// named as a loop over the positions names the first one.
TEST_F(FreqCheck, ThreadsGiveTheListAndFirstBadRowOfOne) {
    std::vector<FreqRow> rows;
    // The copy number keeps the names distinct. 3000 copies of 12 rows give 36000 SNPs, of which
    // 15000 fail.
    for (int copy = 0; copy < 3000; ++copy)
        for (const FreqRow& r : kThreeWayRows)
            rows.push_back({r.name + "_" + std::to_string(copy), r.ref, r.gwas, r.qtl, r.fails});
    const Expected want = expected_three_way(rows);
    const Names& kept = want.kept;
    const std::string& expect_list = want.list;
    const int failed = want.failed;
    // Each count is held against the same computed expectation, not against the single-threaded
    // result. 36000 does not divide evenly by 7, so equal pieces are impossible there.
    for (int threads : {1, 2, 7}) {
        SCOPED_TRACE(threads);
        // Built anew for each count, because the previous check removed positions from its lists.
        ThreeWay t = three_way(rows);
        FreqCheckSettings s = limits(0.25, 0.5);
        s.threads = threads;
        double share = -1;
        const Captured o = capture([&] { share = check_reference_gwas_eqtl_freqs(t.ref, t.gwas, t.eqtl, s); });
        ASSERT_FALSE(o.ended) << o.message;
        EXPECT_EQ(list(), expect_list);
        EXPECT_EQ(included(t.gwas.snp_name, t.gwas.snp_include), kept);
        EXPECT_EQ(included(t.eqtl.snp_name, t.eqtl.snp_include), kept);
        EXPECT_DOUBLE_EQ(share, failed / static_cast<double>(rows.size()));
        discard_run_outputs();

        ThreeWay bad = three_way(rows);
        // Two bad rows, one below the range and one just past the last row, 35999. The later
        // position is set first, but the error has to name 20002, the lower one, whichever thread
        // meets its bad row first.
        bad.gwas.snp_include[30001] = -1;
        bad.gwas.snp_include[20002] = static_cast<int>(rows.size());
        // Copies taken before the call, since the check works on these lists in place.
        const std::vector<int> ref_before = bad.ref.snp_include, eqtl_before = bad.eqtl.snp_include;
        const Captured e = capture([&] { check_reference_gwas_eqtl_freqs(bad.ref, bad.gwas, bad.eqtl, s); });
        EXPECT_TRUE(threw_message(e, "Error: GWAS row 36000 at position 20002 has no frequency.")) << e.message;
        // A check that fails changes no list, not even the stretch before the bad row.
        EXPECT_EQ(bad.ref.snp_include, ref_before);
        EXPECT_EQ(bad.eqtl.snp_include, eqtl_before);
        // This run's list is never committed, so it is dropped before the next thread count
        // starts.
        discard_run_outputs();
    }
}

// Every list keeps its first n positions (n those of the reference's list)
// but the failing one, in order, a longer list's tail dropped: with no SNP
// failing and with one, on any number of threads.
TEST_F(FreqCheck, KeepsTheFirstPositionsOfEveryListButTheFailingOnes) {
    std::vector<FreqRow> rows;
    for (int copy = 0; copy < 3000; ++copy)
        for (const FreqRow& r : kThreeWayRows)
            if (!r.fails) rows.push_back({r.name + "_" + std::to_string(copy), r.ref, r.gwas, r.qtl, false});
    // The reference list will be five positions shorter than the other two, so n is 20995.
    const size_t n = rows.size() - 5;
    for (const bool one_fails : {false, true}) {
        std::vector<FreqRow> these = rows;
        if (one_fails) these[17] = {"reference_far", 0.125, 0.5, 0.5f, true};
        // Row 17 of 21000 stands at position 20982. That is below n, so the failing SNP is among
        // the checked positions and not in the dropped tail.
        const size_t failing_position = these.size() - 1 - 17;  // the lists run in reverse row order
        for (int threads : {1, 2, 7}) {
            SCOPED_TRACE(testing::Message() << "one fails " << one_fails << ", threads " << threads);
            ThreeWay t = three_way(these);
            // Only the reference list is cut; the GWAS and QTL lists stay at 21000 and must lose
            // their last five positions in the check.
            t.ref.snp_include.resize(n);
            // Applied to each list before the check runs, because the check overwrites the lists
            // it is given.
            auto expected = [&](const std::vector<int>& list) {
                std::vector<int> e;
                for (size_t i = 0; i < n; ++i)
                    if (!one_fails || i != failing_position) e.push_back(list[i]);
                return e;
            };
            const std::vector<int> ref_kept = expected(t.ref.snp_include);
            const std::vector<int> gwas_kept = expected(t.gwas.snp_include);
            const std::vector<int> eqtl_kept = expected(t.eqtl.snp_include);
            FreqCheckSettings s = limits(0.25, 0.05);
            s.threads = threads;
            double share = -1;
            const Captured o = capture([&] { share = check_reference_gwas_eqtl_freqs(t.ref, t.gwas, t.eqtl, s); });
            ASSERT_FALSE(o.ended) << o.message;
            EXPECT_EQ(list(), std::string("SNP\tAllele\tReferencePanel\tGWAS\teQTL\n") +
                                  (one_fails ? "reference_far\tA\t0.125\t0.5\t0.5\n" : ""));
            EXPECT_EQ(t.ref.snp_include, ref_kept);
            EXPECT_EQ(t.gwas.snp_include, gwas_kept);
            EXPECT_EQ(t.eqtl.snp_include, eqtl_kept);
            // The divisor is n, the number of positions checked, not the 21000 rows: one failure
            // gives 1 / 20995.
            EXPECT_DOUBLE_EQ(share, one_fails ? 1.0 / static_cast<double>(n) : 0.0);
            discard_run_outputs();
        }
    }
}

// With two data sets a missing or zero value leaves no pair to compare, so such a SNP is kept.
// Only beyond and below fail, each with a gap of 0.375, while at_bound differs by exactly 0.25 and
// stays.
TEST_F(FreqCheck, TwoWayComparesOnlyPresentPairs) {
    struct Case {
        std::string name;
        double gwas;
        float qtl;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"equal", 0.5, 0.5f, false},         {"at_bound", 0.5, 0.75f, false},      {"beyond", 0.5, 0.875f, true},
        {"gwas_missing", -9, 0.875f, false}, {"qtl_missing", 0.875, -9.0f, false}, {"gwas_zero", 0, 0.875f, false},
        {"qtl_zero", 0.875, 0, false},       {"below", 0.125, 0.5f, true},
    };
    std::vector<GwasRow> gwas;
    std::vector<SnpRow> esi;
    for (const Case& c : cases) {
        gwas.push_back({c.name, "A", "G", c.gwas, 1});
        esi.push_back({c.name, 1, 0, "A", "G", c.qtl});
    }
    GwasData g = make_gwas(gwas);
    EqtlData e = make_eqtl(esi);
    double share = -1;
    const Captured o = capture([&] { share = check_gwas_eqtl_freqs(g, e, limits(0.25, 0.5)); });
    ASSERT_FALSE(o.ended) << o.message;
    EXPECT_EQ(list(), "SNP\tAllele\tGWAS\teQTL\nbeyond\tA\t0.5\t0.875\nbelow\tA\t0.125\t0.5\n");
    EXPECT_EQ(included(e.snp_name, e.snp_include),
              (Names{"equal", "at_bound", "gwas_missing", "qtl_missing", "gwas_zero", "qtl_zero"}));
    // Rows 2 and 7 are gone from the GWAS list as well, so both lists still name the same SNP at
    // each position.
    EXPECT_EQ(g.snp_include, (std::vector<int>{0, 1, 3, 4, 5, 6}));
    // 2 of 8 rows, with the four that had nothing to compare counted in the divisor.
    EXPECT_DOUBLE_EQ(share, 0.25);
    EXPECT_NE(o.out.find("2 SNPs (25.00% <= 50.00%) with allele frequency differences > 0.25 "), std::string::npos);
    // Position 0 means that the output starts with this message.
    EXPECT_EQ(o.out.find("Checking the consistency of allele frequency of each SNP between "
                         "pairwise data sets (including the GWAS summary data and the eQTL "
                         "summary data).\n"),
              0u);
}

TEST_F(FreqCheck, StopShareBoundaryAtDiffFreqProp) {
    // One SNP either side of the limit: 5 of 100 equals 0.05 and must not count as above it, 6 of
    // 100 does.
    for (const int failing : {5, 6}) {
        SCOPED_TRACE(failing);
        std::vector<GwasRow> gwas;
        std::vector<SnpRow> esi;
        for (int i = 0; i < 100; ++i) {
            const std::string name = "s" + std::to_string(i);
            // The first rows differ by 0.375, well over the limit of 0.2; the rest are equal.
            gwas.push_back({name, "A", "G", i < failing ? 0.875 : 0.5, 1});
            esi.push_back({name, 1, i, "A", "G", 0.5f});
        }
        GwasData g = make_gwas(gwas);
        EqtlData e = make_eqtl(esi);
        double share = -1;
        const Captured o = capture([&] { share = check_gwas_eqtl_freqs(g, e, limits(0.2, 0.05)); });
        ASSERT_FALSE(o.ended) << o.message;
        // The caller stops the run only when the share is above --diff-freq-prop.
        EXPECT_EQ(share > 0.05, failing == 6);
        const std::string line = failing == 5
                                     ? "5 SNPs (5.00% <= 5.00%) with allele frequency differences > 0.20 between any "
                                       "pair of the data sets are excluded from the analysis.\n"
                                     : "6 SNPs (6.00% > 5.00%) with allele frequency differences > 0.20 between any "
                                       "pair of the data sets are excluded from the analysis.\n";
        EXPECT_NE(o.out.find(line), std::string::npos) << o.out;
        // The failing SNPs are removed whether or not the share is above the limit.
        EXPECT_EQ(e.snp_include.size(), static_cast<size_t>(100 - failing));
    }
}

TEST_F(FreqCheck, NoSnpLeftEndsTheRun) {
    const std::string text =
        "Error: No SNP passed Allele Frequency check. please check the frequecny colomn in your "
        "GWAS summmay data and your .esi file.\n";
    // Both SNPs fail, a by its reference and b by its GWAS value, so nothing is left.
    ThreeWay t = three_way({{"a", 0.125, 0.5, 0.5f, true}, {"b", 0.5, 0.875, 0.5f, true}});
    Captured o = capture([&] { check_reference_gwas_eqtl_freqs(t.ref, t.gwas, t.eqtl, limits(0.25, 0.05)); });
    EXPECT_TRUE(ended_on_stdout(o, text)) << o.message;
    // The list is complete although the run ended, with b first because the include lists run in
    // reverse.
    EXPECT_EQ(list(), "SNP\tAllele\tReferencePanel\tGWAS\teQTL\nb\tA\t0.5\t0.875\t0.5\na\tA\t0.125\t0.5\t0.5\n");

    // Empty data sets end the same way: no SNP in means none left, and the list is its header
    // alone.
    GwasData g;
    EqtlData e;
    o = capture([&] { check_gwas_eqtl_freqs(g, e, limits(0.25, 0.05)); });
    EXPECT_TRUE(ended_on_stdout(o, text)) << o.message;
    EXPECT_EQ(list(), "SNP\tAllele\tGWAS\teQTL\n");
}

TEST_F(FreqCheck, ListThatCannotBeWritten) {
    // This SNP passes, so the missing folder is the one reason for the run to end.
    ThreeWay t = three_way({{"a", 0.5, 0.5, 0.5f, false}});
    const FreqCheckSettings nowhere{0.25, 0.05, dir_.file("no_such_folder/run.snp_failed_freq_ck.list")};
    const Captured o = capture([&] { check_reference_gwas_eqtl_freqs(t.ref, t.gwas, t.eqtl, nowhere); });
    EXPECT_TRUE(ended_on_stdout(
        o, "Error: Failed to open file " + dir_.file("no_such_folder/run") + ".snp_failed_freq_ck.list.\n"))
        << o.message;
}

TEST_F(FreqCheck, OutcomeExposureVariants) {
    // Outcome frequencies stand in the GWAS role, the exposure is the anchor.
    EqtlData outcome = make_eqtl({{"a", 1, 1, "A", "G", 0.875f}, {"b", 1, 2, "A", "G", 0.5f}});
    EqtlData exposure = make_eqtl({{"a", 1, 1, "C", "T", 0.5f}, {"b", 1, 2, "C", "T", 0.5f}});
    const Captured o = capture([&] { check_outcome_exposure_freqs(outcome, exposure, limits(0.25, 0.05)); });
    ASSERT_FALSE(o.ended) << o.message;
    // The printed allele is the exposure's C, not the outcome's A.
    EXPECT_EQ(list(), "SNP\tAllele\tOutcome\tExposure\na\tC\t0.875\t0.5\n");
    EXPECT_EQ(outcome.snp_include, (std::vector<int>{1}));
    EXPECT_EQ(exposure.snp_include, (std::vector<int>{1}));
    EXPECT_EQ(o.out.find("Checking the consistency of allele frequency of each SNP between "
                         "pairwise data sets (including the outcome eQTL summary data and the "
                         "exposure eQTL summary data).\n"),
              0u);

    BfileData ref = make_bfile({{"a", "C", "T"}, {"b", "C", "T"}});
    // These are doubled frequencies, 0.5 and 0.125. SNP a has no exposure value but its reference
    // equals the outcome, so it passes; b fails on 0.125 against 0.5.
    ref.mu = {1.0, 0.25};
    // Both sets are rebuilt because the check above shortened their include lists.
    outcome = make_eqtl({{"a", 1, 1, "A", "G", 0.5f}, {"b", 1, 2, "A", "G", 0.5f}});
    exposure = make_eqtl({{"a", 1, 1, "C", "T", -9.0f}, {"b", 1, 2, "C", "T", 0.5f}});
    const Captured o3 =
        capture([&] { check_reference_outcome_exposure_freqs(ref, outcome, exposure, limits(0.25, 0.05)); });
    ASSERT_FALSE(o3.ended) << o3.message;
    // The three-way list keeps the GWAS and eQTL headings here; the outcome value stands under
    // GWAS.
    EXPECT_EQ(list(), "SNP\tAllele\tReferencePanel\tGWAS\teQTL\nb\tC\t0.125\t0.5\t0.5\n");
    EXPECT_EQ(ref.snp_include, (std::vector<int>{0}));
    EXPECT_EQ(exposure.snp_include, (std::vector<int>{0}));
    EXPECT_EQ(o3.out.find("Checking the consistency of allele frequency of each SNP between "
                          "pairwise data sets (including the outcome eQTL summary data, the "
                          "exposure eQTL summary data and the LD reference data).\n"),
              0u);
}

// The failed list's path is the output prefix, folder included, plus a fixed ending. Options that
// leave thread_num alone give one thread.
TEST(FreqCheckSettings, FromTheOptions) {
    Options opt;
    opt.out_prefix = "dir/run";
    opt.diff_freq = 0.3;
    opt.diff_freq_prop = 0.1;
    const FreqCheckSettings s = freq_check_settings(opt);
    EXPECT_EQ(s.diff_freq, 0.3);
    EXPECT_EQ(s.diff_freq_prop, 0.1);
    EXPECT_EQ(s.failed_list, "dir/run.snp_failed_freq_ck.list");
    EXPECT_EQ(s.threads, 1);
    opt.thread_num = 6;
    EXPECT_EQ(freq_check_settings(opt).threads, 6);
}
