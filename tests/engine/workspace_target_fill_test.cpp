#include <gtest/gtest.h>

#include "data/summary_data.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"
#include "genotype/ld_file.h"

namespace {

// Eight SNP rows; the centre SNP "c" is row 3 at chr 1 : 20000, the window is
// 1000 bp. Row 0 lies one base beyond the window, rows 1 and 6 exactly at its
// edges, row 2 shares the centre's position, row 4 is on chromosome 2, row 5
// lacks GWAS data, row 7 lies far beyond. The probe itself sits elsewhere.
struct Rows {
    EqtlData qtl;
    GwasData gwas;
    BfileData ref;
    LdSnpInfo ld;
    Rows() {
        qtl.snp_chr = {1, 1, 1, 1, 2, 1, 1, 1};
        qtl.snp_bp = {18999, 19000, 20000, 20000, 20000, 20500, 21000, 90000};
        qtl.snp_name = {"r0", "r1", "twin", "c", "r4", "r5", "r6", "r7"};
        for (int s = 0; s < 8; ++s) {
            qtl.snp_allele1.push_back("A");
            qtl.snp_allele2.push_back("G");
            qtl.snp_freq.push_back(0.05f * (s + 1));
            qtl.snp_include.push_back(s);
            gwas.beta.push_back(0.1 * s);
            gwas.se.push_back(s == 5 ? -9 : 0.05);
            gwas.p.push_back(0.01 * s);
            ref.snp_include.push_back(s);
            ref.mu.push_back(0.1 * s);
            ld.snp_include.push_back(7 - s);
            ld.snp_freq.push_back(0.9f - 0.1f * s);
        }
        qtl.snp_num = 8;
        qtl.probe_chr = {1, 1};
        qtl.probe_bp = {500000, 0};
        qtl.probe_num = 2;
    }
    void dense() {
        qtl.layout = ValueLayout::Dense;
        qtl.dense_beta.assign(2, std::vector<float>(8, 0.2f));
        qtl.dense_se.assign(2, std::vector<float>(8, 0.04f));
    }
    // Probe 0 stores `rows` in that order; probe 1 stores nothing.
    void sparse(const std::vector<int>& rows) {
        qtl.layout = ValueLayout::Sparse;
        const uint64_t n = rows.size();
        qtl.sparse_offsets = {0, n, 2 * n, 2 * n, 2 * n};
        for (int r : rows) qtl.sparse_snp_index.push_back(static_cast<uint32_t>(r));
        for (int r : rows) qtl.sparse_snp_index.push_back(static_cast<uint32_t>(r));
        for (int r : rows) qtl.sparse_values.push_back(0.1f * static_cast<float>(r + 1));
        for (size_t i = 0; i < rows.size(); ++i) qtl.sparse_values.push_back(0.05f);
        qtl.value_num = qtl.sparse_values.size();
    }
};

const RegionCentre kCentre{3, 20000, 1};

ProbeWorkspace around(const Rows& r, int probe, const std::string& target, int32_t* found,
                      RegionCentre centre = kCentre) {
    ProbeWorkspace ws;
    ws.probe_index = probe;
    *found = fill_probe_workspace_around_snp(r.ref, r.gwas, r.qtl, ws, centre, target, 1000, false);
    return ws;
}

}  // namespace

TEST(FillAroundSnp, DenseTakesTheCentreRowsDownwardThenUpward) {
    Rows r;
    r.dense();
    int32_t found = 0;
    ProbeWorkspace ws = around(r, 0, "c", &found);
    // Rows 3, 2, 1 (then 0 beyond the window), then 4 (other chromosome), 5 (no
    // GWAS), 6 at the far edge, 7 beyond.
    EXPECT_EQ(ws.snp_index, (std::vector<int32_t>{3, 2, 1, 6}));
    EXPECT_EQ(found, 0);
    EXPECT_DOUBLE_EQ(ws.freq[1], 0.1 * 2 * 0.5);
    EXPECT_DOUBLE_EQ(ws.b_gwas[3], 0.6);
    EXPECT_EQ(ws.snp_bp, (std::vector<int32_t>{20000, 20000, 19000, 21000}));
}

TEST(FillAroundSnp, TargetRecognition) {
    // By name the named SNP is the target even when another SNP shares its
    // position and is taken after it; without a name the last SNP at the
    // centre's position is.
    struct Case {
        std::vector<int> stored;
        std::string target;
        int32_t want;  // position in the workspace, or -9
    } cases[] = {
        {{3, 2, 1}, "c", 0}, {{2, 3, 1}, "c", 1}, {{3, 2, 1}, "", 1},
        {{2, 3, 1}, "", 1},  {{1, 6}, "", -9},    {{2, 1}, "c", -9},  // the named target is not stored
        {{3, 2}, "r7", -9},
    };
    for (const Case& c : cases) {
        Rows r;
        r.sparse(c.stored);
        int32_t found = 0;
        around(r, 0, c.target, &found);
        EXPECT_EQ(found, c.want) << "target '" << c.target << "' first stored row " << c.stored[0];
    }
}

TEST(FillAroundSnp, SparseKeepsStoredOrderAndFollowsTheCentreChromosome) {
    Rows r;
    r.sparse({7, 6, 5, 4, 0, 1, 2, 3});
    int32_t found = 0;
    ProbeWorkspace ws = around(r, 0, "c", &found);
    EXPECT_EQ(ws.snp_index, (std::vector<int32_t>{6, 1, 2, 3}));
    EXPECT_EQ(found, 3);
    EXPECT_DOUBLE_EQ(ws.b_eqtl[0], static_cast<double>(0.7f));
    // Centred on a chromosome-2 SNP, only row 4 qualifies.
    ws = around(r, 0, "r4", &found, RegionCentre{4, 20000, 2});
    EXPECT_EQ(ws.snp_index, (std::vector<int32_t>{4}));
    EXPECT_EQ(found, 0);
    // A probe without stored pairs.
    ws = around(r, 1, "c", &found);
    EXPECT_EQ(ws.size(), 0u);
    EXPECT_EQ(found, -9);
}

TEST(FillAroundSnp, FrequencySources) {
    Rows r;
    r.dense();
    ProbeWorkspace ws;
    ws.probe_index = 0;
    fill_probe_workspace_around_snp_ld_file(r.ld, r.gwas, r.qtl, ws, kCentre, "c", 1000, false);
    ASSERT_EQ(ws.snp_index, (std::vector<int32_t>{3, 2, 1, 6}));
    // The LD table's frequency of its row snp_include[3] = 4.
    EXPECT_DOUBLE_EQ(ws.freq[0], static_cast<double>(r.ld.snp_freq[4]));
    clear_probe_workspace(ws);
    fill_probe_workspace_around_snp_ld_file(r.ld, r.gwas, r.qtl, ws, kCentre, "c", 1000, true);
    EXPECT_DOUBLE_EQ(ws.freq[0], static_cast<double>(r.qtl.snp_freq[3]));
}

TEST(FillBpRange, BothEndsTakenAndGwasNotTested) {
    Rows r;
    r.sparse({0, 1, 2, 3, 4, 5, 6, 7});
    ProbeWorkspace ws;
    ws.probe_index = 0;
    ws.probe_chr = 1;
    int32_t found = fill_probe_workspace_bp_range(r.ref, r.gwas, r.qtl, ws, "r5", 19000, 20500, false);
    EXPECT_EQ(ws.snp_index, (std::vector<int32_t>{1, 2, 3, 5}));  // row 5 has no GWAS data
    EXPECT_EQ(found, 3);
    // The set's chromosome must also be the probe's.
    clear_probe_workspace(ws);
    ws.probe_chr = 2;
    EXPECT_EQ(fill_probe_workspace_bp_range(r.ref, r.gwas, r.qtl, ws, "", 0, 100000, false), -9);
    EXPECT_EQ(ws.size(), 0u);
}

TEST(FillBpRange, DenseNeedsTheReferenceRows) {
    Rows r;
    r.dense();
    ProbeWorkspace ws;
    ws.probe_index = 0;
    ws.probe_chr = 1;
    fill_probe_workspace_bp_range(r.ref, r.gwas, r.qtl, ws, "", 20000, 20000, false);
    EXPECT_EQ(ws.snp_index, (std::vector<int32_t>{2, 3}));
    r.ref.snp_include.clear();
    clear_probe_workspace(ws);
    EXPECT_EQ(fill_probe_workspace_bp_range(r.ref, r.gwas, r.qtl, ws, "c", 0, 100000, true), -9);
    EXPECT_EQ(ws.size(), 0u);
}
