/*
 * Checks how a ProbeWorkspace is ranked, copied, cut down and cleared, and which SNPs LD pruning
 * names for removal. numbered_workspace builds parallel vectors whose values encode their old
 * index, and expect_entries decodes them after a copy or subset, so a vector left behind or moved
 * in another order shows up as a mismatch. The ranking and pruning tests are tables of small cases
 * that compare whole position lists, so the order of the result counts as well as its members.
 */
#include "engine/workspace.h"

#include <gtest/gtest.h>

namespace {

// A workspace whose entry k carries k in every numeric field (and z as given),
// so a copy or subset shows which old entry each new one came from.
ProbeWorkspace numbered_workspace(const std::vector<double>& z) {
    ProbeWorkspace ws;
    ws.probe_chr = 7;
    ws.probe_index = 11;
    for (size_t k = 0; k < z.size(); ++k) {
        double v = static_cast<double>(k);
        ws.b_eqtl.push_back(v);
        ws.se_eqtl.push_back(v + 0.1);
        ws.freq.push_back(v + 0.2);
        ws.b_gwas.push_back(v + 0.3);
        ws.se_gwas.push_back(v + 0.4);
        ws.p_gwas.push_back(v + 0.5);
        // z comes from the caller because the ranking test needs signs and ties that the index
        // pattern cannot give.
        ws.z_eqtl.push_back(z[k]);
        ws.snp_index.push_back(static_cast<int32_t>(100 + k));
        ws.snp_bp.push_back(static_cast<int32_t>(1000 + k));
        ws.snp_chr.push_back(static_cast<int32_t>(k % 3));
        ws.snp_name.push_back("rs" + std::to_string(k));
        ws.a1.push_back("A" + std::to_string(k));
        ws.a2.push_back("G" + std::to_string(k));
    }
    return ws;
}

// Entry k of got must be entry from[k] of the numbered workspace, in all 13 vectors.
void expect_entries(const ProbeWorkspace& got, const std::vector<int>& from, const std::vector<double>& z) {
    // A fatal assertion returns from this helper at once, so the loop below never indexes past a
    // result that is too short.
    ASSERT_EQ(got.size(), from.size());
    for (size_t k = 0; k < from.size(); ++k) {
        double v = from[k];
        EXPECT_EQ(got.b_eqtl[k], v);
        // Exact comparison of doubles works here because both sides evaluate the same sum from the
        // same integer, and a copy must not change a bit.
        EXPECT_EQ(got.se_eqtl[k], v + 0.1);
        EXPECT_EQ(got.freq[k], v + 0.2);
        EXPECT_EQ(got.b_gwas[k], v + 0.3);
        EXPECT_EQ(got.se_gwas[k], v + 0.4);
        EXPECT_EQ(got.p_gwas[k], v + 0.5);
        EXPECT_EQ(got.z_eqtl[k], z[from[k]]);
        EXPECT_EQ(got.snp_index[k], 100 + from[k]);
        EXPECT_EQ(got.snp_bp[k], 1000 + from[k]);
        EXPECT_EQ(got.snp_chr[k], from[k] % 3);
        EXPECT_EQ(got.snp_name[k], "rs" + std::to_string(from[k]));
        EXPECT_EQ(got.a1[k], "A" + std::to_string(from[k]));
        EXPECT_EQ(got.a2[k], "G" + std::to_string(from[k]));
    }
}

}  // namespace

TEST(KeepTopSnpsByAbsZ, CutsRanksAndBreaksTiesByLaterPosition) {
    const std::vector<double> z = {1.0, -5.0, 3.0, 4.0, -4.0, 0.5};
    struct Case {
        PositionList in;
        int32_t n;
        PositionList want;
    } cases[] = {
        {{0, 2, 5}, 3, {0, 2, 5}},                         // exactly n: untouched, unsorted
        {{0, 2, 5}, 5, {0, 2, 5}},                         // fewer than n
        {{0, 2, 5, 1}, 3, {1, 2, 0}},                      // n + 1: sorted by |z| descending
        {{3, 4, 0}, 2, {4, 3}},                            // |4| == |-4|: larger position first
        {{0, 1, 2, 3, 4, 5}, 1, {1}}, {{0, 1, 2}, 0, {}},  // zero empties
        {{5, 0, 1}, -1, {5, 0, 1}},                        // negative: no maximum
    };
    ProbeWorkspace ws = numbered_workspace(z);
    for (const Case& c : cases) {
        // The function edits the list in place, so it gets a copy and c.in stays as written. For
        // {0, 2, 5, 1} with n = 3 the sizes are 1, 3, 0.5 and 5: position 5 is cut and 1, 2, 0
        // remain.
        PositionList p = c.in;
        keep_top_snps_by_abs_z(ws, p, c.n);
        EXPECT_EQ(p, c.want) << "n=" << c.n;
    }
}

TEST(ProbeWorkspaceSubsets, CopyAndSubsetFollowTheListInAllVectors) {
    const std::vector<double> z = {0.1, 0.2, 0.3, 0.4};
    ProbeWorkspace src = numbered_workspace(z);

    ProbeWorkspace dst;
    // The list is out of order and names 3 twice, so the copy must follow it literally, without
    // sorting or removing duplicates.
    copy_probe_workspace_subset(src, {3, 1, 3}, dst);
    EXPECT_EQ(dst.probe_chr, 7);
    EXPECT_EQ(dst.probe_index, 11);
    expect_entries(dst, {3, 1, 3}, z);

    ProbeWorkspace ws = numbered_workspace(z);
    // A descending list is the hard case in place: writing entry 2 into slot 0 before entry 0 is
    // read would leave entry 2 in both slots.
    subset_probe_workspace(ws, {2, 0});
    EXPECT_EQ(ws.probe_chr, 7);
    EXPECT_EQ(ws.probe_index, 11);
    expect_entries(ws, {2, 0}, z);
}

TEST(ProbeWorkspaceSubsets, GenotypeColumnsMoveWithTheEntries) {
    const std::vector<double> z = {0.1, 0.2, 0.3};
    ProbeWorkspace ws = numbered_workspace(z);
    Eigen::MatrixXd g(4, 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) g(r, c) = 10 * c + r;
    // Column c holds 10 * c + r, so after {2, 0} the first column must read 20 + r and the second
    // r, with all 4 rows kept.
    subset_probe_workspace_with_genotypes(ws, {2, 0}, g);
    expect_entries(ws, {2, 0}, z);
    ASSERT_EQ(g.rows(), 4);
    ASSERT_EQ(g.cols(), 2);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(g(r, 0), 20 + r);
        EXPECT_EQ(g(r, 1), r);
    }
}

TEST(ClearProbeWorkspace, EmptiesVectorsKeepsProbe) {
    ProbeWorkspace ws = numbered_workspace({1, 2});
    clear_probe_workspace(ws);
    EXPECT_EQ(ws.size(), 0u);
    EXPECT_TRUE(ws.snp_name.empty() && ws.a2.empty() && ws.snp_index.empty() && ws.z_eqtl.empty());
    EXPECT_EQ(ws.probe_index, 11);
    EXPECT_EQ(ws.probe_chr, 7);
}

TEST(FindLdPrunedSnps, DropsTheMemberInMorePairs) {
    // Pairs above 0.5 are given as (i, j, r); every other pair is 0.1.
    struct Case {
        const char* name;
        int n;
        std::vector<std::tuple<int, int, double>> high;
        PositionList want;
    } cases[] = {
        {"none", 4, {}, {}},
        {"one pair drops the earlier", 4, {{0, 1, 0.8}}, {0}},
        {"negative r counts by size", 3, {{1, 2, -0.9}}, {1}},
        {"equal to the threshold stays", 3, {{0, 1, 0.5}}, {}},
        {"chain drops the middle", 3, {{0, 1, 0.9}, {1, 2, 0.9}}, {1}},
        {"triangle keeps the last", 3, {{0, 1, 0.9}, {0, 2, 0.9}, {1, 2, 0.9}}, {0, 1}},
        {"only the leading block is read", 2, {{1, 2, 0.9}}, {}},
        {"hub goes, leaves stay", 5, {{2, 0, 0.7}, {2, 1, 0.7}, {2, 4, 0.7}}, {2}},
    };
    for (const Case& c : cases) {
        // The matrix stays 5 by 5 while c.n varies, so a case can place a high pair outside the
        // leading block: with n = 2 the pair (1, 2) must have no effect.
        Eigen::MatrixXd ld = Eigen::MatrixXd::Constant(5, 5, 0.1);
        ld.diagonal().setOnes();
        for (auto [i, j, r] : c.high) ld(i, j) = ld(j, i) = r;
        // The stale 42 appears in no expected list, so the call has to replace the old contents,
        // even when nothing is pruned.
        PositionList removed = {42};
        find_ld_pruned_snps(ld, 0.5, c.n, removed);
        EXPECT_EQ(removed, c.want) << c.name;
    }
}
