/*
 * Checks that names resolve to the same rows whichever map the lookup starts from, and that the
 * hash walk behind such lookups keeps its order. The first test hands RowFinder a filled map and
 * then an empty one and expects equal answers for both. The second records what visit_name_hashes
 * passes to its two callbacks and compares that with hashes computed directly.
 */
#include <gtest/gtest.h>

#include "harmonise/name_lookup_internal.h"

using namespace harmonise_detail;

namespace {

// A table's names with the map its reader leaves: each name with its first row.
NameIndex reader_map(const NameColumn& names) {
    NameIndex m;
    for (size_t i = 0; i < names.size(); ++i) m.insert(names, static_cast<int>(i));
    return m;
}

}  // namespace

TEST(RowFinder, TheRecordMapAndTheBuiltMapGiveTheSameRows) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        // Tells a missing row list, meaning all rows, from an empty one, under which no name is
        // found.
        bool listed;
        std::vector<int> rows;
        // A row of -1 means the name is absent or its row is not listed.
        std::vector<std::pair<std::string, int>> want;
    };
    const std::vector<Case> cases = {
        {"distinct, all rows", {"a", "b", "c"}, false, {}, {{"a", 0}, {"c", 2}, {"x", -1}}},
        {"distinct, listed rows", {"a", "b", "c", "d"}, true, {3, 1}, {{"a", -1}, {"b", 1}, {"d", 3}, {"c", -1}}},
        {"a repeat, all rows", {"a", "b", "a"}, false, {}, {{"a", 0}, {"b", 1}}},
        // The first listed position decides, not the lowest row.
        {"a repeat, listed rows", {"a", "b", "a"}, true, {2, 1, 0}, {{"a", 2}, {"b", 1}}},
        {"nothing listed", {"a", "b"}, true, {}, {{"a", -1}, {"b", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NameColumn names(c.names);
        const NameIndex full = reader_map(names);
        const NameIndex none;  // a map that names no row forces the built one
        for (const NameIndex* map : {&full, &none}) {
            const RowFinder finder(names, *map, c.listed ? &c.rows : nullptr);
            for (const auto& [name, row] : c.want) EXPECT_EQ(finder.row_of(name), row) << name;
        }
    }
}

TEST(VisitNameHashes, VisitsEveryNameOnceInOrderWithItsHash) {
    // Covers no names at all, a single one, and counts just below, at and just above 16.
    for (size_t n : {0, 1, 15, 16, 17, 100}) {
        std::vector<std::string> names;
        for (size_t i = 0; i < n; ++i) names.push_back("rs" + std::to_string(i));
        std::vector<uint64_t> prefetched, visited;
        std::vector<size_t> order;
        visit_name_hashes(
            n, [&](size_t i) -> const std::string& { return names[i]; }, [&](uint64_t h) { prefetched.push_back(h); },
            [&](size_t i, uint64_t h) {
                order.push_back(i);
                visited.push_back(h);
            });
        // Stops here on a wrong count, since the loop below indexes order and visited up to n.
        ASSERT_EQ(order.size(), n);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(order[i], i);
            EXPECT_EQ(visited[i], NameMap::hash_of(names[i]));
        }
        EXPECT_EQ(prefetched, visited);  // each name's slot asked for once, in order
    }
}
