// The two-summary meta-analysis and the legacy-layout writer, read back byte
// by byte.
#include "besd/meta/two_summary_meta.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/damage_table.h"
#include "support/read_data_set.h"
#include "support/temp_files.h"

namespace {
// A legacy .besd read back: per probe its (row, beta, se) in stored order.
struct LegacyBesd {
    // The first word of the file selects the layout: with 0 only dense is filled, otherwise
    // value_count, offsets and probes are.
    int32_t word = 0;
    uint64_t value_count = 0;
    // Two columns per probe, betas then SEs, and one closing entry: 2 * probes + 1 offsets,
    // counted in values and not in bytes.
    std::vector<uint64_t> offsets;
    std::vector<std::vector<std::tuple<uint32_t, float, float>>> probes;
    std::vector<std::vector<float>> dense;  // word 0: per probe S betas then S SEs
};

// Reads one value at byte offset at and moves at past it. A read beyond the end records a test
// failure and returns zero instead of touching memory outside the string. memcpy is used because
// the values need not be aligned: the 64-bit count starts at byte 4.
template <class T>
T take(const std::string& b, size_t& at) {
    T v{};
    EXPECT_LE(at + sizeof(T), b.size());
    if (at + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
    at += sizeof(T);
    return v;
}

// Decodes the file without the program's own reader, so an error shared by its writer and reader
// cannot hide. The caller passes the expected numbers of probes and SNPs, and the size checks fail
// if the file holds more or less than they imply.
LegacyBesd read_legacy(const std::string& file, size_t probes, size_t snps) {
    const std::string b = read_file(file);
    LegacyBesd r;
    size_t at = 0;
    r.word = take<int32_t>(b, at);
    if (r.word == 0) {
        // Each pair takes two 4-byte floats: 2 probes and 4 SNPs make 4 + 64 = 68 bytes.
        EXPECT_EQ(b.size(), 4 + 8 * probes * snps);
        for (size_t p = 0; p < probes; ++p) {
            r.dense.emplace_back();
            for (size_t k = 0; k < 2 * snps; ++k) r.dense.back().push_back(take<float>(b, at));
        }
        return r;
    }
    EXPECT_EQ(r.word, 0x40400000);
    r.value_count = take<uint64_t>(b, at);
    for (size_t i = 0; i < 2 * probes + 1; ++i) r.offsets.push_back(take<uint64_t>(b, at));
    // The row numbers of all values come first, then the values themselves in the same order. With
    // one probe and four values the rows start at 4 + 8 + 24 = 36, the values at 52, and the file
    // ends at 68.
    const size_t rows_at = at, values_at = at + 4 * r.value_count;
    EXPECT_EQ(b.size(), values_at + 4 * r.value_count);
    for (size_t p = 0; p < probes; ++p) {
        r.probes.emplace_back();
        const uint64_t o0 = r.offsets[2 * p], o1 = r.offsets[2 * p + 1], o2 = r.offsets[2 * p + 2];
        // A probe's beta and SE columns must be equally long, since the loop pairs entry k of one
        // with entry k of the other.
        EXPECT_EQ(o1 - o0, o2 - o1);
        for (uint64_t k = 0; k < o1 - o0; ++k) {
            size_t x = rows_at + 4 * (o0 + k), y = rows_at + 4 * (o1 + k);
            const uint32_t row = take<uint32_t>(b, x);
            // The row number is stored once for the beta and once for the SE, and both copies must
            // agree.
            EXPECT_EQ(row, take<uint32_t>(b, y));
            size_t vb = values_at + 4 * (o0 + k), vs = values_at + 4 * (o1 + k);
            // The two reads use separate cursors, so the order in which the arguments are
            // evaluated does not matter.
            r.probes.back().emplace_back(row, take<float>(b, vb), take<float>(b, vs));
        }
    }
    return r;
}

// Two data sets over SNPs s0..s3 and probes p0, p1 with chosen values.
struct Pair {
    TestQtlData a, b;
    Pair() {
        // Both sets start as equal copies with alleles A/G throughout, so a test only has to
        // change the fields in which they should differ.
        a = make_test_qtl_data(2, 4, 1, 0.0);
        for (int j = 0; j < 4; ++j) a.snp_name[j] = "s" + std::to_string(j), a.snp_a1[j] = "A", a.snp_a2[j] = "G";
        for (int i = 0; i < 2; ++i) a.probe_name[i] = "p" + std::to_string(i);
        b = a;
    }
};
}  // namespace

TEST(TwoSummaryMeta, SingleFloatResultsAndAlleleAlignment) {
    TempDir dir;
    Pair d;
    // p0: s0 same alleles (1, 1) with (3, 1); s1 swapped in b; s2 A/C in b:
    // listed; s3 stored only in a: dropped. p1: s2 again (listed once).
    d.a.beta[0] = {1, 1, 0.5f, 0.2f}, d.a.se[0] = {1, 1, 0.1f, 0.1f};
    d.b.beta[0] = {3, 3, 0.4f, -9}, d.b.se[0] = {1, 1, 0.1f, -9};
    d.a.beta[1] = {-9, -9, 0.5f, -9}, d.a.se[1] = {-9, -9, 0.2f, -9};
    d.b.beta[1] = {-9, -9, 0.5f, -9}, d.b.se[1] = {-9, -9, 0.2f, -9};
    // b's effect for s1 now refers to the other allele, so its 3 has to enter the sum as -3.
    std::swap(d.b.snp_a1[1], d.b.snp_a2[1]);
    d.b.snp_a2[2] = "C";
    write_test_besd_set(dir.file("a"), d.a, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("b"), d.b, TestBesdWord::LegacySparse);
    const Captured c =
        capture_in_folder(dir.path(), [&] { meta_analyse_two_summaries(dir.file("o"), dir.file("a"), dir.file("b")); });
    ASSERT_FALSE(c.ended) << c.message << c.out;
    EXPECT_NE(c.out.find("There are 4 SNPs in common.\n"), std::string::npos);
    EXPECT_NE(c.out.find("There are 2 Probes in common.\n"), std::string::npos);
    EXPECT_NE(c.out.find("Performing Meta analysis...\n"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("o.unmatched.snp.list")), "s2\n");
    // p1 combined nothing: left out of the .epi and .besd (and named in the log).
    EXPECT_EQ(split_lines(read_file(dir.file("o.epi"))), std::vector<std::string>{"1\tp0\t0\t1500\tgene0\t+"});
    // All four SNPs stay in the .esi, including s2 and s3, which have no combined value; only
    // probes are left out when empty.
    EXPECT_EQ(split_lines(read_file(dir.file("o.esi"))).size(), 4u);
    EXPECT_EQ(read_file(dir.file("chr1.nullprobes.log")), "p1\n");
    const LegacyBesd r = read_legacy(dir.file("o.besd"), 1, 4);
    ASSERT_EQ(r.probes[0].size(), 2u);
    // Weights are 1 and 1, so the SE is 1 / sqrt(2) = 0.70710677 in single precision. Its square
    // falls just below one half, so the sums 1 + 3 and 1 - 3 give 1.9999999 and -0.99999994 rather
    // than 2 and -1. The exact comparison would fail if the work were done in double precision.
    EXPECT_EQ(r.probes[0][0], std::make_tuple(0u, 1.9999999f, 0.70710677f));
    EXPECT_EQ(r.probes[0][1], std::make_tuple(1u, -0.99999994f, 0.70710677f));
    // Two betas at 0 to 2, then their two SEs at 2 to 4.
    EXPECT_EQ(r.offsets, (std::vector<uint64_t>{0, 2, 4}));
}

TEST(TwoSummaryMeta, PairsThatCannotBeStoredAreLeftOutAndCounted) {
    TempDir dir;
    Pair d;
    // p0: s0 infinite in a, s1 of SE 0 in b (neither takes part); s2 combines
    // to an infinite effect (FLT_MAX / 0.5^2 in single precision); s3 combines
    // to 0.3 with SE 1 / sqrt(200). p1: s0 combines as s3.
    d.a.beta[0] = {INFINITY, 1, FLT_MAX, 0.2f}, d.a.se[0] = {1, 1, 0.5f, 0.1f};
    d.b.beta[0] = {1, 1, FLT_MAX, 0.4f}, d.b.se[0] = {1, 0, 0.5f, 0.1f};
    d.a.beta[1] = {0.2f, -9, -9, -9}, d.a.se[1] = {0.1f, -9, -9, -9};
    d.b.beta[1] = {0.4f, -9, -9, -9}, d.b.se[1] = {0.1f, -9, -9, -9};
    write_test_besd_set(dir.file("a"), d.a, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("b"), d.b, TestBesdWord::Dense);
    const Captured c =
        capture_in_folder(dir.path(), [&] { meta_analyse_two_summaries(dir.file("o"), dir.file("a"), dir.file("b")); });
    ASSERT_FALSE(c.ended) << c.message << c.out;
    // Each input and the combining step must give its own warning: a for the infinite s0, b for
    // the SE of 0, and the last for the overflow at s2.
    for (const std::string& w : {unstorable_pairs_warning("of the data set " + dir.file("a")),
                                 unstorable_pairs_warning("of the data set " + dir.file("b")),
                                 unstorable_pairs_warning("combined from the data sets")})
        EXPECT_NE(c.out.find(w), std::string::npos) << w << c.out;
    const LegacyBesd r = read_legacy(dir.file("o.besd"), 2, 4);
    ASSERT_EQ(r.probes.size(), 2u);
    ASSERT_EQ(r.probes[0].size(), 1u);
    ASSERT_EQ(r.probes[1].size(), 1u);
    // Probe and expected SNP row of the single pair each probe keeps. Both combine 0.2 and 0.4 at
    // SE 0.1, with weight 100 each: the effect is 60 / 200 = 0.3.
    for (const auto& [probe, row] : std::vector<std::pair<size_t, uint32_t>>{{0, 3}, {1, 0}}) {
        const auto& [k, beta, se] = r.probes[probe][0];
        EXPECT_EQ(k, row);
        EXPECT_NEAR(beta, 0.3, 1e-6);
        EXPECT_NEAR(se, 1 / std::sqrt(200.0), 1e-7);
    }
}

TEST(TwoSummaryMeta, SecondSetsOrderAndDenseInputs) {
    TempDir dir;
    Pair d;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            d.a.beta[i][j] = 0.1f * (j + 1), d.a.se[i][j] = 0.2f, d.b.beta[i][j] = -0.1f * i, d.b.se[i][j] = 0.4f;
    // b lists the SNPs and probes in another order and lacks s0; a SNP name
    // differing in case only is another SNP.
    TestQtlData b = d.b;
    std::reverse(b.snp_name.begin(), b.snp_name.end());
    b.snp_name[3] = "S0";
    std::swap(b.probe_name[0], b.probe_name[1]);
    write_test_besd_set(dir.file("a"), d.a, TestBesdWord::Dense);
    write_test_besd_set(dir.file("b"), b, TestBesdWord::LegacyDense);
    const Captured c =
        capture_in_folder(dir.path(), [&] { meta_analyse_two_summaries(dir.file("o"), dir.file("a"), dir.file("b")); });
    ASSERT_FALSE(c.ended) << c.message << c.out;
    EXPECT_EQ(read_file(dir.file("o.unmatched.snp.list")), "");
    const auto esi = split_lines(read_file(dir.file("o.esi")));
    // s1, s2 and s3 are common to both sets; s0 and S0 do not match.
    ASSERT_EQ(esi.size(), 3u);
    // The output follows the second set's order, s3 first and p1 first, not that of a.
    EXPECT_EQ(esi[0].substr(0, 5), "1\ts3\t");
    EXPECT_EQ(esi[2].substr(0, 5), "1\ts1\t");
    const auto epi = split_lines(read_file(dir.file("o.epi")));
    ASSERT_EQ(epi.size(), 2u);
    EXPECT_EQ(epi[0].substr(0, 5), "1\tp1\t");
    const LegacyBesd r = read_legacy(dir.file("o.besd"), 2, 3);
    // Output probe 0 is p1: a's p1 (0.1 (j+1), 0.2) with b's row of its own p1,
    // which b stores as its probe 0 (effects -0.0).
    for (int k = 0; k < 3; ++k) {
        const int j = 3 - k;  // output SNP k is s(3-k)
        // Written in float and in the program's order of operations, because the comparison is
        // exact and a rearranged formula could differ in the last bit. For k = 0, s squared is
        // 0.032 and the effect 0.4 / 0.04 * 0.032 = 0.32. Had b's p0 been used, with effect -0.1,
        // it would be about 0.30.
        const float s = (0.2f * 0.4f) / std::sqrt(0.2f * 0.2f + 0.4f * 0.4f);
        const float beta = (0.1f * (j + 1) / (0.2f * 0.2f) + -0.0f / (0.4f * 0.4f)) * s * s;
        EXPECT_EQ(r.probes[0][k], std::make_tuple(static_cast<uint32_t>(k), beta, s)) << k;
    }
}

TEST(TwoSummaryMeta, FailuresAndMissingInputs) {
    TempDir dir;
    Pair d;
    // The pair of p0 and s0 is the one value each set relies on, so changing its SE or its alleles
    // is enough to leave nothing to combine.
    d.a.beta[0][0] = 0.1f, d.a.se[0][0] = 0.1f;
    d.b.beta[0][0] = 0.1f, d.b.se[0][0] = 0.1f;
    TestQtlData other_probes = d.b, other_snps = d.b, other_alleles = d.b;
    for (auto& n : other_probes.probe_name) n += "x";
    for (auto& n : other_snps.snp_name) n += "x";
    other_alleles.snp_a2[0] = "T";
    write_test_besd_set(dir.file("a"), d.a, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("probes"), other_probes, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("snps"), other_snps, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("alleles"), other_alleles, TestBesdWord::Sparse);
    TestQtlData empty = d.b;
    // An SE of -9 marks the pair as missing.
    empty.se[0][0] = -9;
    write_test_besd_set(dir.file("empty"), empty, TestBesdWord::Sparse);
    struct Case {
        std::string first, second, message;
        bool thrown;
    };
    const std::vector<Case> cases = {
        {"", "b", "Error: please input eQTL summary data for ZOX analysis by the flag --eqtl-summary.", true},
        {"a", "", "Error: please input another eQTL summary data for ZOX analysis by the flag --eqtl-summary.", true},
        {"a", "probes", "Error: No probe is retained for analysis.", true},
        {"a", "snps", "Error: No SNP is retained for analysis.", true},
        {"a", "empty", "No data included from " + dir.file("empty") + " in the analysis.\n", false},
        {"a", "alleles", "ERROR: no SNP-probe pair of", false},
    };
    for (const Case& k : cases) {
        // An empty name is passed on unchanged; joined to the folder it would no longer be empty.
        const auto path = [&](const std::string& p) { return p.empty() ? p : dir.file(p); };
        const Captured c = capture_in_folder(
            dir.path(), [&] { meta_analyse_two_summaries(dir.file("o"), path(k.first), path(k.second)); });
        EXPECT_TRUE(c.ended) << k.message;
        // Some failures are thrown as a message and others end the run, and the test keeps the two
        // kinds apart.
        EXPECT_EQ(c.kind, k.thrown ? ErrorKind::Message : ErrorKind::Exit) << k.message;
        EXPECT_NE(c.message.find(k.message), std::string::npos) << c.message;
        // No failure may leave output behind. The cases share the prefix o, so a file left by one
        // case would also fail those after it.
        EXPECT_FALSE(file_exists(dir.file("o.besd")));
        EXPECT_FALSE(file_exists(dir.file("o.unmatched.snp.list")));
    }
}

TEST(LegacyBesdWriter, DenseRecordAndMissingDenseRows) {
    TempDir dir;
    const TestQtlData d = make_test_qtl_data(3, 4, 9, 0.5);
    write_test_besd_set(dir.file("in"), d, TestBesdWord::Dense);
    EqtlData e = read_data_set(dir.file("in"));
    // A frequency of -9 must appear in the .esi as plain -9.
    e.snp_freq[1] = -9;
    Captured c = capture_in_folder(dir.path(), [&] { write_legacy_besd(dir.file("o"), e); });
    ASSERT_FALSE(c.ended) << c.message;
    const auto esi = split_lines(read_file(dir.file("o.esi")));
    EXPECT_EQ(esi[1], "1\trs1\t0\t2000\t" + d.snp_a1[1] + "\t" + d.snp_a2[1] + "\t-9");
    const LegacyBesd r = read_legacy(dir.file("o.besd"), e.probe_include.size(), 4);
    // A dense input is saved in the dense layout, under the word 0.
    ASSERT_EQ(r.word, 0);
    for (size_t q = 0; q < e.probe_include.size(); ++q) {
        // q counts the probes written and p is the row in the input tables; they differ once a
        // probe has been left out.
        const int p = e.probe_include[q];
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(r.dense[q][4 + j], d.se[p][j]);
            // Where the SE is -9 the beta must read back as -9 as well.
            EXPECT_EQ(r.dense[q][j], d.se[p][j] == -9.0f ? -9.0f : d.beta[p][j]);
        }
    }
    // A probe row shorter than the SNP table (a probe without a row at all
    // holds no value and is left out by the null-probe filter).
    e.dense_beta[0].resize(2);
    c = capture_in_folder(dir.path(), [&] { write_legacy_besd(dir.file("o2"), e); });
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.message.find("ERROR: the data set to save holds no dense values for probe"), std::string::npos);
    // The short row has to be found before the .esi is written, so that a failed save leaves no
    // part of a data set.
    EXPECT_FALSE(file_exists(dir.file("o2.esi")));
}
