// Filling a table's name map once all its rows are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

// Enters names[i] -> i for every row. A repeated name (in row order) becomes
// NAME + "_" + (i + suffix_base) after the warning WARNING_HEAD"NAME" has been
// changed to "NEW"., and a name already present keeps its first row.
// Rows are entered in the order of their hash buckets, which keeps a map of
// millions of names cache-friendly; any repeat falls back to row order.
void fill_name_map(std::vector<std::string>& names, NameMap& map, const char* warning_head,
                   uint64_t suffix_base);
