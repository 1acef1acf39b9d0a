// The cis-region filler: the SNPs of one probe's window that have a usable QTL
// pair and GWAS data, copied into the workspace.
#include <cmath>
#include <cstdlib>

#include "data/summary_data.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"

namespace {

// GWAS data are usable when the standard error is present and positive.
bool gwas_usable(const GwasData& gwas, int s) {
    double se = gwas.se[s];
    return se + 9 > 1e-6 && se > 0 && std::isfinite(se) && std::isfinite(gwas.beta[s]);
}

// A QTL pair with a non-positive standard error or a non-finite z is missing.
bool qtl_pair_usable(float b, float se) {
    float z = b / se;
    return se > 0 && std::isfinite(z);
}

bool in_window(const EqtlData& qtl, int p, int s, int64_t window_bp) {
    if (qtl.snp_chr[s] != qtl.probe_chr[p]) return false;
    int64_t d = static_cast<int64_t>(qtl.probe_bp[p]) - static_cast<int64_t>(qtl.snp_bp[s]);
    return std::llabs(d) <= window_bp;
}

struct Filler {
    const BfileData& reference;
    const GwasData& gwas;
    const EqtlData& qtl;
    ProbeWorkspace& ws;
    const std::string& target;
    bool use_qtl_freq;
    int32_t found = -9;

    void take(int s, float b, float se) {
        ws.b_eqtl.push_back(b);
        ws.se_eqtl.push_back(se);
        ws.z_eqtl.push_back(static_cast<double>(b / se));
        ws.b_gwas.push_back(gwas.beta[s]);
        ws.se_gwas.push_back(gwas.se[s]);
        ws.p_gwas.push_back(gwas.p[s]);
        ws.snp_index.push_back(s);
        ws.snp_name.push_back(qtl.snp_name[s]);
        ws.snp_chr.push_back(qtl.snp_chr[s]);
        ws.a1.push_back(qtl.snp_allele1[s]);
        ws.a2.push_back(qtl.snp_allele2[s]);
        if (!target.empty() && qtl.snp_name[s] == target) found = static_cast<int32_t>(ws.size()) - 1;
        ws.snp_bp.push_back(qtl.snp_bp[s]);
        ws.freq.push_back(use_qtl_freq ? static_cast<double>(qtl.snp_freq[s])
                                       : reference.mu[reference.snp_include[s]] * 0.5);
    }
};

}  // namespace

int32_t fill_probe_workspace_cis(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                 ProbeWorkspace& ws, const std::string& target_snp, int64_t window_bp,
                                 bool use_qtl_freq) {
    Filler f{reference, gwas, qtl, ws, target_snp, use_qtl_freq};
    const int p = ws.probe_index;
    const int snp_rows = static_cast<int>(qtl.snp_include.size());
    if (qtl.is_sparse()) {
        const uint64_t b0 = qtl.sparse_offsets[2 * static_cast<size_t>(p)];
        const uint64_t s0 = qtl.sparse_offsets[2 * static_cast<size_t>(p) + 1];
        for (uint64_t i = 0; i < s0 - b0; ++i) {
            uint32_t row = qtl.sparse_snp_index[b0 + i];
            if (row >= static_cast<uint32_t>(snp_rows)) continue;
            int s = static_cast<int>(row);
            if (!in_window(qtl, p, s, window_bp) || !gwas_usable(gwas, s)) continue;
            float b = qtl.sparse_values[b0 + i];
            float se = qtl.sparse_values[s0 + i];
            if (qtl_pair_usable(b, se)) f.take(s, b, se);
        }
    } else if (qtl.is_dense()) {
        const std::vector<float>& beta = qtl.dense_beta[p];
        const std::vector<float>& se = qtl.dense_se[p];
        for (int s = 0; s < snp_rows; ++s) {
            if (dense_value_missing(se[s]) || !in_window(qtl, p, s, window_bp) || !gwas_usable(gwas, s)) continue;
            if (qtl_pair_usable(beta[s], se[s])) f.take(s, beta[s], se[s]);
        }
    }
    return f.found;
}
