#include <gtest/gtest.h>

#include <cmath>

#include "common/numeric.h"
#include "data/summary_data.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"

namespace {

// Six SNP rows around probe 0 at chr 1 : 10000 with a 1000 bp window, and the
// QTL pair of each row for probe 0 (probe 1 has none).
struct Region {
    EqtlData qtl;
    GwasData gwas;
    BfileData ref;
    // row: 0 in window; 1 exactly at the edge; 2 one base beyond; 3 other
    // chromosome; 4 GWAS se missing; 5 QTL se 0 (an unusable pair).
    Region() {
        qtl.snp_chr = {1, 1, 1, 2, 1, 1};
        qtl.snp_bp = {10500, 9000, 11001, 10000, 10200, 10100};
        for (int s = 0; s < 6; ++s) {
            qtl.snp_name.push_back("rs" + std::to_string(s));
            qtl.snp_allele1.push_back("A");
            qtl.snp_allele2.push_back("C");
            qtl.snp_freq.push_back(0.1f * (s + 1));
            qtl.snp_include.push_back(s);
            gwas.beta.push_back(0.01 * s);
            gwas.se.push_back(s == 4 ? -9 : 0.02);
            gwas.p.push_back(0.5);
            ref.snp_include.push_back(5 - s);  // reference rows in another order
        }
        qtl.snp_num = 6;
        ref.mu = {0.2, 0.4, 0.6, 0.8, 1.0, 1.2};
        qtl.probe_chr = {1, 1};
        qtl.probe_bp = {10000, 50000};
        qtl.probe_num = 2;
    }
    void make_sparse(const std::vector<int>& rows) {
        qtl.layout = ValueLayout::Sparse;
        uint64_t n = rows.size();
        qtl.sparse_offsets = {0, n, 2 * n, 2 * n, 2 * n};
        for (int s : rows) qtl.sparse_snp_index.push_back(static_cast<uint32_t>(s));
        for (int s : rows) qtl.sparse_snp_index.push_back(static_cast<uint32_t>(s));
        for (int s : rows) qtl.sparse_values.push_back(0.3f + 0.1f * s);
        for (int s : rows) qtl.sparse_values.push_back(s == 5 ? 0.0f : 0.07f);
        qtl.value_num = qtl.sparse_values.size();
    }
    void make_dense(int missing_row) {
        qtl.layout = ValueLayout::Dense;
        qtl.dense_beta.assign(2, std::vector<float>(6, -9.0f));
        qtl.dense_se.assign(2, std::vector<float>(6, -9.0f));
        for (int s = 0; s < 6; ++s) {
            if (s == missing_row) continue;
            qtl.dense_beta[0][s] = 0.3f + 0.1f * s;
            qtl.dense_se[0][s] = s == 5 ? 0.0f : 0.07f;
        }
    }
};

ProbeWorkspace fill(Region& r, int probe, const std::string& target, bool qtl_freq, int32_t* found) {
    ProbeWorkspace ws;
    ws.probe_index = probe;
    *found = fill_probe_workspace_cis(r.ref, r.gwas, r.qtl, ws, target, 1000, qtl_freq);
    return ws;
}

}  // namespace

TEST(FillProbeWorkspaceCis, SparseKeepsStoredOrderAndTheWindowRules) {
    Region r;
    r.make_sparse({5, 4, 2, 0, 3, 1});
    int32_t found = 0;
    ProbeWorkspace ws = fill(r, 0, "rs1", false, &found);
    ASSERT_EQ(ws.snp_index, (std::vector<int32_t>{0, 1}));  // stored order: 0 before 1
    EXPECT_EQ(found, 1);
    EXPECT_EQ(ws.snp_name, (std::vector<std::string>{"rs0", "rs1"}));
    EXPECT_EQ(ws.snp_bp, (std::vector<int32_t>{10500, 9000}));
    EXPECT_DOUBLE_EQ(ws.b_eqtl[1], static_cast<double>(0.4f));
    EXPECT_DOUBLE_EQ(ws.se_eqtl[1], static_cast<double>(0.07f));
    EXPECT_EQ(ws.z_eqtl[1], static_cast<double>(0.4f / 0.07f));
    EXPECT_DOUBLE_EQ(ws.b_gwas[1], 0.01);
    // Reference frequency: half the mean count of reference row snp_include[s].
    EXPECT_DOUBLE_EQ(ws.freq[0], 1.2 * 0.5);
    EXPECT_DOUBLE_EQ(ws.freq[1], 1.0 * 0.5);
    for (auto* v : {&ws.se_gwas, &ws.p_gwas}) EXPECT_EQ(v->size(), 2u);
    EXPECT_EQ(ws.a1.size(), 2u);
    EXPECT_EQ(ws.snp_chr.size(), 2u);
}

TEST(FillProbeWorkspaceCis, DenseSkipsMissingPairsAndUsesQtlFrequencyOnRequest) {
    Region r;
    r.make_dense(1);  // the edge SNP has no pair for this probe
    int32_t found = 0;
    ProbeWorkspace ws = fill(r, 0, "rs9", true, &found);
    EXPECT_EQ(ws.snp_index, (std::vector<int32_t>{0}));
    EXPECT_EQ(found, -9);
    EXPECT_DOUBLE_EQ(ws.freq[0], static_cast<double>(0.1f));

    Region full;
    full.make_dense(-1);
    ws = fill(full, 0, "", false, &found);
    EXPECT_EQ(ws.snp_index, (std::vector<int32_t>{0, 1}));  // ascending rows
    EXPECT_EQ(found, -9);
}

TEST(FillProbeWorkspaceCis, ProbeWithoutValuesGivesAnEmptyWorkspace) {
    Region r;
    r.make_sparse({0, 1});
    int32_t found = 0;
    ProbeWorkspace ws = fill(r, 1, "rs0", false, &found);
    EXPECT_EQ(ws.size(), 0u);
    EXPECT_EQ(found, -9);
    Region d;
    d.make_dense(-1);
    ws = fill(d, 1, "", false, &found);
    EXPECT_EQ(ws.size(), 0u);
}

TEST(SummariseProbeCis, CountsAndPicksTheTopOfWhatTheFillTakes) {
    Region sparse, dense, tie;
    sparse.make_sparse({5, 4, 2, 0, 3, 1});
    dense.make_dense(-1);
    // Rows 0 and 1 with |z| 5 and -5 + 5e-7: the later one wins the near tie.
    tie.make_sparse({0, 1});
    tie.qtl.sparse_values = {0.35f, -0.35f + 3.5e-8f, 0.07f, 0.07f};
    for (Region* r : {&sparse, &dense, &tie}) {
        int32_t found = 0;
        ProbeWorkspace ws = fill(*r, 0, "", false, &found);
        std::vector<double> z;
        for (size_t k = 0; k < ws.size(); ++k) z.push_back(ws.b_eqtl[k] / ws.se_eqtl[k]);
        const CisRegionSummary sum = summarise_probe_cis(r->gwas, r->qtl, 0, 1000);
        ASSERT_EQ(sum.count, ws.size());
        EXPECT_EQ(sum.top_row, ws.snp_index[max_abs_index(z)]);
        EXPECT_EQ(sum.top_z, z[max_abs_index(z)]);
    }
    EXPECT_EQ(summarise_probe_cis(tie.gwas, tie.qtl, 0, 1000).top_row, 1);
    EXPECT_EQ(summarise_probe_cis(sparse.gwas, sparse.qtl, 1, 1000).count, 0u);
}

// The fill that keeps only the SNPs whose z^2 reaches a floor: which SNPs it
// keeps, and whether the top pick of the whole fill is among them.
TEST(FillProbeWorkspaceCisStrong, KeepsTheSnpsAtTheFloorAndSaysWhetherTheTopPickIsAmongThem) {
    struct Case {
        std::string name;
        float b0, b1;  // the betas of rows 0 and 1 (se 1: z = b)
        double floor;
        std::vector<int32_t> kept;
        bool top_kept;
    };
    const float near_three = std::nextafter(std::nextafter(3.0f, 0.0f), 0.0f);  // within 1e-6 of 3
    const std::vector<Case> cases = {
        {"a later near tie below the floor takes the pick", 3.0f, near_three, 8.9999999, {0}, false},
        {"an earlier near tie below the floor does not", near_three, 3.0f, 8.9999999, {1}, true},
        {"the weaker SNP left out", 1.0f, -3.0f, 4.0, {1}, true},
        {"every SNP below the floor", 1.0f, 2.0f, 9.0, {}, false},
        {"a floor of 0 keeps the whole fill", 1.0f, 2.0f, 0.0, {0, 1}, true},
    };
    for (const Case& c : cases) {
        Region r;
        r.make_sparse({5, 4, 2, 0, 3, 1});
        // Stored order 5, 4, 2, 0, 3, 1: row 0 comes before row 1.
        const std::vector<float> betas = {0.5f, 9.0f, 9.0f, c.b0, 9.0f, c.b1};
        for (size_t i = 0; i < betas.size(); ++i) {
            r.qtl.sparse_values[i] = betas[i];
            if (r.qtl.sparse_values[6 + i] != 0.0f) r.qtl.sparse_values[6 + i] = 1.0f;
        }
        ProbeWorkspace ws;
        ws.probe_index = 0;
        const bool top_kept = fill_probe_workspace_cis_strong(r.ref, r.gwas, r.qtl, ws, 1000, false, c.floor);
        EXPECT_EQ(top_kept, c.top_kept) << c.name;
        EXPECT_EQ(ws.snp_index, c.kept) << c.name;
        // What is kept is the whole fill's entry for the same SNP.
        int32_t found = 0;
        const ProbeWorkspace whole = fill(r, 0, "", false, &found);
        ASSERT_EQ(whole.snp_index, (std::vector<int32_t>{0, 1})) << c.name;
        for (size_t k = 0; k < ws.size(); ++k) {
            const size_t at = static_cast<size_t>(ws.snp_index[k]);
            EXPECT_EQ(ws.z_eqtl[k], whole.z_eqtl[at]) << c.name;
            EXPECT_EQ(ws.b_eqtl[k], whole.b_eqtl[at]) << c.name;
            EXPECT_EQ(ws.snp_name[k], whole.snp_name[at]) << c.name;
            EXPECT_EQ(ws.freq[k], whole.freq[at]) << c.name;
        }
        if (top_kept && !ws.snp_index.empty()) {
            std::vector<double> z_whole, z_kept;
            for (size_t k = 0; k < whole.size(); ++k) z_whole.push_back(whole.b_eqtl[k] / whole.se_eqtl[k]);
            for (size_t k = 0; k < ws.size(); ++k) z_kept.push_back(ws.b_eqtl[k] / ws.se_eqtl[k]);
            EXPECT_EQ(ws.snp_index[max_abs_index(z_kept)], whole.snp_index[max_abs_index(z_whole)]) << c.name;
        }
    }
    // A probe without values: nothing kept, nothing needed.
    Region r;
    r.make_sparse({0, 1});
    ProbeWorkspace ws;
    ws.probe_index = 1;
    EXPECT_TRUE(fill_probe_workspace_cis_strong(r.ref, r.gwas, r.qtl, ws, 1000, false, 1.0));
    EXPECT_EQ(ws.size(), 0u);
}
