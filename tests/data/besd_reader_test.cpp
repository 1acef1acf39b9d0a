/*
 * Reads generated data sets back from files of each BESD word and compares the record with the
 * data they were written from, then checks the printed lines. load fills the tables, narrows the
 * include lists and reads the values, in that order, because the value reader works from those
 * lists. After the read the record holds just the selected probes and SNPs, renumbered from 0 in
 * the order of the selection. stored_pairs turns dense and sparse records into the same map, which
 * lets expect_selected compare both with one piece of code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "common/file_checks.h"
#include "data/summary_io.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
// 4 probes x 6 SNPs, about 60% of the pairs stored, probe 2 without any value.
TestQtlData fixture() {
    TestQtlData d = make_test_qtl_data(4, 6, 7, 0.6);
    // Both arrays get -9, because stored_pairs expects an effect of -9 beside a missing SE in the
    // dense layout.
    for (float& s : d.se[2]) s = -9.0f;
    for (float& b : d.beta[2]) b = -9.0f;
    d.se[0][0] = 0.05f;  // probe 0 stores SNP 0 for sure
    d.beta[0][0] = 0.25f;
    return d;
}

// Gives 0 to n - 1. It serves both as a selection of everything and as the include list expected
// after a read, when positions have been renumbered.
std::vector<int> iota(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
}

// Reads the tables of prefix, narrows the include lists, reads the values.
Captured load(const std::string& prefix, EqtlData& e, const std::vector<int>* probes, const std::vector<int>* snps,
              bool verbose = true) {
    // The tables are captured apart from the values, so the returned text holds nothing but what
    // read_besd_file printed, and the closing-line test can compare it whole.
    Captured tables = capture([&] {
        read_esi_file(e, prefix + ".esi", false);
        read_epi_file(e, prefix + ".epi", false);
    });
    EXPECT_FALSE(tables.ended) << tables.message;
    // Replaces the list that reading the tables filled in, so it has to come after them. A null
    // pointer leaves the full list in place, which gives a whole read.
    if (probes) e.probe_include = *probes;
    if (snps) e.snp_include = *snps;
    return capture([&] { read_besd_file(e, prefix + ".besd", verbose); });
}

// The (beta, se) pairs the record holds for probe position k, keyed by SNP position.
std::map<uint32_t, std::pair<float, float>> stored_pairs(const EqtlData& e, size_t k) {
    std::map<uint32_t, std::pair<float, float>> pairs;
    // A dense record has a slot for each SNP, so missing ones are skipped here to match the sparse
    // layout, which does not store them.
    if (e.is_dense()) {
        for (size_t j = 0; j < e.dense_se[k].size(); ++j)
            if (e.dense_se[k][j] != -9.0f)
                pairs[j] = {e.dense_beta[k][j], e.dense_se[k][j]};
            else
                EXPECT_EQ(e.dense_beta[k][j], -9.0f);
        return pairs;
    }
    // The probe's effects run from a to b and its SEs from b to c. With offsets 4, 6 and 8, the
    // effect at 5 belongs to the SE at 5 - 4 + 6 = 7. The two halves must be equally long for this
    // step to hold.
    const uint64_t a = e.sparse_offsets[2 * k], b = e.sparse_offsets[2 * k + 1], c = e.sparse_offsets[2 * k + 2];
    EXPECT_EQ(b - a, c - b);
    for (uint64_t i = a; i < b; ++i) {
        // The SNP position is stored twice, once beside the effect and once beside the SE, and
        // both must agree.
        EXPECT_EQ(e.sparse_snp_index[i], e.sparse_snp_index[i - a + b]);
        pairs[e.sparse_snp_index[i]] = {e.sparse_values[i], e.sparse_values[i - a + b]};
    }
    return pairs;
}

// Compares the record with the data set under the given selections.
void expect_selected(const EqtlData& e, const TestQtlData& d, const std::vector<int>& probes,
                     const std::vector<int>& snps, const std::string& what) {
    // The counts are asserted because the loops below index the record by the size of the
    // selection.
    ASSERT_EQ(e.probe_num, probes.size()) << what;
    ASSERT_EQ(e.snp_num, snps.size()) << what;
    EXPECT_EQ(e.probe_include, iota(static_cast<int>(probes.size()))) << what;
    EXPECT_EQ(e.snp_include, iota(static_cast<int>(snps.size()))) << what;
    for (size_t j = 0; j < snps.size(); ++j) {
        EXPECT_EQ(e.snp_name[j], d.snp_name[snps[j]]) << what;
        EXPECT_EQ(e.snp_bp[j], d.snp_bp[snps[j]]) << what;
        EXPECT_EQ(e.snp_freq[j], d.snp_freq[snps[j]]) << what;
    }
    for (size_t k = 0; k < probes.size(); ++k) {
        EXPECT_EQ(e.probe_name[k], d.probe_name[probes[k]]) << what;
        EXPECT_EQ(e.probe_bp[k], d.probe_bp[probes[k]]) << what;
        // Keys are positions within the selection, not in the file: with SNPs {0, 2, 5}, a value
        // of SNP 5 is expected under key 2.
        std::map<uint32_t, std::pair<float, float>> want;
        for (size_t j = 0; j < snps.size(); ++j) {
            const int p = probes[k], s = snps[j];
            if (d.se[p][s] != -9.0f) want[static_cast<uint32_t>(j)] = {d.beta[p][s], d.se[p][s]};
        }
        EXPECT_EQ(stored_pairs(e, k), want) << what << " probe position " << k;
    }
    // value_num counts effects and SEs together, and two probes need five offsets. A dense record
    // leaves value_num at 0 and the sparse values empty, so one layout is in use at a time.
    if (e.is_sparse()) {
        EXPECT_EQ(e.value_num, e.sparse_values.size()) << what;
        EXPECT_EQ(e.sparse_offsets.size(), 2 * probes.size() + 1) << what;
        EXPECT_EQ(e.sparse_offsets.back(), e.value_num) << what;
        EXPECT_TRUE(e.dense_beta.empty()) << what;
    } else {
        EXPECT_EQ(e.value_num, 0u) << what;
        EXPECT_TRUE(e.sparse_values.empty()) << what;
    }
}
}  // namespace

TEST(BesdReader, EveryWordWholeAndPartialReads) {
    const TestQtlData d = fixture();
    struct Selection {
        std::string name;
        std::vector<int> probes, snps;
    };
    // The reversed lists are as long as the tables, so a reader that took length alone as the sign
    // of a whole read would return the wrong order. A probe named twice must come back twice with
    // its values, and a selection holding nothing but probe 2 must give an empty result without an
    // error.
    const std::vector<Selection> selections = {
        {"whole", iota(4), iota(6)},
        {"subset", {1, 3}, {0, 2, 5}},
        {"reversed full lists", {3, 2, 1, 0}, {5, 4, 3, 2, 1, 0}},
        {"repeated probe", {0, 0, 1}, iota(6)},
        {"empty probe only", {2}, {1, 4}},
    };
    TempDir dir;
    for (TestBesdWord w : all_test_besd_words()) {
        const std::string prefix = dir.file(test_word_name(w));
        write_test_besd_set(prefix, d, w, 1000);
        for (const auto& sel : selections) {
            const std::string what = std::string(test_word_name(w)) + " / " + sel.name;
            // A new record for each read, so nothing carries over from the selection before.
            EqtlData e;
            Captured r = load(prefix, e, &sel.probes, &sel.snps);
            ASSERT_FALSE(r.ended) << what << ": " << r.message;
            EXPECT_EQ(e.is_sparse(), test_word_is_sparse(w)) << what;
            EXPECT_EQ(e.is_dense(), !test_word_is_sparse(w)) << what;
            expect_selected(e, d, sel.probes, sel.snps, what);
            // The rebuilt map gives each name its first position.
            for (size_t k = 0; k < e.probe_name.size(); ++k) {
                // The search stops at k at the latest, where the name meets itself. For probes {0,
                // 0, 1}, positions 0 and 1 both expect 0, and position 2 expects 2.
                size_t first = 0;
                while (e.probe_name[first] != e.probe_name[k]) ++first;
                EXPECT_EQ(e.probe_map.at(e.probe_name[k]), static_cast<int>(first)) << what;
            }
        }
    }
}

TEST(BesdReader, ClosingLinesPerWordAndPath) {
    const TestQtlData d = fixture();
    struct Case {
        TestBesdWord word;
        std::string whole, partial;  // closing lines with F for the file
    };
    // The wording depends on the word and on whether the read was whole or partial, so these lines
    // also show which path was taken. Dense whole reads begin theirs with a line break, and the
    // two old sparse words differ from each other in the whole read alone.
    const std::vector<Case> cases = {
        {TestBesdWord::Dense, "\neQTL summary data of 4 Probes and 6 SNPs to be included from [F].\n",
         "eQTL summary-level statistics of 2 Probes and 3 SNPs to be included from [F].\n"},
        {TestBesdWord::LegacyDense, "\neQTL summary data of 4 Probes and 6 SNPs to be included from [F].\n",
         "eQTL summary-level statistics of 2 Probes and 3 SNPs to be included from [F].\n"},
        {TestBesdWord::Sparse, "eQTL summary data of 4 Probes to be included from [F].\n",
         "eQTL summary data of 2 Probes to be included from [F].\n"},
        {TestBesdWord::LegacySparse, "eQTL summary data of 4 Probes to be included from [F].\n",
         "eQTL summary data of 2 Probes to be included from [F].\n"},
        {TestBesdWord::OldSparseInt, "eQTL summary-level statistics of 4 Probes and 6 SNPs to be included from [F].\n",
         "eQTL summary data of 2 Probes and 3 SNPs to be included from [F].\n"},
        {TestBesdWord::OldSparseFloat, "eQTL summary data of 4 Probes and 6 SNPs to be included from [F].\n",
         "eQTL summary data of 2 Probes and 3 SNPs to be included from [F].\n"},
    };
    TempDir dir;
    // Two probes and three SNPs differ from the table sizes of 4 and 6, so a closing line that
    // printed the full counts would fail.
    const std::vector<int> probes = {0, 3}, snps = {1, 2, 3};
    for (const auto& c : cases) {
        const std::string prefix = dir.file(test_word_name(c.word));
        write_test_besd_set(prefix, d, c.word, 1000);
        const std::string file = prefix + ".besd";
        // Works on a copy, so the case keeps its [F]. That mark has to be present: without it find
        // returns npos and replace throws.
        auto with_file = [&](std::string s) {
            s.replace(s.find("[F]"), 3, "[" + file + "]");
            return s;
        };
        EqtlData e;
        Captured r = load(prefix, e, nullptr, nullptr);
        ASSERT_FALSE(r.ended) << r.message;
        // The sample size line belongs to Dense and Sparse, the update notice to the two old
        // sparse words; the legacy words print neither.
        const bool header = c.word == TestBesdWord::Dense || c.word == TestBesdWord::Sparse;
        const bool old = c.word == TestBesdWord::OldSparseInt || c.word == TestBesdWord::OldSparseFloat;
        std::string head = "Reading eQTL summary data from [" + file + "].\n";
        if (header) head += "The sample size is 1000.\n";
        if (old) head += "This is an old file format. Please use --make-besd to update the file format.\n";
        // The opening and closing lines are checked separately, as a dense whole read prints its
        // progress between them. substr shortens itself for short output, so that case fails the
        // comparison without throwing.
        EXPECT_EQ(r.out.substr(0, head.size()), head) << test_word_name(c.word);
        EXPECT_TRUE(has_suffix(r.out, with_file(c.whole))) << r.out;
        EqtlData p;
        r = load(prefix, p, &probes, &snps);
        EXPECT_TRUE(has_suffix(r.out, with_file(c.partial))) << r.out;
        // Quiet reads keep the sample-size and old-format lines, and the whole
        // dense read its progress over the 4 probes (0, 1/3, 2/3 and 1 of the
        // way, each passing its threshold).
        EqtlData q;
        r = load(prefix, q, nullptr, nullptr, false);
        std::string quiet = header ? "The sample size is 1000.\n" : "";
        if (old) quiet = "This is an old file format. Please use --make-besd to update the file format.\n";
        // A quiet LegacySparse read therefore prints nothing, LegacyDense just the progress, and
        // Dense the sample size followed by the progress.
        if (!test_word_is_sparse(c.word)) quiet += "  0%\r 33%\r 67%\r100%\r";
        EXPECT_EQ(r.out, quiet) << test_word_name(c.word);
    }
}
