#include "data/name_map_fill.h"

#include <cstdio>

namespace {
void fill_in_row_order(std::vector<std::string>& names, NameMap& map, const char* warning_head,
                       uint64_t suffix_base) {
    map.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        std::string& name = names[i];
        if (map.emplace(name, static_cast<int>(i)).second) continue;
        std::printf("%s\"%s\" ", warning_head, name.c_str());
        name += "_" + std::to_string(i + suffix_base);
        std::printf("has been changed to \"%s\".\n", name.c_str());
        map.emplace(name, static_cast<int>(i));
    }
}
}  // namespace

void fill_name_map(std::vector<std::string>& names, NameMap& map, const char* warning_head,
                   uint64_t suffix_base) {
    map.clear();
    map.reserve(names.size());
    const size_t buckets = map.bucket_count();
    std::vector<uint32_t> bucket(names.size());
    std::vector<uint32_t> start(buckets + 1, 0);
    for (size_t i = 0; i < names.size(); ++i) {
        bucket[i] = static_cast<uint32_t>(map.bucket(names[i]));
        ++start[bucket[i] + 1];
    }
    for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::vector<uint32_t> order(names.size());
    for (size_t i = 0; i < names.size(); ++i) order[start[bucket[i]]++] = static_cast<uint32_t>(i);
    std::vector<uint32_t>().swap(bucket);
    std::vector<uint32_t>().swap(start);
    for (uint32_t i : order) {
        if (!map.emplace(names[i], static_cast<int>(i)).second) {
            fill_in_row_order(names, map, warning_head, suffix_base);
            return;
        }
    }
}
