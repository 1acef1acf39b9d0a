// Query-layout text (the 14 columns that --query writes) read into SNP and
// probe tables and the stored pairs, then written as a BESD data set in one of
// three storages: dense, sparse with every pair, or sparse with the pairs the
// cis/trans/other selection keeps (with its .summary log).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "besd/make/probe_pairs.h"
#include "common/name_map.h"

class DataSetOutput;

struct QueryTable {
    // SNPs in order of first sight, with the values of their first row.
    std::vector<std::string> snp_name, snp_a1, snp_a2;
    std::vector<int> snp_chr, snp_bp;
    std::vector<float> snp_freq;  // -9 missing
    NameMap snp_map;
    // Probes in order of first sight, with the values of their first row.
    std::vector<std::string> probe_name, probe_gene;
    std::vector<int> probe_chr, probe_bp;
    std::vector<char> probe_orientation;
    NameMap probe_map;
    ProbePairs pairs;  // in input order
    // Rows accepted whose final SE was 0 or not finite: their pairs are missing.
    uint64_t unusable_se_rows = 0;
};

// Reads a query file (plain or gzip) into t. dense (--make-besd-dense) leaves
// a missing probe id unchecked. A chromosome or position word that the .esi or
// .epi would not read back (besd/text/table_words.h) is an error; a value field
// that is not a number is missing; an SE read from the file that is not
// positive, and an effect or SE beyond single precision, leave the pair missing
// (all counted in a warning). Every content error, a file without a data row
// and one of which no row or no value is kept, prints its message and ends the
// run with status 1.
void read_query_file(const std::string& file, bool dense, QueryTable& t);
// Ends the run: no value of the query file `file` was kept (a data set
// without values is one the readers refuse).
[[noreturn]] void fail_no_query_value(const std::string& file);

struct QueryOutput {
    bool dense = false;  // --make-besd-dense
    int cis_wind_kb = 2000;
    int trans_wind_kb = 1000;
    float trans_p = 5e-8f;
    float other_p = 1e-5f;
    int32_t sample_size = -9;
    std::string input;  // the query file, for the messages
};

// Writes the .epi and .esi (sorted by chromosome and position) and the .besd
// in the storage the options and the density choose into out, and commits
// them; when the selection keeps no value, ends the run before the commit.
void write_query_besd(QueryTable& t, const QueryOutput& o, DataSetOutput& out);
