// Small helpers shared by the selection and harmonisation sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
inline std::unordered_map<std::string_view, int> first_position_map(const std::vector<std::string>& names,
                                                                    const std::vector<int>* rows) {
    std::unordered_map<std::string_view, int> map;
    const size_t n = rows ? rows->size() : names.size();
    map.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t row = rows ? static_cast<size_t>((*rows)[i]) : i;
        map.emplace(names[row], static_cast<int>(i));
    }
    return map;
}

// Keeps the entries of rows for which keep(row) holds, in order.
template <class Keep>
void filter_rows(std::vector<int>& rows, Keep&& keep) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return !keep(r); }), rows.end());
}

// Index of the first entry of names equal to name, or -1.
inline int find_first(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

// The printf argument of a count.
inline long as_long(size_t n) { return static_cast<long>(n); }

}  // namespace harmonise_detail
