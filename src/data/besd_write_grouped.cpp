// The sparse body written straight from pairs grouped by probe, or from
// arrays already in the body's order.
#include <cinttypes>
#include <string>

#include "common/error.h"
#include "data/besd_format.h"
#include "data/besd_write.h"

namespace {
// The probes' running pair totals start at 0 and never decrease; else a bug of the caller.
void check_pair_totals(const FileWriter& out, const std::vector<uint64_t>& totals) {
    // An empty list is refused first, so totals[0] here and size() - 1 and back() in the callers
    // are valid; a file without probes still needs the single entry 0.
    if (totals.empty() || totals[0] != 0)
        fail_stdout("ERROR: the pair list of " + out.path() + " does not start at 0. Please report this bug.\n");
    // Equal neighbours pass, as a probe may hold no pairs; a decrease would make the unsigned pair
    // counts computed from these totals wrap to huge lengths.
    for (size_t p = 0; p + 1 < totals.size(); ++p)
        if (totals[p + 1] < totals[p])
            fail_stdout("ERROR: the pair list of " + out.path() + " is not in order. Please report this bug.\n");
}
}  // namespace

void write_grouped_sparse_besd(FileWriter& out, int32_t sample_size, uint64_t snp_count, const GroupedPairs& g) {
    const std::vector<uint64_t>& start = g.start;
    check_pair_totals(out, start);
    const uint64_t probes = start.size() - 1, pairs = start.back();
    // Rows and pairs are checked before the head is written, so bad input ends the run with
    // nothing yet sent to out.
    for (uint64_t k = 0; k < pairs; ++k)
        if (g.snps[k] >= snp_count) fail_besd_snp_index(g.snps[k], snp_count);
    check_writable_pairs(g.betas, g.ses, pairs, out.path());
    write_sparse_besd_head(out, sample_size, snp_count, start);
    // All rows precede all values in the body, hence two passes. With start {0, 2, 3} the rows go
    // out as r0 r1 r0 r1 r2 r2, then the values as b0 b1 s0 s1 b2 s2.
    for (uint64_t p = 0; p < probes; ++p) {
        const uint64_t b = start[p], n = start[p + 1] - start[p];
        out.write(g.snps + b, n * sizeof(uint32_t));
        out.write(g.snps + b, n * sizeof(uint32_t));
    }
    for (uint64_t p = 0; p < probes; ++p) {
        const uint64_t b = start[p], n = start[p + 1] - start[p];
        out.write(g.betas + b, n * sizeof(float));
        out.write(g.ses + b, n * sizeof(float));
    }
}

void write_stored_sparse_besd(FileWriter& out, int32_t sample_size, uint64_t snp_count,
                              const std::vector<uint64_t>& pair_end, const UnsetVector<uint32_t>& rows,
                              const UnsetVector<float>& values) {
    check_pair_totals(out, pair_end);
    const uint64_t v = 2 * pair_end.back();
    // The sizes must match before the loops below index values by these totals, or they could read
    // past its end.
    if (rows.size() != v || values.size() != v)
        fail_stdout(format_text("ERROR: %" PRIu64 " values expected for %s, %zu rows and %zu values given. Please "
                                "report this bug.\n",
                                v, out.path().c_str(), rows.size(), values.size()));
    for (uint32_t r : rows)
        if (r >= snp_count) fail_besd_snp_index(r, snp_count);
    for (size_t p = 0; p + 1 < pair_end.size(); ++p) {
        // Each pair takes two entries, so with pair_end {0, 2, 3} probe 1 has b = 4 and n = 1: its
        // beta is values[4], its SE values[5].
        const uint64_t b = 2 * pair_end[p], n = pair_end[p + 1] - pair_end[p];
        check_writable_pairs(values.data() + b, values.data() + b + n, n, out.path());
    }
    write_sparse_besd_head(out, sample_size, snp_count, pair_end);
    out.write(rows.data(), rows.size() * sizeof(uint32_t));
    out.write(values.data(), values.size() * sizeof(float));
}
