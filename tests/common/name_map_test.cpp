/*
 * Holds NameMap to the behaviour of std::unordered_map from strings to ints, first with small
 * hand-made cases and then with long random runs. Most of the heavier tests apply the same
 * operations to a NameMap and a Reference, then call expect_same to compare contents, lookups and
 * iteration. Other checks bound the slot count, so that neither erase marks nor growth make the
 * table too full or too large. Copying, moving, swapping and equality are tested last.
 */
#include "common/name_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <unordered_map>

namespace {
using Reference = std::unordered_map<std::string, int>;

// The map holds exactly the reference's entries, and iteration visits each once.
void expect_same(const NameMap& map, const Reference& ref, const std::string& what) {
    // A failed ASSERT leaves only this helper, not the test that called it, hence the what text
    // that tells which call went wrong.
    ASSERT_EQ(map.size(), ref.size()) << what;
    for (const auto& [name, row] : ref) {
        const auto it = map.find(name);
        ASSERT_NE(it, map.end()) << what << ": " << name;
        EXPECT_EQ(it->first, name) << what;
        EXPECT_EQ(it->second, row) << what << ": " << name;
    }
    Reference seen;
    // The emplace into seen fails if iteration yields a name twice. The comparison after the loop
    // then finds entries that were left out or made up.
    for (const auto& e : map) EXPECT_TRUE(seen.emplace(e.first, e.second).second) << what << ": " << e.first;
    EXPECT_EQ(seen, ref) << what;
}
}  // namespace

TEST(NameMap, EmplaceKeepsTheFirstRowAndFindsEveryName) {
    NameMap map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find("a"), map.end());
    EXPECT_EQ(map.count("a"), 0u);
    // Lookup, count and erase must all work on a map that has never held an entry.
    EXPECT_EQ(map.erase("a"), 0u);
    struct Case {
        std::string name;
        int row;
        bool entered;
        int row_after;
    };
    // The explicit length 3 is needed because a string built from the bare literal would stop at
    // the NUL and make both names "a".
    const std::vector<Case> cases = {
        {"rs1", 0, true, 0},
        {"rs2", 1, true, 1},
        {"rs1", 5, false, 0},  // a repeat keeps the first row
        {"", 2, true, 2},      // the empty name is a name
        {std::string("a\0b", 3), 3, true, 3},
        {std::string("a\0c", 3), 4, true, 4},  // differs after a NUL byte
        {"a_name_longer_than_sixteen_bytes_1", 6, true, 6},
        {"a_name_longer_than_sixteen_bytes_2", 7, true, 7},
        {"a_name_longer_than_sixteen_bytes_1", 8, false, 6},
    };
    for (const auto& c : cases) {
        const auto [it, entered] = map.emplace(c.name, c.row);
        EXPECT_EQ(entered, c.entered) << c.name;
        EXPECT_EQ(it->first, c.name);
        EXPECT_EQ(it->second, c.row_after) << c.name;
    }
    // All names are looked up again once the table is full, since a later insertion may have
    // disturbed an earlier entry.
    for (const auto& c : cases) {
        EXPECT_EQ(map.at(c.name), c.row_after) << c.name;
        EXPECT_EQ(map.count(c.name), 1u);
    }
    // Nine insertions, of which two repeat a name, leave seven entries.
    EXPECT_EQ(map.size(), 7u);
    EXPECT_EQ(map.count("rs3"), 0u);
    // The two bytes "a\0" begin two stored names but are not a name themselves, so a match has to
    // compare the length too.
    EXPECT_EQ(map.count(std::string("a\0", 2)), 0u);
    EXPECT_THROW(map.at("rs3"), std::out_of_range);
    const NameMap& constant = map;
    // The const overload of at must throw as well. It also shows that asking for "a" on the empty
    // map did not enter it.
    EXPECT_THROW(constant.at("a"), std::out_of_range);
    EXPECT_EQ(constant.at("rs2"), 1);
}

TEST(NameMap, IndexOperatorInsertsZeroAndAssigns) {
    NameMap map = {{"a", 4}};
    EXPECT_EQ(map["a"], 4);
    // Reading an absent name through [] enters it with row 0, so [] is not a plain lookup; find,
    // count or at leave the map unchanged.
    EXPECT_EQ(map["b"], 0);
    map["b"] = 7;
    // The row can be written through an iterator, because changing it does not affect where the
    // name is stored.
    map.find("a")->second = 9;
    EXPECT_EQ(map, (NameMap{{"b", 7}, {"a", 9}}));
    EXPECT_TRUE(map.insert({"c", 1}).second);
    EXPECT_FALSE(map.insert({"c", 2}).second);
    EXPECT_EQ(map.at("c"), 1);
}

TEST(NameMap, EraseLeavesEveryOtherNameReachable) {
    // Many names in few slots make long probe chains; erasing names in the middle
    // of a chain must not cut the names behind them off.
    NameMap map;
    Reference ref;
    for (int i = 0; i < 6; ++i) {
        map.emplace("k" + std::to_string(i), i);
        ref.emplace("k" + std::to_string(i), i);
    }
    // The rounds take the map from 6 names to 5, 4, 3 and finally 0, so refilling starts from a
    // table that has had every entry erased.
    const std::vector<std::vector<std::string>> erase_rounds = {{"k0"}, {"k3", "missing"}, {"k5"}, {"k1", "k2", "k4"}};
    for (const auto& round : erase_rounds) {
        for (const auto& name : round) EXPECT_EQ(map.erase(name), ref.erase(name)) << name;
        expect_same(map, ref, "after erasing " + round[0]);
    }
    // Erased names can come back, with new rows.
    for (int i = 0; i < 6; ++i) {
        // A true result proves that the old entry is really gone: a name still present would keep
        // its first row and return false.
        EXPECT_TRUE(map.emplace("k" + std::to_string(i), 10 + i).second);
        ref.emplace("k" + std::to_string(i), 10 + i);
    }
    expect_same(map, ref, "re-entered");
}

TEST(NameMap, EraseWhileIteratingVisitsEveryEntryOnce) {
    struct Case {
        int size;
        int keep_every;  // entries whose row is a multiple of it stay
    };
    // The last two cases are the extremes: keep_every 1 erases nothing, and 1000 with 500 entries
    // keeps row 0 alone.
    for (const Case& c : std::vector<Case>{{1, 2}, {2, 2}, {10, 3}, {1000, 7}, {1000, 1}, {500, 1000}}) {
        NameMap map;
        Reference ref;
        for (int i = 0; i < c.size; ++i) {
            map.emplace("n" + std::to_string(i), i);
            if (i % c.keep_every == 0) ref.emplace("n" + std::to_string(i), i);
        }
        int visited = 0;
        // The loop header has no step, since erase already returns the next entry and a further ++
        // would skip one. This works only if erase does not move entries that are still to be
        // visited.
        for (auto it = map.begin(); it != map.end();) {
            ++visited;
            if (it->second % c.keep_every == 0)
                ++it;
            else
                it = map.erase(it);
        }
        // Entries that were erased count as visited too, so the total is the starting size
        // whatever was kept.
        EXPECT_EQ(visited, c.size);
        expect_same(map, ref, "size " + std::to_string(c.size));
    }
}

TEST(NameMap, RandomOperationsAgreeWithStdUnorderedMap) {
    // Few distinct names and many rounds: the slots fill with erase marks,
    // grow, shrink and are rebuilt many times over.
    std::mt19937 rng(7);
    for (int names : {5, 60, 3000}) {
        NameMap map;
        Reference ref;
        // Out of ten op values, five insert, three erase, one looks up and one may clear. The step
        // % 97 condition leaves about 413 of the 40000 steps open to clearing, so roughly 40
        // clears happen and the map has time to fill between them.
        std::uniform_int_distribution<int> pick(0, names - 1), op(0, 9);
        for (int step = 0; step < 40000; ++step) {
            const std::string name = "snp" + std::to_string(pick(rng));
            const int kind = op(rng);
            if (kind < 5) {
                const bool entered = map.emplace(name, step).second;
                EXPECT_EQ(entered, ref.emplace(name, step).second);
            } else if (kind < 8) {
                EXPECT_EQ(map.erase(name), ref.erase(name));
            } else if (kind < 9) {
                const auto it = map.find(name);
                const auto r = ref.find(name);
                // Both must agree on absence before either iterator is read, since an end iterator
                // must not be dereferenced.
                ASSERT_EQ(it == map.end(), r == ref.end()) << name;
                if (r != ref.end()) {
                    EXPECT_EQ(it->second, r->second);
                }
            } else if (step % 97 == 0) {
                map.clear();
                ref.clear();
            }
            // Only the size is compared at each step; the full comparison walks every entry and is
            // left to the end of the run.
            ASSERT_EQ(map.size(), ref.size()) << "step " << step;
        }
        expect_same(map, ref, "names " + std::to_string(names));
        // The erase marks never make the slots outgrow what the live names need.
        EXPECT_LE(map.slot_count(), std::max<size_t>(64, 4 * static_cast<size_t>(names))) << names;
    }
}

TEST(NameMap, GrowsAndReservesWithoutLosingNames) {
    NameMap grown;
    Reference ref;
    for (int i = 0; i < 100000; ++i) {
        // The largest product, 99999 * 7919 = 791892081, still fits in an int.
        grown.emplace("rs" + std::to_string(i * 7919), i);
        ref.emplace("rs" + std::to_string(i * 7919), i);
    }
    expect_same(grown, ref, "grown");
    // The load limit is written in whole numbers: size / slots <= 3/4 becomes slots * 3 >= size *
    // 4, so 100000 names need at least 133334 slots.
    EXPECT_GE(grown.slot_count() * 3, grown.size() * 4);  // load at most 3/4

    NameMap reserved;
    // The argument is a number of names, not of slots; the map adds the room that the load limit
    // asks for.
    reserved.reserve(ref.size());
    const size_t slots = reserved.slot_count();
    EXPECT_GE(slots * 3, ref.size() * 4);
    for (const auto& [name, row] : ref) reserved.emplace(name, row);
    EXPECT_EQ(reserved.slot_count(), slots);  // no rebuild while filling
    // The two maps were filled in different orders and by different routes, so equality must
    // depend on the entries alone.
    EXPECT_EQ(reserved, grown);

    reserved.clear();
    EXPECT_TRUE(reserved.empty());
    EXPECT_EQ(reserved.find("rs0"), reserved.end());
    EXPECT_EQ(reserved.slot_count(), slots);  // kept for the next filling
    reserved.emplace("rs0", 3);
    EXPECT_EQ(reserved.at("rs0"), 3);
}

TEST(NameMap, CopyMoveSwapAndEquality) {
    const NameMap a = {{"x", 1}, {"y", 2}, {"z", 3}};
    NameMap b = {{"z", 3}, {"x", 1}, {"y", 2}};
    EXPECT_EQ(a, b);  // order does not matter
    // The sizes still match here, so only comparing rows tells the maps apart; the erase below
    // then makes the sizes differ as well.
    b["y"] = 5;
    EXPECT_NE(a, b);
    b.erase("z");
    EXPECT_NE(a, b);

    NameMap copy = a;
    copy.emplace("w", 0);
    EXPECT_EQ(a.size(), 3u);  // the copy is independent
    EXPECT_EQ(copy.size(), 4u);

    NameMap moved = std::move(copy);
    EXPECT_EQ(moved.at("w"), 0);
    copy = NameMap{{"q", 9}};  // a moved-from map can be refilled
    EXPECT_EQ(copy.at("q"), 9);
    NameMap empty;
    // Clearing a map that never held anything must work and leave it equal to a new one.
    empty.clear();
    EXPECT_EQ(empty, NameMap());

    // Before the swap moved holds x, y, z and w, and copy holds only q.
    moved.swap(copy);
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(moved, (NameMap{{"q", 9}}));
    // Assigning to a map that already has entries replaces them: q must be gone for the two to be
    // equal.
    moved = copy;
    EXPECT_EQ(moved, copy);
}
