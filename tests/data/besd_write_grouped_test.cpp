// The sparse body written from pairs a task holds grouped by probe, and from
// arrays already in the body's order.
#include <gtest/gtest.h>

#include "data/besd_write.h"
#include "support/besd_read_back.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// Writes the SNP and probe tables that belong to the body, as read_back_besd is given only the
// prefix. An ASSERT that fails in here leaves this function but not the test that called it.
void write_tables(const std::string& prefix, int snps, int probes) {
    FileWriter esi, epi;
    ASSERT_TRUE(esi.open(prefix + ".esi"));
    ASSERT_TRUE(epi.open(prefix + ".epi"));
    for (int j = 0; j < snps; ++j) write_esi_line(esi, {1, "rs" + std::to_string(j), 0, 100 * (j + 1), "A", "G", 0.5f});
    for (int i = 0; i < probes; ++i) write_epi_line(epi, {1, "p" + std::to_string(i), 0, 50 + i, "G", "+"});
    close_together({&esi, &epi});
}

// The grouped form gives each pair once, in three parallel arrays, and leaves it to the writer to
// lay out the doubled rows and the beta and SE runs.
TEST(GroupedSparseBesd, ProbesKeepTheirPairsInGivenOrder) {
    TempDir dir;
    const std::string prefix = dir.file("g");
    write_tables(prefix, 4, 3);
    // p0: rs3, rs1; p1: none; p2: rs0.
    const std::vector<uint64_t> start = {0, 2, 2, 3};
    // Probe p owns the pairs from start[p] up to start[p + 1]. For p1 that is 2 to 2, so it is
    // empty, and p2 has the single pair at place 2.
    const std::vector<uint32_t> snps = {3, 1, 0};
    const std::vector<float> betas = {0.5f, -0.25f, 2.0f}, ses = {0.1f, 0.2f, 0.3f};
    FileWriter besd;
    ASSERT_TRUE(besd.open(prefix + ".besd", true));
    write_grouped_sparse_besd(besd, 77, 4, {start, snps.data(), betas.data(), ses.data()});
    close_together({&besd});
    const ReadBackBesd b = read_back_besd(prefix);
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.format_word, 3);
    EXPECT_EQ(b.sample_size, 77);
    // Three pairs make six values, since betas and SEs are counted separately.
    EXPECT_EQ(b.value_count, 6u);
    // Each probe adds two ends, one after its betas and one after its SEs: p0 gives 2 and 4, the
    // empty p1 repeats 4 twice, and p2 gives 5 and 6.
    EXPECT_EQ(b.offsets, (std::vector<uint64_t>{0, 2, 4, 4, 4, 5, 6}));
    ASSERT_EQ(b.probes[0].size(), 2u);
    // Row 3 still comes before row 1: pairs are not sorted by SNP.
    EXPECT_EQ(b.probes[0][0].snp, 3u);
    EXPECT_EQ(b.probes[0][1].beta, -0.25f);
    EXPECT_EQ(b.probes[0][1].se, 0.2f);
    EXPECT_TRUE(b.probes[1].empty());
    EXPECT_EQ(b.probes[2][0].se, 0.3f);
}

// The lists break one rule or another: row 4 lies beyond 4 SNPs, totals start at 1, totals fall
// from 2 to 1, or there is no total at all. Even an empty body needs the leading 0.
TEST(GroupedSparseBesd, BadListsAreBugs) {
    TempDir dir;
    const std::vector<uint32_t> snps = {0, 4};
    const std::vector<float> v = {1, 1};
    for (const std::vector<uint64_t>& start : {std::vector<uint64_t>{0, 2}, {1, 2}, {0, 2, 1}, {}}) {
        FileWriter besd;
        ASSERT_TRUE(besd.open(dir.file("b.besd"), true));
        Captured c = capture([&] { write_grouped_sparse_besd(besd, -9, 4, {start, snps.data(), v.data(), v.data()}); });
        EXPECT_TRUE(c.ended);
        EXPECT_TRUE(c.message.find("Please report this bug") != std::string::npos) << c.message;
        // The refused body is dropped, not closed as a finished file, before the next round opens
        // the same path.
        besd.discard();
    }
}

// Here the arrays already have the file's layout, so the caller has to repeat each probe's rows,
// once for its betas and once for its SEs; pair_end still counts pairs, not values.
TEST(StoredSparseBesd, ArraysInBodyOrderAreWrittenWhole) {
    TempDir dir;
    const std::string prefix = dir.file("s");
    write_tables(prefix, 4, 3);
    // p0: rs2, rs0; p1: none; p2: rs3 (rows twice, betas then SEs).
    const std::vector<uint64_t> pair_end = {0, 2, 2, 3};
    const UnsetVector<uint32_t> rows = {2, 0, 2, 0, 3, 3};
    const UnsetVector<float> values = {0.5f, -1.5f, 0.1f, 0.2f, 4.0f, 0.3f};
    FileWriter besd;
    ASSERT_TRUE(besd.open(prefix + ".besd", true));
    write_stored_sparse_besd(besd, 12, 4, pair_end, rows, values);
    close_together({&besd});
    const ReadBackBesd b = read_back_besd(prefix);
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.sample_size, 12);
    // The file's offsets are worked out from the pair totals {0, 2, 2, 3}, although the arrays
    // themselves are written as they stand.
    EXPECT_EQ(b.offsets, (std::vector<uint64_t>{0, 2, 4, 4, 4, 5, 6}));
    ASSERT_EQ(b.probes[0].size(), 2u);
    EXPECT_EQ(b.probes[0][0].snp, 2u);
    EXPECT_EQ(b.probes[0][1].beta, -1.5f);
    EXPECT_EQ(b.probes[0][1].se, 0.2f);
    EXPECT_TRUE(b.probes[1].empty());
    EXPECT_EQ(b.probes[2][0].beta, 4.0f);
}

// The writer checks that the totals, the doubled rows and the SNP count agree before it accepts
// arrays it did not build.
TEST(StoredSparseBesd, ArraysThatDoNotFitAreBugs) {
    TempDir dir;
    struct Case {
        // A last total of n pairs calls for 2n rows: {0, 1} goes with two rows, so four are too
        // many.
        std::vector<uint64_t> pair_end;
        UnsetVector<uint32_t> rows;
    };
    for (const Case& c : std::vector<Case>{{{0, 1}, {0, 0, 1, 1}},  // more rows than pairs
                                           {{1, 2}, {0, 0}},        // not from 0
                                           {{0, 2, 1}, {0, 0, 1, 1}},
                                           {{0, 1}, {4, 4}}}) {  // a row beyond the SNPs
        // There is one value for each row in every case, so the number of values never disagrees
        // with the number of rows.
        const UnsetVector<float> values(c.rows.size(), 1.0f);
        FileWriter besd;
        ASSERT_TRUE(besd.open(dir.file("b.besd"), true));
        Captured k = capture([&] { write_stored_sparse_besd(besd, -9, 4, c.pair_end, c.rows, values); });
        EXPECT_TRUE(k.ended);
        EXPECT_TRUE(k.message.find("Please report this bug") != std::string::npos) << k.message;
        besd.discard();
    }
}

}  // namespace
