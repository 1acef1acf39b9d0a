// The streamed sparse writer writes the same file as the gathering one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "data/besd_write.h"
#include "support/capture.h"
#include "support/temp_files.h"

// The gathering writer holds all pairs until write(), while the streamed one is tied to its output
// from the start. Both get the same calls in the same order, so any difference in the bytes comes
// from the writing.
TEST(StreamedSparseBesd, SameBytesAsTheGatheringWriter) {
    TempDir dir;
    const uint64_t snps = 50, probes = 300;
    SparseBesdWriter gathered(snps, probes);
    FileWriter a, b;
    ASSERT_TRUE(a.open(dir.file("a.besd"), true));
    ASSERT_TRUE(b.open(dir.file("b.besd"), true));
    StreamedSparseBesdWriter streamed(b, snps, probes);
    std::mt19937 rng(3);
    for (uint64_t p = 0; p < probes; ++p) {
        const uint32_t n = rng() % 7 == 0 ? 0 : rng() % snps;  // some probes hold nothing
        for (uint32_t k = 0; k < n; ++k) {
            // 7 and 50 have no common factor and k stays below 50, so the rows of a probe are all
            // different, yet not in rising order.
            const uint32_t snp = (k * 7 + static_cast<uint32_t>(p)) % snps;
            const float beta = static_cast<float>(rng() % 1000) / 999.0f - 0.5f, se = 0.01f + 0.001f * k;
            gathered.add(snp, beta, se);
            streamed.add(snp, beta, se);
        }
        gathered.end_probe();
        streamed.end_probe();
    }
    EXPECT_EQ(streamed.value_count(), gathered.value_count());
    gathered.write(a, 77);
    streamed.write(77);
    close_together({&a, &b});
    // 300 probes need 2 * 300 + 1 = 601 offsets after the first 72 bytes. A larger file proves
    // that values were written, so the comparison below is not one of two empty bodies.
    EXPECT_GT(read_file(dir.file("a.besd")).size(), 72u + 8 * 601);
    EXPECT_EQ(read_file(dir.file("a.besd")), read_file(dir.file("b.besd")));
    // Only the two outputs: the scratch files never had a name.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"a.besd", "b.besd"}));
}

// A body without probes is complete at once. The second half keeps using one writer after each
// refused call, so the order of the calls matters.
TEST(StreamedSparseBesd, EmptyFileAndMisuse) {
    TempDir dir;
    FileWriter out;
    ASSERT_TRUE(out.open(dir.file("z.besd"), true));
    StreamedSparseBesdWriter none(out, 4, 0);
    none.write(-9);
    out.close();
    const std::string z = read_file(dir.file("z.besd"));
    // 72 bytes before the offsets and one 8-byte offset, the leading 0.
    ASSERT_EQ(z.size(), 80u);
    int32_t words[4];
    std::memcpy(words, z.data(), sizeof words);
    EXPECT_EQ(words[0], 3);  // the head replaced the placeholder
    EXPECT_EQ(words[1], -9);
    EXPECT_EQ(words[2], 4);

    FileWriter early;
    ASSERT_TRUE(early.open(dir.file("e.besd"), true));
    StreamedSparseBesdWriter w(early, 4, 1);
    // With 4 SNPs the last valid row is 3.
    Captured c = capture([&] { w.add(4, 0.1f, 0.1f); });
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.message.find("SNP index 4 is not below the 4 SNPs"), std::string::npos);
    // The only probe has not been ended yet, so the body cannot be finished.
    c = capture([&] { w.write(-9); });
    EXPECT_NE(c.message.find("0 of 1 probes completed"), std::string::npos);
    // This ends the one probe announced, and the same call again is then one too many.
    w.end_probe();
    c = capture([&] { w.end_probe(); });
    EXPECT_NE(c.message.find("more probes than the 1"), std::string::npos);
}

// The planned writer is told the pair totals before any pair, so it can place the offsets ahead of
// the values. It must give the gathering writer's bytes with and without a writing thread,
// whichever way a probe is handed over.
TEST(PlannedSparseBesd, SameBytesAsTheGatheringWriterAndCountsAreKept) {
    TempDir dir;
    const uint64_t snps = 40, probes = 500;
    // Probes of up to 39 pairs; enough values to pass the writer's buffer.
    std::mt19937 rng(5);
    std::vector<std::vector<uint32_t>> rows(probes);
    std::vector<uint64_t> pair_end = {0};
    for (auto& r : rows) {
        const uint32_t n = rng() % 5 == 0 ? 0 : rng() % snps;
        // 3 and 40 have no common factor and n is below 40, so no row comes twice in a probe.
        for (uint32_t k = 0; k < n; ++k) r.push_back((k * 3 + n) % snps);
        // Running totals, one more than there are probes: probes of 2, 0 and 3 pairs give {0, 2,
        // 2, 5}.
        pair_end.push_back(pair_end.back() + r.size());
    }
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        const std::string name = background ? "thread-" : "caller-";
        SparseBesdWriter gathered(snps, probes);
        FileWriter a, b;
        ASSERT_TRUE(a.open(dir.file(name + "a.besd"), true));
        ASSERT_TRUE(b.open(dir.file(name + "b.besd"), true));
        // Writes of 100 bytes: many hand-overs to the writing thread (or writes in the
        // caller's thread), and probes longer than one write.
        PlannedSparseBesdWriter planned(b, 12, snps, pair_end, background, 100);
        // The generator runs on between the two rounds, so their values differ; within a round
        // both writers get the same ones.
        for (uint64_t p = 0; p < probes; ++p) {
            std::vector<float> betas, ses;
            for (uint32_t s : rows[p]) {
                const float beta = static_cast<float>(rng() % 1000) / 999.0f - 0.5f, se = 0.01f + 0.001f * s;
                gathered.add(s, beta, se);
                betas.push_back(beta);
                ses.push_back(se);
            }
            EXPECT_EQ(planned.planned_pairs(p), rows[p].size());
            // One by one, all at once, or filled in place.
            const size_t n = rows[p].size();
            // The three ways take turns by probe number, so each also follows the others in one
            // file and has to leave the writer ready for the next.
            if (p % 3 == 1) {
                planned.write_probe(rows[p].data(), betas.data(), ses.data(), n);
            } else if (p % 3 == 2) {
                // The room takes n rows, each given once, and 2n values, betas first. With n = 3
                // the SE of pair 0 goes to values[3]. The probe counts only after commit_probe().
                const PlannedSparseBesdWriter::ProbeRoom room = planned.begin_probe(n);
                for (size_t k = 0; k < n; ++k) {
                    room.rows[k] = rows[p][k];
                    room.values[k] = betas[k];
                    room.values[n + k] = ses[k];
                }
                planned.commit_probe();
            } else {
                for (size_t k = 0; k < rows[p].size(); ++k) planned.add(rows[p][k], betas[k], ses[k]);
                planned.end_probe();
            }
            gathered.end_probe();
        }
        planned.finish();
        gathered.write(a, 12);
        close_together({&a, &b});
        EXPECT_EQ(read_file(dir.file(name + "a.besd")), read_file(dir.file(name + "b.besd")));
    }

    FileWriter c;
    ASSERT_TRUE(c.open(dir.file("c.besd"), true));
    // Probe 0 is planned with two pairs and probe 1 with none. The refused calls below must leave
    // the writer as it was, since the later ones build on the same open probe.
    PlannedSparseBesdWriter w(c, -9, 4, {0, 2, 2}, true);
    w.add(1, 0.1f, 0.1f);
    // One pair of the two planned is present, so the probe cannot end yet.
    Captured short_probe = capture([&] { w.end_probe(); });
    EXPECT_NE(short_probe.message.find("probe 0 of " + dir.file("c.besd") + " does not hold the pairs planned"),
              std::string::npos)
        << short_probe.message;
    const uint32_t beyond[1] = {4}, one_row[1] = {3};
    const float one[1] = {0.1f};
    // The row is reported although a pair is already held, so rows are checked before the state of
    // the probe.
    EXPECT_NE(capture([&] { w.write_probe(beyond, one, one, 1); }).message.find("SNP index 4 is not below the 4 SNPs"),
              std::string::npos);
    // Pairs added one by one and then a whole probe.
    EXPECT_NE(capture([&] { w.write_probe(one_row, one, one, 1); }).message.find("was begun twice"), std::string::npos);
    // The second pair completes probe 0, which shows that the pair added first survived the three
    // refusals.
    w.add(2, 0.1f, 0.1f);
    w.end_probe();
    EXPECT_NE(capture([&] { w.commit_probe(); }).message.find("no probe of"), std::string::npos);
    // Probe 1 is planned empty, but it must still be begun and committed or ended; left open, it
    // is missing from the count that finish() reports.
    w.begin_probe(0);
    EXPECT_NE(capture([&] { w.begin_probe(0); }).message.find("was begun twice"), std::string::npos);
    Captured early = capture([&] { w.finish(); });
    EXPECT_NE(early.message.find("1 of 2 probes completed"), std::string::npos) << early.message;
    // Totals that fall from 3 to 2 are refused by the constructor, before any probe is begun.
    Captured bad = capture([&] { PlannedSparseBesdWriter(c, -9, 4, {0, 3, 2}, false); });
    EXPECT_NE(bad.message.find("no running totals"), std::string::npos);
}

TEST(PlannedSparseBesd, AFailedWriteEndsTheRunInTheCallersThread) {
    // /dev/full takes nothing: the writing thread's failure comes back to the
    // caller at a later probe or at the end, and is never "done"; written in
    // the caller's thread it ends the run at once.
    for (size_t buffer : {size_t{16}, size_t{1} << 21})
        for (bool background : {false, true}) {
            // The whole file would be 72 + 7 * 8 + 18 * 8 = 272 bytes. A buffer of 16 bytes fills
            // many times on the way, while one of 2 MiB never fills, so there the failure can come
            // out as late as finish().
            FileWriter out;
            ASSERT_TRUE(out.open("/dev/full", true));
            const uint32_t rows[3] = {0, 1, 2};
            const float values[3] = {0.1f, 0.2f, 0.3f};
            // Set only after finish() has returned, so it stays false when the run ends anywhere
            // before that.
            bool finished = false;
            Captured c = capture([&] {
                // The writer is built inside the capture so that a failure during its construction
                // is caught too.
                PlannedSparseBesdWriter w(out, -9, 3, {0, 3, 6, 9}, background, buffer);
                for (int p = 0; p < 3; ++p) w.write_probe(rows, values, values, 3);
                w.finish();
                finished = true;
            });
            EXPECT_FALSE(finished) << buffer << background;
            EXPECT_EQ(c.message, "ERROR: failed to write file /dev/full (No space left on device).\n")
                << buffer << background;
        }
}
