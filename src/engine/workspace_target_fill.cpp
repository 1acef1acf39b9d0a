// The fillers around a centre SNP (for --target-snp and SNP-probe pairs) and
// over a position range (for SNP sets). Neither leaves technical eQTL out.
#include <algorithm>

#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/fill_rules_internal.h"
#include "engine/workspace.h"

using namespace fill_rules;

namespace {

// Calls visit(row, b, se) for the present pairs of probe p at the rows of the
// include list, in stored order (sparse) or ascending row (dense).
template <class Visit>
void visit_present_pairs(const EqtlData& qtl, int p, Visit&& visit) {
    const uint32_t snp_rows = static_cast<uint32_t>(qtl.snp_include.size());
    for (const auto& v : probe_values(qtl, static_cast<uint64_t>(p)))
        if (v.snp() < snp_rows) visit(static_cast<int>(v.snp()), v.beta(), v.se());
}

int32_t fill_around(Appender& a, const RegionCentre& centre, const std::string& target, int64_t window_bp) {
    const EqtlData& qtl = a.qtl;
    const int p = a.ws.probe_index;
    int32_t found = -9;
    auto consider = [&](int s, float b, float se) {
        if (qtl.snp_chr[s] != centre.chr || !within(centre.bp, qtl.snp_bp[s], window_bp)) return;
        if (!gwas_usable(a.gwas, s) || !qtl_pair_usable(b, se)) return;
        int32_t k = a.take(s, b, se);
        // A given name alone marks the target (its first SNP); without one, the
        // last SNP at the centre's position.
        if (!target.empty()) {
            if (found < 0 && qtl.snp_name[s] == target) found = k;
        } else if (qtl.snp_bp[s] == centre.bp) {
            found = k;
        }
    };
    if (qtl.is_sparse()) {
        visit_present_pairs(qtl, p, consider);
    } else if (qtl.is_dense()) {
        const int rows = static_cast<int>(qtl.snp_include.size());
        const auto values = probe_values(qtl, static_cast<uint64_t>(p));
        auto dense = [&](int s) {
            auto it = values.find(static_cast<uint32_t>(s));
            if (it != values.end()) consider(s, it->beta(), it->se());
        };
        // Downward from the centre row (itself first), then upward.
        const int k = std::min(centre.row, rows - 1);
        for (int s = k; s >= 0; --s) dense(s);
        for (int s = std::max(centre.row, -1) + 1; s < rows; ++s) dense(s);
    }
    return found;
}

}  // namespace

int32_t fill_probe_workspace_around_snp(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                        ProbeWorkspace& ws, const RegionCentre& centre, const std::string& target_snp,
                                        int64_t window_bp, bool use_qtl_freq) {
    Appender a{gwas, qtl, ws, FreqSource{&reference, nullptr, use_qtl_freq}};
    return fill_around(a, centre, target_snp, window_bp);
}

int32_t fill_probe_workspace_around_snp_ld_file(const LdSnpInfo& reference, const GwasData& gwas, const EqtlData& qtl,
                                                ProbeWorkspace& ws, const RegionCentre& centre,
                                                const std::string& target_snp, int64_t window_bp, bool use_qtl_freq) {
    Appender a{gwas, qtl, ws, FreqSource{nullptr, &reference, use_qtl_freq}};
    return fill_around(a, centre, target_snp, window_bp);
}

int32_t fill_probe_workspace_bp_range(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                      ProbeWorkspace& ws, const std::string& target_snp, int64_t from_bp, int64_t to_bp,
                                      bool use_qtl_freq) {
    Appender a{gwas, qtl, ws, FreqSource{&reference, nullptr, use_qtl_freq}};
    const int p = ws.probe_index;
    int32_t found = -9;
    // The GWAS standard error is not tested here: the set test takes every SNP
    // of its interval.
    auto consider = [&](int s, float b, float se) {
        const int chr = qtl.snp_chr[s];
        if (chr != qtl.probe_chr[p] || chr != ws.probe_chr) return;
        if (qtl.snp_bp[s] < from_bp || qtl.snp_bp[s] > to_bp || !qtl_pair_usable(b, se)) return;
        int32_t k = a.take(s, b, se);
        if (!target_snp.empty() && found < 0 && qtl.snp_name[s] == target_snp) found = k;
    };
    if (qtl.is_dense() && reference.snp_include.empty()) return -9;
    visit_present_pairs(qtl, p, consider);
    return found;
}
