/*
 * Writes small BESD data sets to a temporary directory, builds the SNP and probe unions over them,
 * and runs the merge's input check, entry tally, format gate and row reads on the result. Each
 * test starts with write_sets, which writes the files and collects the unions, then calls
 * Listed::check, which fills the MergeInput list that the later calls take. A call expected to
 * stop the program runs inside capture, which turns the stop into the ended flag and message of a
 * Captured. Files are damaged only after write_sets, so the unions always come from intact tables.
 */
#include "besd/merge/merge_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "besd/merge/merge_test_data.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// The listed data sets with their unions, as the driver builds them.
struct Listed {
    // A data set's position here is the number by which MergeProbe::files refers to it.
    std::vector<std::string> prefixes;
    MergeSnpUnion snps;
    MergeProbeUnion probes;
    bool geno_uni = false;
    void collect() {
        const Captured c = capture([&] {
            collect_snps_from_esi_files(snps, prefixes, geno_uni);
            sort_merge_snp_union(snps);
            collect_probes_from_epi_files(probes, prefixes);
            sort_merge_probe_union(probes);
        });
        // A failed assertion returns from collect alone: write_sets still hands the object back
        // and the test runs on, already marked as failed.
        ASSERT_FALSE(c.ended) << c.out << c.message;
    }
    // If the check ends the run, the assignment is never reached and inputs keeps what an earlier
    // call left in it.
    Captured check(std::vector<MergeInput>& inputs, int32_t& n) {
        return capture([&] { inputs = check_merge_inputs(prefixes, snps, probes, geno_uni, n); });
    }
};

// Files are named set0, set1 and so on, so a second call in the same directory overwrites the
// first call's sets. Finish with one Listed before writing the next. A sizes list shorter than
// sets is padded with -9, which stands for an unknown sample size.
std::unique_ptr<Listed> write_sets(const TempDir& dir, const std::vector<std::pair<TestQtlData, TestBesdWord>>& sets,
                                   const std::vector<int32_t>& sizes = {}) {
    auto l = std::make_unique<Listed>();
    for (size_t k = 0; k < sets.size(); ++k) {
        l->prefixes.push_back(dir.file("set" + std::to_string(k)));
        write_test_besd_set(l->prefixes.back(), sets[k].first, sets[k].second, k < sizes.size() ? sizes[k] : -9);
    }
    l->collect();
    return l;
}

TEST(MergeInputs, TheTallyCountsEntriesAsTheStorageRuleSays) {
    TempDir dir;
    TestQtlData full = make_test_qtl_data(10, 10, 5);  // 100 pairs
    // A legacy dense body of 6 floats (3 SNPs, 1 probe) with two of them -9.
    TestQtlData small = make_test_qtl_data(1, 3, 6);
    small.probe_name[0] = "other";
    small.snp_name = {"s0", "s1", "s2"};
    // Makes the middle pair missing: of 3 pairs, 2 remain, the tally expected for the legacy dense
    // row below.
    small.se[0][1] = -9.0f;
    struct Row {
        TestBesdWord word;
        const TestQtlData* d;
        uint64_t entries;
        bool sparse;
    };
    const std::vector<Row> rows = {
        {TestBesdWord::Dense, &full, 50, false},  // half of 10 x 10, whatever is stored
        {TestBesdWord::Sparse, &full, 100, true},       {TestBesdWord::LegacySparse, &full, 100, true},
        {TestBesdWord::OldSparseInt, &full, 100, true}, {TestBesdWord::OldSparseFloat, &full, 100, true},
        {TestBesdWord::LegacyDense, &small, 2, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(test_word_name(r.word));
        auto l = write_sets(dir, {{*r.d, r.word}});
        std::vector<MergeInput> inputs;
        int32_t n = 0, sparse = 0;
        const Captured c = l->check(inputs, n);
        ASSERT_FALSE(c.ended) << c.out << c.message;
        // The tally also sets sparse, the number of sparse inputs; with a single data set that is
        // 0 or 1.
        EXPECT_EQ(tally_besd_inputs(inputs, sparse), r.entries);
        EXPECT_EQ(sparse, r.sparse ? 1 : 0);
    }
}

TEST(MergeInputs, KnownSampleSizesMustAgree) {
    TempDir dir;
    // The three sets share their SNPs but get different probe names, so only the sample sizes can
    // disagree.
    TestQtlData a = make_test_qtl_data(2, 4, 1), b = a, c = a;
    b.probe_name = {"b0", "b1"};
    c.probe_name = {"c0", "c1"};
    std::vector<MergeInput> inputs;
    int32_t n = 0;
    // The -9 between two sets of 100 neither conflicts with them nor changes the result.
    auto ok = write_sets(dir, {{a, TestBesdWord::Sparse}, {b, TestBesdWord::Dense}, {c, TestBesdWord::Sparse}},
                         {100, -9, 100});
    Captured r = ok->check(inputs, n);
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_EQ(n, 100);
    EXPECT_NE(r.out.find("The sample size is 100.\n"), std::string::npos);
    // Header-less words state no size.
    auto legacy = write_sets(dir, {{a, TestBesdWord::LegacySparse}, {b, TestBesdWord::Dense}}, {100, 120});
    // The 100 given to the legacy sparse set never reaches its file, so 120 is the only size
    // known. As n still holds 100 from the previous check, this also shows that it is overwritten.
    ASSERT_FALSE(legacy->check(inputs, n).ended);
    EXPECT_EQ(n, 120);
    auto bad = write_sets(dir, {{a, TestBesdWord::Sparse}, {b, TestBesdWord::Dense}}, {100, 120});
    EXPECT_TRUE(ended_on_stdout(bad->check(inputs, n),
                                "ERROR: You are trying merge BESD files with different sample sizes.\n"));
}

TEST(MergeInputs, DamagedFilesStopBeforeAnyOutput) {
    TempDir dir;
    const TestQtlData d = make_test_qtl_data(3, 5, 2);
    std::vector<MergeInput> inputs;
    int32_t n = 0;
    struct Damage {
        const char* name;
        TestBesdWord word;
        std::function<void(const std::string&)> damage;
        // Left empty where the expected text contains the path, which is known only inside the
        // loop.
        std::string message;  // what stdout ends with
    };
    // Patches take a byte offset. 0xFFFFFFF7 is -9 as a signed 32-bit number. Offset 72 + 8 * 2 =
    // 88 hits the third 8-byte offset, and 1000 is far beyond the 30 floats that 3 probes by 5
    // SNPs can store. Cutting the dense file to 100 bytes leaves less than the 120 its floats
    // alone need.
    const std::vector<Damage> cases = {
        {"unknown word", TestBesdWord::Sparse, [](const std::string& f) { patch_file_u32(f, 0, 7); },
         " is not a BESD file: its format word 7 is none of the known ones.\n"},
        {"dense -9 SNPs", TestBesdWord::Dense, [](const std::string& f) { patch_file_u32(f, 8, 0xFFFFFFF7u); }, ""},
        {"sparse one byte longer", TestBesdWord::Sparse,
         [](const std::string& f) { write_file(f, read_file(f) + "x"); }, " is ruined.\n"},
        {"offsets beyond the values", TestBesdWord::Sparse,
         [](const std::string& f) { patch_file_u32(f, 72 + 8 * 2, 1000); }, " is ruined.\n"},
        {"dense short", TestBesdWord::Dense, [](const std::string& f) { write_file(f, read_file(f).substr(0, 100)); },
         " is ruined.\n"},
        {"no .besd", TestBesdWord::Sparse, [](const std::string& f) { std::remove(f.c_str()); }, ""},
    };
    for (const Damage& k : cases) {
        SCOPED_TRACE(k.name);
        // Rewrites set0 on each pass, which undoes the previous damage, a removed .besd included.
        auto l = write_sets(dir, {{d, k.word}});
        const std::string besd = l->prefixes[0] + ".besd";
        k.damage(besd);
        const Captured c = l->check(inputs, n);
        ASSERT_TRUE(c.ended && c.status == 1) << c.out;
        std::string want = k.message;
        if (std::strcmp(k.name, "dense -9 SNPs") == 0) want = "ERROR: File is ruined " + besd + "\n";
        if (std::strcmp(k.name, "no .besd") == 0) want = "ERROR: Couldn't open file " + besd + "\n";
        const std::string text = c.message;
        // Without this guard a shorter text would wrap the unsigned subtraction below, and substr
        // would throw.
        ASSERT_GE(text.size(), want.size());
        EXPECT_EQ(text.substr(text.size() - want.size()), want) << text;
        EXPECT_NE(text.find(besd), std::string::npos) << text;
    }
}

TEST(MergeInputs, EachWriterReadsOnlyItsWords) {
    TempDir dir;
    const TestQtlData d = make_test_qtl_data(2, 3, 1);
    std::vector<MergeInput> inputs;
    int32_t n = 0;
    for (TestBesdWord w : all_test_besd_words()) {
        SCOPED_TRACE(test_word_name(w));
        auto l = write_sets(dir, {{d, w}});
        ASSERT_FALSE(l->check(inputs, n).ended);
        const bool old = w == TestBesdWord::OldSparseInt || w == TestBesdWord::OldSparseFloat;
        const bool current_sparse = w == TestBesdWord::Sparse || w == TestBesdWord::LegacySparse;
        EXPECT_FALSE(capture([&] { check_merge_formats(inputs, MergeFormats::Any); }).ended);
        const Captured current = capture([&] { check_merge_formats(inputs, MergeFormats::Current); });
        // Both dense words and both current sparse words pass here; only the two old sparse ones
        // stop.
        EXPECT_EQ(current.ended, old);
        if (old) {
            EXPECT_NE(current.message.find("Your file is in the old sparse format. please first re-make it by "
                                           "--beqtl-summary and --make-besd.\n"),
                      std::string::npos);
        }
        const Captured sparse = capture([&] { check_merge_formats(inputs, MergeFormats::CurrentSparse); });
        // The narrowest gate: a dense set, accepted just above, is refused here along with the old
        // sparse ones.
        EXPECT_EQ(sparse.ended, !current_sparse);
        if (!current_sparse) {
            EXPECT_NE(sparse.message.find("Your file is in dense format or in old sparse"), std::string::npos);
        }
    }
}

TEST(MergeInputs, ADataSetIsOpenOnlyOverItsProbesAndItsRowsAreChecked) {
    TempDir dir;
    const TestQtlData whole = make_merge_whole(3);
    std::vector<std::pair<TestQtlData, TestBesdWord>> sets;
    // The parts do not keep the whole .esi, so a row number in a part differs from its line in the
    // union and reads.line has to translate it.
    for (const TestQtlData& part : split_data(whole, Split::ByChromosome, false))
        sets.emplace_back(part, TestBesdWord::Sparse);
    auto l = write_sets(dir, sets);
    std::vector<MergeInput> inputs;
    int32_t n = 0;
    ASSERT_FALSE(l->check(inputs, n).ended);
    MergeReads reads(inputs, l->snps, l->probes, false);
    size_t most_open = 0, values = 0;
    const Captured loop = capture([&] {
        for (size_t i = 0; i < l->probes.probes.size(); ++i) {
            const MergeProbe& p = l->probes.probes[i];
            for (size_t h = 0; h < p.files.size(); ++h) {
                const StoredProbe& s = reads.read(i, h);
                for (const auto& v : s.values()) {
                    // The row's merged line names the same SNP.
                    EXPECT_EQ(l->snps.snps[reads.line(p.files[h], v.snp())].snp,
                              sets[p.files[h]].first.snp_name[v.snp()]);
                    // The split leaves the alleles as they are in the whole, so no effect needs
                    // its sign turned.
                    EXPECT_EQ(reads.allele_sign(p.files[h], v.snp()), 1);
                    ++values;
                }
            }
            // Taken before end_probe, which may close a data set whose last probe this was;
            // afterwards the peak could be missed.
            most_open = std::max(most_open, reads.open_count());
            reads.end_probe(i);
        }
    });
    ASSERT_FALSE(loop.ended) << loop.message;
    // Together with the name check above, the count shows that no stored pair is skipped or read
    // twice.
    EXPECT_EQ(values, pairs_of(whole).size());
    EXPECT_EQ(most_open, 1u);  // the chromosomes follow one another
    EXPECT_EQ(reads.open_count(), 0u);

    // A row id beyond the .esi, written after the check, stops the read.
    patch_file_u32(l->prefixes[0] + ".besd", 72 + 8 * (2 * inputs[0].probe_lines + 1), 999);
    // The patch skips 72 bytes and the 2 * probe_lines + 1 eight-byte offsets, landing on the
    // first row id. A new reader is needed, as the first has already passed its last probe.
    MergeReads again(inputs, l->snps, l->probes, false);
    size_t first = 0;  // the probe on the first .epi line of the first data set, which stores the first rows
    while (l->probes.probes[first].files[0] != 0 || l->probes.probes[first].epi_rows[0] != 0) ++first;
    const Captured c = capture([&] { again.read(first, 0); });
    ASSERT_TRUE(c.ended) << c.out;
    EXPECT_NE(c.message.find("stores row id 999"), std::string::npos) << c.message;
}

}  // namespace
