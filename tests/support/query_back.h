// Test utility: reads a data set back the way a user would, with
// `zox --beqtl-summary PREFIX --query 1 --out OUT`, and checks the values of
// the table it writes.
#pragma once

#include <cstddef>
#include <string>

// "" when the query exits 0 and every row of OUT.txt has 14 fields whose b,
// SE and p are finite numbers with SE > 0; else what is wrong. rows (when
// given) gets the number of rows.
std::string query_back_sound(const std::string& prefix, const std::string& out, size_t* rows = nullptr);
