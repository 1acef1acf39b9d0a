// The default HEIDI method written once over its source of LD, so that the
// genotype reference, an LD file and the tests share one selection. An LD
// source offers:
//   void load(const ProbeWorkspace& w);            LD basis of every entry of w
//   void r2_with(int32_t h, Eigen::VectorXd& r2);  r^2 of every entry with entry h
//   void keep(const PositionList& k);              shrink the basis with the workspace
//   void ld_matrix(Eigen::MatrixXd& R);            correlations among the kept entries
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <string>
#include <vector>

#include "common/chi_square.h"
#include "common/gamma_beta_series.h"
#include "common/numeric.h"
#include "common/weighted_chi_square.h"
#include "engine/heidi.h"
#include "engine/workspace.h"

namespace heidi_detail {

// Position in w of the first entry named name, or -1.
inline int32_t find_by_name(const ProbeWorkspace& w, const std::string& name) {
    for (size_t k = 0; k < w.size(); ++k)
        if (w.snp_name[k] == name) return static_cast<int32_t>(k);
    return -1;
}

// Too few entries for the minimum; a negative minimum compares as a huge unsigned count.
inline bool too_few(size_t count, int32_t min_m) { return min_m < 0 || count < static_cast<size_t>(min_m); }

// The p-value routine on the entries K of w with their LD matrix R.
inline double heidi_hand_over(const ProbeWorkspace& w, const Eigen::MatrixXd& R, const PositionList& K,
                              const HeidiSettings& s, int32_t& nsnp) {
    const Eigen::Index m = static_cast<Eigen::Index>(K.size());
    Eigen::VectorXd bg(m), be(m), sg(m), se(m), z(m);
    Eigen::MatrixXd ld(m, m);
    for (Eigen::Index a = 0; a < m; ++a) {
        bg[a] = w.b_gwas[K[a]];
        be[a] = w.b_eqtl[K[a]];
        sg[a] = w.se_gwas[K[a]];
        se[a] = w.se_eqtl[K[a]];
        z[a] = w.z_eqtl[K[a]];
        for (Eigen::Index b = 0; b < m; ++b) ld(a, b) = R(K[a], K[b]);
    }
    nsnp = static_cast<int32_t>(m);
    float p = s.sample_overlap ? compute_heidi_pvalue_overlap(bg, be, sg, se, z, ld, nsnp, s.rho)
                               : compute_heidi_pvalue(bg, be, sg, se, z, ld, nsnp);
    return static_cast<double>(p);
}

// Appends one passing probe's block of final HEIDI SNPs: their names and their
// LD r with the strongest of them (the later one within 1e-6). name(a), z(a)
// and r(t, a) address the m final SNPs in their order.
template <class Name, class Z, class R>
void record_heidi_snps(HeidiSnpBlocks& blocks, int32_t m, Name&& name, Z&& z, R&& r) {
    if (blocks.offsets.empty()) blocks.offsets.push_back(0);
    blocks.offsets.push_back(blocks.offsets.back() + m);
    int32_t t = 0;
    for (int32_t a = 1; a < m; ++a)
        if (std::fabs(z(t)) - std::fabs(z(a)) < 1e-6) t = a;
    for (int32_t a = 0; a < m; ++a) {
        blocks.names.push_back(name(a));
        blocks.r.push_back(r(t, a));
    }
}

}  // namespace heidi_detail

// What the plot exports add to a HEIDI method: the final SNPs of a probe whose
// p_HEIDI is at least phet go to blocks, and the top-SNP form of the default
// method keeps SNPs at the upper LD limit as the target forms do.
struct HeidiPlotHook {
    double phet = 0;
    HeidiSnpBlocks* blocks = nullptr;
};

// target < 0: the top-SNP form; else the target form around that workspace position.
template <class LdSource>
double heidi_default_method(LdSource& source, const ProbeWorkspace& ws, const HeidiSettings& s, int32_t target,
                            int32_t& nsnp, const HeidiPlotHook* hook = nullptr) {
    using namespace heidi_detail;
    const bool targeted = target >= 0;
    // With no room for any SNP there is nothing to test (and no slot for a target).
    if (s.max_m == 0) return -9;
    std::string target_name = targeted ? ws.snp_name[target] : std::string();
    PositionList S;
    for (size_t i = 0; i < ws.size(); ++i) {
        double z = ws.z_eqtl[i];
        if (z * z - s.threshold > 1e-6 || static_cast<int32_t>(i) == target) S.push_back(static_cast<int32_t>(i));
    }
    if (S.empty() || too_few(S.size(), s.min_m)) return -9;
    keep_top_snps_by_abs_z(ws, S, 500);
    if (targeted && std::find(S.begin(), S.end(), target) == S.end()) S.push_back(target);

    ProbeWorkspace W;
    copy_probe_workspace_subset(ws, S, W);
    int32_t h = targeted ? find_by_name(W, target_name) : max_abs_index(W.z_eqtl);
    source.load(W);
    const bool window = std::fabs(s.ld_upper - 1) > 1e-6 || s.ld_lower > 0;
    PositionList K;
    if (window) {
        Eigen::VectorXd r2;
        source.r2_with(h, r2);
        for (int32_t k = 0; k < static_cast<int32_t>(W.size()); ++k) {
            bool upper_ok = targeted || hook ? r2[k] - s.ld_upper < 1e-6 : s.ld_upper > r2[k];
            // The instrument is kept once, whatever its own r^2 gives.
            if (k == h || (upper_ok && r2[k] > s.ld_lower)) K.push_back(k);
        }
    } else {
        for (int32_t k = 0; k < static_cast<int32_t>(W.size()); ++k) K.push_back(k);
    }
    if (too_few(K.size(), s.min_m)) return -9;
    subset_probe_workspace(W, K);
    source.keep(K);
    if (targeted) h = find_by_name(W, target_name);

    Eigen::MatrixXd R;
    source.ld_matrix(R);
    const int32_t n = static_cast<int32_t>(W.size());
    PositionList removed;
    const double limit = std::sqrt(s.ld_upper);
    if (limit < 1) find_ld_pruned_snps(R, limit, n, removed);
    if (too_few(static_cast<size_t>(n) - removed.size(), s.min_m)) return -9;
    K.clear();
    for (int32_t k = 0, r = 0; k < n; ++k) {
        if (r < static_cast<int32_t>(removed.size()) && removed[r] == k) {
            ++r;
            continue;
        }
        K.push_back(k);
    }
    if (K.empty()) return -9;
    keep_top_snps_by_abs_z(W, K, s.max_m);
    if (targeted && std::find(K.begin(), K.end(), h) == K.end()) K.back() = h;
    const double p = heidi_hand_over(W, R, K, s, nsnp);
    if (hook && hook->phet <= p)
        record_heidi_snps(
            *hook->blocks, static_cast<int32_t>(K.size()), [&](int32_t a) { return W.snp_name[K[a]]; },
            [&](int32_t a) { return W.z_eqtl[K[a]]; }, [&](int32_t t, int32_t a) { return R(K[t], K[a]); });
    return p;
}
