// --besd-flist end to end: the storage chosen, the merged tables, the first
// value of a SNP, allele alignment, the sample size, and runs that must stop
// without leaving a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "besd/merge/merge_test_data.h"
#include "support/besd_read_back.h"
#include "support/besd_writer.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// One input data set, written under its name as file prefix; n is the sample size stored in the
// header, and -9 states none.
struct Set {
    std::string name;
    TestQtlData d;
    TestBesdWord word = TestBesdWord::Sparse;
    int32_t n = -9;
};

// Writes the sets into dir and their list as dir/sets.list.
std::string write_sets(const TempDir& dir, const std::vector<Set>& sets) {
    std::string list;
    for (const Set& s : sets) {
        write_test_besd_set(dir.file(s.name), s.d, s.word, s.n);
        list += dir.file(s.name) + "\n";
    }
    write_file(dir.file("sets.list"), list);
    return dir.file("sets.list");
}

// Runs the program on the list that write_sets left in dir, so write_sets has to come first.
// Outputs take the prefix out, which remove_outputs and only_inputs_left expect to be m.
RunResult merge(const TempDir& dir, const std::vector<std::string>& flags, const std::string& out = "m") {
    std::vector<std::string> args = {"--besd-flist", dir.file("sets.list"), "--out", dir.file(out)};
    args.insert(args.end(), flags.begin(), flags.end());
    return run_zox(args);
}

// A data set of the given probes over SNPs s0..s{n-1} at 1000, 2000, ...,
// every pair present with beta = 0.1 * (probe + 1) + 0.01 * snp.
TestQtlData table(const std::vector<std::string>& probes, int snps) {
    TestQtlData d = make_test_qtl_data(static_cast<int>(probes.size()), snps, 1);
    d.probe_name = probes;
    for (int j = 0; j < snps; ++j) d.snp_name[static_cast<size_t>(j)] = "s" + std::to_string(j);
    for (size_t i = 0; i < probes.size(); ++i)
        for (int j = 0; j < snps; ++j) {
            // Known values replace the generated ones: probe 1 with SNP 2 gets 0.2 + 0.02 = 0.22.
            d.beta[i][static_cast<size_t>(j)] = 0.1f * static_cast<float>(i + 1) + 0.01f * static_cast<float>(j);
            d.se[i][static_cast<size_t>(j)] = 0.05f;
        }
    return d;
}

// Keeps the first `pairs` pairs in probe-major order.
TestQtlData keep_pairs(TestQtlData d, size_t pairs) {
    // k runs on across the rows: with 10 SNPs, 20 pairs fill the first two probes and leave the
    // others empty. The standard error alone marks a pair as missing, so beta is left as it is.
    size_t k = 0;
    for (auto& row : d.se)
        for (float& se : row)
            if (k++ >= pairs) se = -9.0f;
    return d;
}

// Clears the files of one run so that the next check cannot read them by mistake. A file that was
// not written, such as .summary, is no error, since the result of the removal is ignored.
void remove_outputs(const TempDir& dir) {
    for (const char* suffix : {".epi", ".esi", ".besd", ".summary"})
        std::remove(dir.file(std::string("m") + suffix).c_str());
}

// Tells whether a stopped run left neither an output with the prefix m nor a scratch file with zox
// in its name. Input sets therefore must not be named m or carry zox in their names.
bool only_inputs_left(const TempDir& dir) {
    for (const std::string& f : folder_entries(dir.path()))
        if (f.rfind("m.", 0) == 0 || f.find("zox") != std::string::npos) return false;
    return true;
}

// A word of 3 is sparse and 5 is dense. In these cases the .summary file comes only with the
// selected storage, the sparse one used when an input is dense or --geno-uni is given without
// --make-besd-dense.
TEST(MergeBesd, TheStorageFollowsTheDensityTheFlagsAndTheInputs) {
    struct Case {
        const char* name;
        std::vector<Set> sets;
        std::vector<std::string> flags;
        int word;  // 0: the run stops
        bool summary;
    };
    const TestQtlData five = table({"p0", "p1", "p2", "p3", "p4"}, 10);
    // The two data sets share their SNPs but no probe, so the merged pairs are the plain union of
    // both.
    const TestQtlData other = table({"q0", "q1"}, 10);
    const std::vector<Case> cases = {
        // 20 of 5 x 10 cells is exactly 0.4: dense; 19 is below.
        {"0.4", {{"a", keep_pairs(five, 20)}}, {"--make-besd-dense"}, 5, false},
        {"0.38", {{"a", keep_pairs(five, 19)}}, {"--make-besd-dense"}, 3, false},
        {"all sparse", {{"a", five}, {"b", other, TestBesdWord::LegacySparse}}, {}, 3, false},
        {"one dense", {{"a", five}, {"b", other, TestBesdWord::Dense}}, {}, 3, true},
        {"geno-uni", {{"a", five}, {"b", other}}, {"--geno-uni"}, 3, true},
        // Every input sparse calls the writer of every value, which reads no old sparse word.
        {"old sparse", {{"a", five, TestBesdWord::OldSparseInt}}, {}, 0, false},
        // With a dense input the general reads take every word.
        {"old with dense", {{"a", five, TestBesdWord::OldSparseFloat}, {"b", other, TestBesdWord::Dense}}, {}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_sets(dir, c.sets);
        RunResult r = merge(dir, c.flags);
        if (c.word == 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find("Your file is in the old sparse format. please first re-make it by --beqtl-summary "
                                 "and --make-besd.\n"),
                      std::string::npos)
                << r.out;
            EXPECT_TRUE(only_inputs_left(dir));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const ReadBackBesd b = read_back_besd(dir.file("m"));
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(b.format_word, c.word);
        EXPECT_EQ(file_exists(dir.file("m.summary")), c.summary);
        TestQtlData want = c.sets[0].d;
        PairMap all = pairs_of(want);
        if (c.sets.size() > 1) {
            const PairMap more = pairs_of(c.sets[1].d);
            all.insert(more.begin(), more.end());
        }
        // The SNPs lie within kilobases of the probes, so the cis window keeps all pairs and the
        // selected storage is held to the same map as the others.
        EXPECT_TRUE(pairs_of(b) == all);
    }
}

TEST(MergeBesd, TheMergedTablesAreWrittenAsNumbers) {
    TempDir dir;
    TestQtlData a = table({"p0"}, 3), b = table({"p1"}, 3);
    a.snp_chr[2] = 23;
    a.snp_freq = {0.25f, -9.0f, 0.125f};
    b.snp_chr[2] = 23;
    write_sets(dir, {{"a", a}, {"b", b}});
    // X written as a letter, genetic distances of 5 (probes) and 7 (SNP s0 of a).
    write_file(dir.file("a.esi"),
               "1\ts0\t7\t1000\tA\tC\t0.25\n1\ts1\t0\t2000\tC\tG\tNA\nX\ts2\t0\t3000\tG\tT\t0.125\n");
    // The text tables are replaced after write_sets, which would write over them.
    write_file(dir.file("b.epi"), "1\tp1\t5\t2500\tgene1\t-\n");
    RunResult r = merge(dir, {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The X of the input comes back as 23, s0 keeps its genetic distance of 7 and the missing
    // frequency stays NA.
    EXPECT_EQ(read_file(dir.file("m.esi")),
              "1\ts0\t7\t1000\tA\tC\t0.25\n1\ts1\t0\t2000\tC\tG\tNA\n23\ts2\t0\t3000\tG\tT\t0.125\n");
    // Unlike the SNP's distance, the 5 given for p1 comes out as 0.
    EXPECT_EQ(read_file(dir.file("m.epi")), "1\tp0\t0\t1500\tgene0\t+\n1\tp1\t0\t2500\tgene1\t-\n");
    EXPECT_NE(r.out.find("2 probes have been saved in the file " + dir.file("m.epi") + ".\n"), std::string::npos);
    EXPECT_NE(r.out.find("3 SNPs have been saved in the file " + dir.file("m.esi") + ".\n"), std::string::npos);
}

TEST(MergeBesd, ASnpKeepsItsFirstPresentValueInDenseAndSparseStorage) {
    TempDir dir;
    TestQtlData a = table({"p"}, 3), b = table({"p"}, 3);
    // Shifting the second set by 1 shows in each merged value which set it came from.
    for (float& x : b.beta[0]) x += 1.0f;
    a.se[0][1] = -9.0000005f;  // stored, but within 1e-6 of -9: missing
    write_sets(dir, {{"a", a}, {"b", b}});
    const std::string dup = "WARNING: duplicated SNP s0 for the probe p found in current summary data file\"" +
                            dir.file("b.besd") +
                            "\" and the besd file(s) read before. This one would be skipped. Please make sure they "
                            "are the same.\n";
    // Each run writes over the files of the run before; the format word checked below confirms
    // which storage is read back.
    for (const std::vector<std::string>& flags : {std::vector<std::string>{"--make-besd-dense"}, {}}) {
        SCOPED_TRACE(flags.empty() ? "sparse" : "dense");
        RunResult r = merge(dir, flags);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const ReadBackBesd m = read_back_besd(dir.file("m"));
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.format_word, flags.empty() ? 3 : 5);
        const PairMap got = pairs_of(m);
        EXPECT_EQ(got.at({"p", "s0"}), std::make_pair(a.beta[0][0], a.se[0][0]));
        EXPECT_EQ(got.at({"p", "s1"}), std::make_pair(b.beta[0][1], b.se[0][1]));  // a's pair is missing
        EXPECT_EQ(got.at({"p", "s2"}), std::make_pair(a.beta[0][2], a.se[0][2]));
        EXPECT_EQ(got.size(), 3u);
        EXPECT_NE(r.out.find(dup), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("WARNING: SNP s1  with \"NA\" value found and skipped.\n"), std::string::npos);
    }
}

TEST(MergeBesd, AMissingPairOfOneDataSetIsLeftOutAndARepeatedRowIsRefused) {
    TempDir dir;
    // Probe q stores a missing pair for s1; probe e, before it, stores nothing.
    TestQtlData d = table({"p", "e", "q"}, 3);
    // The nearest float to this literal is about -9.00000095, not -9, so the pair is stored in the
    // file but lies within the 1e-6 that the merge counts as missing.
    d.se[2][1] = -9.0000005f;
    // Exactly -9 keeps a pair out of the sparse file, so e has two empty runs.
    std::fill(d.se[1].begin(), d.se[1].end(), -9.0f);
    write_sets(dir, {{"a", d}});
    // Counts the places where part occurs, since a line printed by both passes of the writer would
    // appear twice.
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    const std::string na = "WARNING: SNP s1  with \"NA\" value found and skipped.\n";
    const std::string empty = "Probe e has no values in BESD file " + dir.file("a") + ".besd.\n";
    for (const std::vector<std::string>& flags : {std::vector<std::string>{"--make-besd-dense"}, {}}) {
        RunResult r = merge(dir, flags);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        PairMap want = pairs_of(d);
        // Dropped by hand, because d itself still holds an error that is not exactly -9.
        want.erase({"q", "s1"});
        EXPECT_TRUE(pairs_of(read_back_besd(dir.file("m"))) == want);
        // The sparse writer's pair counts from the offsets are one too many for q,
        // so it writes the body again from exact counts; each line is printed once.
        EXPECT_EQ(count(r.out, na), 1u) << r.out;
        if (flags.empty()) {
            EXPECT_EQ(count(r.out, empty), 1u) << r.out;
            // Probe e comes before q, so its message has to come first too.
            EXPECT_LT(r.out.find(empty), r.out.find(na)) << r.out;
            EXPECT_EQ(count(r.out, "100%"), 2u) << r.out;  // counting, writing
        }
        for (const std::string& f : folder_entries(dir.path())) EXPECT_EQ(f.find("zox"), std::string::npos) << f;
        remove_outputs(dir);
    }
    // Probe p stores s0, s1, s2 (rows 0 1 2); its third row is made 0 again in
    // both halves: a file every reader refuses, so the merge writes nothing.
    const uint64_t rows_at = 72 + 8 * 7;
    // The SNP rows start after a 64-byte header, the 8-byte value count and 7 offsets of 8 bytes,
    // at byte 128. With three pairs in each half of p, entries 2 and 5 are its third row for beta
    // and for the standard error. Changing both keeps the halves alike, so the repeated row is the
    // only damage.
    patch_file_u32(dir.file("a.besd"), rows_at + 4 * 2, 0);
    patch_file_u32(dir.file("a.besd"), rows_at + 4 * 5, 0);
    for (const std::vector<std::string>& flags : {std::vector<std::string>{"--make-besd-dense"}, {}}) {
        RunResult r = merge(dir, flags);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("Probe 0 stores row id 0 (line 1 of the .esi) twice.\nERROR: wrong value number. File " +
                             dir.file("a.besd") + " is ruined.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(file_exists(dir.file("m.besd")));
        EXPECT_FALSE(file_exists(dir.file("m.esi")));
    }
}

// Every storage writes a probe that no data set gives a value as an empty
// column: no pair, equal offsets (sparse), a block of -9 (dense), no summary line.
TEST(MergeBesd, AProbeWithoutValuesIsWrittenEmptyInEveryStorage) {
    // d is taken by value, so clearing rows leaves the caller's table as it was; the probes stay
    // in the .epi while their pairs are gone.
    auto without = [](TestQtlData d, std::vector<size_t> rows) {
        for (size_t i : rows) std::fill(d.se[i].begin(), d.se[i].end(), -9.0f);
        return d;
    };
    const Set a{"a", without(table({"p0", "p1"}, 3), {1})}, b{"b", table({"p2"}, 3), TestBesdWord::Dense};
    const Set c{"c", without(table({"p0", "p1", "p3"}, 3), {1, 2})};
    struct Case {
        const char* name;
        std::vector<Set> sets;
        std::vector<std::string> flags;
        int word;
    };
    // Density decides here as well: a and b together fill 6 of 9 cells and may become dense, while
    // c fills 3 of 9, under 0.4, and is written sparse in spite of --make-besd-dense.
    const std::vector<Case> cases = {
        {"sparse", {a}, {}, 3},
        {"dense", {a, b}, {"--make-besd-dense"}, 5},
        {"selected", {a, b}, {"--peqtl-other", "1"}, 3},
        {"dense geno-uni", {a, b}, {"--make-besd-dense", "--geno-uni"}, 5},
        {"sparse geno-uni", {c}, {"--make-besd-dense", "--geno-uni"}, 3},
        {"selected geno-uni", {a, b}, {"--geno-uni", "--peqtl-other", "1"}, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        write_sets(dir, k.sets);
        RunResult r = merge(dir, k.flags);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const ReadBackBesd m = read_back_besd(dir.file("m"));
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.format_word, k.word);
        PairMap want;
        for (const Set& s : k.sets) {
            const PairMap p = pairs_of(s.d);
            want.insert(p.begin(), p.end());
        }
        EXPECT_TRUE(pairs_of(m) == want);
        ASSERT_EQ(m.epi.size(), m.probes.size());
        for (size_t i = 0; i < m.epi.size(); ++i) {
            if (m.epi[i][1] != "p1" && m.epi[i][1] != "p3") continue;
            EXPECT_TRUE(m.probes[i].empty()) << m.epi[i][1];
            if (k.word == 3) {
                // Three equal offsets in a row mean that both the beta run and the error run of
                // the probe are empty.
                EXPECT_EQ(m.offsets[2 * i], m.offsets[2 * i + 1]);
                EXPECT_EQ(m.offsets[2 * i], m.offsets[2 * i + 2]);
            }
        }
        if (k.word == 5) {
            // A dense probe takes 8 bytes for each SNP, a beta and an error, even when empty: 64 +
            // 8 * 3 * 3 = 136 bytes for three probes.
            EXPECT_EQ(m.file_size, 64u + 8u * 3u * m.epi.size());
        }
        if (std::string(k.name) == "sparse") {
            EXPECT_NE(r.out.find("Probe p1 has no values in BESD file " + dir.file("a.besd") + ".\n"),
                      std::string::npos)
                << r.out;
        }
        if (file_exists(dir.file("m.summary"))) {
            const std::string summary = read_file(dir.file("m.summary"));
            // p0's line has to be there, or the absence of p1 would prove nothing.
            EXPECT_NE(summary.find("{p0,"), std::string::npos) << summary;
            EXPECT_EQ(summary.find("{p1,"), std::string::npos) << summary;
        }
    }
}

// The bytes of a sparse (word 3) file whose probes store their pairs in the
// reverse order of d's SNPs.
std::string reversed_sparse_bytes(const TestQtlData& d) {
    std::string b = test_besd_bytes(d, TestBesdWord::Sparse);
    const uint64_t P = d.probe_name.size();
    // The value count v sits at byte 64 and the 2P + 1 offsets follow at byte 72. v counts betas
    // and errors together, so the row array and the value array have v entries of 4 bytes each.
    uint64_t v = 0;
    std::memcpy(&v, b.data() + 64, 8);
    std::vector<uint64_t> c(2 * P + 1);
    std::memcpy(c.data(), b.data() + 72, 8 * c.size());
    const size_t rows = 72 + 8 * c.size(), values = rows + 4 * v;
    // Reverses the 4-byte words of one run. Row ids and floats have the same width, so moving raw
    // words serves both, and memcpy makes no alignment demands on the string's bytes.
    auto reverse = [&](size_t at, uint64_t from, uint64_t to) {
        if (from == to) return;  // an empty half
        std::vector<uint32_t> w(to - from);
        std::memcpy(w.data(), b.data() + at + 4 * from, 4 * w.size());
        std::reverse(w.begin(), w.end());
        std::memcpy(&b[at + 4 * from], w.data(), 4 * w.size());
    };
    for (uint64_t k = 0; k < 2 * P; ++k) {
        // Rows and values of a run are reversed alike, so each value stays with its SNP and only
        // the stored order changes.
        reverse(rows, c[k], c[k + 1]);
        reverse(values, c[k], c[k + 1]);
    }
    return b;
}

// Pairs stored out of row order keep their SNPs in every sparse reader of the merge.
TEST(MergeBesd, PairsStoredOutOfRowOrderKeepTheirSnps) {
    TempDir dir;
    const TestQtlData d = keep_pairs(table({"p0", "p1", "p2"}, 5), 5);  // under 0.4: sparse
    write_sets(dir, {{"a", d}});
    write_file(dir.file("a.besd"), reversed_sparse_bytes(d));
    // The three runs take three sparse writers: every value, every value under --geno-uni, and the
    // selection under --geno-uni. With 5 of 15 cells filled, the second stays sparse although a
    // dense file is asked for.
    for (const std::vector<std::string>& flags : std::vector<std::vector<std::string>>{
             {}, {"--make-besd-dense", "--geno-uni"}, {"--geno-uni", "--peqtl-other", "1"}}) {
        SCOPED_TRACE(flags.empty() ? "sparse" : flags[0] + " " + flags[1]);
        RunResult r = merge(dir, flags);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const ReadBackBesd m = read_back_besd(dir.file("m"));
        ASSERT_EQ(m.error, "");
        EXPECT_TRUE(pairs_of(m) == pairs_of(d));
        // The stored order stays, except where the selection sorts by position.
        std::vector<uint32_t> order;
        for (const ReadBackPair& q : m.probes.at(0)) order.push_back(q.snp);
        const std::vector<uint32_t> by_position = {0, 1, 2, 3, 4}, stored = {4, 3, 2, 1, 0};
        // Only the selection run has three flags, and it alone sorts by position.
        EXPECT_EQ(order, flags.size() == 3 ? by_position : stored);
        remove_outputs(dir);
    }
}

TEST(MergeBesd, ALaterDataSetsAllelesAreAlignedOrRefused) {
    TempDir dir;
    TestQtlData a = table({"p0"}, 2), b = table({"p1"}, 2);
    std::swap(b.snp_a1[1], b.snp_a2[1]);
    // Dense, selected (a dense input) and sparse storage.
    const Set c{"c", table({"p2"}, 2), TestBesdWord::Dense};
    const std::vector<std::pair<std::vector<Set>, std::vector<std::string>>> runs = {
        {{{"a", a}, {"b", b}, c}, {"--make-besd-dense"}}, {{{"a", a}, {"b", b}, c}, {}}, {{{"a", a}, {"b", b}}, {}}};
    for (const auto& [sets, flags] : runs) {
        write_sets(dir, sets);
        RunResult r = merge(dir, flags);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const PairMap got = pairs_of(read_back_besd(dir.file("m")));
        // Swapped alleles turn the sign of the effect and leave the error alone: 0.11 is expected
        // as -0.11. s0, whose alleles agree, comes through unchanged.
        EXPECT_EQ(got.at({"p1", "s1"}), std::make_pair(-b.beta[0][1], b.se[0][1]));
        EXPECT_EQ(got.at({"p1", "s0"}), std::make_pair(b.beta[0][0], b.se[0][0]));
        remove_outputs(dir);
    }
    remove_outputs(dir);
    // Neither order of these alleles matches, so no change of sign can align them.
    b.snp_a2[1] = "T";  // (G, T) against (C, G)
    write_test_besd_set(dir.file("b"), b, TestBesdWord::Sparse);
    struct Refusal {
        std::vector<std::string> flags;
        std::string message;
    };
    const std::string sparse_message =
        "ERROR: SNP s1 with multiple alleles <C,G> and <G,T> does not pass the allele check.\n";
    const std::string dense_message =
        "ERROR: inconsistent allele pairs of SNP s1 found.\nDiscrepant Allele pairs: (C,G) with (G,T).\n";
    write_sets(dir, {{"a", a}, {"b", b}});
    // The dense writer and the writer for sparse inputs word the refusal differently, so each run
    // has its own text.
    const std::vector<Refusal> refusals = {{{"--make-besd-dense"}, dense_message}, {{}, sparse_message}};
    for (const Refusal& k : refusals) {
        RunResult r = merge(dir, k.flags);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(k.message), std::string::npos) << r.out;
        EXPECT_TRUE(only_inputs_left(dir));
    }
    // With a dense input the selected storage is used, and its refusal reads like the dense one.
    write_sets(dir, {{"a", a}, {"b", b}, c});
    RunResult r = merge(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(dense_message), std::string::npos) << r.out;
}

TEST(MergeBesd, TheHeaderCarriesTheSampleSizeOfAnyInput) {
    TempDir dir;
    // The first merged probe's data set states no size; a later one does.
    Set a{"a", table({"p0"}, 3), TestBesdWord::Dense, -9}, b{"b", table({"p1"}, 3), TestBesdWord::Sparse, 1000};
    // The higher position puts p1 after p0 in the merged order, so the set that states no size
    // comes first.
    b.d.probe_bp[0] = 99999;
    write_sets(dir, {a, b});
    for (const std::vector<std::string>& flags : {std::vector<std::string>{"--make-besd-dense"}, {}}) {
        RunResult r = merge(dir, flags);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(read_back_besd(dir.file("m")).sample_size, 1000);
        EXPECT_NE(r.out.find("Saving the sample size 1000 to the file " + dir.file("m.besd") + ".\n"),
                  std::string::npos);
    }
    RunResult added = merge(dir, {"--add-n", "800"});
    ASSERT_EQ(added.status, 0);
    EXPECT_EQ(read_back_besd(dir.file("m")).sample_size, 800);
    EXPECT_NE(added.out.find("Adding the sample size  800 to the file " + dir.file("m.besd") + ".\n"),
              std::string::npos);
    // Now both sets state a size, 1200 and 1000; --add-n does not settle the conflict.
    a.n = 1200;
    write_sets(dir, {a, b});
    std::remove(dir.file("m.besd").c_str());
    for (const std::vector<std::string>& flags : {std::vector<std::string>{"--make-besd-dense"}, {"--add-n", "800"}}) {
        // A prefix of its own is used because m files of earlier runs are still in the folder, and
        // the check is that nothing was written.
        RunResult r = merge(dir, flags, "n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("ERROR: You are trying merge BESD files with different sample sizes.\n"),
                  std::string::npos);
        EXPECT_FALSE(file_exists(dir.file("n.epi")));
    }
    a.n = b.n = -9;
    write_sets(dir, {a, b});
    RunResult none = merge(dir, {});
    ASSERT_EQ(none.status, 0);
    EXPECT_EQ(read_back_besd(dir.file("m")).sample_size, -9);
    EXPECT_EQ(none.out.find("sample size"), std::string::npos);
}

TEST(MergeBesd, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    write_sets(dir, {{"a", table({"p0"}, 2)}, {"b", table({"p1"}, 2)}});
    // sub has to exist for sub/../b to resolve, and link points back at the folder itself. Both
    // outputs therefore reach the files of b under a path that differs from the listed one, which
    // a comparison of the path texts would miss.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
    const std::string esi = read_file(dir.file("b.esi"));
    for (const std::string& out : {dir.file("sub/../b"), dir.file("link/b")}) {
        SCOPED_TRACE(out);
        RunResult r = run_zox({"--besd-flist", dir.file("sets.list"), "--out", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("ERROR"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(dir.file("b.e")), std::string::npos) << r.out;
        EXPECT_EQ(read_file(dir.file("b.esi")), esi);
    }
    EXPECT_EQ(folder_entries(dir.path()).size(), 9u);  // the two data sets, the list, sub and link
}

// The merge's scratch data go beside the output: a run whose working folder
// cannot take a file (here removed under it) still merges.
TEST(MergeBesd, ARunFromAFolderItCannotWriteToMerges) {
    TempDir dir;
    const TestQtlData a = table({"p0"}, 3), b = table({"p1"}, 3);
    write_sets(dir, {{"a", a}, {"b", b}});
    const std::string gone = dir.file("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"--make-besd-dense"}}) {
        std::vector<std::string> args = {"--besd-flist", dir.file("sets.list"), "--out", dir.file("m")};
        args.insert(args.end(), flags.begin(), flags.end());
        // The callback removes the folder, so no file can be created in it through a relative
        // path.
        RunResult r = run_zox(args, gone, [&] { rmdir(gone.c_str()); });
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        PairMap want = pairs_of(a);
        const PairMap more = pairs_of(b);
        want.insert(more.begin(), more.end());
        EXPECT_TRUE(pairs_of(read_back_besd(dir.file("m"))) == want);
        remove_outputs(dir);
        ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    }
}

TEST(MergeBesd, RunsThatStopLeaveNoFile) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> damage;
        std::string message;  // found on stdout or stderr
    };
    // The patched bytes follow the file layout. Byte 0 holds the format word. With one probe there
    // are 3 offsets from byte 72 on, so 72 + 8 * 3 is the first SNP row id, and 7 is beyond the 2
    // SNPs. Byte 12 holds the probe count in the dense header, and 0xFFFFFFF7 is -9 as a signed
    // 32-bit number.
    const std::vector<Case> cases = {
        {"blank list", [](const TempDir& d) { write_file(d.file("sets.list"), "\n \n\t\n"); },
         "No eqtl summary file list in [ "},
        {"unknown word", [](const TempDir& d) { patch_file_u32(d.file("b.besd"), 0, 9); },
         "its format word 9 is none of the known ones"},
        {"row id beyond the SNPs", [](const TempDir& d) { patch_file_u32(d.file("b.besd"), 72 + 8 * 3, 7); },
         "is ruined"},
        {"missing .epi", [](const TempDir& d) { std::remove(d.file("b.epi").c_str()); }, "can not open the file"},
        {"dense of -9 probes", [](const TempDir& d) { patch_file_u32(d.file("c.besd"), 12, 0xFFFFFFF7u); },
         "ERROR: File is ruined "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_sets(dir,
                   {{"a", table({"p0"}, 2)}, {"b", table({"p1"}, 2)}, {"c", table({"p2"}, 2), TestBesdWord::Dense}});
        c.damage(dir);
        RunResult r = merge(dir, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(only_inputs_left(dir));
    }
}

TEST(MergeBesd, GenoUniTakesOneDataSetPerProbe) {
    TempDir dir;
    const TestQtlData d = table({"p0", "p1"}, 4);
    // b repeats p1 of d with the same four SNPs, so p1 is in both files.
    write_sets(dir, {{"a", d}, {"b", sub_data(d, {1}, all_rows(4))}});
    struct Case {
        std::vector<std::string> flags;
        std::string message;
    };
    // With --geno-uni added, the first case runs the dense writer and the second the selection;
    // each has its own wording.
    const std::vector<Case> cases = {
        {{"--make-besd-dense"},
         "ERROR: the probe p1 is found in 2 BESD files. Please check whether the SNPs are in consistency among the "
         ".esi files, if yes, please remove one of the duplicate probe then have a try, if not, please disable "
         "--geno-uni, then have a try.\n"},
        {{},
         "ERROR: Probe p1 is found in 2 BESD files. please check wether the SNPs are in consistency among .esi "
         "files, if yes, please remove one of the duplicate probe then have a try, if no, please disable "
         "--geno-uni, then have a try.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> flags = c.flags;
        flags.push_back("--geno-uni");
        RunResult r = merge(dir, flags);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_TRUE(only_inputs_left(dir));
    }
    // The sparse writer of every value with --geno-uni, below 0.4 filled.
    write_sets(dir, {{"a", keep_pairs(d, 2)}, {"b", keep_pairs(sub_data(d, {1}, all_rows(4)), 1)}});
    // Three pairs in 2 by 4 cells are 0.375, so the run turns to the sparse writer. In a the probe
    // p1 has no value left, yet it is still listed in the .epi, and that is enough for the
    // refusal.
    RunResult sparse = merge(dir, {"--make-besd-dense", "--geno-uni"});
    EXPECT_EQ(sparse.status, 1);
    EXPECT_NE(sparse.out.find("ERROR: Probe p1 is found in 2 BESD files. please check wether the SNPs are in "
                              "consistency among .esi files, if yes, please remove one of the duplicated probe"),
              std::string::npos)
        << sparse.out;
    // The warning is the merge's first line; an old sparse word is refused.
    write_sets(dir, {{"a", d, TestBesdWord::OldSparseFloat}});
    RunResult old = merge(dir, {"--geno-uni"});
    EXPECT_EQ(old.status, 1);
    const size_t warning = old.out.find(
        "WARNING: --geno-uni is enable. Please ensure the SNPs and their alleles identical across all the text "
        "files.\n");
    EXPECT_NE(warning, std::string::npos);
    EXPECT_LT(warning, old.out.find("Reading eQTL summary file names"));
    EXPECT_NE(old.out.find("Your file is in the old sparse format."), std::string::npos);
}

// p of a 1-df chi-square statistic z^2.
double p_of(float beta, float se) {
    const double z = static_cast<double>(beta / se);
    // The upper tail of a chi-square with one degree of freedom at z^2 equals both tails of a
    // normal at z, which is erfc(|z| / sqrt(2)). For |z| = 5 this gives about 5.7e-7.
    return std::erfc(std::fabs(z) / std::sqrt(2.0));
}

TEST(MergeBesd, TheSelectionKeepsCisSnpsAndOtherSnpsBelowTheThreshold) {
    TempDir dir;
    // One probe at chromosome 1, 5 Mb; SNPs every 0.5 Mb on chromosome 1 and 2;
    // the effects give |z| of 1 (p 0.32) or 5 (p 5.7e-7, no trans region).
    TestQtlData d = make_test_qtl_data(1, 20, 2);
    d.probe_bp[0] = 5000000;
    for (size_t j = 0; j < 20; ++j) {
        d.snp_chr[j] = j < 14 ? 1 : 2;
        // The first 14 SNPs cover 0.5 to 7 Mb on chromosome 1, the last 6 cover 0.5 to 3 Mb on
        // chromosome 2.
        d.snp_bp[j] = static_cast<int>(500000 * (j % 14 + 1));
        d.se[0][j] = 0.1f;
        // Every third SNP is strong, 0.5 / 0.1 = 5, and odd ones are negative, so the selection
        // has to go by the size of z and not its sign.
        d.beta[0][j] = (j % 3 == 0 ? 0.5f : 0.1f) * (j % 2 ? -1.0f : 1.0f);
    }
    write_sets(dir, {{"a", d, TestBesdWord::Dense}});
    RunResult r = merge(dir, {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    PairMap want;
    size_t cis = 0, other = 0;
    int first_cis = 0, last_cis = 0;
    for (size_t j = 0; j < 20; ++j) {
        // The window of 2 Mb on each side, ends included, runs from 3 to 7 Mb and takes j = 5 to
        // 13. The last SNP also lies at 3 Mb, but on chromosome 2, so it is not cis.
        const bool in_cis = d.snp_chr[j] == 1 && std::abs(d.snp_bp[j] - 5000000) <= 2000000;
        if (in_cis) {
            if (cis++ == 0) first_cis = d.snp_bp[j];
            last_cis = d.snp_bp[j];
        }
        // Outside the window only a p below 1e-5 keeps a SNP: 5.7e-7 passes, 0.32 does not. That
        // leaves j = 0 and 3 on chromosome 1 and 15 and 18 on chromosome 2.
        if (!in_cis && !(p_of(d.beta[0][j], d.se[0][j]) < 1e-5)) continue;
        other += !in_cis;
        want[{"prb0", d.snp_name[j]}] = {d.beta[0][j], d.se[0][j]};
    }
    // These counts guard the expectation itself, so that both rules are known to be exercised
    // before the file is compared.
    ASSERT_EQ(cis, 9u);
    ASSERT_EQ(other, 4u);
    EXPECT_TRUE(pairs_of(read_back_besd(dir.file("m"))) == want);
    const std::string summary = read_file(dir.file("m.summary"));
    EXPECT_EQ(summary.rfind("cis-window:\t2000Kb\ntrans-window:\t1000Kb\np-value threshold of trans:\t5.000000e-08\n"
                            "p-value threshold of others:\t1.000000e-05\n",
                            0),
              0u);
    // The line gives the probe with chromosome and position, the cis range with its first and last
    // position and its 9 SNPs, an empty trans field, and the 4 other SNPs. Trans stays empty
    // because 5.7e-7 is above 5e-8.
    EXPECT_NE(summary.find("{prb0,1,5000000}\t[1," + std::to_string(first_cis) + "," + std::to_string(last_cis) +
                           ",9]\t<>\t(4)\n"),
              std::string::npos)
        << summary;
}

}  // namespace
