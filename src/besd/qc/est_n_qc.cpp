#include "besd/qc/est_n_qc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "common/error.h"
#include "common/value_text.h"

namespace {

const char* const kOutlierHeader =
    "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tse\test_n\n";
const char* const kQcSummaryHeader = "ProbeID\tmaxn\tminn\tavgn\tmediann\tsdn\tttlnum\trmnum\n";

const char* text_or_empty(const char* s) { return s ? s : ""; }

// Ascending, with an estimate that is not a number after every number.
bool est_n_less(float a, float b) {
    const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a < b;
}

// An unsigned key in the order of est_n_less: the bits of a float with the sign
// flipped for positive values and all bits flipped for negative ones; every
// not-a-number is one value above infinity, and -0 is 0.
uint32_t est_n_order_key(float v) {
    if (std::isnan(v)) return 0xFFC00000u;
    if (v == 0) v = 0;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

std::string outlier_row(const TextEntry& e, const TextProbe& p) {
    std::string row;
    row.reserve(128);
    const char tab = '\t';
    row.append(text_or_empty(e.snp)).append(1, tab).append(int_to_string(e.chr)).append(1, tab);
    row.append(int_to_string(e.bp)).append(1, tab).append(text_or_empty(e.a1)).append(1, tab);
    row.append(text_or_empty(e.a2)).append(1, tab).append(float_to_string(e.freq)).append(1, tab);
    row.append(text_or_empty(p.probe_id)).append(1, tab).append(int_to_string(p.chr)).append(1, tab);
    row.append(int_to_string(p.bp)).append(1, tab).append(text_or_empty(p.gene)).append(1, tab);
    row.append(1, p.orientation).append(1, tab).append(float_to_string(e.beta)).append(1, tab);
    row.append(float_to_string(e.se)).append(1, tab).append(float_to_string(e.est_n)).append(1, '\n');
    return row;
}

// The statistics over the estimates in ascending order, in single precision.
void append_statistics(const std::vector<float>& sorted, std::vector<float>& stats) {
    const size_t n = sorted.size();
    float sum = 0;
    for (float x : sorted) sum += x;
    const float avg = sum / static_cast<float>(n);
    float squares = 0;
    for (float x : sorted) squares += (x - avg) * (x - avg);
    // One estimate gives 0 / 0: no standard deviation.
    const float sd = std::sqrt(squares / static_cast<float>(n - 1));
    stats.push_back(sorted.back());
    stats.push_back(sorted.front());
    stats.push_back(avg);
    stats.push_back(sorted[n / 2]);
    stats.push_back(sd);
    stats.push_back(static_cast<float>(n));
}

// The runs [0, low_end) and [high_start, n) of the method over the sorted
// estimates; high_start is never below low_end.
void choose_runs(const std::vector<float>& sorted, int method, int z_thresh, float avg, float sd, size_t& low_end,
                 size_t& high_start) {
    const size_t n = sorted.size();
    low_end = 0;
    high_start = n;
    if (method == 0) {
        // The product in single precision: 2000 entries give 1, 2001 give 2, 6000 give 4.
        const float k = std::ceil(static_cast<float>(n) * 0.0005f);
        const size_t trim = std::min(n, static_cast<size_t>(k));
        low_end = trim;
        high_start = std::max(low_end, n - trim);
    } else if (method == 1) {
        // A z that is not a number (sd not a number or 0) takes no entry.
        auto z = [&](size_t i) { return std::fabs((sorted[i] - avg) / sd); };
        while (low_end < n && z(low_end) > 3.0f) ++low_end;
        const float high = static_cast<float>(z_thresh);
        while (high_start > low_end && z(high_start - 1) > high) --high_start;
    } else if (method == 2) {
        fail_stdout("ERROR: MAD method is comming soon.\n");
    }
}

}  // namespace

float compute_est_n(float f, float b, float s) {
    const float h = (f + f) * (1.0f - f);
    const float hb2 = (h * b) * b;
    const double numerator = 1.0 - static_cast<double>(hb2);
    const double denominator = static_cast<double>((h * s) * s);
    return static_cast<float>(numerator / denominator);
}

bool compare_text_entries_by_est_n(const TextEntry& left, const TextEntry& right) {
    return est_n_less(left.est_n, right.est_n);
}

void EstNQcFiles::open(const std::string& prefix) {
    if (!outlier.open(prefix + ".outlier")) fail_stdout("Error: Failed to open log file.\n");
    outlier.write(kOutlierHeader);
    if (!summary.open(prefix + ".qc.summary")) fail_stdout("Error: Failed to open log file.\n");
    summary.write(kQcSummaryHeader);
}

void remove_est_n_outliers(std::vector<TextEntry>& entries, const TextProbe& probe, int method, int z_thresh,
                           std::vector<float>& stats, FileWriter& outlier, std::vector<uint32_t>* follow,
                           KeptOrder kept_order) {
    const size_t n = entries.size();
    if (n == 0) return;
    // Keys of the estimate in their order, then the position: sorting them is
    // the stable sort by estimate.
    std::vector<uint64_t> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = (uint64_t{est_n_order_key(entries[i].est_n)} << 32) | i;
    std::sort(keys.begin(), keys.end());
    std::vector<uint32_t> order(n);
    std::vector<float> sorted(n);
    for (size_t i = 0; i < n; ++i) {
        order[i] = static_cast<uint32_t>(keys[i]);
        sorted[i] = entries[order[i]].est_n;
    }
    const size_t base = stats.size();
    append_statistics(sorted, stats);
    size_t low_end = 0, high_start = n;
    choose_runs(sorted, method, z_thresh, stats[base + 2], stats[base + 4], low_end, high_start);

    std::string rows;
    for (size_t i = 0; i < low_end; ++i) rows += outlier_row(entries[order[i]], probe);
    for (size_t i = n; i-- > high_start;) rows += outlier_row(entries[order[i]], probe);
    outlier.write(rows);

    std::vector<uint32_t> keep;  // positions kept, in the order they stay
    keep.reserve(high_start - low_end);
    if (kept_order == KeptOrder::ByEstimate) {
        for (size_t i = low_end; i < high_start; ++i) keep.push_back(order[i]);
    } else {
        std::vector<char> removed(n, 0);
        for (size_t i = 0; i < low_end; ++i) removed[order[i]] = 1;
        for (size_t i = high_start; i < n; ++i) removed[order[i]] = 1;
        for (uint32_t i = 0; i < n; ++i)
            if (!removed[i]) keep.push_back(i);
    }
    std::vector<TextEntry> kept;
    kept.reserve(keep.size());
    for (uint32_t i : keep) kept.push_back(entries[i]);
    entries.swap(kept);
    if (follow) {
        std::vector<uint32_t> kept_follow;
        kept_follow.reserve(keep.size());
        for (uint32_t i : keep) kept_follow.push_back((*follow)[i]);
        follow->swap(kept_follow);
    }
    stats.push_back(static_cast<float>(low_end + (n - high_start)));
}

void write_qc_summary_row(FileWriter& out, const char* probe_id, const std::vector<float>& stats) {
    std::string row = text_or_empty(probe_id);
    for (float v : stats) {
        row.push_back('\t');
        row += std::isfinite(v) ? float_to_string(v) : std::string("NA");
    }
    row.push_back('\n');
    out.write(row);
}
