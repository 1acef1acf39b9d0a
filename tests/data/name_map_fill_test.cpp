#include "data/name_map_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Names = std::vector<std::string>;

namespace {
struct FillResult {
    NameColumn names;
    NameIndex map;
    std::string printed;
};

// Appends the rows the way a reader does, entering each one as it is added;
// with `block` rows > 0, the way a reader on `threads` threads does: a block
// of rows is added, its names entered at once, then each row handed over.
FillResult fill(const Names& rows, uint64_t suffix_base, size_t reserve_after, bool delay = false, size_t block = 0,
                int threads = 1) {
    FillResult r;
    const NameColumn old{"stale"};
    r.map.insert(old, 0);
    testing::internal::CaptureStdout();
    NameMapFiller filler(r.names, r.map, "WARNING: Duplicated SNP ID ", suffix_base);
    if (delay) filler.delay_entries();
    for (size_t first = 0; first < rows.size(); first += std::max<size_t>(block, 1)) {
        const size_t last = block == 0 ? first + 1 : std::min(rows.size(), first + block);
        for (size_t i = first; i < last; ++i) r.names.push_back(rows[i]);
        if (block > 0) filler.enter_rows_at_once(first, last, threads);
        for (size_t i = first; i < last; ++i) {
            filler.enter(i);
            if (i + 1 == reserve_after) filler.reserve(2 * rows.size());
        }
    }
    filler.flush();
    r.printed = testing::internal::GetCapturedStdout();
    return r;
}
}  // namespace

TEST(NameMapFiller, RenamesRepeatsInRowOrder) {
    struct Case {
        std::string what;
        Names rows;
        uint64_t suffix_base;
        Names names;               // after renaming
        std::vector<int> rows_of;  // map value of each final name
        std::string warnings;
    };
    const std::vector<Case> cases = {
        {"no rows", {}, 1, {}, {}, ""},
        {"no repeats", {"a", "b", "c"}, 1, {"a", "b", "c"}, {0, 1, 2}, ""},
        {"a repeat gets its row",
         {"a", "rs", "b", "rs"},
         1,
         {"a", "rs", "b", "rs_4"},
         {0, 1, 2, 3},
         "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_4\".\n"},
        {"suffix base 0",
         {"x", "x"},
         0,
         {"x", "x_1"},
         {0, 1},
         "WARNING: Duplicated SNP ID \"x\" has been changed to \"x_1\".\n"},
        {"three times",
         {"x", "x", "x"},
         1,
         {"x", "x_2", "x_3"},
         {0, 1, 2},
         "WARNING: Duplicated SNP ID \"x\" has been changed to \"x_2\".\n"
         "WARNING: Duplicated SNP ID \"x\" has been changed to \"x_3\".\n"},
        // A renamed row takes a name a later row has literally: that later row is
        // the repeat, and a renamed name that is taken keeps the earlier row.
        {"renamed meets a literal",
         {"rs", "rs", "rs_2"},
         1,
         {"rs", "rs_2", "rs_2_3"},
         {0, 1, 2},
         "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_2\".\n"
         "WARNING: Duplicated SNP ID \"rs_2\" has been changed to \"rs_2_3\".\n"},
        // Entered at once, the later literal holds the name first: the renamed row takes it over.
        {"renamed meets a literal that repeats",
         {"rs", "rs", "rs_2", "rs_2"},
         1,
         {"rs", "rs_2", "rs_2_3", "rs_2_4"},
         {0, 1, 2, 3},
         "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_2\".\n"
         "WARNING: Duplicated SNP ID \"rs_2\" has been changed to \"rs_2_3\".\n"
         "WARNING: Duplicated SNP ID \"rs_2\" has been changed to \"rs_2_4\".\n"},
        {"literal before the rename",
         {"rs_2", "rs", "rs"},
         0,
         {"rs_2", "rs", "rs_2"},
         {0, 1},
         "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_2\".\n"},
    };
    // How the rows are entered: one at a time (block 0, delayed or not), or in
    // blocks of rows whose names are entered at once on 1, 2 or 7 threads.
    struct Way {
        bool delay;
        size_t block;
        int threads;
    };
    const std::vector<Way> ways = {{false, 0, 1}, {true, 0, 1},   {true, 1, 2},   {true, 2, 2},
                                   {true, 3, 7},  {true, 100, 2}, {true, 100, 7}, {true, 100, 1}};
    for (const auto& c : cases) {
        for (size_t reserve_after : {size_t{0}, size_t{1}, size_t{2}})
            for (const Way& way : ways) {
                const std::string what = c.what + ", reserve after " + std::to_string(reserve_after) +
                                         (way.delay ? ", delayed" : "") + ", blocks of " + std::to_string(way.block) +
                                         " on " + std::to_string(way.threads);
                FillResult r = fill(c.rows, c.suffix_base, reserve_after, way.delay, way.block, way.threads);
                EXPECT_EQ(r.names, c.names) << what;
                EXPECT_EQ(r.printed, c.warnings) << what;
                EXPECT_EQ(r.map.find(r.names, "stale"), -1) << what;
                EXPECT_EQ(r.map.size(), c.rows_of.size()) << what;
                for (size_t k = 0; k < c.rows_of.size(); ++k)
                    EXPECT_EQ(r.map.find(r.names, c.names[static_cast<size_t>(c.rows_of[k])]), c.rows_of[k]) << what;
            }
    }
}

TEST(NameMapFiller, ManyRowsWithRepeatsWhileTheListGrows) {
    // Row i is named n(i mod 70000): rows from 70000 on repeat an earlier one.
    Names rows;
    for (int i = 0; i < 100000; ++i) rows.push_back("n" + std::to_string(i % 70000));
    for (const int threads : {1, 2, 7}) {
        // On several threads in blocks: the repeats of rows of earlier blocks and
        // of rows of the same block (from 70000 on, blocks of 40000 rows).
        FillResult r = threads == 1 ? fill(rows, 1, 16384, true) : fill(rows, 1, 16384, true, 40000, threads);
        ASSERT_EQ(r.names.size(), rows.size());
        EXPECT_EQ(r.map.size(), rows.size());
        for (int i = 0; i < 100000; ++i) {
            const std::string expected = i < 70000 ? rows[i] : rows[i] + "_" + std::to_string(i + 1);
            ASSERT_EQ(r.names[i], expected);
            ASSERT_EQ(r.map.find(r.names, expected), i);
        }
        EXPECT_NE(r.printed.find("\"n0\" has been changed to \"n0_70001\".\n"), std::string::npos);
        // In row order: the first warning names row 70000, the last row 99999.
        EXPECT_EQ(r.printed.find("WARNING"), r.printed.find("WARNING: Duplicated SNP ID \"n0\""));
        EXPECT_EQ(r.printed.rfind("WARNING"), r.printed.find("WARNING: Duplicated SNP ID \"n29999\""));
    }
}
