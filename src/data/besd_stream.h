// Reading the values of a .besd file one included probe at a time: for each
// probe, the values that read_besd_file would load for it, without holding the
// values of the whole file. Tasks that scan every probe once (query, recode,
// descriptive summaries) use it so that their memory follows their result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/binary_io.h"
#include "data/besd_format.h"
#include "data/probe_values.h"
#include "data/summary_data.h"

class BesdProbeReader {
  public:
    // Opens `file` for the included probes and SNPs of e, whose .esi and .epi
    // tables are read and not compacted; e must outlive the reader. Makes the
    // checks of read_besd_file in its order and with its messages (empty
    // include lists, a repeated SNP, the file's format and size) and prints its
    // opening and closing lines when verbose.
    void open(const EqtlData& e, const std::string& file, bool verbose);
    bool sparse() const { return besd_format_is_sparse(layout_.format); }
    // Number of included probes.
    size_t probe_count() const { return e_ ? e_->probe_include.size() : 0; }
    // The present values of the k-th included probe (k < probe_count()) as a
    // list of pairs (the sparse form of probe_values, whatever the file's
    // layout), valid until the next read: the SNP table row (of the uncompacted
    // table) of each value with its effect and standard error. Sparse files give
    // their stored values of included SNPs in stored order; dense files the
    // included SNPs in include-list order whose standard error is not missing.
    ProbeValueRange<const float> read_probe(size_t k);
    // Values of included SNPs stored so far (sparse files; 0 for dense ones).
    uint64_t stored_values() const { return stored_; }
    void close();

  private:
    const EqtlData* e_ = nullptr;
    bool whole_ = false;
    BinaryReader reader_;
    BesdLayout layout_;
    std::vector<int32_t> snp_pos_;  // file SNP row -> include position, -1 when left out
    std::vector<uint32_t> rows_;
    std::vector<float> values_;
    std::vector<uint32_t> probe_rows_;
    std::vector<float> probe_beta_;
    std::vector<float> probe_se_;
    uint64_t stored_ = 0;
};

// The checks of read_besd_file on the include lists of e before any read:
// throws for an empty probe or SNP include list or a row outside its table.
void check_besd_include_lists(const EqtlData& e);
// True when the include lists are exactly 0 .. n-1 (a whole read).
bool besd_read_is_whole(const EqtlData& e);
// Position of each SNP row in e.snp_include (-1: not included); throws a
// message naming a SNP included twice.
std::vector<int32_t> besd_snp_positions(const EqtlData& e);
// The closing line of a .besd read of `probes` probes and `snps` SNPs.
void print_besd_read_closing(BesdFormat format, bool whole, uint64_t probes, uint64_t snps, const std::string& file);
