/*
 * Feeds the same keys to a TextKeySet and a std::set, so that each insert's answer and the
 * resulting size are checked against a known model, then does it again after a clear.
 */
#include "besd/text/text_key_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(TextKeySet, InsertsEachKeyOnceAcrossGrowthAndClearing) {
    TextKeySet keys;
    std::set<std::string> model;
    // Keys that share prefixes and lengths, an empty key, and repeats.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 50000; ++i) {
            // i = 1 and i = 30012 both give "1:rs1", so the second insert must report a repeat.
            const std::string k = (i % 7 == 0 ? "" : "1:rs") + std::to_string(i % 30011);
            EXPECT_EQ(keys.insert(k), model.insert(k).second) << k;
        }
        EXPECT_EQ(keys.size(), model.size());
        keys.clear();
        model.clear();
        EXPECT_EQ(keys.size(), 0u);
    }
    EXPECT_TRUE(keys.insert("X:rs1"));
    EXPECT_TRUE(keys.insert("23:rs1"));
    EXPECT_FALSE(keys.insert("X:rs1"));
}

}  // namespace
