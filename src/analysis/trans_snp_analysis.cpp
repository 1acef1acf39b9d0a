/*
 * Tries a ZOX test, with HEIDI where the settings allow it, for each trans eQTL of the included
 * probes. For one probe, run lets detect_trans_eqtls fill trans_ and then calls test_trans_eqtl on
 * each entry, which loads the SNPs around it into the workspace, finds the instrument's position
 * there and hands the finished row to emit. trans_ and ws_ are reused throughout, so each is
 * cleared before it is filled.
 */
#include "analysis/trans_snp_analysis.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/trans_steps.h"
#include "common/chi_square.h"
#include "common/error.h"
#include "common/file_util.h"
#include "common/gamma_beta_series.h"
#include "common/globals.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "engine/heidi.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/selection.h"

namespace {

class TransSnpLoop : TransLoopBase {
  public:
    TransSnpLoop(std::vector<ZoxResult>& results, const std::string& out_prefix, const BfileData& reference,
                 const GwasData& gwas, const EqtlData& qtl, const TransLoopSettings& s)
        : TransLoopBase(results, out_prefix, reference, gwas, qtl, s) {}

    void run();

  private:
    void detect_trans_eqtls(int p);
    void test_trans_eqtl(int p, size_t t);
    void emit(const ZoxRow& row);

    // The probe's trans eQTLs: SNP row (in either value layout), position, chromosome.
    std::vector<RegionCentre> trans_;
};

void TransSnpLoop::detect_trans_eqtls(int p) {
    trans_.clear();
    const int32_t probe_chr = qtl_.probe_chr[p];
    const int64_t probe_bp = qtl_.probe_bp[p];
    const size_t rows = qtl_.snp_include.size();
    auto consider = [&](uint64_t j, float b, float se) {
        // Guards the lookups below: a row past the end of the SNP table has no chromosome or
        // position to compare.
        if (j >= rows) return;
        // The window's edge counts as cis: with cis_wind_kb at 5000, a SNP exactly 5,000,000 bases
        // away on the probe's chromosome is left out.
        if (qtl_.snp_chr[j] == probe_chr && std::llabs(probe_bp - qtl_.snp_bp[j]) <= cis_bp_) return;
        const float z = b / se;
        const float pval = static_cast<float>(chi_square_p_value(z * z, 1));
        // The negated form also drops a NaN p-value, which a plain "below" test would let through.
        if (!(s_.peqtl_trans >= pval)) return;
        trans_.push_back({static_cast<int32_t>(j), qtl_.snp_bp[j], qtl_.snp_chr[j]});
    };
    for (const auto& v : probe_values(qtl_, static_cast<uint64_t>(p))) consider(v.snp(), v.beta(), v.se());
    std::printf("%ld trans-eQTLs have been detected of probe %s.\n", static_cast<long>(trans_.size()),
                qtl_.probe_name[p].c_str());
}

void TransSnpLoop::emit(const ZoxRow& row) {
    if (!file_mode_) {
        results_.push_back(make_zox_result(row));
        return;
    }
    // The append call adds to line_, so without this the previous row would be written again in
    // front of the new one.
    line_.clear();
    append_trans_zox_line(line_, row);
    write_line();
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
        // Any negative position means "not found" to the checks below; -9 stays when the trans
        // SNP's row is not in the workspace.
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
    // A second threshold after peqtl_trans: with peqtl_trans at 1e-5 and peqtl_zox at 5e-8, a SNP
    // with z = 5 is detected but stops here. A target SNP is tested whatever its p-value.
    if (!targeted && !(p_eqtl <= s_.peqtl_zox)) {
        std::printf(
            "WARNING: no trans-eQTL passed a p-value threshold (--peqtl-zox) %e for the ZOX analysis "
            "for probe %s.\n",
            s_.peqtl_zox, probe.c_str());
        return;
    }
    emit(test_trans_instrument(reference_, qtl_, ws_, p, pos, p_eqtl, s_, heidi_));
}

// The HEIDI settings and the output must be ready before the first probe, since each test reads
// the one and adds to the other. With no included probe the loop is passed over, but finish still
// closes the file and prints its count.
void TransSnpLoop::run() {
    heidi_ = trans_heidi_settings(s_);
    open_output(zox_table_header(false));
    std::printf("\nPerforming ZOX analysis (ZOX and HEIDI tests)..... \n");
    show_progress_bar(0.0f);
    const int n = static_cast<int>(qtl_.probe_include.size());
    float shown = 0;
    for (int k = 0; k < n; ++k) {
        show_trans_progress(k, n, shown);
        const int p = qtl_.probe_include[k];
        detect_trans_eqtls(p);
        for (size_t t = 0; t < trans_.size(); ++t) test_trans_eqtl(p, t);
    }
    finish();
}

}  // namespace

void run_trans_snp_zox_probe_loop(std::vector<ZoxResult>& results, const std::string& out_prefix,
                                  const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                  const TransLoopSettings& settings) {
    // The loop keeps references to these arguments, so it must not outlive this call.
    TransSnpLoop loop(results, out_prefix, reference, gwas, qtl, settings);
    loop.run();
}

void run_trans_snp_zox_analysis(const Options& opt) {
    BfileData reference;
    GwasData gwas;
    EqtlData qtl;
    // The last argument turns the frequency check off; alleles and rows are still aligned.
    read_trans_inputs(opt, reference, gwas, qtl, false);

    TransLoopSettings settings = trans_loop_settings(opt);
    std::vector<ZoxResult> results;
    run_trans_snp_zox_probe_loop(results, out_prefix, reference, gwas, qtl, settings);
}
