/*
 * Pins down how significant entries away from a probe are gathered into regions, along with the
 * sorting and string-clearing helpers that go with that search. The region tests turn short Spec
 * rows into entries through build, run find_trans_regions with a probe, a cis distance, a trans
 * distance and a p-value threshold, and compare the outcome with values worked out by hand or from
 * the chi-square tail. Rows for the region search are written in ascending chromosome and
 * position, the order sort_trans_entries produces.
 */
#include "engine/trans_regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/chi_square.h"

namespace {

// -9 is exact in binary floating point, so the == test in build is reliable; the price is that no
// row can ask for a real z of -9.
constexpr float kMissing = -9.0f;

// One entry of a layout: z is the stored effect over a standard error of 1;
// z == kMissing stores a missing standard error instead.
struct Spec {
    int32_t chr;
    int32_t bp;
    float z;
    std::string name = "";
};

// An expected region. The bounds are 64-bit because a position plus the trans distance can pass
// 2147483647: the last layout case expects a right bound of 5000000000.
struct Region {
    int32_t chr;
    int64_t left;
    int64_t right;
    int32_t count;
};

// Rows of the table are filled by position, so a case that changes trans must also spell out
// probe_chr, probe_bp and cis before it.
struct Case {
    const char* what;
    std::vector<Spec> entries;
    std::vector<Region> regions;
    // Members of all regions in one list, in the order taken: the top, then the left scan
    // outwards, then the right scan.
    std::vector<int32_t> members;
    int32_t probe_chr = 1;
    int32_t probe_bp = 1000000;
    int64_t cis = 100000;  // cis window on chromosome 1: [900000, 1100000]
    int64_t trans = 50000;
    double threshold = 5e-8;  // z = 10 passes, z = 1 does not
};

// Names default to one per entry so that keys differ; the texts live as long
// as the case.
std::vector<TransEntry> build(const std::vector<Spec>& specs, std::vector<std::string>& names) {
    names.clear();
    names.reserve(specs.size());
    for (size_t i = 0; i < specs.size(); ++i)
        names.push_back(specs[i].name.empty() ? "rs" + std::to_string(i) : specs[i].name);
    std::vector<TransEntry> out;
    for (size_t i = 0; i < specs.size(); ++i) {
        TransEntry e;
        e.snp_name = names[i];
        e.a1 = "A";
        e.a2 = "G";
        e.chr = specs[i].chr;
        e.bp = specs[i].bp;
        // Equal to the row's place in specs, so expected members can be read as row numbers of the
        // case.
        e.snp_index = static_cast<int32_t>(i);
        if (specs[i].z == kMissing) {
            e.b_eqtl = 1;
            // The effect stays a valid number, so only the standard error can disqualify the
            // entry.
            e.se_eqtl = -9;
        } else {
            e.b_eqtl = specs[i].z;
            e.se_eqtl = 1;
        }
        out.push_back(e);
    }
    return out;
}

// z = 5.5 sits at this threshold exactly: it opens a region but does not carry
// the window on when met by a right scan.
double threshold_of_z55() { return chi_square_p_value(5.5 * 5.5, 1); }

// Right scans measure from an anchor that starts at the top and moves to a significant entry when
// one is taken. With a trans distance of 50000, significant entries at 500000 and 540000 reach
// 580000, which is 40000 from the second; if 540000 is weak, 580000 is 80000 from the anchor and
// stays out. With no cis entry in reach, a weak last entry is itself the bound (540000), while an
// empty side gets the full distance (550000).
std::vector<Case> layout_cases() {
    // A top at 585000 scans left to 540000, where the region of 500000 ends, so the two merge into
    // 450000 to 635000; the entry at 540000 is counted once, giving 3. A top at 590000 stops at
    // 560000, beyond 550000, and both regions stay. Sharing an edge is not enough: the two "dup"
    // tops both have 550000 as a bound and remain two regions. A cis entry in reach sets a bound
    // but is not counted.
    return {
        {"no entries", {}, {}, {}},
        {"nothing significant", {{2, 500000, 1}, {3, 10, 2}}, {}, {}},
        {"significant entries inside the cis window never open a region",
         {{1, 900000, 10}, {1, 1000000, 10}, {1, 1100000, 10}},
         {},
         {}},
        {"a lone top spans the trans window", {{2, 500000, 10}}, {{2, 450000, 550000, 1}}, {0}},
        {"the left bound is clamped at 0", {{2, 20000, 10}}, {{2, 0, 70000, 1}}, {0}},
        {"the left scan takes near entries, nearest first",
         {{2, 440000, 1}, {2, 460000, 1}, {2, 480000, 1}, {2, 500000, 10}},
         {{2, 460000, 550000, 3}},
         {3, 2, 1}},
        {"entries at exactly the trans window's distance are in, one bp further out",
         {{2, 449999, 1}, {2, 450000, 1}, {2, 500000, 10}, {2, 550000, 1}, {2, 550001, 1}},
         {{2, 450000, 550000, 3}},
         {2, 1, 3}},
        {"a significant neighbour carries the window on",
         {{2, 500000, 10}, {2, 540000, 10}, {2, 580000, 1}},
         {{2, 450000, 580000, 3}},
         {0, 1, 2}},
        {"a weak neighbour does not carry the window on",
         {{2, 500000, 10}, {2, 540000, 1}, {2, 580000, 1}},
         {{2, 450000, 540000, 2}},
         {0, 1}},
        {"a chain of significant entries grows one region",
         {{2, 500000, 10}, {2, 549000, 10}, {2, 598000, 10}, {2, 647000, 1}, {2, 700000, 1}},
         {{2, 450000, 647000, 4}},
         {0, 1, 2, 3}},
        {"tops far apart make two regions",
         {{2, 500000, 10}, {2, 700000, 10}},
         {{2, 450000, 550000, 1}, {2, 650000, 750000, 1}},
         {0, 1}},
        {"a left scan reaching the previous right bound merges",
         {{2, 500000, 10}, {2, 540000, 1}, {2, 585000, 10}},
         {{2, 450000, 635000, 3}},
         {0, 1, 2}},
        {"a left scan stopping short of the previous right bound does not merge",
         {{2, 500000, 10}, {2, 560000, 1}, {2, 590000, 10}},
         {{2, 450000, 550000, 1}, {2, 560000, 640000, 2}},
         {0, 2, 1}},
        {"merging adds the later counts and keeps the left bound",
         {{2, 460000, 1}, {2, 500000, 10}, {2, 540000, 1}, {2, 580000, 10}, {2, 610000, 1}},
         {{2, 460000, 610000, 5}},
         {1, 0, 2, 3, 4}},
        {"regions never cross chromosomes",
         {{2, 990000, 10}, {2, 1000000, 1}, {3, 5000, 10}, {3, 30000, 1}},
         {{2, 940000, 1000000, 2}, {3, 0, 30000, 2}},
         {0, 1, 2, 3}},
        {"the same position on another chromosome does not merge",
         {{2, 500000, 10}, {3, 500000, 10}},
         {{2, 450000, 550000, 1}, {3, 450000, 550000, 1}},
         {0, 1}},
        {"missing standard errors are neither members nor bounds",
         {{2, 470000, kMissing}, {2, 500000, 10}, {2, 530000, kMissing}},
         {{2, 450000, 550000, 1}},
         {1}},
        {"a missing standard error is never a top", {{2, 500000, kMissing}}, {}, {}},
        {"the cis window's upper edge is inside it; one bp further is trans",
         {{1, 1100000, 1}, {1, 1100001, 10}},
         {{1, 1100000, 1150001, 1}},
         {1}},
        {"the cis window's lower edge is inside it", {{1, 899999, 10}, {1, 900000, 1}}, {{1, 849999, 900000, 1}}, {0}},
        {"a cis entry ends the right scan and bounds it",
         {{1, 850000, 10}, {1, 880000, 1}, {1, 900000, 1}, {1, 920000, 1}},
         {{1, 800000, 900000, 2}},
         {0, 1}},
        {"a cis window reaching below 0 holds position 0",
         {{1, 0, 10}, {1, 150001, 10}},
         {{1, 100001, 200001, 1}},
         {1},
         1,
         50000,
         100000},
        {"a SNP already taken adds nothing; a region may count 0",
         {{2, 500000, 10, "dup"}, {2, 600000, 10, "dup"}},
         {{2, 450000, 550000, 1}, {2, 550000, 650000, 0}},
         {0}},
        {"windows beyond 32 bits are neither truncated nor wrapped",
         {{2, 2000000000, 10}},
         {{2, 0, 5000000000LL, 1}},
         {0},
         1,
         1000000,
         100000,
         3000000000LL},
    };
}

TEST(FindTransRegions, LayoutTable) {
    for (const Case& c : layout_cases()) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        std::vector<TransEntry> entries = build(c.entries, names);
        TransRegions r;
        r.chr.push_back(99);  // stale content must not leak into the result
        find_trans_regions(r, c.probe_chr, c.probe_bp, entries, c.cis, c.trans, c.threshold);
        // The sizes are asserted before the loop below indexes the vectors; a mismatch ends the
        // whole test, so later cases do not run.
        ASSERT_EQ(r.size(), c.regions.size());
        ASSERT_EQ(r.snp_count.size(), r.size());
        ASSERT_EQ(r.left_bound.size(), r.size());
        ASSERT_EQ(r.right_bound.size(), r.size());
        for (size_t k = 0; k < c.regions.size(); ++k) {
            SCOPED_TRACE("region " + std::to_string(k));
            EXPECT_EQ(r.chr[k], c.regions[k].chr);
            EXPECT_EQ(r.left_bound[k], c.regions[k].left);
            EXPECT_EQ(r.right_bound[k], c.regions[k].right);
            EXPECT_EQ(r.snp_count[k], c.regions[k].count);
        }
        // The list has no separators, and snp_count tells where a region's share ends: counts 1
        // and 2 split {0, 2, 1} into {0} and {2, 1}.
        EXPECT_EQ(r.member_indices, c.members);
    }
}

TEST(FindTransRegions, ThresholdItselfOpensButDoesNotCarry) {
    // 5.5 and its square 30.25 are exact in float and double, so rounding of z cannot push the
    // entry off the threshold.
    const double at = threshold_of_z55();
    std::vector<std::string> names;
    // As a top, p equal to the threshold qualifies.
    std::vector<TransEntry> lone = build({{2, 500000, 5.5f}}, names);
    TransRegions r;
    find_trans_regions(r, 1, 1000000, lone, 100000, 50000, at);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.left_bound[0], 450000);
    // Taken by a right scan it does not move the anchor: the entry at 580000
    // is 80000 from the top.
    std::vector<TransEntry> chain = build({{2, 500000, 10}, {2, 540000, 5.5f}, {2, 580000, 1}}, names);
    find_trans_regions(r, 1, 1000000, chain, 100000, 50000, at);
    ASSERT_EQ(r.size(), 1u);
    // Had the entry at 540000 carried the window on, or opened a region of its own, 580000 would
    // be only 40000 away and the bound would have moved there.
    EXPECT_EQ(r.right_bound[0], 540000);
    EXPECT_EQ(r.snp_count[0], 2);
    // Just above the threshold the same entry does not open a region.
    find_trans_regions(r, 1, 1000000, lone, 100000, 50000, at * (1 - 1e-12));
    // A relative step of 1e-12 is far above double rounding, so the threshold really is smaller; r
    // must also lose the region left by the call before.
    EXPECT_EQ(r.size(), 0u);
}

TEST(FindTransRegions, EntryPValueUsesSinglePrecisionRatio) {
    // The stored floats 3 and 0.3 divide to 10 in single precision but to
    // 9.9999996 in double; the single-precision quotient decides.
    const float zf = 3.0f / 0.3f;
    // The cast keeps the value the float really holds, slightly above 0.3; a plain 0.3 here would
    // hide the difference. Floats just below 10 are about 9.5e-7 apart, so 9.9999996 rounds up to
    // 10 in zf.
    const double zd = 3.0 / static_cast<double>(0.3f);
    ASSERT_GT(static_cast<double>(zf), zd);
    const double p_float = chi_square_p_value(static_cast<double>(zf) * zf, 1);
    const double p_double = chi_square_p_value(zd * zd, 1);
    ASSERT_LT(p_float, p_double);
    std::vector<std::string> names;
    std::vector<TransEntry> e = build({{2, 500000, 1}}, names);
    e[0].b_eqtl = 3.0f;
    e[0].se_eqtl = 0.3f;
    TransRegions r;
    // Halfway between the two p-values, the single-precision ratio passes and the double one
    // fails, so one region proves which was used.
    const double between = (p_float + p_double) / 2;
    find_trans_regions(r, 1, 1000000, e, 100000, 50000, between);
    EXPECT_EQ(r.size(), 1u);
}

TEST(FindTransRegions, ShortcutAgreesWithTheTailNearEveryThreshold) {
    // Entries are settled without the tail far below the threshold's quantile;
    // near it the decision must equal the tail's own.
    std::vector<std::string> names;
    std::vector<TransEntry> e = build({{2, 500000, 1}}, names);
    TransRegions r;
    for (double thr : {1e-300, 1e-100, 1e-38, 5e-8, 1e-3, 0.05, 0.5, 0.999}) {
        // The value of chi-square whose upper tail is thr, hence the z^2 at which the decision
        // flips.
        const double q = chi_square_quantile(thr, 1);
        // The offsets apply to z^2, so z moves by about half as much, up to 1e-6 in relative terms
        // on either side.
        for (double rel = -2e-6; rel <= 2e-6; rel += 1e-7) {
            const float z = static_cast<float>(std::sqrt(q * (1 + rel)));
            e[0].b_eqtl = z;
            // Taken from the rounded float z and not from rel, because neighbouring steps can
            // round to the same float or land on the other side of the threshold.
            const double p = chi_square_p_value(static_cast<double>(z) * z, 1);
            find_trans_regions(r, 1, 1000000, e, 100000, 50000, thr);
            EXPECT_EQ(r.size() == 1, p <= thr) << "threshold " << thr << " z " << z;
        }
    }
}

TEST(SortTransEntries, ChromosomeThenPositionWithTiesInBuildOrder) {
    std::vector<std::string> names;
    std::vector<TransEntry> e =
        build({{3, 10, 1}, {1, 500, 1}, {2, 7, 1}, {1, 500, 1}, {1, 20, 1}, {1, 500, 1}}, names);
    sort_trans_entries(e);
    std::vector<int32_t> order;
    for (const TransEntry& x : e) order.push_back(x.snp_index);
    // Row 4 (1:20) leads, rows 1, 3 and 5 share 1:500 and keep their build order, then come 2:7
    // and 3:10.
    EXPECT_EQ(order, (std::vector<int32_t>{4, 1, 3, 5, 2, 0}));
}

TEST(SortTransEntries, ComparatorIsAStrictOrdering) {
    TransEntry a, b;
    a.chr = b.chr = 5;
    a.bp = b.bp = 100;
    EXPECT_FALSE(compare_trans_entries_by_position(a, b));
    EXPECT_FALSE(compare_trans_entries_by_position(b, a));
    b.bp = 101;
    EXPECT_TRUE(compare_trans_entries_by_position(a, b));
    EXPECT_FALSE(compare_trans_entries_by_position(b, a));
    // The chromosome outranks the position: 4:101 sorts before 5:100.
    b.chr = 4;
    EXPECT_FALSE(compare_trans_entries_by_position(a, b));
    EXPECT_TRUE(compare_trans_entries_by_position(b, a));
}

TEST(ResetTransEntryStrings, DropsTextsKeepsLength) {
    std::vector<std::string> names;
    std::vector<TransEntry> e = build({{1, 1, 1}, {1, 2, 1}}, names);
    reset_trans_entry_strings(e);
    // The second call checks that entries already cleared can be cleared again.
    reset_trans_entry_strings(e);
    ASSERT_EQ(e.size(), 2u);
    for (const TransEntry& x : e) {
        EXPECT_TRUE(x.snp_name.empty());
        EXPECT_TRUE(x.a1.empty());
        EXPECT_TRUE(x.a2.empty());
    }
    std::vector<TransEntry> none;
    reset_trans_entry_strings(none);
    EXPECT_TRUE(none.empty());
}

TEST(FindTransRegions, EntriesWithoutAPValueNeverOpenOrCarryARegion) {
    // A standard error of 0 gives an infinite z (a tail of 0 by the formula),
    // effect and standard error 0 no number at all: neither is significant.
    std::vector<std::string> names;
    std::vector<TransEntry> e = build({{2, 500000, 1}, {2, 520000, 1}, {2, 540000, 1}, {2, 700000, 10}}, names);
    e[0].se_eqtl = 0;
    e[1].b_eqtl = 0;
    e[1].se_eqtl = 0;
    TransRegions r;
    // A threshold of 1 admits every real p-value, so only the lack of one can keep entries 0 and 1
    // from opening a region.
    find_trans_regions(r, 1, 1000000, e, 100000, 50000, 1.0);
    ASSERT_EQ(r.size(), 2u);  // entries 2 and 3 open regions; 0 and 1 only join
    // The top at 540000 takes 520000 and 500000 on its left. Had entry 0 opened a region, the
    // bound would be 450000.
    EXPECT_EQ(r.left_bound[0], 500000);
    EXPECT_EQ(r.right_bound[0], 590000);
    find_trans_regions(r, 1, 1000000, e, 100000, 50000, 5e-8);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.left_bound[0], 650000);
    EXPECT_EQ(r.right_bound[0], 750000);
}

}  // namespace
