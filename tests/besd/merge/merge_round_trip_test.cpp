// A whole data set split three ways (by probe, by chromosome, by SNP range;
// .esi rows out of order, with tied positions) and merged back holds exactly
// the whole's values, in dense, sparse and selected storage, with and without
// --geno-uni: checked pair by pair with an independent reader of the files
// and row by row with --query against the whole.
#include <gtest/gtest.h>

#include <algorithm>

#include "besd/merge/merge_test_data.h"
#include "support/besd_read_back.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

using W = TestBesdWord;

struct Case {
    const char* name;
    Split split;
    bool geno_uni;
    std::vector<W> words;  // the parts' storage
    std::vector<std::string> flags;
    int format_word;  // of the merged .besd
    bool selected;    // a .summary is written
};

// --peqtl-other 1 keeps every pair the selection sees (no effect is exactly 0).
const std::vector<Case>& cases() {
    static const std::vector<Case> c = {
        {"probe/dense", Split::ByProbe, false, {W::Dense, W::Dense, W::Dense}, {"--make-besd-dense"}, 5, false},
        {"probe/sparse", Split::ByProbe, false, {W::Sparse, W::LegacySparse, W::Sparse}, {}, 3, false},
        {"probe/selected",
         Split::ByProbe,
         false,
         {W::Dense, W::Sparse, W::LegacyDense},
         {"--peqtl-other", "1"},
         3,
         true},
        {"chromosome/sparse", Split::ByChromosome, false, {W::Sparse, W::Sparse, W::LegacySparse}, {}, 3, false},
        // Dense parts of one chromosome each fill under 0.4 of the merged table: sparse.
        {"chromosome/sparse-from-dense",
         Split::ByChromosome,
         false,
         {W::Dense, W::LegacyDense, W::Dense},
         {"--make-besd-dense"},
         3,
         false},
        {"chromosome/selected",
         Split::ByChromosome,
         false,
         {W::Dense, W::Sparse, W::Sparse},
         {"--peqtl-other", "1"},
         3,
         true},
        {"range/dense", Split::BySnpRange, false, {W::Dense, W::Dense, W::Dense}, {"--make-besd-dense"}, 5, false},
        {"range/sparse", Split::BySnpRange, false, {W::Sparse, W::LegacySparse, W::Sparse}, {}, 3, false},
        {"range/selected",
         Split::BySnpRange,
         false,
         {W::LegacyDense, W::Sparse, W::Dense},
         {"--peqtl-other", "1"},
         3,
         true},
        {"geno-uni probe/dense",
         Split::ByProbe,
         true,
         {W::Dense, W::Dense, W::Dense},
         {"--make-besd-dense", "--geno-uni"},
         5,
         false},
        {"geno-uni chromosome/dense",
         Split::ByChromosome,
         true,
         {W::Dense, W::Dense, W::Dense},
         {"--make-besd-dense", "--geno-uni"},
         5,
         false},
        {"geno-uni chromosome/sparse",
         Split::ByChromosome,
         true,
         {W::Sparse, W::LegacySparse, W::Sparse},
         {"--make-besd-dense", "--geno-uni"},
         3,
         false},
        {"geno-uni probe/selected",
         Split::ByProbe,
         true,
         {W::Sparse, W::Dense, W::LegacySparse},
         {"--geno-uni", "--peqtl-other", "1"},
         3,
         true},
        {"geno-uni chromosome/selected",
         Split::ByChromosome,
         true,
         {W::Dense, W::Sparse, W::Sparse},
         {"--geno-uni", "--peqtl-other", "1"},
         3,
         true},
    };
    return c;
}

// The query rows without the header, sorted (the merged order is by position).
std::vector<std::string> query_rows(const std::string& prefix, const std::string& out) {
    RunResult q = run_zox({"--beqtl-summary", prefix, "--query", "1", "--out", out});
    EXPECT_EQ(q.status, 0) << q.out << q.err;
    std::vector<std::string> rows = split_lines(read_file(out + ".txt"));
    if (!rows.empty()) rows.erase(rows.begin());
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(MergeRoundTrip, SplitThreeWaysAndMergedBackHoldsTheWhole) {
    const TestQtlData whole = make_merge_whole(7);
    TempDir dir;
    write_test_besd_set(dir.file("whole"), whole, W::Sparse, 500);
    const std::vector<std::string> want_rows = query_rows(dir.file("whole"), dir.file("whole_q"));
    ASSERT_GT(want_rows.size(), 200u);
    const PairMap want = pairs_of(whole);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Parts split by probe keep the whole .esi, so that the first part holds
        // every SNP with the whole's alleles and the second its alleles swapped.
        const bool full_esi = c.geno_uni || c.split == Split::ByProbe;
        std::vector<TestQtlData> parts = split_data(whole, c.split, full_esi);
        if (c.split == Split::ByProbe && !c.geno_uni) swap_some_alleles(parts[1]);
        std::string list;
        const int32_t sizes[3] = {500, -9, 500};
        for (size_t k = 0; k < parts.size(); ++k) {
            const std::string prefix = dir.file(std::string("part") + std::to_string(k));
            write_test_besd_set(prefix, parts[k], c.words[k], sizes[k]);
            list += prefix + "\n";
        }
        write_file(dir.file("parts.list"), list);
        std::vector<std::string> args = {"--besd-flist", dir.file("parts.list"), "--out", dir.file("merged")};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        RunResult r = run_zox(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;

        const ReadBackBesd b = read_back_besd(dir.file("merged"));
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(b.format_word, c.format_word);
        EXPECT_EQ(b.sample_size, 500);
        EXPECT_EQ(compare_tables(b, whole), "");
        const PairMap got = pairs_of(b);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        EXPECT_EQ(file_exists(dir.file("merged.summary")), c.selected);
        EXPECT_EQ(query_rows(dir.file("merged"), dir.file("merged_q")), want_rows);
        std::remove(dir.file("merged.summary").c_str());
    }
}

// Parts whose .esi rows are in position order: split by chromosome, each
// part's rows are consecutive lines of the merged .esi, which the merge maps
// by a shift, and the union needs no reordering; split by probe with the
// second part's alleles swapped, its effects come back negated.
TEST(MergeRoundTrip, PartsInPositionOrderMergeBack) {
    const TestQtlData shuffled = make_merge_whole(11);
    std::vector<size_t> snp_rows = all_rows(shuffled.snp_name.size());
    std::vector<size_t> probe_rows = all_rows(shuffled.probe_name.size());
    auto by_position = [](const std::vector<int>& chr, const std::vector<int>& bp) {
        return [&chr, &bp](size_t a, size_t b) { return chr[a] != chr[b] ? chr[a] < chr[b] : bp[a] < bp[b]; };
    };
    std::stable_sort(snp_rows.begin(), snp_rows.end(), by_position(shuffled.snp_chr, shuffled.snp_bp));
    std::stable_sort(probe_rows.begin(), probe_rows.end(), by_position(shuffled.probe_chr, shuffled.probe_bp));
    TestQtlData sorted = sub_data(shuffled, probe_rows, snp_rows);
    // Values within a chromosome only, so that a chromosome's part holds no SNP of another.
    for (size_t i = 0; i < sorted.probe_name.size(); ++i)
        for (size_t j = 0; j < sorted.snp_name.size(); ++j)
            if (sorted.probe_chr[i] != sorted.snp_chr[j]) sorted.beta[i][j] = sorted.se[i][j] = -9.0f;
    const std::vector<size_t> all_probes = all_rows(sorted.probe_name.size());
    const TestQtlData whole = sub_data(sorted, all_probes, snps_with_values(sorted, all_probes));
    TempDir dir;
    const PairMap want = pairs_of(whole);
    for (Split split : {Split::ByChromosome, Split::ByProbe}) {
        SCOPED_TRACE(split_name(split));
        std::vector<TestQtlData> parts = split_data(whole, split, split == Split::ByProbe);
        if (split == Split::ByProbe) swap_some_alleles(parts[1]);
        std::string list;
        for (size_t k = 0; k < parts.size(); ++k) {
            const std::string prefix = dir.file(std::string("part") + std::to_string(k));
            write_test_besd_set(prefix, parts[k], W::Sparse, 500);
            list += prefix + "\n";
        }
        write_file(dir.file("parts.list"), list);
        RunResult r = run_zox({"--besd-flist", dir.file("parts.list"), "--out", dir.file("merged")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const ReadBackBesd b = read_back_besd(dir.file("merged"));
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(b.format_word, 3);
        EXPECT_EQ(compare_tables(b, whole), "");
        EXPECT_TRUE(pairs_of(b) == want);
        // With two threads the body is written by a thread of its own: the same bytes.
        const std::string one_thread = read_file(dir.file("merged.besd"));
        r = run_zox({"--besd-flist", dir.file("parts.list"), "--thread-num", "2", "--out", dir.file("merged")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(read_file(dir.file("merged.besd")), one_thread);
    }
}

}  // namespace
