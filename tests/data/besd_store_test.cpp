// Whole sparse reads on several threads: the stored pairs held in place (the
// rows once, the values a view of the file) give what the one-thread read
// gives, in every sparse word, and the file's damage gives the same message.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "data/probe_values.h"
#include "data/summary_io.h"
#include "harmonise/allele_check.h"
#include "plot/plot_harmonise.h"
#include "plot/plot_inputs.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
using Triple = std::tuple<uint32_t, float, float>;

std::vector<Triple> walk(const EqtlData& e, uint64_t p) {
    std::vector<Triple> out;
    for (const auto& v : probe_values(e, p)) out.emplace_back(v.snp(), v.beta(), v.se());
    return out;
}

// The pairs the data set stores for probe p, by rising SNP row.
std::vector<Triple> stored(const TestQtlData& d, size_t p) {
    std::vector<Triple> out;
    for (size_t s = 0; s < d.se[p].size(); ++s)
        if (d.se[p][s] != -9.0f) out.emplace_back(static_cast<uint32_t>(s), d.beta[p][s], d.se[p][s]);
    return out;
}

Captured read_whole(const std::string& prefix, EqtlData& e, int threads) {
    return capture([&] {
        read_esi_file(e, prefix + ".esi", false);
        read_epi_file(e, prefix + ".epi", false);
        read_besd_file(e, prefix + ".besd", true, threads);
    });
}

void set_missing(TestQtlData& d, size_t p) {
    for (float& s : d.se[p]) s = -9.0f;
    for (float& b : d.beta[p]) b = -9.0f;
}
}  // namespace

TEST(BesdStore, WholeReadsOnThreadsGiveTheStoredPairsOfEveryProbe) {
    // 24 probes over 34,000 SNPs, 5% of the pairs stored; probe 5 stores every
    // SNP (68,000 entries: more than one run of rows), probes 0, 2, 3 and 23
    // store nothing.
    TestQtlData d = make_test_qtl_data(24, 34000, 3, 0.05);
    for (size_t s = 0; s < d.se[5].size(); ++s) {
        d.se[5][s] = 0.01f + 0.001f * static_cast<float>(s % 97);
        d.beta[5][s] = 0.5f - 0.0001f * static_cast<float>(s % 1013);
    }
    for (size_t p : {0, 2, 3, 23}) set_missing(d, p);
    TempDir dir;
    for (TestBesdWord w :
         {TestBesdWord::Sparse, TestBesdWord::LegacySparse, TestBesdWord::OldSparseInt, TestBesdWord::OldSparseFloat}) {
        const std::string prefix = dir.file(test_word_name(w));
        write_test_besd_set(prefix, d, w);
        std::string one_thread_out;
        for (int threads : {1, 2, 7}) {
            const std::string what = std::string(test_word_name(w)) + " on " + std::to_string(threads) + " threads";
            EqtlData e;
            const Captured c = read_whole(prefix, e, threads);
            ASSERT_FALSE(c.ended) << what << ": " << c.message;
            if (threads == 1) one_thread_out = c.out;
            EXPECT_EQ(c.out, one_thread_out) << what;
            // The float-only word is converted on one thread into the lists.
            const bool in_place = threads > 1 && w != TestBesdWord::OldSparseFloat;
            ASSERT_EQ(e.sparse_store != nullptr, in_place) << what;
            if (in_place) {
                EXPECT_TRUE(e.sparse_snp_index.empty()) << what;
                EXPECT_TRUE(e.sparse_values.empty()) << what;
            }
            EXPECT_TRUE(e.is_sparse()) << what;
            EXPECT_FALSE(holds_no_values(e)) << what;
            EXPECT_EQ(e.sparse_offsets.back(), e.value_num) << what;
            for (size_t p = 0; p < d.se.size(); ++p) EXPECT_EQ(walk(e, p), stored(d, p)) << what << " probe " << p;
            EXPECT_TRUE(walk(e, d.se.size()).empty()) << what;
        }
    }
}

TEST(BesdStore, AFileWithoutValuesHoldsNoneAndChangedValuesAreTheRecordsOwn) {
    TestQtlData d = make_test_qtl_data(3, 5, 9, 1.0);
    TempDir dir;
    const std::string full = dir.file("full");
    write_test_besd_set(full, d, TestBesdWord::Sparse);
    for (size_t p = 0; p < 3; ++p) set_missing(d, p);
    const std::string none = dir.file("none");
    write_test_besd_set(none, d, TestBesdWord::Sparse);
    EqtlData e;
    ASSERT_FALSE(read_whole(none, e, 4).ended);
    ASSERT_NE(e.sparse_store, nullptr);
    EXPECT_EQ(e.value_num, 0u);
    EXPECT_TRUE(holds_no_values(e));
    EXPECT_TRUE(walk(e, 1).empty());
    // The values are a read-only view of the file: a walk of a non-const
    // record reads them in place; one that writes them gets the record its
    // own copy first, and the file keeps its values.
    EqtlData f;
    ASSERT_FALSE(read_whole(full, f, 4).ended);
    ASSERT_NE(f.sparse_store, nullptr);
    EXPECT_EQ(walk(f, 1).size(), 5u);
    EXPECT_NE(f.sparse_store, nullptr);
    for (auto& v : changeable_probe_values(f, 1))
        if (v.snp() == 3) v.beta() = 7.0f;
    EXPECT_EQ(f.sparse_store, nullptr);
    std::vector<Triple> want = stored(make_test_qtl_data(3, 5, 9, 1.0), 1);
    std::get<1>(want[3]) = 7.0f;
    EXPECT_EQ(walk(f, 1), want);
    EqtlData again;
    ASSERT_FALSE(read_whole(full, again, 4).ended);
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(walk(again, p), stored(make_test_qtl_data(3, 5, 9, 1.0), p)) << p;
        if (p != 1) {
            EXPECT_EQ(walk(f, p), walk(again, p)) << p;
        }
    }
}

// The checks that stop a run on a data set without values give a record read
// into a store the answer they give one read into the lists. A dense row
// stores every pair, so a dense file of missing pairs still holds values.
TEST(BesdStore, NoValueChecksAnswerAlikeForAStoreAndForLists) {
    TestQtlData with = make_test_qtl_data(4, 30, 21, 0.4);
    TestQtlData without = with;
    for (size_t p = 0; p < without.se.size(); ++p) set_missing(without, p);
    TempDir dir;
    struct Case {
        const char* name;
        const TestQtlData& data;
        TestBesdWord word;
        bool holds;
    } cases[] = {
        {"sparse with values", with, TestBesdWord::Sparse, true},
        {"sparse without values", without, TestBesdWord::Sparse, false},
        {"dense with values", with, TestBesdWord::Dense, true},
        {"dense of missing pairs", without, TestBesdWord::Dense, true},
    };
    for (const Case& c : cases) {
        const std::string prefix = dir.file(c.name);
        write_test_besd_set(prefix, c.data, c.word);
        for (int threads : {1, 4}) {
            const std::string what = std::string(c.name) + " on " + std::to_string(threads) + " threads";
            EqtlData e;
            ASSERT_FALSE(read_whole(prefix, e, threads).ended) << what;
            ASSERT_EQ(e.sparse_store != nullptr, threads > 1 && c.word == TestBesdWord::Sparse) << what;
            EXPECT_EQ(holds_no_values(e), !c.holds) << what;
            const Captured plot = capture([&] { require_values(e); });
            EXPECT_EQ(plot.ended, !c.holds) << what;
            if (!c.holds) {
                EXPECT_EQ(plot.message, "No data included in the analysis.\n") << what;
            }
        }
    }
}

// The allele checks that recode one data set to another's alleles change the
// sign of its effects at the swapped SNPs, also when its pairs were read into
// a store: the effects of every probe from the data set, negated there.
TEST(BesdStore, AlleleChecksFlipTheEffectsOfAStoredDataSet) {
    TestQtlData d = make_test_qtl_data(6, 40, 11, 0.5);
    set_missing(d, 2);
    TestQtlData anchor = d;  // SNPs 1, 4 and 30 with their alleles the other way round
    const std::vector<size_t> swapped = {1, 4, 30};
    for (size_t s : swapped) std::swap(anchor.snp_a1[s], anchor.snp_a2[s]);
    TempDir dir;
    write_test_besd_set(dir.file("q"), d, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("anchor"), anchor, TestBesdWord::Sparse);
    using Check = std::function<void(EqtlData&, EqtlData&)>;
    const std::pair<const char*, Check> checks[] = {
        {"outcome to exposure", [](EqtlData& q, EqtlData& a) { check_outcome_exposure_alleles(q, a); }},
        {"plot's first to second", [](EqtlData& q, EqtlData& a) { check_eqtl_eqtl_alleles_for_plot(q, a); }},
    };
    for (const auto& [what, check] : checks) {
        EqtlData q, a;
        ASSERT_FALSE(read_whole(dir.file("q"), q, 4).ended);
        ASSERT_NE(q.sparse_store, nullptr) << what;
        ASSERT_FALSE(read_whole(dir.file("anchor"), a, 1).ended);
        const Captured c = capture([&] { check(q, a); });
        ASSERT_FALSE(c.ended) << what << ": " << c.message;
        for (size_t p = 0; p < d.se.size(); ++p) {
            std::vector<Triple> want = stored(d, p);
            for (Triple& t : want)
                if (std::count(swapped.begin(), swapped.end(), std::get<0>(t))) std::get<1>(t) = -std::get<1>(t);
            EXPECT_EQ(walk(q, p), want) << what << " probe " << p;
        }
    }
}
