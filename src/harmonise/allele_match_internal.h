// Allele comparison and the flip of a GWAS row, shared by the allele checks;
// private to src/harmonise.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/parallel_jobs.h"
#include "data/summary_data.h"
#include "genotype/bfile.h"

namespace harmonise_detail {

enum class AlleleMatch { same, swapped, none };

// How alleles a1/a2 stand to the anchor's q1/q2; the agreeing order is tried first.
inline AlleleMatch compare_alleles(std::string_view a1, std::string_view a2, std::string_view q1, std::string_view q2) {
    if (a1 == q1 && a2 == q2) return AlleleMatch::same;
    if (a1 == q2 && a2 == q1) return AlleleMatch::swapped;
    return AlleleMatch::none;
}

// A frequency turned to the other allele: f > 0 becomes 1 - f; missing (-9),
// 0 and NaN stay as they are.
inline double flip_freq(double f) { return f > 0 ? 1.0 - f : f; }
inline float flip_freq(float f) { return f > 0 ? 1.0f - f : f; }

// Recodes GWAS row g to the other allele: effect negated, alleles exchanged,
// frequency flipped.
inline void flip_gwas_row(GwasData& gwas, int g) {
    gwas.beta[g] = -gwas.beta[g];
    swap_texts(gwas.allele1, static_cast<size_t>(g), gwas.allele2, static_cast<size_t>(g));
    gwas.freq[g] = flip_freq(gwas.freq[g]);
}

// Drops from the reference name map every name whose row is not included. On
// several threads the map is first scanned on them for such a name, and left
// as it is when there is none (every SNP stayed).
inline void narrow_reference_map(BfileData& ref, int threads = 1) {
    std::vector<char> kept(ref.snp_name.size(), 0);
    for (int r : ref.snp_include) kept[r] = 1;
    const auto dropped = [&](int r) { return r < 0 || static_cast<size_t>(r) >= kept.size() || !kept[r]; };
    if (threads > 1) {
        std::atomic<bool> any{false};
        run_in_pieces(ref.snp_map.size(), threads, 1 << 16, [&](int, size_t first, size_t last) {
            for (size_t i = first; i < last && !any.load(std::memory_order_relaxed); ++i)
                if (dropped(ref.snp_map.begin()[i].second)) any.store(true, std::memory_order_relaxed);
        });
        if (!any) return;
    }
    for (auto it = ref.snp_map.begin(); it != ref.snp_map.end();) {
        if (dropped(it->second))
            it = ref.snp_map.erase(it);
        else
            ++it;
    }
}

}  // namespace harmonise_detail
