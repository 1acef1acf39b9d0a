// Name lookups over the tables of the selection and harmonisation sources
// (name sets, first-position maps, hashed name visits, row filters) and the
// Kb-to-bp step; private to src/harmonise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/name_index.h"
#include "common/text_column.h"
#include "common/types.h"

namespace harmonise_detail {

// Kb to bp without overflow: the option parser accepts any non-negative Kb.
inline int64_t kb_to_bp(int kb) { return static_cast<int64_t>(kb) * 1000; }

// The distinct names of a list, as views into it (the list must outlive the set).
inline std::unordered_set<std::string_view> name_set(const std::vector<std::string>& names) {
    std::unordered_set<std::string_view> set;
    set.reserve(names.size());
    for (const std::string& n : names) set.insert(n);
    return set;
}

// Name -> first position, over the listed positions of a name column (or all
// rows when rows is null). Views point into names.
template <class Names>
std::unordered_map<std::string_view, int> first_position_map(const Names& names, const std::vector<int>* rows) {
    std::unordered_map<std::string_view, int> map;
    const size_t n = rows ? rows->size() : names.size();
    map.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t row = rows ? static_cast<size_t>((*rows)[i]) : i;
        map.emplace(std::string_view(names[row]), static_cast<int>(i));
    }
    return map;
}

// The row that carries a name, among the listed rows of a table (all rows when
// rows is null), the first listed one when a name repeats; -1 when none does.
//
// When the table's own name map names as many rows as the table has, no name
// repeats and each lookup goes through that map (with the listed rows marked
// in a flag per row); otherwise a map of first positions is built.
class RowFinder {
  public:
    RowFinder(const NameColumn& names, const NameIndex& map, const std::vector<int>* rows) : names_(names), map_(map) {
        use_map_ = map.size() == names.size();
        if (!use_map_) {
            first_ = first_position_map(names, rows);
            rows_ = rows;
        } else if (rows) {
            listed_.assign(names.size(), 0);
            for (int r : *rows)
                if (r >= 0 && static_cast<size_t>(r) < names.size()) listed_[r] = 1;
        }
    }
    // Asks the processor to load what a lookup of a name of hash h touches first.
    void prefetch(uint64_t h) const {
        if (use_map_) map_.prefetch(h);
    }
    // The row of name, whose hash is h = NameMap::hash_of(name).
    int row_of(std::string_view name, uint64_t h) const {
        if (!use_map_) {
            const auto it = first_.find(name);
            if (it == first_.end()) return -1;
            return rows_ ? (*rows_)[it->second] : it->second;
        }
        const int r = map_.find_hashed(names_, name, h);
        if (r < 0) return -1;
        return listed_.empty() || listed_[r] ? r : -1;
    }
    int row_of(std::string_view name) const { return row_of(name, NameMap::hash_of(name)); }
    // row_of(name) when name is the text of row `guess` and no name repeats,
    // found without hashing; kUnknown otherwise (row_of then decides). Inputs
    // sorted alike make the row after the last match the usual guess.
    static constexpr int kUnknown = -2;
    int row_if_at(std::string_view name, int guess) const {
        if (!use_map_ || guess < 0 || static_cast<size_t>(guess) >= names_.size() || names_[guess] != name)
            return kUnknown;
        return listed_.empty() || listed_[guess] ? guess : -1;
    }

  private:
    const NameColumn& names_;
    const NameIndex& map_;
    bool use_map_ = false;
    std::vector<char> listed_;  // empty: every row is listed
    std::unordered_map<std::string_view, int> first_;
    const std::vector<int>* rows_ = nullptr;
};

// Calls visit(i, h) for i = 0 .. n-1 with h = NameMap::hash_of(name_at(i)),
// after prefetch(hash) was called for the name 16 places on, so that the
// lookups' first loads are on their way well before they are needed.
template <class NameAt, class Prefetch, class Visit>
void visit_name_hashes(size_t n, NameAt&& name_at, Prefetch&& prefetch, Visit&& visit) {
    constexpr size_t kAhead = 16;
    uint64_t ring[kAhead];
    for (size_t i = 0; i < n && i < kAhead; ++i) {
        ring[i] = NameMap::hash_of(name_at(i));
        prefetch(ring[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        const uint64_t h = ring[i % kAhead];
        if (i + kAhead < n) {
            ring[i % kAhead] = NameMap::hash_of(name_at(i + kAhead));
            prefetch(ring[i % kAhead]);
        }
        visit(i, h);
    }
}

// Keeps the entries of rows for which keep(row) holds, in order.
template <class Keep>
void filter_rows(std::vector<int>& rows, Keep&& keep) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return !keep(r); }), rows.end());
}

// Index of the first entry of names equal to name, or -1.
template <class Names>
int find_first(const Names& names, std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

// The printf argument of a count.
inline long as_long(size_t n) { return static_cast<long>(n); }

}  // namespace harmonise_detail
