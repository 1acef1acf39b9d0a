#include "data/name_map_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;

namespace {
struct FillResult {
    NameColumn names;
    NameIndex map;
    std::string printed;
};

// Appends the rows the way a reader does, entering each one as it is added.
FillResult fill(const Names& rows, uint64_t suffix_base, size_t reserve_after, bool delay = false) {
    FillResult r;
    const NameColumn old{"stale"};
    r.map.insert(old, 0);
    testing::internal::CaptureStdout();
    NameMapFiller filler(r.names, r.map, "WARNING: Duplicated SNP ID ", suffix_base);
    if (delay) filler.delay_entries();
    for (size_t i = 0; i < rows.size(); ++i) {
        r.names.push_back(rows[i]);
        filler.enter(i);
        if (i + 1 == reserve_after) filler.reserve(2 * rows.size());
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
        {"literal before the rename",
         {"rs_2", "rs", "rs"},
         0,
         {"rs_2", "rs", "rs_2"},
         {0, 1},
         "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_2\".\n"},
    };
    for (const auto& c : cases) {
        for (size_t reserve_after : {size_t{0}, size_t{1}, size_t{2}})
            for (bool delay : {false, true}) {
                const std::string what =
                    c.what + ", reserve after " + std::to_string(reserve_after) + (delay ? ", delayed" : "");
                FillResult r = fill(c.rows, c.suffix_base, reserve_after, delay);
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
    FillResult r = fill(rows, 1, 16384, true);
    ASSERT_EQ(r.names.size(), rows.size());
    EXPECT_EQ(r.map.size(), rows.size());
    for (int i = 0; i < 100000; ++i) {
        const std::string expected = i < 70000 ? rows[i] : rows[i] + "_" + std::to_string(i + 1);
        ASSERT_EQ(r.names[i], expected);
        ASSERT_EQ(r.map.find(r.names, expected), i);
    }
    EXPECT_NE(r.printed.find("\"n0\" has been changed to \"n0_70001\".\n"), std::string::npos);
}
