/*
 * Checks three states of the summary records: empty when new, partly kept after clear_gwas_data,
 * and the SE value that marks a dense entry as missing. The records are filled by hand, without
 * reading a data set.
 */
#include "data/summary_data.h"

#include <gtest/gtest.h>

TEST(SummaryData, NewRecordsAreEmpty) {
    EqtlData e;
    EXPECT_TRUE(e.snp_name.empty() && e.probe_name.empty() && e.snp_map.empty());
    EXPECT_TRUE(e.sparse_offsets.empty() && e.dense_beta.empty());
    EXPECT_EQ(e.layout, ValueLayout::None);
    EXPECT_FALSE(e.is_sparse() || e.is_dense());
    GwasData g;
    EXPECT_TRUE(g.snp_bp.empty() && g.snp_name.empty() && g.snp_map.empty());
}

TEST(SummaryData, ClearGwasDataKeepsCountsIncludeMapAndPositions) {
    GwasData g;
    g.snp_num = 2;
    g.snp_name = {"a", "b"};
    g.snp_bp = {10, 20};
    g.allele1 = {"A", "C"};
    g.allele2 = {"G", "T"};
    g.freq = {0.1, 0.2};
    g.beta = {1, 2};
    g.se = {0.5, 0.5};
    g.p = {0.01, 0.02};
    g.n = {100, 100};
    g.snp_include = {1, 0};
    g.snp_map.insert(g.snp_name, 0);
    g.snp_map.insert(g.snp_name, 1);
    // From here snp_num is still 2 while vectors such as beta are empty, so the count no longer
    // gives their length.
    clear_gwas_data(g);
    EXPECT_EQ(g.snp_num, 2u);
    EXPECT_EQ(g.snp_bp, (std::vector<int>{10, 20}));
    EXPECT_EQ(g.snp_include, (std::vector<int>{1, 0}));
    EXPECT_EQ(g.snp_map.size(), 2u);
    EXPECT_TRUE(g.snp_name.empty() && g.allele1.empty() && g.allele2.empty() && g.freq.empty() && g.beta.empty() &&
                g.se.empty() && g.p.empty() && g.n.empty());
}

TEST(SummaryData, DenseMissingRule) {
    struct Case {
        float se;
        bool missing;
    };
    // Floats near 9 lie about 1e-6 apart, so -9.0000001f rounds to -9.0f and is missing, while
    // -8.9999f stays distinct and is present.
    const Case cases[] = {{-9.0f, true}, {-8.99f, false}, {-8.9999f, false}, {0.0f, false}, {-9.0000001f, true}};
    for (const auto& c : cases) EXPECT_EQ(dense_value_missing(c.se), c.missing) << c.se;
}
