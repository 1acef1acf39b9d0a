// Shared steps of the query-file writers.
#pragma once

#include <cstdint>
#include <vector>

#include "besd/make/query_file_convert.h"
#include "common/text_io.h"

// What the value writers need: the table with its pairs grouped by probe in
// .epi order (the probe of .epi line i has pairs [start[i], start[i + 1])),
// the probe of each .epi line and the .esi line of every SNP.
struct QueryPlan {
    QueryTable& table;
    std::vector<uint32_t> probe_order;  // .epi line -> probe
    std::vector<uint32_t> esi_line;     // SNP -> .esi line
    std::vector<uint64_t> start;
};

// Writes the sparse body of the pairs the cis/trans/other selection keeps into
// besd, and the selection log into summary (both open); returns the pairs kept.
uint64_t write_selected_values(FileWriter& besd, FileWriter& summary, const QueryPlan& plan, const QueryOutput& o);
