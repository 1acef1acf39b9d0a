#include "data/probe_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "data/summary_io.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

using Triple = std::tuple<uint32_t, float, float>;

template <class Range>
std::vector<Triple> walk(const Range& r) {
    std::vector<Triple> out;
    for (const auto& v : r) out.emplace_back(v.snp(), v.beta(), v.se());
    return out;
}

// Two probes over five SNP rows: probe 1 stores rows 3, 0 and 4, in that order.
EqtlData sparse_record() {
    EqtlData e;
    e.layout = ValueLayout::Sparse;
    e.probe_num = 2;
    e.snp_num = 5;
    e.sparse_offsets = {0, 1, 2, 5, 8};
    e.sparse_snp_index = {2, 2, 3, 0, 4, 3, 0, 4};
    e.sparse_values = {0.5f, 0.05f, -0.25f, 1.5f, 2.0f, 0.1f, 0.3f, 0.4f};
    e.value_num = 8;
    return e;
}

// The same two probes densely, with -9 marking the missing pairs; -8.99 is a value.
EqtlData dense_record() {
    EqtlData e;
    e.layout = ValueLayout::Dense;
    e.probe_num = 2;
    e.snp_num = 5;
    e.dense_beta = {{-9, -9, 0.5f, -9, -9}, {1.5f, 7, -9, -0.25f, 2.0f}};
    e.dense_se = {{-9, -9, 0.05f, -9, -9}, {0.3f, -9, -9, 0.1f, -8.99f}};
    return e;
}

}  // namespace

TEST(ProbeValues, SparseGivesTheStoredPairsInStoredOrder) {
    const EqtlData e = sparse_record();
    EXPECT_EQ(walk(probe_values(e, 0)), (std::vector<Triple>{{2, 0.5f, 0.05f}}));
    EXPECT_EQ(walk(probe_values(e, 1)), (std::vector<Triple>{{3, -0.25f, 0.1f}, {0, 1.5f, 0.3f}, {4, 2.0f, 0.4f}}));
    EXPECT_TRUE(probe_values(e, 1).sparse());
}

TEST(ProbeValues, DenseGivesThePresentPairsByAscendingRow) {
    const EqtlData e = dense_record();
    EXPECT_EQ(walk(probe_values(e, 0)), (std::vector<Triple>{{2, 0.5f, 0.05f}}));
    EXPECT_EQ(walk(probe_values(e, 1)), (std::vector<Triple>{{0, 1.5f, 0.3f}, {3, -0.25f, 0.1f}, {4, 2.0f, -8.99f}}));
    EXPECT_FALSE(probe_values(e, 1).sparse());
}

TEST(ProbeValues, NothingOutsideTheValues) {
    EqtlData none;
    EXPECT_TRUE(probe_values(none, 0).empty());
    const EqtlData s = sparse_record(), d = dense_record();
    EXPECT_TRUE(probe_values(s, 2).empty());
    EXPECT_TRUE(probe_values(d, 2).empty());
    // A probe whose every pair is missing, and a sparse read that stored nothing.
    EqtlData gaps = dense_record();
    gaps.dense_se[0][2] = -9;
    EXPECT_TRUE(probe_values(gaps, 0).empty());
    EqtlData empty_sparse;
    empty_sparse.layout = ValueLayout::Sparse;
    empty_sparse.sparse_offsets = {0, 0, 0};
    EXPECT_TRUE(probe_values(empty_sparse, 0).empty());
    EXPECT_TRUE(probe_values(empty_sparse, 0).sparse());
    EXPECT_EQ(probe_values(empty_sparse, 0).find(0), probe_values(empty_sparse, 0).end());
    // Offsets that reach past the stored lists give nothing rather than a read out of bounds.
    EqtlData cut = sparse_record();
    cut.sparse_values.resize(6);
    EXPECT_TRUE(probe_values(cut, 1).empty());
    EXPECT_EQ(walk(probe_values(cut, 0)).size(), 1u);
}

TEST(ProbeValues, FindPositionsAtTheRowsPair) {
    for (const EqtlData& e : {sparse_record(), dense_record()}) {
        const auto values = probe_values(e, 1);
        auto it = values.find(3);
        ASSERT_NE(it, values.end());
        EXPECT_EQ(it->snp(), 3u);
        EXPECT_EQ(it->beta(), -0.25f);
        EXPECT_EQ(it->se(), 0.1f);
        EXPECT_EQ(values.find(1), values.end());  // dense: missing; sparse: not stored
        EXPECT_EQ(values.find(2), values.end());
        EXPECT_EQ(values.find(9), values.end());
    }
}

TEST(ProbeValues, WritesReachTheRecord) {
    EqtlData s = sparse_record(), d = dense_record();
    for (EqtlData* e : {&s, &d})
        for (auto& v : changeable_probe_values(*e, 1))
            if (v.snp() == 0) v.beta() = -v.beta();
    EXPECT_EQ(s.sparse_values[3], -1.5f);
    EXPECT_EQ(s.sparse_values[6], 0.3f);
    EXPECT_EQ(d.dense_beta[1][0], -1.5f);
    EXPECT_EQ(d.dense_beta[1][1], 7.0f);  // a missing pair is never visited
}

// The same data set written dense and sparse and read back narrowed gives the
// same present values per probe.
TEST(ProbeValues, DenseAndSparseFilesAgree) {
    TempDir dir;
    const TestQtlData d = make_test_qtl_data(5, 9, 11, 0.5);
    std::vector<std::vector<std::vector<Triple>>> seen;
    for (TestBesdWord w : {TestBesdWord::Dense, TestBesdWord::Sparse}) {
        const std::string prefix = dir.file(test_word_name(w));
        write_test_besd_set(prefix, d, w);
        EqtlData e;
        Captured c = capture([&] {
            read_esi_file(e, prefix + ".esi", false);
            read_epi_file(e, prefix + ".epi", false);
            e.probe_include = {4, 1, 2};
            e.snp_include = {0, 2, 3, 5, 6, 8};
            read_besd_file(e, prefix + ".besd", false);
        });
        ASSERT_FALSE(c.ended) << c.message;
        std::vector<std::vector<Triple>> probes;
        for (uint64_t p = 0; p < e.probe_num; ++p) {
            std::vector<Triple> v = walk(probe_values(e, p));
            std::sort(v.begin(), v.end());
            probes.push_back(v);
        }
        seen.push_back(probes);
    }
    EXPECT_EQ(seen[0], seen[1]);
    // Probe 4 of the file is row 0 after the read; its pairs at SNPs 0, 2, 3, 5, 6, 8.
    std::vector<Triple> expect;
    const int kept[] = {0, 2, 3, 5, 6, 8};
    for (uint32_t j = 0; j < 6; ++j)
        if (d.se[4][kept[j]] != -9.0f) expect.emplace_back(j, d.beta[4][kept[j]], d.se[4][kept[j]]);
    EXPECT_EQ(seen[0][0], expect);
    EXPECT_FALSE(expect.empty());
}
