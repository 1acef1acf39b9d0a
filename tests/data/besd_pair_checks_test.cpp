// Which pairs a .besd may hold: the rule, the repairs of read pairs (dense
// blocks, sparse lists, a whole record) and the body writers' net, which ends
// the run at a pair no task should have handed them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "data/besd_write.h"
#include "data/probe_values.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/read_data_set.h"
#include "support/temp_files.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Runs each pair through three checks: storable on the doubles, writable on the narrowed floats,
// and the array form of writable with the pair placed among ordinary ones.
TEST(BesdPairRule, StorableIsFiniteWithAPositiveSeInSinglePrecisionAndWritableAddsTheMissingPair) {
    // writable: the pair narrowed to floats, as a writer is given it.
    struct Case {
        const char* what;
        // Kept as doubles so that a case can lie between two floats, or outside their range,
        // before it is narrowed.
        double beta, se;
        bool storable, writable;
    };
    // The limits are those of float. The midpoint between the largest float and 2^128 is about
    // 3.40282357e38, so 3.4028235e38 rounds down to the largest float and 3.4028236e38 becomes
    // infinite. At the small end 1e-40 survives as a subnormal, but 1e-50 turns into 0 and is no
    // longer a positive SE. Floats near 9 are about 9.5e-7 apart, so -9.0000005 narrows to roughly
    // -9.00000095, not to -9, and passes only because the missing mark is matched with a
    // tolerance.
    const std::vector<Case> cases = {
        {"an ordinary pair", -0.25, 0.01, true, true},
        {"effect 0", 0.0, 1.0, true, true},
        {"the largest float", FLT_MAX, FLT_MAX, true, true},
        {"a double that rounds to the largest float", 3.4028235e38, 1.0, true, true},
        {"a double that rounds to infinity", 3.4028236e38, 1.0, false, false},
        {"effect 1e39", 1e39, 1.0, false, false},
        {"effect -inf", -kInf, 1.0, false, false},
        {"effect nan", kNan, 1.0, false, false},
        {"SE inf", 0.1, kInf, false, false},
        {"SE nan", 0.1, kNan, false, false},
        {"SE 0", 0.1, 0.0, false, false},
        {"SE -0", 0.1, -0.0, false, false},
        {"SE -1", 0.1, -1.0, false, false},
        {"SE -8.99", 0.1, -8.99, false, false},
        {"SE 1e-40 (a subnormal float)", 0.1, 1e-40, true, true},
        {"SE 1e-50 (0 as a float)", 0.1, 1e-50, false, false},
        {"the missing pair", -9.0, -9.0, false, true},
        {"missing beside an effect", 0.5, -9.0, false, true},
        {"missing within the tolerance", 0.5, -9.0000005, false, true},
        {"missing beside an infinite effect", kInf, -9.0, false, false},
        {"missing beside nan", kNan, -9.0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(besd_pair_storable(c.beta, c.se), c.storable) << c.what;
        const float beta = static_cast<float>(c.beta), se = static_cast<float>(c.se);
        EXPECT_EQ(besd_pair_writable(beta, se), c.writable) << c.what;
        // The whole-array check agrees wherever the pair sits among ordinary ones.
        for (size_t at : {0u, 5u, 16u, 38u}) {
            // With 39 pairs, a check that works in blocks of 8 or 16 leaves a tail of 7, and
            // position 38 falls in it. The positions tried also cover the first pair and two in
            // between, and none of them overwrites the missing pair at 3.
            std::vector<float> betas(39, 0.25f), ses(39, 0.5f);
            ses[3] = -9.0f;  // an ordinary missing pair beside them
            betas[at] = beta;
            ses[at] = se;
            EXPECT_EQ(besd_pairs_writable(betas.data(), ses.data(), betas.size()), c.writable) << c.what << " " << at;
        }
    }
}

TEST(BesdPairRule, DenseBlocksAndSparseListsLoseWhatCannotBeStored) {
    // effect, SE: kept, dropped (inf), missing kept, dropped (SE 0), missing
    // with a nan effect (the effect becomes -9), kept, dropped (SE -20).
    const std::vector<float> betas = {0.1f, INFINITY, 0.3f, 0.4f, NAN, 0.6f, 0.7f};
    const std::vector<float> ses = {0.01f, 0.02f, -9.0f, 0.0f, -9.0f, 0.06f, -20.0f};
    std::vector<float> b = betas, s = ses;
    // Clearing keeps the length and writes -9 into both arrays at 1, 3 and 6, which gives the
    // count of 3. Position 4 is already missing, so its nan effect is replaced without being
    // counted, and position 2 keeps its effect of 0.3. A nan left behind would fail the
    // comparison, as nan equals nothing.
    EXPECT_EQ(clear_unstorable_pairs(b.data(), s.data(), b.size()), 3u);
    EXPECT_EQ(b, (std::vector<float>{0.1f, -9.0f, 0.3f, -9.0f, -9.0f, 0.6f, -9.0f}));
    EXPECT_EQ(s, (std::vector<float>{0.01f, -9.0f, -9.0f, -9.0f, -9.0f, 0.06f, -9.0f}));

    std::vector<uint32_t> rows = {10, 11, 12, 13, 14, 15, 16};
    // Starts again from the untouched pairs, because the clearing above changed b and s in place.
    b = betas, s = ses;
    uint64_t dropped = 5;  // added to
    // Removal moves the survivors to the front in their old order and returns how many there are:
    // 7 - 3 = 4. The missing pairs at 2 and 4 count as survivors. What lies behind the first four
    // is not part of the result, so the arrays are cut before they are compared.
    const size_t kept = remove_unstorable_pairs(rows.data(), b.data(), s.data(), rows.size(), dropped);
    ASSERT_EQ(kept, 4u);
    EXPECT_EQ(dropped, 8u);
    rows.resize(kept), b.resize(kept), s.resize(kept);
    EXPECT_EQ(rows, (std::vector<uint32_t>{10, 12, 14, 15}));
    EXPECT_EQ(b, (std::vector<float>{0.1f, 0.3f, -9.0f, 0.6f}));
    EXPECT_EQ(s, (std::vector<float>{0.01f, -9.0f, -9.0f, 0.06f}));
}

// Four probes over six SNPs; probe 1 (a middle one) and probe 3 hold damaged
// pairs, probe 2 only damaged ones.
TestQtlData damaged_record_data() {
    // Starts with no values at all, so the pairs set below are the only ones. Of these eight,
    // three cannot be stored: a nan effect in probe 1, an SE of -1 in probe 2 and an infinite SE
    // in probe 3.
    TestQtlData d = make_test_qtl_data(4, 6, 5, 0.0);
    auto set = [&d](size_t i, size_t j, float beta, float se) { d.beta[i][j] = beta, d.se[i][j] = se; };
    set(0, 0, 0.1f, 0.01f), set(0, 5, 0.2f, 0.02f);
    set(1, 1, 0.3f, 0.03f), set(1, 2, NAN, 0.03f), set(1, 4, 0.5f, 0.05f);
    set(2, 3, 0.6f, -1.0f);
    set(3, 0, 0.7f, 0.07f), set(3, 1, 0.8f, INFINITY);
    return d;
}

TEST(BesdPairRule, ARecordDropsItsUnstorablePairsInEitherLayoutAndFromAStore) {
    TempDir dir;
    const TestQtlData d = damaged_record_data();
    // What each probe keeps: (SNP row, beta, SE).
    const std::vector<std::vector<std::tuple<uint32_t, float, float>>> want = {
        {{0, 0.1f, 0.01f}, {5, 0.2f, 0.02f}}, {{1, 0.3f, 0.03f}, {4, 0.5f, 0.05f}}, {}, {{0, 0.7f, 0.07f}}};
    for (TestBesdWord w : {TestBesdWord::Sparse, TestBesdWord::Dense})
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(test_word_name(w)) + " threads " + std::to_string(threads));
            write_test_besd_set(dir.file("d"), d, w);
            EqtlData e = read_data_set(dir.file("d"), threads);
            EXPECT_EQ(drop_unstorable_pairs(e), 3u);
            // After the repair the pairs must be in the record's own arrays, whichever way they
            // were read; the offsets checked below describe those arrays.
            EXPECT_FALSE(e.sparse_store);
            for (uint64_t p = 0; p < 4; ++p) {
                std::vector<std::tuple<uint32_t, float, float>> got;
                // probe_values gives the same view of dense and sparse records and leaves out
                // missing pairs, so one list of expected values serves both layouts.
                for (const auto& v : probe_values(e, p)) got.emplace_back(v.snp(), v.beta(), v.se());
                EXPECT_EQ(got, want[p]) << "probe " << p;
            }
            if (e.is_sparse()) {
                // Two offsets per probe, the start of its effects and the start of its SEs, then
                // the end. Probe 1 has effects at 4 and 5 and SEs at 6 and 7. Probe 2 lost its
                // only pair, so both its offsets are 8, and probe 3 has one effect at 8 and one SE
                // at 9. Five pairs are left, hence ten values.
                EXPECT_EQ(e.sparse_offsets, (std::vector<uint64_t>{0, 2, 4, 6, 8, 8, 8, 9, 10}));
                EXPECT_EQ(e.value_num, 10u);
            }
            EXPECT_EQ(drop_unstorable_pairs(e), 0u);  // nothing left to drop
        }
}

TEST(BesdPairRule, EveryBodyWriterEndsTheRunAtAPairItMayNotHold) {
    TempDir dir;
    // Offsets counted in pairs: the single probe owns the pair from 0 up to 1. The legacy sparse
    // case counts values instead and needs {0, 1, 2}.
    const std::vector<uint64_t> one_probe = {0, 1};
    struct Case {
        const char* writer;
        // Takes an open file and one pair, so that writers with different interfaces can share the
        // loop at the end.
        std::function<void(FileWriter&, float, float)> write;
    };
    const std::vector<Case> cases = {
        {"dense",
         [](FileWriter& out, float b, float s) {
             DenseBesdWriter w(out, 2, 1, -9);
             w.clear_probe();
             w.set(1, b, s);
             w.write_probe();
         }},
        {"gathered sparse",
         [](FileWriter&, float b, float s) {
             // This writer is not given the file here, so the refusal has to come while pairs are
             // still being gathered.
             SparseBesdWriter w(2, 1);
             w.add(0, b, s);
         }},
        {"streamed sparse",
         [](FileWriter& out, float b, float s) {
             StreamedSparseBesdWriter w(out, 2, 1);
             w.add(0, b, s);
         }},
        {"planned sparse, a pair added",
         [&](FileWriter& out, float b, float s) {
             PlannedSparseBesdWriter w(out, -9, 2, one_probe, false);
             w.add(0, b, s);
         }},
        {"planned sparse, a probe given whole",
         [&](FileWriter& out, float b, float s) {
             PlannedSparseBesdWriter w(out, -9, 2, one_probe, false);
             const uint32_t row = 0;
             w.write_probe(&row, &b, &s, 1);
         }},
        {"planned sparse, a probe filled in place",
         [&](FileWriter& out, float b, float s) {
             PlannedSparseBesdWriter w(out, -9, 2, one_probe, false);
             // The caller fills the room directly, effects first and then SEs, which for one pair
             // means values 0 and 1. The writer gets no call per pair, so a bad one has to be
             // caught by commit_probe.
             const PlannedSparseBesdWriter::ProbeRoom room = w.begin_probe(1);
             room.rows[0] = 1;
             room.values[0] = b;
             room.values[1] = s;
             w.commit_probe();
         }},
        {"grouped sparse",
         [&](FileWriter& out, float b, float s) {
             const uint32_t row = 1;
             write_grouped_sparse_besd(out, -9, 2, {one_probe, &row, &b, &s});
         }},
        {"stored sparse",
         [&](FileWriter& out, float b, float s) {
             // One pair takes two entries in both arrays: the row is repeated for the effect and
             // for the SE.
             UnsetVector<uint32_t> rows(2, 0);
             UnsetVector<float> values(2);
             values[0] = b, values[1] = s;
             write_stored_sparse_besd(out, -9, 2, one_probe, rows, values);
         }},
        {"legacy sparse",
         [](FileWriter& out, float b, float s) {
             UnsetVector<uint32_t> rows(2, 0);
             UnsetVector<float> values(2);
             values[0] = b, values[1] = s;
             write_legacy_sparse_besd(out, {0, 1, 2}, rows, values);
         }},
        {"legacy dense",
         [](FileWriter& out, float b, float s) {
             write_legacy_dense_besd_word(out);
             write_legacy_dense_besd_probe(out, &b, &s, 1);
         }},
    };
    // Four separate reasons to refuse: a nan effect, an infinite SE, an SE of 0, and the missing
    // mark beside an infinite effect. The last shows that an SE of -9 does not excuse the effect
    // from being finite.
    const std::vector<std::pair<float, float>> bad = {{NAN, 0.1f}, {0.1f, INFINITY}, {0.1f, 0.0f}, {INFINITY, -9.0f}};
    for (const Case& c : cases) {
        for (const auto& [b, s] : bad) {
            // Opened anew for each pair, since the run before it may have been ended halfway
            // through writing.
            FileWriter out;
            ASSERT_TRUE(out.open(dir.file("o.besd"), true));
            const Captured r = capture([&] { c.write(out, b, s); });
            EXPECT_TRUE(r.ended && r.status == 1) << c.writer << " " << b << " " << s;
            // Only the wording the writers share is searched for; the rest of the message is left
            // open.
            EXPECT_NE(r.message.find("cannot be stored in"), std::string::npos) << c.writer << ": " << r.message;
            EXPECT_NE(r.message.find("Please report this bug."), std::string::npos) << r.message;
        }
        // A storable pair and the missing pair beside a finite effect pass.
        for (const auto& [b, s] : std::vector<std::pair<float, float>>{{0.5f, 0.1f}, {0.5f, -9.0f}}) {
            FileWriter out;
            ASSERT_TRUE(out.open(dir.file("o.besd"), true));
            const Captured r = capture([&] { c.write(out, b, s); });
            EXPECT_FALSE(r.ended) << c.writer << ": " << r.message;
        }
    }
}

TEST(BesdPairRule, TheWarningCountsAndNamesItsSource) {
    // Both calls share one capture, so the exact comparison also proves that a count of 0 prints
    // nothing.
    Captured c = capture([] {
        report_unstorable_pairs(0, "of the data set none");
        report_unstorable_pairs(3, "of the data set d/a");
    });
    EXPECT_EQ(c.out,
              "WARNING: 3 pairs of the data set d/a are omitted because their effect or SE is not a finite number in "
              "single precision or their SE is not positive.\n");
}

}  // namespace
