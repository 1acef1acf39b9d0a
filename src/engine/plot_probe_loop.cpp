// The probe loop of the plot exports, and one probe's QTL values in the GWAS
// record layout for the plot with a second QTL data set.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/chi_square.h"
#include "common/error.h"
#include "common/gamma_beta_series.h"
#include "common/numeric.h"
#include "common/value_text.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/loop_internal.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"

namespace {

// One call of the loop with the state its probes share.
class PlotProbeLoop {
  public:
    PlotProbeLoop(PlotLoopLists& lists, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                  const ProbeLoopSettings& s, double phet)
        : lists_(lists), out_(lists.results), reference_(reference), gwas_(gwas), qtl_(qtl), s_(s), phet_(phet) {}
    void run();

  private:
    void test_probe(int p);

    PlotLoopLists& lists_;
    LoopOutput out_;
    const BfileData& reference_;
    const GwasData& gwas_;
    const EqtlData& qtl_;
    const ProbeLoopSettings& s_;
    double phet_;
    ProbeWorkspace ws_;
    Eigen::VectorXd z_;
    HeidiSettings heidi_;
    double overlap_bound_ = 0;
};

void PlotProbeLoop::test_probe(int p) {
    clear_probe_workspace(ws_);
    ws_.probe_index = p;
    ws_.probe_chr = qtl_.probe_chr[p];
    const int64_t window = static_cast<int64_t>(s_.cis_wind_kb) * 1000;
    const bool targeted = !s_.target_snp.empty();
    int32_t w = fill_probe_workspace_cis(reference_, gwas_, qtl_, ws_, s_.target_snp, window, s_.heidi_off);
    if ((targeted && w < 0) || ws_.size() == 0) return;
    z_.resize(static_cast<Eigen::Index>(ws_.size()));
    for (size_t j = 0; j < ws_.size(); ++j) z_[j] = ws_.b_eqtl[j] / ws_.se_eqtl[j];
    if (!targeted) w = max_abs_index_eigen(z_);
    const double p_eqtl = chi_square_p_value(z_[w] * z_[w], 1);
    if (!targeted && !(p_eqtl <= s_.peqtl_zox)) return;
    double rho = 0;
    if (s_.sample_overlap) {
        if (!estimate_overlap_rho(ws_, overlap_bound_, s_.mmecs, &rho)) return;
        std::printf("The estimated correlation is %f.\n", rho);
    }
    ZoxStatistic zox =
        compute_zox_statistic(ws_.b_gwas[w], ws_.se_gwas[w], ws_.b_eqtl[w], ws_.se_eqtl[w], s_.sample_overlap, rho);
    ZoxRow row = zox_row_at(qtl_, p, ws_, w, p_eqtl, zox);
    if (s_.heidi_off || !zox.valid() || zox.p > s_.pzox) {
        std::printf(
            "INFO: the HEIDI test for probe %s is skipped because HEIDI test is turned off by the --heidi-off "
            "option or p_ZOX does not pass the %e threshold.\n",
            qtl_.probe_name[p].c_str(), s_.pzox);
        out_.add(row);
        return;
    }
    int32_t nsnp = -9;
    heidi_.rho = rho;
    row.p_heidi = s_.heidi_default_method
                      ? heidi_test_top_snp_for_plot(reference_, ws_, heidi_, nsnp, phet_, lists_.heidi_snps)
                      : heidi_test_original_for_plot(reference_, ws_, w, s_.ld_upper, heidi_.threshold, s_.heidi_min_m,
                                                     nsnp, phet_, lists_.heidi_snps);
    row.nsnp_heidi = nsnp;
    if (row.p_heidi >= phet_) {
        lists_.passing_probes.push_back(p);
        lists_.passing_probe_names.push_back(qtl_.probe_name[p]);
    }
    out_.add(row);
}

void PlotProbeLoop::run() {
    // Lists handed in again keep one offset more than passing probes.
    if (lists_.heidi_snps.offsets.empty()) lists_.heidi_snps.offsets.push_back(0);
    heidi_ = heidi_settings(s_, s_.sample_overlap);
    if (s_.sample_overlap) overlap_bound_ = overlap_z_bound(s_.pmecs);
    out_.open("");
    std::printf("\nPerforming ZOX analysis (ZOX and HEIDI tests)..... \n");
    std::fflush(stdout);
    show_progress_bar(0);
    const int n = static_cast<int>(qtl_.probe_include.size());
    float shown = 0;
    for (int i = 0; i < n; ++i) {
        const float f = i == n - 1 ? 1.0f : static_cast<float>(static_cast<double>(i) / n);
        if ((f - shown) - 0.05 > 1e-6 || i == n - 1) {
            show_progress_bar(f);
            shown = f;
        }
        test_probe(qtl_.probe_include[i]);
    }
    out_.finish();
}

}  // namespace

void run_zox_probe_loop_for_plot(PlotLoopLists& lists, const BfileData& reference, const GwasData& gwas,
                                 const EqtlData& qtl, const ProbeLoopSettings& settings, double phet) {
    PlotProbeLoop loop(lists, reference, gwas, qtl, settings, phet);
    loop.run();
}

void load_gwas_from_besd_probe(GwasData& gwas, const EqtlData& qtl, int32_t probe) {
    gwas.snp_name.clear();
    gwas.snp_bp.clear();
    gwas.allele1.clear();
    gwas.allele2.clear();
    gwas.freq.clear();
    gwas.beta.clear();
    gwas.se.clear();
    gwas.p.clear();
    gwas.n.clear();
    gwas.snp_include.clear();
    gwas.snp_map.clear();
    if (probe < 0 || static_cast<uint64_t>(probe) >= qtl.probe_num)
        throw_message(format_text("Error: probe row %d is outside the eQTL summary data.", probe));
    auto add_row = [&](int s, float b, float se) {
        const float z = b / se;
        gwas.snp_name.push_back(qtl.snp_name[s]);
        gwas.allele1.push_back(qtl.snp_allele1[s]);
        gwas.allele2.push_back(qtl.snp_allele2[s]);
        gwas.freq.push_back(static_cast<double>(qtl.snp_freq[s]));
        gwas.beta.push_back(static_cast<double>(b));
        gwas.se.push_back(static_cast<double>(se));
        gwas.p.push_back(chi_square_p_value(static_cast<double>(z) * static_cast<double>(z), 1));
        gwas.snp_bp.push_back(qtl.snp_bp[s]);
        // The record holds no sample size; the row numbers keep every later
        // compaction within the record.
        gwas.n.push_back(-9);
        gwas.snp_include.push_back(static_cast<int>(gwas.snp_name.size()) - 1);
    };
    const auto values = probe_values(qtl, static_cast<uint64_t>(probe));
    if (values.sparse()) {
        for (const auto& v : values) {
            const int s = static_cast<int>(v.snp());
            if (std::binary_search(qtl.snp_include.begin(), qtl.snp_include.end(), s)) add_row(s, v.beta(), v.se());
        }
    } else {
        for (int s : qtl.snp_include) {
            auto it = values.find(static_cast<uint32_t>(s));
            if (it != values.end()) add_row(s, it->beta(), it->se());
        }
    }
    gwas.snp_num = static_cast<uint32_t>(gwas.snp_name.size());
    gwas.snp_map.assign(gwas.snp_name, gwas.snp_include);
}
