// The reference's name map (index_bfile_snps) on one and on several threads:
// the same names after renaming, warnings in the same order, the same map
// entries in the same order and the same SNPs in use.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "genotype/bfile.h"
#include "support/capture.h"

namespace {

using Names = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, int>>;

struct Indexed {
    Names names;
    Entries entries;  // in the map's order
    std::vector<int> include;
    std::string printed;
};

Indexed index_names(const Names& rows, int threads) {
    BfileData b;
    b.snp_name = rows;
    b.snp_num = static_cast<int>(rows.size());
    Indexed r;
    const Captured got = capture([&] { index_bfile_snps(b, threads); });
    EXPECT_FALSE(got.ended) << got.message;
    r.printed = got.out;
    r.names = b.snp_name;
    for (const auto& e : b.snp_map) r.entries.push_back(e);
    r.include = b.snp_include;
    for (const auto& e : r.entries) EXPECT_EQ(b.snp_map.at(e.first), e.second) << e.first;
    return r;
}

std::string warning(const std::string& from, const std::string& to) {
    return "Warning: Duplicated SNP ID \"" + from + "\" has been changed to \"" + to + "\".\n";
}

}  // namespace

TEST(IndexBfileSnps, RenamesRepeatsInRowOrderOnAnyThreadCount) {
    struct Case {
        std::string what;
        Names rows;
        Names names;  // after renaming
        Entries entries;
        std::vector<int> include;
        std::string warnings;
    };
    const std::vector<Case> cases = {
        {"no rows", {}, {}, {}, {}, ""},
        {"distinct", {"b", "a", "c"}, {"b", "a", "c"}, {{"b", 0}, {"a", 1}, {"c", 2}}, {0, 1, 2}, ""},
        {"a repeat gets its row number",
         {"a", "rs", "b", "rs"},
         {"a", "rs", "b", "rs_4"},
         {{"a", 0}, {"rs", 1}, {"b", 2}, {"rs_4", 3}},
         {0, 1, 2, 3},
         warning("rs", "rs_4")},
        {"three times",
         {"x", "x", "x"},
         {"x", "x_2", "x_3"},
         {{"x", 0}, {"x_2", 1}, {"x_3", 2}},
         {0, 1, 2},
         warning("x", "x_2") + warning("x", "x_3")},
        // The renamed row takes a name that a later row has as read: the later row is renamed in turn.
        {"renamed as a later name",
         {"rs", "rs", "rs_2"},
         {"rs", "rs_2", "rs_2_3"},
         {{"rs", 0}, {"rs_2", 1}, {"rs_2_3", 2}},
         {0, 1, 2},
         warning("rs", "rs_2") + warning("rs_2", "rs_2_3")},
        {"a chain of renamings",
         {"x", "x", "x_2", "x_2_3", "x_2"},
         {"x", "x_2", "x_2_3", "x_2_3_4", "x_2_5"},
         {{"x", 0}, {"x_2", 1}, {"x_2_3", 2}, {"x_2_3_4", 3}, {"x_2_5", 4}},
         {0, 1, 2, 3, 4},
         warning("x", "x_2") + warning("x_2", "x_2_3") + warning("x_2_3", "x_2_3_4") + warning("x_2", "x_2_5")},
        // A new name an earlier row holds leaves the renamed row out of the map and out of use.
        {"renamed as an earlier name",
         {"rs_3", "rs", "rs"},
         {"rs_3", "rs", "rs_3"},
         {{"rs_3", 0}, {"rs", 1}},
         {0, 1},
         warning("rs", "rs_3")},
        {"renamed as a later name, whose new name an earlier row holds",
         {"y_3_4", "y", "y", "y_3", "z"},
         {"y_3_4", "y", "y_3", "y_3_4", "z"},
         {{"y_3_4", 0}, {"y", 1}, {"y_3", 2}, {"z", 4}},
         {0, 1, 2, 4},
         warning("y", "y_3") + warning("y_3", "y_3_4")},
    };
    for (const Case& c : cases)
        for (int threads : {1, 2, 7}) {
            const Indexed r = index_names(c.rows, threads);
            const std::string what = c.what + " on " + std::to_string(threads);
            EXPECT_EQ(r.names, c.names) << what;
            EXPECT_EQ(r.entries, c.entries) << what;
            EXPECT_EQ(r.include, c.include) << what;
            EXPECT_EQ(r.printed, c.warnings) << what;
        }
}

// Enough rows for many pieces on the threads, with repeats inside one piece,
// across pieces and names that renamed rows take from rows far later.
TEST(IndexBfileSnps, ManyRowsGiveTheOneThreadResult) {
    constexpr size_t kRows = 60000;
    Names rows(kRows);
    for (size_t i = 0; i < kRows; ++i) rows[i] = "n" + std::to_string(i);
    rows[101] = rows[100];     // neighbours
    rows[59000] = rows[3];     // first and last pieces
    rows[59500] = "n3_59001";  // the name row 59000 is given, read later
    rows[150] = rows[0];       // -> n0_151 ...
    rows[30000] = "n0_151";    // ... which a row in another piece has
    rows[35000] = "n0_151";    // and a repeat of that one
    rows[5] = "n7_1001";       // the new name of row 1000, held earlier
    rows[1000] = rows[7];
    for (size_t i = 40000; i < 40100; ++i) rows[i] = rows[i - 20000];  // a run of repeats
    const Indexed one = index_names(rows, 1);
    EXPECT_EQ(one.names[101], "n100_102");
    EXPECT_EQ(one.names[59000], "n3_59001");
    EXPECT_EQ(one.names[59500], "n3_59001_59501");
    EXPECT_EQ(one.names[30000], "n0_151_30001");
    EXPECT_EQ(one.names[35000], "n0_151_35001");
    EXPECT_EQ(one.names[1000], "n7_1001");
    EXPECT_EQ(one.include.size(), kRows - 1);
    EXPECT_EQ(one.entries.size(), kRows - 1);
    EXPECT_EQ(one.printed.find(warning("n100", "n100_102")), 0u);
    for (int threads : {2, 7}) {
        const Indexed r = index_names(rows, threads);
        EXPECT_EQ(r.names, one.names) << threads;
        EXPECT_EQ(r.entries, one.entries) << threads;
        EXPECT_EQ(r.include, one.include) << threads;
        EXPECT_EQ(r.printed, one.printed) << threads;
    }
}
