// The cis-region fillers: the SNPs of one probe's window that have a usable QTL
// pair and GWAS data, copied into the workspace, technical eQTL left out.
#include "data/summary_data.h"
#include "engine/fill_detail.h"
#include "engine/workspace.h"

using namespace fill_detail;

namespace {

bool in_window(const EqtlData& qtl, int p, int s, int64_t window_bp) {
    return qtl.snp_chr[s] == qtl.probe_chr[p] && within(qtl.probe_bp[p], qtl.snp_bp[s], window_bp);
}

int32_t fill_cis(Appender& a, const std::string& target, int64_t window_bp) {
    const GwasData& gwas = a.gwas;
    const EqtlData& qtl = a.qtl;
    const int p = a.ws.probe_index;
    const int snp_rows = static_cast<int>(qtl.snp_include.size());
    int32_t found = -9;
    auto consider = [&](int s, float b, float se) {
        if (!in_window(qtl, p, s, window_bp) || !gwas_usable(gwas, s) || !qtl_pair_usable(b, se)) return;
        if (is_technical_eqtl(qtl, p, s, b, se)) return;
        int32_t k = a.take(s, b, se);
        if (!target.empty() && qtl.snp_name[s] == target) found = k;
    };
    if (qtl.is_sparse()) {
        const uint64_t b0 = qtl.sparse_offsets[2 * static_cast<size_t>(p)];
        const uint64_t s0 = qtl.sparse_offsets[2 * static_cast<size_t>(p) + 1];
        for (uint64_t i = 0; i < s0 - b0; ++i) {
            uint32_t row = qtl.sparse_snp_index[b0 + i];
            if (row >= static_cast<uint32_t>(snp_rows)) continue;
            consider(static_cast<int>(row), qtl.sparse_values[b0 + i], qtl.sparse_values[s0 + i]);
        }
    } else if (qtl.is_dense()) {
        const std::vector<float>& beta = qtl.dense_beta[p];
        const std::vector<float>& se = qtl.dense_se[p];
        for (int s = 0; s < snp_rows; ++s)
            if (!dense_value_missing(se[s])) consider(s, beta[s], se[s]);
    }
    return found;
}

}  // namespace

double strongest_cis_z_squared(const EqtlData& qtl, int p, int64_t window_bp) {
    const uint64_t snp_rows = qtl.snp_include.size();
    double best = -1;
    // The fill's window and pair rules, and its z formed in double precision.
    auto consider = [&](uint64_t s, float b, float se) {
        if (s >= snp_rows || !in_window(qtl, p, static_cast<int>(s), window_bp) || !qtl_pair_usable(b, se)) return;
        const double z = static_cast<double>(b) / static_cast<double>(se);
        if (z * z > best) best = z * z;
    };
    if (qtl.is_sparse()) {
        const uint64_t b0 = qtl.sparse_offsets[2 * static_cast<size_t>(p)];
        const uint64_t s0 = qtl.sparse_offsets[2 * static_cast<size_t>(p) + 1];
        for (uint64_t i = 0; i < s0 - b0; ++i)
            consider(qtl.sparse_snp_index[b0 + i], qtl.sparse_values[b0 + i], qtl.sparse_values[s0 + i]);
    } else if (qtl.is_dense()) {
        const std::vector<float>& beta = qtl.dense_beta[p];
        const std::vector<float>& se = qtl.dense_se[p];
        for (uint64_t s = 0; s < snp_rows; ++s)
            if (!dense_value_missing(se[s])) consider(s, beta[s], se[s]);
    }
    return best;
}

int32_t fill_probe_workspace_cis(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                 ProbeWorkspace& ws, const std::string& target_snp, int64_t window_bp,
                                 bool use_qtl_freq) {
    Appender a{gwas, qtl, ws, FreqSource{&reference, nullptr, use_qtl_freq}};
    return fill_cis(a, target_snp, window_bp);
}

int32_t fill_probe_workspace_cis_ld_file(const LdSnpInfo& reference, const GwasData& gwas, const EqtlData& qtl,
                                         ProbeWorkspace& ws, const std::string& target_snp, int64_t window_bp,
                                         bool use_qtl_freq) {
    Appender a{gwas, qtl, ws, FreqSource{nullptr, &reference, use_qtl_freq}};
    return fill_cis(a, target_snp, window_bp);
}
