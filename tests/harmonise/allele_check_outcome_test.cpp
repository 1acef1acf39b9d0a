// Alignment of an outcome QTL data set to an exposure QTL data set.
#include <gtest/gtest.h>

#include "harmonise/allele_check.h"
#include "harmonise/harmonise_fixtures.h"

namespace {

using Names = std::vector<std::string>;
using Floats = std::vector<float>;

// Exposure: e1..e5, all A/G. Outcome (rows in another order): o-side alleles
// agreeing, swapped, strand-flipped, swapped with frequency -9 and with 0.
EqtlData exposure_fixture() {
    // Row i holds e(i+1), so the include entry 4 means e5; the alleles come from the fixture's
    // defaults.
    return make_eqtl({{"e1", 1, 1}, {"e2", 1, 2}, {"e3", 1, 3}, {"e4", 1, 4}, {"e5", 1, 5}});
}

EqtlData outcome_fixture() {
    // The row numbers matter to the tests below, which address effects by them: e5 is 0, e2 is 1,
    // e1 is 2, e3 is 3, e4 is 4 and o_only is 5.
    return make_eqtl({{"e5", 1, 5, "G", "A", 0.0f},
                      {"e2", 1, 2, "G", "A", 0.3f},
                      {"e1", 1, 1, "A", "G", 0.3f},
                      {"e3", 1, 3, "T", "C", 0.3f},
                      {"e4", 1, 4, "G", "A", -9.0f},
                      {"o_only", 1, 9, "A", "G", 0.3f}});
}

// Two dense probes over the six outcome SNP rows; the second has a missing
// pair for e2 (row 1).
void make_dense(EqtlData& o) {
    // Each effect is its row number plus one, negated for the second probe, so an expected list
    // shows at once which rows changed sign.
    o.dense_beta = {{1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6}};
    // The -9 in the second probe marks the pair of e2 as missing; the effect stored beside it must
    // then be left alone.
    o.dense_se = {{.1f, .2f, .3f, .4f, .5f, .6f}, {.1f, -9, .3f, .4f, .5f, .6f}};
    o.layout = ValueLayout::Dense;
    // Has to equal the number of inner vectors set above.
    o.probe_num = 2;
}

}  // namespace

// Rows 0, 1 and 4 (e5, e2, e4) are swapped against the exposure, so probe 0 goes from 1, 2, 5 to
// -1, -2, -5 in those rows. Standard errors carry no direction and must come back unchanged, as
// must the rows of e3 and o_only.
TEST(OutcomeExposureAlleles, DenseOutcomeFlipsEffectsNotErrors) {
    EqtlData exposure = exposure_fixture();
    EqtlData outcome = outcome_fixture();
    make_dense(outcome);
    const Captured o = capture([&] { check_outcome_exposure_alleles(outcome, exposure); });
    ASSERT_FALSE(o.ended) << o.message;
    // Exposure order; the strand-flipped e3 is dropped.
    const Names expect = {"e1", "e2", "e4", "e5"};
    EXPECT_EQ(included(exposure.snp_name, exposure.snp_include), expect);
    EXPECT_EQ(included(outcome.snp_name, outcome.snp_include), expect);
    EXPECT_EQ(outcome.snp_allele1, (Names{"A", "A", "A", "T", "A", "A"}));
    EXPECT_EQ(outcome.snp_allele2, (Names{"G", "G", "G", "C", "G", "G"}));
    // Only e2 has a usable frequency to complement. The 0 of e5 and the -9 of e4 stay although
    // their alleles are swapped, and the expected value is computed in float so that exact
    // comparison holds.
    EXPECT_EQ(outcome.snp_freq, (Floats{0.0f, 1.0f - 0.3f, 0.3f, 0.3f, -9.0f, 0.3f}));
    EXPECT_EQ(outcome.dense_beta[0], (Floats{-1, -2, 3, 4, -5, 6}));
    // The missing pair of e2 keeps its value.
    EXPECT_EQ(outcome.dense_beta[1], (Floats{1, -2, -3, -4, 5, -6}));
    EXPECT_EQ(outcome.dense_se[0], (Floats{.1f, .2f, .3f, .4f, .5f, .6f}));
    EXPECT_EQ(outcome.dense_se[1], (Floats{.1f, -9, .3f, .4f, .5f, .6f}));
    // The exposure is the standard the outcome is recoded to, so its own alleles must not move.
    EXPECT_EQ(exposure.snp_allele1, (Names{"A", "A", "A", "A", "A"}));
    EXPECT_EQ(o.out,
              "Checking the consistency of the alleles of each SNP between pairwise data sets "
              "(including the outcome eQTL summary data and the exposure eQTL summary data ).\n "
              "\n4 SNPs are included after allele check. \n");
}

// Checks that the sign change reaches the effect values of swapped SNPs in a sparse record and
// leaves the errors and the row indices as they were.
TEST(OutcomeExposureAlleles, SparseOutcomeWalksEachEffectBlock) {
    EqtlData exposure = exposure_fixture();
    EqtlData outcome = outcome_fixture();
    // Probe 0: e2 and e1; probe 1: no values; probe 2: e2 alone; probe 3: e2
    // among its effects but not among its errors; probe 4: e2 and e4.
    outcome.sparse_snp_index = {1, 2, 1, 2, /*p2*/ 1, 1, /*p3*/ 1, 2, /*p4*/ 1, 4, 1, 4};
    outcome.sparse_values = {1, 2, .1f, .2f, 3, .3f, 4, .4f, 5, 6, .5f, .6f};
    // Two entries per probe plus a closing one, 11 for five probes: probe p has its effects from
    // entry 2p to 2p+1 and its errors from 2p+1 to 2p+2. Probe 4 thus has effects at 8 and 9 and
    // errors at 10 and 11, and probe 1 is empty at 4.
    outcome.sparse_offsets = {0, 2, 4, 4, 4, 5, 6, 7, 8, 10, 12};
    outcome.value_num = outcome.sparse_values.size();
    outcome.layout = ValueLayout::Sparse;
    outcome.probe_num = 5;
    const Captured o = capture([&] { check_outcome_exposure_alleles(outcome, exposure); });
    ASSERT_FALSE(o.ended) << o.message;
    // The effect of probe 3 changes from 4 to -4 even though its error block names e1 and not e2:
    // the SNP index beside the effect decides, not the one beside the error.
    EXPECT_EQ(outcome.sparse_values, (UnsetVector<float>{-1, 2, .1f, .2f, -3, .3f, -4, .4f, -5, -6, .5f, .6f}));
    EXPECT_EQ(outcome.sparse_snp_index, (UnsetVector<uint32_t>{1, 2, 1, 2, 1, 1, 1, 2, 1, 4, 1, 4}));
}

TEST(OutcomeExposureAlleles, NarrowedListsAndNoCommonSnp) {
    EqtlData exposure = exposure_fixture();
    EqtlData outcome = outcome_fixture();
    outcome.snp_include = {2, 1};      // e1, e2
    exposure.snp_include = {4, 1, 0};  // e5, e2, e1
    const Captured o = capture([&] { check_outcome_exposure_alleles(outcome, exposure); });
    ASSERT_FALSE(o.ended) << o.message;
    // The exposure list gives the order, and e5 drops out because the outcome does not include it,
    // although both records have a row for it.
    EXPECT_EQ(included(exposure.snp_name, exposure.snp_include), (Names{"e2", "e1"}));
    EXPECT_EQ(included(outcome.snp_name, outcome.snp_include), (Names{"e2", "e1"}));

    EqtlData other = make_eqtl({{"x", 1, 1}});
    // Starts again from a full list, since the first call narrowed it; the failed call must leave
    // all five entries.
    exposure = exposure_fixture();
    const Captured none = capture([&] { check_outcome_exposure_alleles(other, exposure); });
    EXPECT_TRUE(threw_message(none, "Error: no SNPs in common."));
    EXPECT_EQ(exposure.snp_include.size(), 5u);
}

TEST(ReferenceOutcomeExposureAlleles, ReferenceOrderAndCountedAllele) {
    BfileData ref =
        make_bfile({{"e4", "A", "G"}, {"e1", "G", "A"}, {"e2", "A", "G"}, {"e3", "A", "G"}, {"e5", "A", "C"}});
    EqtlData exposure = exposure_fixture();
    EqtlData outcome = outcome_fixture();
    make_dense(outcome);
    const Captured o = capture([&] { check_reference_outcome_exposure_alleles(ref, outcome, exposure); });
    ASSERT_FALSE(o.ended) << o.message;
    // e3 (outcome strand) and e5 (reference allele C) are dropped.
    const Names expect = {"e4", "e1", "e2"};
    // The reference order wins here over both QTL orders, and a SNP must match in all three sets
    // to stay.
    EXPECT_EQ(included(ref.snp_name, ref.snp_include), expect);
    EXPECT_EQ(included(outcome.snp_name, outcome.snp_include), expect);
    EXPECT_EQ(included(exposure.snp_name, exposure.snp_include), expect);
    // e1: the reference counts the exposure's first allele; the outcome is untouched.
    EXPECT_EQ(ref_allele_of(ref, 1), "A");
    EXPECT_EQ(other_allele_of(ref, 1), "G");
    // Only the choice of counted allele changes; the .bim column of row 1 still reads G.
    EXPECT_EQ(ref.allele1[1], "G");
    EXPECT_EQ(outcome.dense_beta[0][2], 3);
    // e2 and e4 are flipped in the outcome; e5 is dropped and keeps its effects.
    EXPECT_EQ(outcome.dense_beta[0], (Floats{1, -2, 3, 4, -5, 6}));
    EXPECT_EQ(outcome.snp_allele1[0], "G");
    EXPECT_EQ(ref.snp_map.size(), 3u);
    EXPECT_NE(o.out.find("3 SNPs are included after allele check. \n"), std::string::npos);
    // Searching backwards from position 0 can only match at the start, so this tests that the
    // output begins with the text.
    EXPECT_EQ(o.out.rfind("Checking the consistency of the alleles of each SNP between pairwise "
                          "data sets (including the GWAS summary data, the eQTL summary data and "
                          "the LD reference data).\n\n",
                          0),
              0u);
}

// The check fails in two stages, first reference against outcome and then against the exposure,
// each with its own text. The first text also depends on whether the outcome include list is
// complete.
TEST(ReferenceOutcomeExposureAlleles, NoCommonSnpTexts) {
    struct Case {
        const char* label;
        Names ref_names;
        bool narrow;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"reference and outcome share nothing, complete",
         {"x"},
         false,
         "Error: no common SNPs between PLink data and GWAS data."},
        {"reference and outcome share nothing, narrowed",
         {"x"},
         true,
         "Error: no common SNPs between PLink data and eTrait data."},
        {"the shared SNP is not in the exposure", {"o_only"}, false, "Error: no common SNPs found."},
        {"the shared SNP is not included in the outcome",
         {"e2", "e1"},
         true,
         "Error: no common SNPs between PLink data and eTrait data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<BimRow> bim;
        for (const std::string& n : c.ref_names) bim.push_back({n, "A", "G"});
        BfileData ref = make_bfile(bim);
        EqtlData exposure = exposure_fixture();
        EqtlData outcome = outcome_fixture();
        // Row 0 is e5, which none of the narrowed cases has in its reference, so the first stage
        // finds nothing.
        if (c.narrow) outcome.snp_include = {0};
        const auto before = outcome.snp_include;
        const Captured o = capture([&] { check_reference_outcome_exposure_alleles(ref, outcome, exposure); });
        EXPECT_TRUE(threw_message(o, c.text)) << o.message;
        EXPECT_EQ(outcome.snp_include, before);
        EXPECT_EQ(ref.snp_include.size(), c.ref_names.size());
    }
}

// The reference list is read as positions in the two QTL lists, not as SNP rows: entries 1 and 2
// pick the second and third elements, so {5, 3, 4} becomes {3, 4} and the 5 at position 0 goes.
// This relies on the reference having been numbered from 0 in step with both lists before pruning.
TEST(AlignOutcomeExposure, PrunedPositionsLeaveBothLists) {
    BfileData ref;
    ref.snp_include = {1, 2};
    EqtlData outcome, exposure;
    outcome.snp_include = {5, 3, 4};
    exposure.snp_include = {0, 1, 2};
    align_outcome_exposure_to_reference(ref, outcome, exposure);
    EXPECT_EQ(outcome.snp_include, (std::vector<int>{3, 4}));
    EXPECT_EQ(exposure.snp_include, (std::vector<int>{1, 2}));
}
