#include "common/name_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

TEST(NameIndex, FollowsAHashMapThroughInsertsErasesAndRebuilds) {
    std::mt19937 rng(9);
    NameColumn names;
    for (int i = 0; i < 30000; ++i) names.push_back("n" + std::to_string(rng() % 20000));  // with repeats
    NameIndex index;
    std::unordered_map<std::string, int> want;
    for (int round = 0; round < 3; ++round) {
        for (int r = 0; r < static_cast<int>(names.size()); ++r) {
            const std::string key = names.str(static_cast<size_t>(r));
            const auto w = want.find(key);
            const int held = index.insert(names, r);
            if (w == want.end()) {
                EXPECT_EQ(held, -1) << key;
                want.emplace(key, r);
            } else {
                EXPECT_EQ(held, w->second) << key;  // a present name keeps its row
            }
            if (rng() % 3 == 0) {  // erase some again, leaving erased marks behind
                const std::string gone = "n" + std::to_string(rng() % 20000);
                EXPECT_EQ(index.erase(names, gone), want.erase(gone) == 1) << gone;
            }
        }
        ASSERT_EQ(index.size(), want.size());
        for (const auto& [key, row] : want) ASSERT_EQ(index.find(names, key), row) << key;
        EXPECT_EQ(index.find(names, "absent"), -1);
        std::vector<int> rows;
        for (const auto& kv : want) rows.push_back(kv.second);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(index.rows(), rows);
    }
    const NameIndex copy = index;
    for (const auto& [key, row] : want) ASSERT_EQ(copy.find(names, key), row) << key;
}

TEST(NameIndex, AssignKeepsTheFirstRowAndRowsBeyondTheColumnNameNothing) {
    NameColumn names{"a", "b", "a", "c"};
    NameIndex index;
    index.assign(names, {3, 2, 1, 0});
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.find(names, "a"), 2);  // the first listed row of the name
    EXPECT_EQ(index.find(names, "c"), 3);
    names.resize(2);  // rows 2 and 3 are gone
    EXPECT_EQ(index.find(names, "a"), -1);
    EXPECT_EQ(index.find(names, "c"), -1);
    EXPECT_EQ(index.find(names, "b"), 1);
    index.reserve(names, 1000);  // a rebuild drops what the column no longer holds
    EXPECT_EQ(index.size(), 1u);
    EXPECT_EQ(index.find(names, "b"), 1);
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.find(names, "b"), -1);
    NameIndex none;
    EXPECT_EQ(none.find(names, "b"), -1);
    none.prefetch(NameIndex::hash_of("b"));  // an empty table can be asked too
}

// Consecutive rows are entered on several threads: every name finds the first
// of its rows among those entered, as one thread gives, for rows from the top
// or from within the column and for rows that do not follow on.
TEST(NameIndex, AssignOnThreadsFindsTheFirstRowOfEveryName) {
    NameColumn names;
    const int n = 30000;
    for (int i = 0; i < n; ++i) names.push_back("s" + std::to_string(i % 3 == 2 ? i / 7 : i));
    const struct {
        const char* label;
        int first, count, step;
    } cases[] = {{"all rows", 0, n, 1}, {"rows from within", 1234, 20000, 1}, {"every other row", 10, 12000, 2}};
    for (const auto& c : cases) {
        std::vector<int> rows;
        for (int k = 0; k < c.count; ++k) rows.push_back(c.first + k * c.step);
        std::map<std::string, int> want;
        for (int r : rows) want.emplace(names[r].str(), r);
        for (int threads : {1, 2, 7}) {
            SCOPED_TRACE(std::string(c.label) + ", threads " + std::to_string(threads));
            NameIndex index;
            index.assign(names, {0, 1});  // what was entered before is replaced
            index.assign(names, rows, threads);
            EXPECT_EQ(index.size(), want.size());
            for (const auto& [key, row] : want) ASSERT_EQ(index.find(names, key), row) << key;
            EXPECT_EQ(index.find(names, "s" + std::to_string(n)), -1);
            for (const char* key : {"s0", "s1"}) {
                if (!want.count(key)) {
                    EXPECT_EQ(index.find(names, key), -1) << key;
                }
            }
        }
    }
}
