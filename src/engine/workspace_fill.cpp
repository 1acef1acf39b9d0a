// The cis-region fillers: the SNPs of one probe's window that have a usable QTL
// pair and GWAS data, copied into the workspace, technical eQTL left out.
#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/fill_rules_internal.h"
#include "engine/workspace.h"

using namespace fill_rules;

namespace {

bool in_window(const EqtlData& qtl, int p, int s, int64_t window_bp) {
    return qtl.snp_chr[s] == qtl.probe_chr[p] && within(qtl.probe_bp[p], qtl.snp_bp[s], window_bp);
}

// Calls take(s, b, se) for every SNP row s the cis filler takes for probe p,
// in its order.
template <class Take>
void for_each_cis_snp(const GwasData& gwas, const EqtlData& qtl, int p, int64_t window_bp, Take&& take) {
    const int snp_rows = static_cast<int>(qtl.snp_include.size());
    auto consider = [&](int s, float b, float se) {
        if (!in_window(qtl, p, s, window_bp) || !gwas_usable(gwas, s) || !qtl_pair_usable(b, se)) return;
        if (is_technical_eqtl(qtl, p, s, b, se)) return;
        take(s, b, se);
    };
    for (const auto& v : probe_values(qtl, static_cast<uint64_t>(p)))
        if (v.snp() < static_cast<uint32_t>(snp_rows)) consider(static_cast<int>(v.snp()), v.beta(), v.se());
}

int32_t fill_cis(Appender& a, const std::string& target, int64_t window_bp) {
    int32_t found = -9;
    for_each_cis_snp(a.gwas, a.qtl, a.ws.probe_index, window_bp, [&](int s, float b, float se) {
        int32_t k = a.take(s, b, se);
        if (!target.empty() && a.qtl.snp_name[s] == target) found = k;
    });
    return found;
}

}  // namespace

CisRegionSummary summarise_probe_cis(const GwasData& gwas, const EqtlData& qtl, int p, int64_t window_bp) {
    CisRegionSummary sum;
    // The walk of max_abs_index over the z the filler's workspace would hold.
    MaxAbsWalk walk;
    for_each_cis_snp(gwas, qtl, p, window_bp, [&](int s, float b, float se) {
        const double z = static_cast<double>(b) / static_cast<double>(se);
        if (walk.step(z)) {
            sum.top_row = s;
            sum.top_z = z;
        }
    });
    sum.count = static_cast<size_t>(walk.count());
    return sum;
}

double strongest_cis_z_squared(const EqtlData& qtl, int p, int64_t window_bp) {
    return cis_z_squared(qtl, p, window_bp).usable;
}

CisZSquared cis_z_squared(const EqtlData& qtl, int p, int64_t window_bp) {
    const uint64_t snp_rows = qtl.snp_include.size();
    const int chr = qtl.probe_chr[p];
    const int64_t bp = qtl.probe_bp[p], lo = std::max<int64_t>(0, bp - window_bp);
    CisZSquared best;
    // A pair whose exact b^2 (products of floats are exact in double) falls
    // clearly below se^2 times the smaller of the two maxima cannot raise
    // either, so its quotient is not formed. The margin far exceeds the
    // rounding of the quotient, its square and the bound; NaN and infinite
    // values never fall below it.
    double bound = -1;
    // The fill's window and pair rules, and its z formed in double precision.
    auto consider = [&](uint64_t s, float b, float se) {
        if (s >= snp_rows || qtl.snp_chr[s] != chr) return;
        const int64_t at = qtl.snp_bp[s];
        if (!within(bp, at, window_bp)) return;
        const double bd = b, sd = se;
        if (bd * bd < sd * sd * bound) return;
        const double z = bd / sd, z2 = z * z;
        if (at >= lo && std::isfinite(z) && z2 > best.finite) best.finite = z2;
        if (qtl_pair_usable_from_quotient(se, z) && z2 > best.usable) best.usable = z2;
        bound = std::min(best.usable, best.finite) * (1 - 1e-9);
    };
    for (const auto& v : probe_values(qtl, static_cast<uint64_t>(p))) consider(v.snp(), v.beta(), v.se());
    return best;
}

int32_t fill_probe_workspace_cis(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                 ProbeWorkspace& ws, const std::string& target_snp, int64_t window_bp,
                                 bool use_qtl_freq) {
    Appender a{gwas, qtl, ws, FreqSource{&reference, nullptr, use_qtl_freq}};
    return fill_cis(a, target_snp, window_bp);
}

bool fill_probe_workspace_cis_strong(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                     ProbeWorkspace& ws, int64_t window_bp, bool use_qtl_freq, double z2_floor) {
    Appender a{gwas, qtl, ws, FreqSource{&reference, nullptr, use_qtl_freq}};
    // The walk over the whole fill beside the walk over the kept SNPs.
    MaxAbsWalk all, kept;
    int64_t kept_top = -1;  // the kept walk's pick, numbered in the whole fill
    for_each_cis_snp(gwas, qtl, ws.probe_index, window_bp, [&](int s, float b, float se) {
        const double z = static_cast<double>(b) / static_cast<double>(se);
        const int64_t at = all.count();
        all.step(z);
        if (!(z * z >= z2_floor)) return;
        if (kept.step(z)) kept_top = at;
        a.take(s, b, se);
    });
    return all.count() == 0 || (kept.count() > 0 && kept_top == all.index());
}

int32_t fill_probe_workspace_cis_ld_file(const LdSnpInfo& reference, const GwasData& gwas, const EqtlData& qtl,
                                         ProbeWorkspace& ws, const std::string& target_snp, int64_t window_bp,
                                         bool use_qtl_freq) {
    Appender a{gwas, qtl, ws, FreqSource{nullptr, &reference, use_qtl_freq}};
    return fill_cis(a, target_snp, window_bp);
}
