/*
 * Empties, ranks, subsets and prunes the per-SNP columns of a probe's region. Ranking and pruning
 * touch only position lists; the subset functions then apply a list to every column alike, because
 * entry k must mean the same SNP in all of them. The ranked list names positions to keep, as the
 * subset functions expect, whereas the pruning list names positions to drop and has to be inverted
 * first.
 */
#include "engine/workspace.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

// A new per-SNP vector must be added here and in both subset functions, or its entries shift
// against the others.
void clear_probe_workspace(ProbeWorkspace& ws) {
    ws.b_eqtl.clear();
    ws.se_eqtl.clear();
    ws.freq.clear();
    ws.b_gwas.clear();
    ws.se_gwas.clear();
    ws.p_gwas.clear();
    ws.z_eqtl.clear();
    ws.snp_index.clear();
    ws.snp_bp.clear();
    ws.snp_chr.clear();
    ws.snp_name.clear();
    ws.a1.clear();
    ws.a2.clear();
}

void keep_top_snps_by_abs_z(const ProbeWorkspace& ws, PositionList& positions, int32_t n) {
    // A negative count compares as a huge unsigned one and keeps everything.
    if (n < 0 || positions.size() <= static_cast<size_t>(n)) return;
    std::vector<std::pair<double, int32_t>> ranked;
    ranked.reserve(positions.size());
    for (int32_t p : positions) ranked.emplace_back(std::fabs(ws.z_eqtl[p]), p);
    // The tie rule makes the result independent of the input order: |z| of 5, 3, 5 at positions 0,
    // 1, 2 with n = 2 gives 2, 0. The z values must not be NaN, which would break the ordering.
    auto higher = [](const std::pair<double, int32_t>& a, const std::pair<double, int32_t>& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second > b.second;
    };
    std::partial_sort(ranked.begin(), ranked.begin() + n, ranked.end(), higher);
    positions.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) positions[k] = ranked[k].second;
}

namespace {

template <class T>
void append_at(const std::vector<T>& from, const PositionList& positions, std::vector<T>& to) {
    to.reserve(to.size() + positions.size());
    for (int32_t p : positions) to.push_back(from[p]);
}

template <class T>
void take_at(std::vector<T>& v, const PositionList& positions) {
    // Building a second vector lets the list be in any order: for positions 2, 0 an in-place copy
    // would overwrite entry 0 before reading it.
    std::vector<T> fresh;
    append_at(v, positions, fresh);
    v.swap(fresh);
}

}  // namespace

// Appends without clearing, so dst must be emptied first if it is to hold this subset alone.
void copy_probe_workspace_subset(const ProbeWorkspace& src, const PositionList& positions, ProbeWorkspace& dst) {
    dst.probe_chr = src.probe_chr;
    dst.probe_index = src.probe_index;
    append_at(src.b_eqtl, positions, dst.b_eqtl);
    append_at(src.se_eqtl, positions, dst.se_eqtl);
    append_at(src.freq, positions, dst.freq);
    append_at(src.b_gwas, positions, dst.b_gwas);
    append_at(src.se_gwas, positions, dst.se_gwas);
    append_at(src.p_gwas, positions, dst.p_gwas);
    append_at(src.z_eqtl, positions, dst.z_eqtl);
    append_at(src.snp_index, positions, dst.snp_index);
    append_at(src.snp_bp, positions, dst.snp_bp);
    append_at(src.snp_chr, positions, dst.snp_chr);
    append_at(src.snp_name, positions, dst.snp_name);
    append_at(src.a1, positions, dst.a1);
    append_at(src.a2, positions, dst.a2);
}

// Position lists made before this call no longer fit: after positions 4, 1 the old entry 4 is
// entry 0.
void subset_probe_workspace(ProbeWorkspace& ws, const PositionList& positions) {
    take_at(ws.b_eqtl, positions);
    take_at(ws.se_eqtl, positions);
    take_at(ws.freq, positions);
    take_at(ws.b_gwas, positions);
    take_at(ws.se_gwas, positions);
    take_at(ws.p_gwas, positions);
    take_at(ws.z_eqtl, positions);
    take_at(ws.snp_index, positions);
    take_at(ws.snp_bp, positions);
    take_at(ws.snp_chr, positions);
    take_at(ws.snp_name, positions);
    take_at(ws.a1, positions);
    take_at(ws.a2, positions);
}

void subset_probe_workspace_with_genotypes(ProbeWorkspace& ws, const PositionList& positions,
                                           Eigen::MatrixXd& genotypes) {
    // The matrix is still unchanged here, so the same positions select its old columns; it needs
    // one column per workspace entry on input.
    subset_probe_workspace(ws, positions);
    Eigen::MatrixXd fresh(genotypes.rows(), static_cast<Eigen::Index>(positions.size()));
    for (size_t k = 0; k < positions.size(); ++k) fresh.col(static_cast<Eigen::Index>(k)) = genotypes.col(positions[k]);
    genotypes.swap(fresh);
}

void find_ld_pruned_snps(const Eigen::MatrixXd& ld, double threshold, int32_t n, PositionList& removed) {
    removed.clear();
    PositionList first, second;
    // Only the lower triangle is read, and each pair is stored with its earlier SNP in first.
    for (int32_t i = 1; i < n; ++i) {
        for (int32_t j = 0; j < i; ++j) {
            if (std::fabs(ld(i, j)) > threshold) {
                first.push_back(j);
                second.push_back(i);
            }
        }
    }
    if (first.empty()) return;
    // Degrees are counted once, before any pair is decided.
    std::map<int32_t, int32_t> degree;
    for (size_t k = 0; k < first.size(); ++k) {
        ++degree[first[k]];
        ++degree[second[k]];
    }
    // Each pair is decided on its own, even if a member is already dropped. For linked pairs 0-1,
    // 1-2 and 2-3 the degrees are 1, 2, 2, 1, so the drops are 1, 1, 2 and SNPs 0 and 3 stay.
    for (size_t k = 0; k < first.size(); ++k) {
        int32_t drop = degree[first[k]] < degree[second[k]] ? second[k] : first[k];
        removed.push_back(drop);
    }
    // Sorting must come first, since unique removes only adjacent repeats.
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
}
