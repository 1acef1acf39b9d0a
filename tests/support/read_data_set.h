// Test utility: a data set read the way the tasks read it, by the program's own
// .esi, .epi and .besd readers (their console lines captured).
#pragma once

#include <string>

#include "data/summary_data.h"

// PREFIX.esi, PREFIX.epi and PREFIX.besd, every row included (a test failure
// when a reader refuses them); threads as read_besd_file takes them (above 1 a
// sparse file may be held in a store).
EqtlData read_data_set(const std::string& prefix, int threads = 1);
