/*
 * Feeds lists of pairs to PairSet and checks which entry is refused as a repeat and whether the
 * set has changed to hashing. It stays unhashed while the pairs of one first number come in a
 * single run, and hashes once such a number returns after another.
 */
#include "besd/make/pair_set.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// Enters the pairs in order as the readers do; the index of the first repeat, or -1.
int first_repeat(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, bool& hashed) {
    PairSet set;
    std::set<uint32_t> probes;
    std::vector<std::pair<uint32_t, uint32_t>> entered;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto [p, s] = pairs[i];
        const bool probe_new = probes.insert(p).second;
        auto replay = [&](auto&& emit) {
            for (const auto& e : entered) emit(e.first, e.second);
        };
        // entered gains the pair only after this call, so replay emits the earlier pairs and not
        // the one being inserted.
        if (!set.insert(p, s, probe_new, replay)) {
            hashed = set.hashed();
            return static_cast<int>(i);
        }
        entered.push_back(pairs[i]);
    }
    hashed = set.hashed();
    return -1;
}

TEST(PairSet, RepeatsFoundInRunsAndAcrossThem) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        int repeat;
        bool hashed;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 7}}, -1, false},
        {{{0, 0}, {0, 1}, {0, 0}}, 2, false},
        {{{0, 5}, {1, 5}, {1, 5}}, 2, false},
        // Probe 0 comes back: the earlier pairs are replayed and kept.
        {{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 3}}, -1, true},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 0}}, 3, true},
        {{{0, 0}, {1, 0}, {0, 0}}, 2, true},
    };
    for (const Case& c : cases) {
        bool hashed = false;
        EXPECT_EQ(first_repeat(c.pairs, hashed), c.repeat);
        EXPECT_EQ(hashed, c.hashed);
    }
}

TEST(PairSet, ManyPairsAfterHashingGrowTheTable) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // The first numbers go 0, 1, 2, 0, so hashing starts at s = 3 and the rest go through the
    // table. The repeat is entry 50000, the last one.
    for (uint32_t s = 0; s < 50000; ++s) pairs.push_back({s % 3, s});
    pairs.push_back({1, 49990});  // 49990 % 3 == 1
    bool hashed = false;
    EXPECT_EQ(first_repeat(pairs, hashed), static_cast<int>(pairs.size()) - 1);
    EXPECT_TRUE(hashed);
}

}  // namespace
