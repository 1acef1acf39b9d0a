/*
 * Builds and orders the trans entries of a probe, then groups the significant ones into regions in
 * one left-to-right scan. The order of calls matters: the scan stops at the first entry out of
 * reach, so the list must be sorted before it, and it tells SNPs apart by their texts, so those
 * may be dropped only after it. Members are indices into the entry list, which must keep its order
 * while the regions are in use.
 */
#include "engine/trans_regions.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "common/p_threshold.h"
#include "data/summary_data.h"

void TransRegions::clear() {
    member_indices.clear();
    chr.clear();
    snp_count.clear();
    left_bound.clear();
    right_bound.clear();
}

TransEntry make_trans_entry(const EqtlData& qtl, size_t row, float b, float se) {
    TransEntry e;
    e.snp_name = qtl.snp_name[row];
    e.a1 = qtl.snp_allele1[row];
    e.a2 = qtl.snp_allele2[row];
    e.chr = qtl.snp_chr[row];
    e.snp_index = static_cast<int32_t>(row);
    e.bp = qtl.snp_bp[row];
    e.b_eqtl = b;
    e.se_eqtl = se;
    e.freq = qtl.snp_freq[row];
    return e;
}

bool compare_trans_entries_by_position(const TransEntry& a, const TransEntry& b) {
    if (a.chr != b.chr) return a.chr < b.chr;
    return a.bp < b.bp;
}

void sort_trans_entries(std::vector<TransEntry>& entries) {
    // SNP tables are usually stored in position order, so the entries of a
    // probe mostly arrive sorted.
    if (std::is_sorted(entries.begin(), entries.end(), compare_trans_entries_by_position)) return;
    std::stable_sort(entries.begin(), entries.end(), compare_trans_entries_by_position);
}

void reset_trans_entry_strings(std::vector<TransEntry>& entries) {
    for (TransEntry& e : entries) {
        e.snp_name = {};
        e.a1 = {};
        e.a2 = {};
    }
}

bool trans_entry_in_cis_window(const TransEntry& e, int32_t probe_chr, int32_t probe_bp, int64_t cis_window_bp) {
    if (e.chr != probe_chr) return false;
    // Widening to 64 bits first keeps a large window from overflowing; probe_bp 300 with a window
    // of 1000 gives 0 to 1300, both ends included.
    const int64_t lower = std::max<int64_t>(0, int64_t{probe_bp} - cis_window_bp);
    const int64_t upper = int64_t{probe_bp} + cis_window_bp;
    return lower <= e.bp && e.bp <= upper;
}

namespace {

bool entry_usable(const TransEntry& e) { return std::fabs(e.se_eqtl + 9.0f) > 1e-6; }

// p <= threshold (strict: p < threshold) for an entry's z, divided in single
// precision. A p-value that cannot be formed (an se of 0, not a number) never passes.
bool entry_passes(const ChiSquareThreshold& t, const TransEntry& e, bool strict) {
    const float z = e.b_eqtl / e.se_eqtl;
    double p = 0;
    return t.passes(static_cast<double>(z) * static_cast<double>(z), p, strict);
}

using RegionKey = std::tuple<std::string_view, std::string_view, std::string_view>;

struct RegionBuilder {
    TransRegions& out;
    const std::vector<TransEntry>& entries;
    std::set<RegionKey> taken;
    int32_t count = 0;

    // Makes entry i a member unless its SNP already is one; true when new.
    bool take(size_t i) {
        const TransEntry& e = entries[i];
        // The set lasts for the whole scan, not for one region, so a region whose SNPs were all
        // taken before ends with a count of 0.
        if (!taken.emplace(e.snp_name, e.a1, e.a2).second) return false;
        out.member_indices.push_back(static_cast<int32_t>(i));
        ++count;
        return true;
    }
};

}  // namespace

void find_trans_regions(TransRegions& regions, int32_t probe_chr, int32_t probe_bp,
                        const std::vector<TransEntry>& entries, int64_t cis_window_bp, int64_t trans_window_bp,
                        double p_threshold) {
    regions.clear();
    const ChiSquareThreshold pvalue(p_threshold);
    RegionBuilder builder{regions, entries, {}, 0};
    auto in_cis = [&](const TransEntry& e) { return trans_entry_in_cis_window(e, probe_chr, probe_bp, cis_window_bp); };
    const size_t n = entries.size();
    for (size_t i = 0; i < n; ++i) {
        const TransEntry& top = entries[i];
        if (!entry_usable(top) || in_cis(top) || !entry_passes(pvalue, top, false)) continue;
        builder.count = 0;
        builder.take(i);
        int64_t anchor = top.bp;
        // Fallback bounds: the last usable entry met on a side, even one in the cis window,
        // replaces the bound of that side.
        int64_t left = std::max<int64_t>(0, anchor - trans_window_bp);
        int64_t right = anchor + trans_window_bp;
        bool merged = false;
        for (size_t j = i; j-- > 0;) {
            const TransEntry& e = entries[j];
            if (e.chr != top.chr || anchor - e.bp > trans_window_bp) break;
            if (!entry_usable(e)) continue;
            left = e.bp;
            // Tested before the cis rule, so a cis entry that closed the previous region on its
            // right still joins the two.
            if (!regions.chr.empty() && regions.chr.back() == top.chr && e.bp <= regions.right_bound.back()) {
                merged = true;
                builder.count += regions.snp_count.back();
                break;
            }
            if (in_cis(e)) break;
            builder.take(j);
        }
        size_t resume = i;
        // With a window of 1000, a top at 5000, a second hit at 5800 and weaker entries at 6700
        // and 7000: 5800 moves the anchor, 6700 is 900 away and joins, 7000 is 1200 away and ends
        // the walk, so right is 6700.
        for (size_t j = i + 1; j < n; ++j) {
            const TransEntry& e = entries[j];
            if (e.chr != top.chr || e.bp - anchor > trans_window_bp) break;
            if (!entry_usable(e)) continue;
            right = e.bp;
            if (in_cis(e)) break;
            if (builder.take(j)) {
                resume = j;
                // The window reaches on from every entry below the threshold.
                if (entry_passes(pvalue, e, true)) anchor = e.bp;
            }
        }
        // The previous region keeps its left bound. The new members were appended right behind its
        // own, so raising its count is enough to own them.
        if (merged) {
            regions.right_bound.back() = right;
            regions.snp_count.back() = builder.count;
        } else {
            regions.chr.push_back(top.chr);
            regions.snp_count.push_back(builder.count);
            regions.left_bound.push_back(left);
            regions.right_bound.push_back(right);
        }
        // The scan goes on behind the last new member; entries whose SNP was already taken do not
        // advance it and may still open a region.
        i = resume;
    }
}
