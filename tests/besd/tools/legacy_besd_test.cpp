// The legacy sparse BESD writer, which no command reaches, checked by reading
// its files back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "besd/tools/besd_tools.h"
#include "data/summary_io.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/damage_table.h"
#include "support/read_data_set.h"
#include "support/temp_files.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The sparse arrays of d, built here from its stored pairs.
void sparse_arrays(const TestQtlData& d, std::vector<uint64_t>& off, UnsetVector<uint32_t>& rows,
                   UnsetVector<float>& vals) {
    // The offsets begin with the 0 where the first half starts. rows and vals are only appended
    // to, so they must come in empty, or each later offset would count entries that are not part
    // of d.
    off = {0};
    for (size_t i = 0; i < d.probe_name.size(); ++i) {
        // Each probe gives two runs over the same SNPs, effects first and then SEs, and each run
        // closes with an offset, so P probes make 2P + 1 offsets. A first probe with values at
        // SNPs 1 and 3 gives rows 1, 3, 1, 3, values b1, b3, se1, se3 and offsets 0, 2, 4.
        for (int half = 0; half < 2; ++half) {
            for (size_t j = 0; j < d.snp_name.size(); ++j) {
                // Only an SE of exactly -9 marks a missing pair. A NaN or zero SE passes this test
                // and goes into the arrays, which the test of unstorable pairs depends on. Both
                // halves apply the same test, so they stay equal in length.
                if (d.se[i][j] == -9.0f) continue;
                rows.push_back(static_cast<uint32_t>(j));
                vals.push_back(half ? d.se[i][j] : d.beta[i][j]);
            }
            off.push_back(rows.size());
        }
    }
}
// Writes the tables of d as dir/legacy and its sparse arrays (off, rows,
// vals) by the writer under test, whose run it returns.
Captured write_legacy_set(const TempDir& dir, const TestQtlData& d, std::vector<uint64_t>& off,
                          UnsetVector<uint32_t>& rows, UnsetVector<float>& vals) {
    sparse_arrays(d, off, rows, vals);
    const std::string prefix = dir.file("legacy");
    // The writer is handed only a prefix and three arrays, with no SNP or probe names, so the two
    // tables that read_data_set needs beside the .besd file are written here.
    write_test_esi(prefix + ".esi", d);
    write_test_epi(prefix + ".epi", d);
    return capture([&] { write_legacy_sparse_besd(prefix, off, rows, vals); });
}
}  // namespace

TEST(LegacySparseBesd, ReadsBackAsTheValuesGiven) {
    const TestQtlData d = make_test_qtl_data(5, 9, 4, 0.6);
    std::vector<uint64_t> off;
    UnsetVector<uint32_t> rows;
    UnsetVector<float> vals;
    TempDir dir;
    const std::string prefix = dir.file("legacy");
    Captured c = write_legacy_set(dir, d, off, rows, vals);
    ASSERT_FALSE(c.ended) << c.message;
    // The whole output is compared, so a warning about left-out pairs would fail the test as well.
    EXPECT_EQ(c.out, "\nGenerating the .besd file...\neQTL summary statistics have been saved in binary file " +
                         prefix + ".\n");
    const std::string bytes = read_file(prefix + ".besd");
    // The size is a 4-byte word, an 8-byte count, 2 * 5 + 1 offsets of 8 bytes, and for each value
    // a 4-byte SNP row and a 4-byte float.
    EXPECT_EQ(bytes.size(), 12 + 8 * (2 * 5 + 1) + 8 * vals.size());
    // The length is passed because the word begins with zero bytes, at which a plain C string
    // would end.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x40\x40", 4));
    const EqtlData e = read_data_set(prefix);
    ASSERT_TRUE(e.is_sparse());
    EXPECT_EQ(e.sparse_offsets, off);
    EXPECT_EQ(e.sparse_snp_index, rows);
    EXPECT_EQ(e.sparse_values, vals);
    // No probes: the word, a zero count and the one offset.
    capture([&] { write_legacy_sparse_besd(dir.file("none"), {0}, {}, {}); });
    EXPECT_EQ(read_file(dir.file("none.besd")), std::string("\x00\x00\x40\x40", 4) + std::string(16, '\0'));
}

TEST(LegacySparseBesd, ArraysThatDoNotFitAndUnwritableFilesEndTheRun) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<uint64_t> off;
        UnsetVector<uint32_t> rows;
        UnsetVector<float> vals;
        std::string message;
    };
    // Some cases break more than one rule, so the messages also fix the order of the checks: {1,
    // 1, 1} with no values has a wrong last offset too, but the first offset is reported. In
    // "halves", offsets 0, 1, 3 give probe 0 one effect and two SEs.
    const std::vector<Case> cases = {
        {"rows and values differ in length", {0, 1, 2}, {4}, {0.5f, 0.25f}, "1 SNP rows for 2 values"},
        {"no offsets", {}, {}, {}, "0 offsets are not 2P + 1"},
        {"an even offset count", {0, 1}, {3}, {0.5f}, "2 offsets are not 2P + 1"},
        {"first offset", {1, 1, 1}, {}, {}, "the first offset is not 0"},
        {"decreasing", {0, 2, 1}, {0, 0}, {1, 1}, "offset 2 is below the one before it"},
        {"halves", {0, 1, 3}, {0, 0, 0}, {1, 1, 1}, "the effect and SE halves of probe 0 differ in length"},
        {"last offset", {0, 1, 2}, {0, 0, 0}, {1, 1, 1}, "the last offset 2 is not the value count 3"},
    };
    for (const Case& k : cases) {
        Captured c = capture([&] { write_legacy_sparse_besd(dir.file("bad"), k.off, k.rows, k.vals); });
        EXPECT_EQ(c.status, 1) << k.what;
        EXPECT_TRUE(holds(c.message, k.message)) << k.what << ": " << c.message;
        // The cases share one path, so a file left behind by a refused call would show up here.
        EXPECT_FALSE(file_exists(dir.file("bad.besd"))) << k.what;
    }
    // The arrays are the valid ones of a set without probes, so only opening the file can fail.
    Captured c = capture([&] { write_legacy_sparse_besd(dir.file("no/such/folder"), {0}, {}, {}); });
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.message, "ERROR: failed to open file " + dir.file("no/such/folder") + ".besd.\n");
}

TEST(LegacySparseBesd, PairsThatCannotBeStoredAreLeftOutAndCounted) {
    TestQtlData d = make_test_qtl_data(3, 5, 8, 1.0);
    // The copy is taken before the damage, so kept differs from d only in the three pairs marked
    // missing below.
    TestQtlData kept = d;
    d.se[0][2] = NAN;
    d.beta[1][0] = INFINITY;
    d.se[1][4] = 0.0f;
    for (const auto& [i, j] : std::vector<std::pair<size_t, size_t>>{{0, 2}, {1, 0}, {1, 4}}) kept.se[i][j] = -9.0f;
    std::vector<uint64_t> off, kept_off;
    UnsetVector<uint32_t> rows, kept_rows;
    UnsetVector<float> vals, kept_vals;
    sparse_arrays(kept, kept_off, kept_rows, kept_vals);
    TempDir dir;
    const std::string prefix = dir.file("legacy");
    // The arrays are built from the damaged d and still hold the three pairs, so leaving them out
    // is the writer's work.
    Captured c = write_legacy_set(dir, d, off, rows, vals);
    ASSERT_FALSE(c.ended) << c.message;
    // The count is of pairs, not of values: 3, although each pair takes up an effect and an SE.
    EXPECT_TRUE(holds(c.out, unstorable_pairs_warning("given for the file " + prefix + ".besd", 3))) << c.out;
    const EqtlData e = read_data_set(prefix);
    ASSERT_TRUE(e.is_sparse());
    // A pair must go from both halves even if only one of its numbers is bad, and the later
    // offsets must shrink to match. If all 15 pairs are present, d gives 0, 5, 10, 15, 20, 25, 30
    // and the file must hold 0, 4, 8, 11, 14, 19, 24.
    EXPECT_EQ(e.sparse_offsets, kept_off);
    EXPECT_EQ(e.sparse_snp_index, kept_rows);
    EXPECT_EQ(e.sparse_values, kept_vals);
}

// A stored missing pair (SE -9) holds no value: an effect beside it that is not
// finite becomes -9, uncounted, and the file is written.
TEST(LegacySparseBesd, AMissingPairWithAnEffectThatIsNotFiniteIsKeptWithTheEffectMissing) {
    const TestQtlData d = make_test_qtl_data(2, 4, 8, 1.0);
    std::vector<uint64_t> off;
    UnsetVector<uint32_t> rows;
    UnsetVector<float> vals;
    sparse_arrays(d, off, rows, vals);
    // off[0] is where the effects of probe 0 start and off[1] where its SEs start, so these two
    // entries belong to the same pair.
    vals[off[0]] = INFINITY;
    vals[off[1]] = -9.0f;
    // Copied after the SE became -9, so the expected values differ from the given ones only in the
    // effect set next.
    UnsetVector<float> kept_vals = vals;
    kept_vals[off[0]] = -9.0f;
    TempDir dir;
    const std::string prefix = dir.file("legacy");
    // The tables are written here and not through write_legacy_set, which would build the arrays
    // from d again and lose the two edited values.
    write_test_esi(prefix + ".esi", d);
    write_test_epi(prefix + ".epi", d);
    Captured c = capture([&] { write_legacy_sparse_besd(prefix, off, rows, vals); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_FALSE(holds(c.out, "WARNING")) << c.out;
    const EqtlData e = read_data_set(prefix);
    ASSERT_TRUE(e.is_sparse());
    // Unlike an unstorable pair, this one keeps its place, so offsets and rows come back
    // unchanged.
    EXPECT_EQ(e.sparse_offsets, off);
    EXPECT_EQ(e.sparse_snp_index, rows);
    EXPECT_EQ(e.sparse_values, kept_vals);
}
