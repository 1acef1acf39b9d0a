// The streamed sparse writer writes the same file as the gathering one.
#include <gtest/gtest.h>

#include <random>

#include "besd/make/besd_write.h"
#include "support/capture.h"
#include "support/temp_files.h"

// Feeds the same pseudo-random effects to a writer that gathers values and to one that is also
// given a folder, then compares the two finished files byte by byte. A probe's values are added
// first and end_probe closes it; write comes after the declared number of probes is closed, and
// the outputs are committed before they are read back. The second test takes zero probes, then
// calls that break those rules.
TEST(StreamedSparseBesd, SameBytesAsTheGatheringWriter) {
    TempDir dir;
    const uint64_t snps = 50, probes = 300;
    SparseBesdWriter gathered(snps, probes);
    StreamedSparseBesdWriter streamed(snps, probes, dir.path());
    std::mt19937 rng(3);
    for (uint64_t p = 0; p < probes; ++p) {
        const uint32_t n = rng() % 7 == 0 ? 0 : rng() % snps;  // some probes hold nothing
        for (uint32_t k = 0; k < n; ++k) {
            // As 7 and 50 share no factor and k stays below 50, no SNP repeats within a probe, and
            // the indexes arrive unsorted: probe 0 gives 0, 7, ... 49, 6.
            const uint32_t snp = (k * 7 + static_cast<uint32_t>(p)) % snps;
            const float beta = static_cast<float>(rng() % 1000) / 999.0f - 0.5f, se = 0.01f + 0.001f * k;
            gathered.add(snp, beta, se);
            streamed.add(snp, beta, se);
        }
        gathered.end_probe();
        streamed.end_probe();
    }
    EXPECT_EQ(streamed.value_count(), gathered.value_count());
    FileWriter a, b;
    ASSERT_TRUE(a.open(dir.file("a.besd"), true));
    ASSERT_TRUE(b.open(dir.file("b.besd"), true));
    gathered.write(a, 77);
    streamed.write(b, 77);
    commit_besd_outputs({&a, &b});
    EXPECT_GT(read_file(dir.file("a.besd")).size(), 72u + 8 * 601);
    EXPECT_EQ(read_file(dir.file("a.besd")), read_file(dir.file("b.besd")));
    // Only the two outputs: the scratch files never had a name.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"a.besd", "b.besd"}));
}

TEST(StreamedSparseBesd, EmptyFileAndMisuse) {
    TempDir dir;
    StreamedSparseBesdWriter none(4, 0, dir.path());
    FileWriter out;
    ASSERT_TRUE(out.open(dir.file("z.besd"), true));
    none.write(out, -9);
    out.close();
    // This is 72 + 8 * 1, the sum used above as 72 + 8 * 601, where the last factor is 2 * probes
    // + 1.
    EXPECT_EQ(read_file(dir.file("z.besd")).size(), 80u);

    StreamedSparseBesdWriter w(4, 1, dir.path());
    Captured c = capture([&] { w.add(4, 0.1f, 0.1f); });
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.message.find("SNP index 4 is not below the 4 SNPs"), std::string::npos);
    FileWriter early;
    ASSERT_TRUE(early.open(dir.file("e.besd"), true));
    // The refused add closed no probe, so the count is still 0 of 1; the writer must stay usable
    // after each refusal for the later calls to work.
    c = capture([&] { w.write(early, -9); });
    EXPECT_NE(c.message.find("0 of 1 probes completed"), std::string::npos);
    w.end_probe();
    c = capture([&] { w.end_probe(); });
    EXPECT_NE(c.message.find("more probes than the 1"), std::string::npos);
}
