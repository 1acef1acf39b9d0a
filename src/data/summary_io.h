// Readers of summary data: .esi and .epi tables, GWAS summary files, BESD
// file-name lists, .besd values with include-list compaction, the sample-size
// query and the null-value filters. Content errors print their message on
// stdout and end the run with status 1 (fail_stdout) unless noted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/options.h"
#include "data/summary_data.h"

// How the .esi and .epi readers take what a row holds. Every reader of a
// data set keeps the defaults; an update, which rewrites the table and leaves
// its rows where they are, reads it with kUpdateTableRules.
struct TableReadRules {
    // A missing chromosome ("NA", an .esi "0", an .epi "-9") or position ("NA",
    // an .epi "0") is read as -9 instead of ending the run.
    bool missing_positions = false;
    // The warnings of alleles and frequencies given as "NA" (once each a file).
    bool warn_missing_values = true;
    // .epi lines without a word are skipped wherever they stand (else only
    // those after the last row; one between rows is a row of too few columns).
    bool skip_blank_lines = false;
};
constexpr TableReadRules kUpdateTableRules{true, false, true};

// Fills the SNP table of e (snp_* members and snp_num) from an .esi file of 6 or
// 7 fields a row; verbose prints the opening and closing lines. Throws "ERROR:
// can not open the file [NAME] to read." when it cannot be opened. The rows
// are parsed on `threads` threads, with the table and messages of one. A
// frequency that is not a finite number is missing (-9).
void read_esi_file(EqtlData& e, const std::string& file, bool verbose, int threads = 1,
                   const TableReadRules& rules = {});
// Fills the probe table of e (probe_* members and probe_num) from an .epi file of
// at least six white-space separated words a line; throws as read_esi_file.
void read_epi_file(EqtlData& e, const std::string& file, bool verbose, const TableReadRules& rules = {});

// Fills g from a GWAS summary file (header "SNP ...", 8 fields a row); snp_bp is
// emptied. An unopenable file prints "NAME: Couldn't open file REASON" on stderr
// and ends the run with status 1. An effect or p of "NA" leaves se or p at -9.
// The rows are parsed on `threads` threads, with the record and messages of one.
void read_gwas_summary(GwasData& g, const std::string& file, int threads = 1);

// Appends the BESD prefixes of a list file (one a line; repeats, blank rows and
// rows of several words are reported and skipped). Throws "Error: can not open
// the file [NAME] to read." when it cannot be opened.
void read_eqtl_file_list(std::vector<std::string>& names, const std::string& file);

// Reads the values of the included probes and SNPs of `file` (PREFIX.besd, any
// of the six format words) into e, whose .esi and .epi tables were read before,
// then compacts both tables to their include lists (a whole read, when both
// include lists are exactly 0..n-1, needs no compaction). Throws a message text
// for an empty include list or a repeated SNP; every damaged file ends the run.
// A whole sparse read runs on `threads` threads, with the messages of one.
void read_besd_file(EqtlData& e, const std::string& file, bool verbose, int threads = 1);
// Keeps only the included probes of e, in include-list order; rebuilds probe_map.
void compact_epi_to_include_list(EqtlData& e);
// Keeps only the included SNPs of e, in include-list order; rebuilds snp_map.
void compact_esi_to_include_list(EqtlData& e);

// Prints and returns the sample size in the header of PREFIX.besd (-9 for the
// header-less formats or when unknown); an unreadable file ends the run.
int32_t read_besd_sample_size(const std::string& prefix);
// Drops from probe_include / probe_map the probes of a read and compacted record
// that hold no value; their names go to "chrN.nullprobes.log" in the working folder.
void filter_null_probes(EqtlData& e);
// The same for SNPs ("chrN.nullSNPs.log").
void filter_null_snps(EqtlData& e);

// --show-n: prints the sample size of the first QTL data set's .besd. Without
// a data set it prints "Error: please input the BESD file by the option
// --beqtl-summary.\n" on stdout and ends the run with status 1.
void show_besd_sample_size(const Options& opt);
