// The trans loop by trans SNP: every trans eQTL of a probe is the instrument
// of its own ZOX test, with a HEIDI test on the probe's SNPs around it.
#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/chi_square.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/loop_internal.h"
#include "engine/probe_loop.h"
#include "engine/workspace.h"

namespace {

class TransSnpLoop : TransLoopBase {
  public:
    TransSnpLoop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                 const ProbeLoopSettings& s)
        : TransLoopBase(out, reference, gwas, qtl, s) {}

    void run();

  private:
    void detect_trans_eqtls(int p);
    void test_trans_eqtl(int p, size_t t);

    // The probe's trans eQTLs: SNP row (in either value layout), position, chromosome.
    std::vector<RegionCentre> trans_;
};

void TransSnpLoop::detect_trans_eqtls(int p) {
    trans_.clear();
    const int32_t probe_chr = qtl_.probe_chr[p];
    const int64_t probe_bp = qtl_.probe_bp[p];
    const size_t rows = qtl_.snp_include.size();
    auto consider = [&](uint64_t j, float b, float se) {
        if (j >= rows) return;
        if (qtl_.snp_chr[j] == probe_chr && std::llabs(probe_bp - qtl_.snp_bp[j]) <= cis_bp_) return;
        const float z = b / se;
        const float pval = static_cast<float>(chi_square_p_value(z * z, 1));
        if (!(s_.peqtl_trans >= pval)) return;
        trans_.push_back({static_cast<int32_t>(j), qtl_.snp_bp[j], qtl_.snp_chr[j]});
    };
    for (const auto& v : probe_values(qtl_, static_cast<uint64_t>(p))) consider(v.snp(), v.beta(), v.se());
    std::printf("%ld trans-eQTLs have been detected of probe %s.\n", static_cast<long>(trans_.size()),
                qtl_.probe_name[p].c_str());
}

void TransSnpLoop::test_trans_eqtl(int p, size_t t) {
    const std::string& probe = qtl_.probe_name[p];
    clear_probe_workspace(ws_);
    ws_.probe_index = p;
    ws_.probe_chr = qtl_.probe_chr[p];
    const bool targeted = !s_.target_snp.empty();
    const RegionCentre& centre = trans_[t];
    int32_t pos =
        fill_probe_workspace_around_snp(reference_, gwas_, qtl_, ws_, centre, s_.target_snp, trans_bp_, s_.heidi_off);
    // The trans SNP is the SNP of its own row (its position may be shared).
    if (!targeted) {
        pos = -9;
        for (size_t k = 0; k < ws_.size(); ++k)
            if (ws_.snp_index[k] == centre.row) pos = static_cast<int32_t>(k);
    }
    if (targeted && pos < 0) {
        std::printf("WARNING: can't find target SNP %s for probe %s.\n", s_.target_snp.c_str(), probe.c_str());
        return;
    }
    // No SNP, or the trans SNP itself left out for want of a GWAS value.
    if (ws_.size() == 0 || pos < 0) {
        std::printf("WARNING: no SNP fetched for probe %s.\n", probe.c_str());
        return;
    }
    z_.resize(static_cast<Eigen::Index>(ws_.size()));
    for (size_t j = 0; j < ws_.size(); ++j) z_[static_cast<Eigen::Index>(j)] = ws_.b_eqtl[j] / ws_.se_eqtl[j];
    const double p_eqtl = chi_square_p_value(z_[pos] * z_[pos], 1);
    if (!targeted && !(p_eqtl <= s_.peqtl_zox)) {
        std::printf(
            "WARNING: no trans-eQTL passed a p-value threshold (--peqtl-zox) %e for the ZOX analysis "
            "for probe %s.\n",
            s_.peqtl_zox, probe.c_str());
        return;
    }
    const ZoxRow row = test_instrument(p, pos, p_eqtl);
    out_.add(row, [&](std::string& line) { append_trans_zox_line(line, row); });
}

void TransSnpLoop::run() {
    start(zox_table_header(false));
    const int n = static_cast<int>(qtl_.probe_include.size());
    for (int k = 0; k < n; ++k) {
        show_progress(k, n);
        const int p = qtl_.probe_include[k];
        detect_trans_eqtls(p);
        for (size_t t = 0; t < trans_.size(); ++t) test_trans_eqtl(p, t);
    }
    out_.finish();
}

}  // namespace

void run_trans_snp_zox_probe_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas,
                                  const EqtlData& qtl, const ProbeLoopSettings& settings) {
    TransSnpLoop loop(out, reference, gwas, qtl, settings);
    loop.run();
}
