// The trans probe loop with its result table, and the trans analysis driver:
// options, inputs read and aligned in the cis analysis's order, then the loop.
#include "analysis/trans_analysis.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/analysis_tasks.h"
#include "analysis/driver_steps.h"
#include "analysis/trans_regions.h"
#include "analysis/trans_steps.h"
#include "common/chi_square.h"
#include "common/error.h"
#include "common/file_util.h"
#include "common/gamma_beta_series.h"
#include "common/globals.h"
#include "common/numeric.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "engine/fill_detail.h"
#include "engine/heidi.h"
#include "engine/probe_loop.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/freq_check.h"
#include "harmonise/selection.h"

TransLoopSettings trans_loop_settings(const Options& opt) {
    TransLoopSettings s;
    set_shared_loop_options(s, opt);
    s.trans_wind_kb = opt.trans_wind;
    s.peqtl_trans = opt.peqtl_trans;
    return s;
}

std::string trans_table_header() {
    return "probeID\tProbeChr\tGene\tProbe_bp\ttrans_chr\ttrans_leftBound\ttrans_rightBound\ttopSNP\ttopSNP_chr\t"
           "topSNP_bp\tA1\tA2\tFreq\tb_GWAS\tse_GWAS\tp_GWAS\tb_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\t"
           "p_HEIDI\tnsnp_HEIDI\n";
}

void append_trans_zox_line(std::string& line, const ZoxRow& row) {
    if (row.p_heidi > 0) {
        append_zox_line(line, row);
        return;
    }
    ZoxRow shown = row;
    shown.p_heidi = -9;
    append_zox_line(line, shown);
}

void append_trans_region_line(std::string& line, const ZoxRow& row, int32_t region_chr, int64_t left_bound,
                              int64_t right_bound) {
    const size_t start = line.size();
    append_trans_zox_line(line, row);
    // The region's cells follow the four probe cells.
    size_t at = start;
    for (int tabs = 0; tabs < 4; ++tabs) at = line.find('\t', at) + 1;
    line.insert(at, format_text("%d\t%lld\t%lld\t", region_chr, static_cast<long long>(left_bound),
                                static_cast<long long>(right_bound)));
}

namespace {

class TransProbeLoop : TransLoopBase {
  public:
    TransProbeLoop(std::vector<ZoxResult>& results, const std::string& out_prefix, const BfileData& reference,
                   const GwasData& gwas, const EqtlData& qtl, const TransLoopSettings& s)
        : TransLoopBase(results, out_prefix, reference, gwas, qtl, s) {}

    void run();

  private:
    void build_entries(int p);
    void test_region(int p, size_t region, size_t first_member);
    void emit(const ZoxRow& row, size_t region);

    std::vector<TransEntry> entries_;
    TransRegions regions_;
};

// The probe's usable values at SNPs with GWAS data outside its cis window,
// sorted by chromosome and position.
void TransProbeLoop::build_entries(int p) {
    entries_.clear();
    const int32_t probe_chr = qtl_.probe_chr[p];
    const int64_t probe_bp = qtl_.probe_bp[p];
    const size_t rows = qtl_.snp_include.size();
    auto consider = [&](uint64_t j, float b, float se) {
        if (j >= rows || !fill_detail::qtl_pair_usable(b, se) || !fill_detail::gwas_usable(gwas_, static_cast<int>(j)))
            return;
        if (qtl_.snp_chr[j] == probe_chr && std::llabs(probe_bp - qtl_.snp_bp[j]) <= cis_bp_) return;
        TransEntry e;
        e.snp_name = qtl_.snp_name[j];
        e.a1 = qtl_.snp_allele1[j];
        e.a2 = qtl_.snp_allele2[j];
        e.chr = qtl_.snp_chr[j];
        e.snp_index = static_cast<int32_t>(j);
        e.bp = qtl_.snp_bp[j];
        e.b_eqtl = b;
        e.se_eqtl = se;
        e.freq = s_.heidi_off ? qtl_.snp_freq[j] : static_cast<float>(reference_.mu[reference_.snp_include[j]] * 0.5);
        e.b_gwas = static_cast<float>(gwas_.beta[j]);
        e.se_gwas = static_cast<float>(gwas_.se[j]);
        e.p_gwas = gwas_.p[j];
        entries_.push_back(e);
    };
    for (const auto& v : probe_values(qtl_, static_cast<uint64_t>(p))) consider(v.snp(), v.beta(), v.se());
    sort_trans_entries(entries_);
}

void TransProbeLoop::emit(const ZoxRow& row, size_t region) {
    if (!file_mode_) {
        results_.push_back(make_zox_result(row));
        return;
    }
    line_.clear();
    append_trans_region_line(line_, row, regions_.chr[region], regions_.left_bound[region],
                             regions_.right_bound[region]);
    write_line();
}

void TransProbeLoop::test_region(int p, size_t region, size_t first_member) {
    const std::string& probe = qtl_.probe_name[p];
    clear_probe_workspace(ws_);
    ws_.probe_chr = qtl_.probe_chr[p];
    ws_.probe_index = p;
    const bool targeted = !s_.target_snp.empty();
    int32_t target_pos = -9;
    for (int32_t k = 0; k < regions_.snp_count[region]; ++k) {
        const TransEntry& e = entries_[static_cast<size_t>(regions_.member_indices[first_member + k])];
        ws_.b_eqtl.push_back(e.b_eqtl);
        ws_.se_eqtl.push_back(e.se_eqtl);
        ws_.z_eqtl.push_back(static_cast<double>(e.b_eqtl / e.se_eqtl));
        ws_.b_gwas.push_back(e.b_gwas);
        ws_.se_gwas.push_back(e.se_gwas);
        ws_.p_gwas.push_back(e.p_gwas);
        ws_.snp_index.push_back(e.snp_index);
        ws_.snp_name.emplace_back(e.snp_name);
        ws_.a1.emplace_back(e.a1);
        ws_.a2.emplace_back(e.a2);
        ws_.snp_chr.push_back(e.chr);
        ws_.snp_bp.push_back(e.bp);
        ws_.freq.push_back(e.freq);
        if (targeted && e.snp_name == s_.target_snp) target_pos = static_cast<int32_t>(ws_.size()) - 1;
    }
    if (targeted && target_pos < 0) {
        std::printf("WARNING: can't find target SNP %s for probe %s.\n", s_.target_snp.c_str(), probe.c_str());
        return;
    }
    if (ws_.size() == 0) {
        std::printf("WARNING: no SNP fetched for probe %s.\n", probe.c_str());
        return;
    }
    z_.resize(static_cast<Eigen::Index>(ws_.size()));
    for (size_t j = 0; j < ws_.size(); ++j) z_[static_cast<Eigen::Index>(j)] = ws_.b_eqtl[j] / ws_.se_eqtl[j];
    const int32_t w = targeted                 ? target_pos
                      : s_.candidate_selection ? select_candidate_instrument(ws_, s_.peqtl_zox)
                                               : max_abs_index_eigen(z_);
    if (w < 0) return;
    const double p_eqtl = chi_square_p_value(z_[w] * z_[w], 1);
    if (!targeted && !(p_eqtl <= s_.peqtl_zox)) {
        std::printf(
            "WARNING: current trans-eQTL with p-value %e doen's pass a p-value threshold (--peqtl-zox) %e for "
            "the ZOX analysis for probe %s.\n",
            p_eqtl, s_.peqtl_zox, probe.c_str());
        return;
    }
    emit(test_trans_instrument(reference_, qtl_, ws_, p, w, p_eqtl, s_, heidi_), region);
}

void TransProbeLoop::run() {
    heidi_ = trans_heidi_settings(s_);
    open_output(trans_table_header());
    std::printf("\nPerforming ZOX analysis (ZOX and HEIDI tests)..... \n");
    show_progress_bar(0.0f);
    std::printf(
        "Trans-eQTLs would be selected aside %d Kb from the target probe. %d Kb will be opened around the top "
        "trans-SNP as the trans-region.\n",
        s_.cis_wind_kb, s_.trans_wind_kb);
    const int n = static_cast<int>(qtl_.probe_include.size());
    float shown = 0;
    for (int k = 0; k < n; ++k) {
        show_trans_progress(k, n, shown);
        const int p = qtl_.probe_include[k];
        build_entries(p);
        find_trans_regions(regions_, qtl_.probe_chr[p], qtl_.probe_bp[p], entries_, cis_bp_, trans_bp_, s_.peqtl_trans);
        if (regions_.size() == 0)
            std::printf("WARNING: no trans-eQTL for probe %s at the p-value threshold %e.\n",
                        qtl_.probe_name[p].c_str(), s_.peqtl_trans);
        size_t first = 0;
        for (size_t r = 0; r < regions_.size(); ++r) {
            test_region(p, r, first);
            first += static_cast<size_t>(regions_.snp_count[r]);
        }
        reset_trans_entry_strings(entries_);
    }
    finish();
}

}  // namespace

void run_trans_zox_probe_loop(std::vector<ZoxResult>& results, const std::string& out_prefix,
                              const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                              const TransLoopSettings& settings) {
    TransProbeLoop loop(results, out_prefix, reference, gwas, qtl, settings);
    loop.run();
}

void run_trans_zox_analysis(const Options& opt) {
    if (opt.ld_lower_limit > opt.ld_upper_limit)
        fail_stdout(
            format_text("ERROR: --ld-min %f is larger than --ld-top %f.\n", opt.ld_lower_limit, opt.ld_upper_limit));
    BfileData reference;
    GwasData gwas;
    EqtlData qtl;
    read_trans_inputs(opt, reference, gwas, qtl, true);

    std::vector<ZoxResult> results;
    run_trans_zox_probe_loop(results, out_prefix, reference, gwas, qtl, trans_loop_settings(opt));
}
