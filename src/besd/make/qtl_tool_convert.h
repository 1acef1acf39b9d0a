// Genome-wide QTL mapper outputs (Matrix eQTL, FastQTL and QTLtools, nominal
// and permutation passes) read into SNP and probe tables and one list of
// stored pairs, then written as a BESD data set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "besd/make/probe_pairs.h"
#include "common/name_map.h"

class DataSetOutput;

enum class QtlToolFormat {
    MatrixEqtl,
    FastqtlNominal,
    FastqtlPermu,
    QtltoolsNominal,
    QtltoolsPermu,
};

// What one output holds. SNPs and probes are numbered in order of first sight
// and keep the chromosome and position of that row (-9 when the format has
// none); pairs are held in input order.
struct QtlToolTable {
    std::vector<std::string> snp_name;
    std::vector<int> snp_chr, snp_bp;
    NameMap snp_map;
    std::vector<std::string> probe_name;
    std::vector<int> probe_chr, probe_bp;
    std::vector<std::string> probe_strand;
    NameMap probe_map;
    ProbePairs pairs;  // in input order
    // Pairs dropped because their derived standard error was 0 or not finite.
    uint64_t unusable_se_rows = 0;
    uint64_t row_count() const { return pairs.size(); }
};

// Reads `file` (gzip when its name ends in "gz") in format f into t, printing
// the reading lines. A beta or p that is not a number is missing (the row is
// left out, counted in a warning); an effect beyond single precision leaves
// its pair missing (counted). Every content error prints its message and ends
// the run with status 1, nothing written: among them a QTLtools chromosome or
// position the rule refuses (besd/text/table_words.h), a file without a data
// row, and one of which no row or no value is kept.
void read_qtl_tool_output(const std::string& file, QtlToolFormat f, QtlToolTable& t);

// Writes the .epi, .esi and .besd of t into out (dense when more than 0.4 of
// the probe x SNP cells hold a pair, else sparse), with sample_size in the
// header, and commits them. Groups the pairs of t by probe (input order kept
// within a probe).
void write_qtl_tool_besd(QtlToolTable& t, DataSetOutput& out, int32_t sample_size);
