// The routines of the estimated-sample-size quality control that no command
// reaches: the control over a data set held in memory, and the reader of one
// probe of a legacy dense .besd into entries.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "besd/qc/est_n_qc.h"
#include "besd/qc/probe_entries.h"
#include "common/error.h"
#include "common/value_text.h"
#include "data/besd_write.h"
#include "data/probe_values.h"

namespace {

// Clamps a count to the largest int, because the progress display takes int arguments and a plain
// cast of a larger size_t could turn negative.
int progress_count(size_t n) { return static_cast<int>(std::min<size_t>(n, std::numeric_limits<int>::max())); }

}  // namespace

void run_est_n_qc_on_eqtl_data(const EqtlData& data, int method, int z_thresh, const std::string& prefix) {
    EstNQcFiles files;
    files.open(prefix);
    // One flag per table row, so each dense value is tested for inclusion without searching the
    // list. Indices outside the table are ignored, since they would write past the flags.
    std::vector<char> included(data.snp_num, 0);
    for (int s : data.snp_include)
        if (s >= 0 && static_cast<uint64_t>(s) < data.snp_num) included[static_cast<size_t>(s)] = 1;
    std::vector<TextEntry> entries;
    std::vector<float> stats;
    bool na_warned = false;
    double threshold = 0;
    const size_t probes = data.probe_include.size();
    for (size_t i = 0; i < probes; ++i) {
        int at = progress_count(i);
        show_progress_percent(at, threshold, progress_count(probes));
        const size_t p = static_cast<size_t>(data.probe_include[i]);
        entries.clear();
        const ProbeValueRange<const float> values = probe_values(data, p);
        for (const auto& v : values) {
            const uint32_t s = v.snp();
            // Must come before the index is used on the flags, the frequencies or the SNP table,
            // none of which checks it.
            if (s >= data.snp_num) fail_besd_snp_index(s, data.snp_num);
            // Dense rows hold every SNP: only the included ones count. A stored
            // missing pair takes no part.
            if ((!values.sparse() && !included[s]) || besd_se_is_missing(v.se())) continue;
            // Written as a negation so that a NaN reaching this test also ends the run.
            if (!(v.se() > 0)) fail_stdout(values.sparse() ? "ERROR: se >0. \n" : "ERROR: se >  0 . \n");
            const float f = data.snp_freq[s];
            if (besd_se_is_missing(f)) {
                if (!na_warned) std::printf("WANRNING: one or more freqencies are NA, these SNPs would be removed. \n");
                na_warned = true;
                continue;
            }
            // Both bounds are excluded because a frequency of 0 or 1 makes h zero, and
            // compute_est_n would divide by zero.
            if (!(f > 0 && f < 1)) fail_stdout("ERROR: frequency should be between 0 and 1. \n");
            TextEntry e = text_entry_of_snp(data, s, v.beta(), v.se());
            // For example f = 0.5, beta = 0.1 and se = 0.05 give h = 0.5 and (1 - 0.005) / 0.00125
            // = 796.
            e.est_n = compute_est_n(f, e.beta, e.se);
            entries.push_back(e);
        }
        // A probe left without entries gets no summary row; there are no statistics to compute for
        // it.
        if (entries.empty()) continue;
        const TextProbe probe = text_probe_of(data, p);
        // The outlier step appends to this list and the row writer prints all of it, so the
        // previous probe's numbers have to go first.
        stats.clear();
        remove_est_n_outliers(entries, probe, method, z_thresh, stats, files.outlier);
        write_qc_summary_row(files.summary, probe.probe_id, stats);
    }
    close_together({&files.outlier, &files.summary});
}

// Appends without clearing, so the caller empties the entries between probes if it wants them
// apart.
void read_legacy_dense_besd_probe(std::vector<TextEntry>& entries, BinaryReader& file, uint64_t probe_index,
                                  std::vector<float>& buffer, const EqtlData& data) {
    const uint64_t snps = data.snp_num;
    if (snps == 0) return;
    // The bound is found by division, so the offset below cannot wrap around 64 bits; the early
    // return for an empty SNP table keeps the divisor from being zero.
    if (probe_index > (std::numeric_limits<uint64_t>::max() - 4) / 8 / snps)
        file.fail(format_text("probe %" PRIu64 " lies beyond any file", probe_index));
    buffer.assign(2 * snps, 0.0f);
    // Each probe takes 8 bytes per SNP, two 4-byte floats. With 3 SNPs, probe 2 starts at byte 4 +
    // 8 x 3 x 2 = 52, and SNP 1 has its effect at buffer[1] and its standard error at buffer[4].
    file.seek(4 + 8 * snps * probe_index);
    file.read_f32s(buffer.data(), 2 * snps, "effects and standard errors");
    for (int s : data.snp_include) {
        if (s < 0 || static_cast<uint64_t>(s) >= snps) continue;
        const float se = buffer[snps + static_cast<uint64_t>(s)];
        if (dense_value_missing(se)) continue;
        entries.push_back(text_entry_of_snp(data, static_cast<uint32_t>(s), buffer[static_cast<size_t>(s)], se));
    }
}
