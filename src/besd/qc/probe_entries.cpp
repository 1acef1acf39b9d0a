/*
 * Turns one probe's stored effect and standard error pairs into text entries, dropping those that
 * fail the p-value or frequency filters. The reader function empties the result, fetches the
 * probe's pairs and hands them to the filter, which also flags a technical signal and counts
 * unstorable pairs. Entries and their SNP table rows are two parallel lists, so whatever reorders
 * or shortens one must do the same to the other. Texts are borrowed from the data set, which has
 * to outlive the entries with its strings unchanged.
 */
#include "besd/qc/probe_entries.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "besd/qc/est_n_qc.h"
#include "common/error.h"
#include "data/besd_write.h"

namespace {

// Whether the pair passes the threshold, its p computed once at most.
bool at_or_below(const ChiSquareThreshold& t, double z2, double& p, bool strict) {
    // The tests of one pair share p, so a value obtained by an earlier test is compared directly.
    // Strictness decides ties: with both thresholds at 0.05, a pair of p = 0.05 passes the
    // inclusive extract test, escapes the strict exclude test and is kept.
    if (is_p_value(p)) return strict ? p < t.threshold() : p <= t.threshold();
    return t.passes(z2, p, strict);
}

}  // namespace

namespace {
// The records' text members are writable for the readers that own their texts;
// these records only lend the table's.
char* lent(const char* text) { return const_cast<char*>(text); }
}  // namespace

// Leaves est_n for the caller to set. The index is not checked here, so it must already lie within
// the SNP table.
TextEntry text_entry_of_snp(const EqtlData& data, uint32_t s, float beta, float se) {
    TextEntry e;
    e.snp = lent(data.snp_name[s].c_str());
    e.a1 = lent(data.snp_allele1[s].c_str());
    e.a2 = lent(data.snp_allele2[s].c_str());
    e.chr = data.snp_chr[s];
    e.genetic_distance = data.snp_gd[s];
    e.bp = data.snp_bp[s];
    e.beta = beta;
    e.se = se;
    e.freq = data.snp_freq[s];
    return e;
}

TextProbe text_probe_of(const EqtlData& data, size_t p) {
    TextProbe probe;
    probe.probe_id = lent(data.probe_name[p].c_str());
    probe.gene = lent(data.probe_gene[p].c_str());
    probe.chr = data.probe_chr[p];
    probe.bp = data.probe_bp[p];
    probe.orientation = data.probe_orientation[p];
    // The region lists may be empty or short when no regions were read; the probe then keeps the
    // record's default bounds.
    if (p < data.hybridization_start.size() && p < data.hybridization_end.size()) {
        probe.hybridization_start = data.hybridization_start[p];
        probe.hybridization_end = data.hybridization_end[p];
    }
    return probe;
}

void ProbeEntries::clear() {
    entries.clear();
    rows.clear();
    // The flag and the count belong to one probe: a stale flag would cost the next probe its cis
    // region, and a stale count would be added to the run's total again.
    technical = false;
    unstorable = 0;
}

// Sorts a permutation and applies it to both lists, so each entry keeps its table row. Positions
// 300, 100, 200 give the order 1, 2, 0; equal positions keep their earlier order.
void ProbeEntries::sort_by_position() {
    if (std::is_sorted(entries.begin(), entries.end(), compare_text_entries_by_position)) return;
    std::vector<uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return compare_text_entries_by_position(entries[a], entries[b]); });
    std::vector<TextEntry> sorted_entries;
    std::vector<uint32_t> sorted_rows;
    sorted_entries.reserve(order.size());
    sorted_rows.reserve(order.size());
    for (uint32_t i : order) {
        sorted_entries.push_back(entries[i]);
        sorted_rows.push_back(rows[i]);
    }
    entries.swap(sorted_entries);
    rows.swap(sorted_rows);
}

// The thresholds are prepared once for all probes, even for filters that are off; append checks
// the settings before using one.
ProbeEntryFilter::ProbeEntryFilter(const EqtlData& data, const EntryFilterSettings& settings)
    : data_(data),
      s_(settings),
      extract_(settings.extract_p),
      exclude_(settings.exclude_p),
      technical_(settings.p_technical) {}

void ProbeEntryFilter::append(ProbeEntries& out, uint32_t probe, const ProbeValueRange<const float>& pairs) const {
    const EqtlData& d = data_;
    // -9 stands for no bound, and one such end is enough to disable the region test.
    int32_t region_start = -9, region_end = -9;
    if (s_.technical && probe < d.hybridization_start.size() && probe < d.hybridization_end.size()) {
        region_start = d.hybridization_start[probe];
        region_end = d.hybridization_end[probe];
    }
    // A probe the region file does not name has no region.
    const bool has_region = region_start != -9 && region_end != -9;
    const int32_t probe_chr = d.probe_chr[probe];
    bool na_warned = false;
    for (const auto& v : pairs) {
        const float beta = v.beta(), se = v.se();
        if (besd_se_is_missing(se)) continue;
        // Runs after the missing test, so absent values are not counted as unstorable.
        if (!besd_pair_storable(beta, se)) {
            ++out.unstorable;
            continue;
        }
        const uint32_t s = v.snp();
        // The ratio is rounded to single precision before it is widened and squared, which can
        // decide pairs lying right at a threshold.
        const double q = static_cast<double>(beta / se);
        const double z2 = q * q;
        double p = -9;
        // A negative threshold switches its filter off. Pairs dropped here or by the next test can
        // no longer mark the probe as technical.
        if (s_.extract_p >= 0 && !at_or_below(extract_, z2, p, false)) continue;
        if (s_.exclude_p >= 0 && at_or_below(exclude_, z2, p, true)) continue;
        const int32_t bp = d.snp_bp[s];
        // Both region ends are inclusive, and the p-value test comes last, so it runs only for
        // pairs inside the region and until the first hit. The pair itself stays; removing the cis
        // region is left to the later selection.
        if (has_region && !out.technical && d.snp_chr[s] == probe_chr && region_start <= bp && bp <= region_end &&
            at_or_below(technical_, z2, p, false))
            out.technical = true;
        float est_n = -9;
        if (s_.qc) {
            const float f = d.snp_freq[s];
            if (besd_se_is_missing(f) && !na_warned) {
                std::printf("WARNING: one or more NA freqencies found. This SNP would be excluded.\n");
                na_warned = true;
                continue;
            }
            if (f < 1e-8f) {
                std::printf("WARNING: %s frequency is 0. This SNP would be excluded.\n", d.snp_name[s].c_str());
                continue;
            }
            // No allele varies: the estimate would be infinite.
            if (f == 1.0f) {
                std::printf("WARNING: %s frequency is 1. This SNP would be excluded.\n", d.snp_name[s].c_str());
                continue;
            }
            est_n = compute_est_n(f, beta, se);
            // The estimate turns negative when h b^2 exceeds 1: f = 0.5 and beta = 2 give 1 - 2 =
            // -1 over a positive divisor. This ends the whole run instead of skipping the SNP.
            if (est_n < 0)
                fail_stdout(
                    format_text("ERROR: Negative estimated sample size found of SNP %s.\n", d.snp_name[s].c_str()));
        }
        TextEntry e = text_entry_of_snp(d, s, beta, se);
        e.est_n = est_n;
        // Both lists grow together, after the last test that can skip the pair, which keeps their
        // indices aligned.
        out.entries.push_back(e);
        out.rows.push_back(s);
    }
}

// k counts along the include list, as the reader expects, while the filter needs the probe's table
// row, hence the lookup.
void read_sparse_besd_probe_entries(ProbeEntries& out, BesdProbeReader& reader, size_t k, const EqtlData& data,
                                    const ProbeEntryFilter& filter) {
    out.clear();
    const ProbeValueRange<const float> pairs = reader.read_probe(k);
    filter.append(out, static_cast<uint32_t>(data.probe_include[k]), pairs);
}
