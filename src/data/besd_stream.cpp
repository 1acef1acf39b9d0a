/*
 * Checks which probes and SNPs of a data set are wanted and reads the values of a .besd file for
 * them one probe at a time. The free functions validate the include lists, tell a whole read from
 * a partial one and invert the SNP list. BesdProbeReader calls them in open, then checks the file
 * against the table counts, and read_probe uses the layout learned there, so open must come first.
 * Each read refills the reader's own buffers, and the returned range points into them.
 */
#include "data/besd_stream.h"

#include <cinttypes>
#include <cstdio>

#include "common/error.h"

namespace {
// The table size is compared first, because the indices are tested only against n. Once both tests
// pass, an index from the list can be used on the name table directly.
void check_include(const std::vector<int>& include, uint64_t n, size_t table_rows, const char* what) {
    if (table_rows != n)
        throw_message(format_text("Error: the %s table holds %zu rows, not %" PRIu64 ".", what, table_rows, n));
    for (int i : include)
        if (i < 0 || static_cast<uint64_t>(i) >= n)
            throw_message(format_text("Error: %s index %d is outside the table.", what, i));
}

// Length and order both count. For n = 3 the list {0, 1, 2} passes, while {1, 0, 2} and {0, 1} do
// not.
bool is_identity(const std::vector<int>& include, uint64_t n) {
    if (include.size() != n) return false;
    for (size_t i = 0; i < include.size(); ++i)
        if (include[i] != static_cast<int>(i)) return false;
    return true;
}
}  // namespace

void check_besd_include_lists(const EqtlData& e) {
    if (e.probe_include.empty()) throw_message("Error: No probe is retained for analysis.");
    if (e.snp_include.empty()) throw_message("Error: No SNP is retained for analysis.");
    check_include(e.probe_include, e.probe_num, e.probe_name.size(), "probe");
    check_include(e.snp_include, e.snp_num, e.snp_name.size(), "SNP");
}

bool besd_read_is_whole(const EqtlData& e) {
    return is_identity(e.probe_include, e.probe_num) && is_identity(e.snp_include, e.snp_num);
}

// Inverts the include list, whose entries must already be known to lie below snp_num. With six
// SNPs and snp_include {5, 2}, pos[5] is 0, pos[2] is 1 and the rest stay -1. An entry that is no
// longer -1 reveals a repeat.
std::vector<int32_t> besd_snp_positions(const EqtlData& e) {
    std::vector<int32_t> pos(e.snp_num, -1);
    for (size_t j = 0; j < e.snp_include.size(); ++j) {
        const int snp = e.snp_include[j];
        if (pos[static_cast<size_t>(snp)] >= 0)
            throw_message("Error: Duplicated SNP IDs found: \"" + e.snp_name[static_cast<size_t>(snp)] + "\".");
        pos[static_cast<size_t>(snp)] = static_cast<int32_t>(j);
    }
    return pos;
}

void print_besd_read_closing(BesdFormat format, bool whole, uint64_t probes, uint64_t snps, const std::string& file) {
    const bool dense = !besd_format_is_sparse(format);
    const bool old = format == BesdFormat::OldSparseInt || format == BesdFormat::OldSparseFloat;
    // The wording differs between variants and between whole and partial reads.
    const char* head = dense ? (whole ? "\neQTL summary data of " : "eQTL summary-level statistics of ")
                       : whole && format == BesdFormat::OldSparseInt ? "eQTL summary-level statistics of "
                                                                     : "eQTL summary data of ";
    // Only the dense and the two old sparse variants name a SNP count; the other sparse ones give
    // the probes alone.
    if (dense || old)
        std::printf("%s%" PRIu64 " Probes and %" PRIu64 " SNPs to be included from [%s].\n", head, probes, snps,
                    file.c_str());
    else
        std::printf("%s%" PRIu64 " Probes to be included from [%s].\n", head, probes, file.c_str());
    std::fflush(stdout);
}

void BesdProbeReader::open(const EqtlData& e, const std::string& file, bool verbose) {
    check_besd_include_lists(e);
    e_ = &e;
    whole_ = besd_read_is_whole(e);
    // Runs before the file is opened, so a repeated SNP is reported even when the file cannot be
    // opened.
    snp_pos_ = besd_snp_positions(e);
    stored_ = 0;
    open_besd_file(reader_, file);
    if (verbose) std::printf("Reading eQTL summary data from [%s].\n", file.c_str());
    check_besd(reader_, e.snp_num, e.probe_num, layout_);
    // A dense probe always fills the same 2S floats, so its buffer is sized once. For sparse files
    // read_sparse_probe is handed the vector itself, as the number of values differs between
    // probes.
    if (!sparse()) values_.resize(2 * layout_.snp_count);
    // The counts are known once the file has passed its checks; the lines read
    // as those of a read of the whole selection.
    if (verbose) print_besd_read_closing(layout_.format, whole_, e.probe_include.size(), e.snp_include.size(), file);
}

ProbeValueRange<const float> BesdProbeReader::read_probe(size_t k) {
    const EqtlData& e = *e_;
    const uint64_t p = static_cast<uint64_t>(e.probe_include[k]);
    probe_rows_.clear();
    probe_beta_.clear();
    probe_se_.clear();
    auto keep = [&](uint32_t row, float b, float se) {
        probe_rows_.push_back(row);
        probe_beta_.push_back(b);
        probe_se_.push_back(se);
    };
    if (sparse()) {
        read_sparse_probe(reader_, layout_, p, rows_, values_);
        const size_t n = rows_.size() / 2;
        // The rows come twice, once for each half, so the first n are enough. With n = 3, the
        // effect at index 1 belongs with the SE at index 4.
        for (size_t i = 0; i < n; ++i) {
            if (snp_pos_[rows_[i]] >= 0) keep(rows_[i], values_[i], values_[n + i]);
        }
        // A stored pair is two stored values, its effect and its standard error.
        stored_ += 2 * probe_rows_.size();
    } else {
        const uint64_t s = layout_.snp_count;
        read_dense_probe(reader_, layout_, p, values_.data(), values_.data() + s);
        for (int row : e.snp_include) {
            // The SE alone decides whether a dense pair is present; the effect is passed on
            // without a test.
            const float se = values_[s + static_cast<uint64_t>(row)];
            if (!dense_value_missing(se)) keep(static_cast<uint32_t>(row), values_[static_cast<uint64_t>(row)], se);
        }
    }
    return {true, probe_rows_.data(), probe_beta_.data(), probe_se_.data(), probe_rows_.size()};
}

void BesdProbeReader::close() { reader_.close(); }
