// Test utility: the pairs a BESD data set holds, by probe and SNP name, as the
// independent reader reads them back or as the source data hold them.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "support/besd_read_back.h"
#include "support/besd_writer.h"

// (probe id, SNP id) -> (beta, se) of every present pair.
using PairMap = std::map<std::pair<std::string, std::string>, std::pair<float, float>>;
// The pairs of a data set as written; fails the test on a layout error, a row
// beyond the .esi or a pair stored twice.
PairMap pairs_of(const ReadBackBesd& b);
// The pairs of the source data (se -9 is missing).
PairMap pairs_of(const TestQtlData& d);
