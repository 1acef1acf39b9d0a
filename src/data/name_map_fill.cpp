#include "data/name_map_fill.h"

#include <cstdio>

NameMapFiller::NameMapFiller(std::vector<std::string>& names, NameMap& map, const char* warning_head,
                             uint64_t suffix_base)
    : names_(names), map_(map), warning_head_(warning_head), suffix_base_(suffix_base) {
    map_.clear();
}

void NameMapFiller::reserve(size_t expected_rows) {
    if (expected_rows > map_.size()) map_.reserve(expected_rows);
}

void NameMapFiller::enter(size_t row) {
    std::string& name = names_[row];
    if (map_.emplace(name, static_cast<int>(row)).second) return;
    std::printf("%s\"%s\" ", warning_head_, name.c_str());
    name += "_" + std::to_string(row + suffix_base_);
    std::printf("has been changed to \"%s\".\n", name.c_str());
    map_.emplace(name, static_cast<int>(row));
}
