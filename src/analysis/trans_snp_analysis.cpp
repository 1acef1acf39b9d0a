#include "analysis/trans_snp_analysis.h"

#include <Eigen/Dense>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/chi_square.h"
#include "common/error.h"
#include "common/file_util.h"
#include "common/gamma_beta_series.h"
#include "common/globals.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "engine/heidi.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/selection.h"

namespace {

class TransSnpLoop {
public:
    TransSnpLoop(std::vector<ZoxResult>& results, const std::string& out_prefix,
                 const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                 const TransLoopSettings& s)
        : results_(results), reference_(reference), gwas_(gwas), qtl_(qtl), s_(s),
          file_mode_(!out_prefix.empty()), file_name_(out_prefix + ".zox"),
          cis_bp_(int64_t{s.cis_wind_kb} * 1000), trans_bp_(int64_t{s.trans_wind_kb} * 1000) {}

    void run();

private:
    void open_output();
    void detect_trans_eqtls(int p);
    void test_trans_eqtl(int p, size_t t);
    void emit(const ZoxRow& row);
    void finish();

    std::vector<ZoxResult>& results_;
    const BfileData& reference_;
    const GwasData& gwas_;
    const EqtlData& qtl_;
    const TransLoopSettings& s_;
    bool file_mode_;
    std::string file_name_;
    int64_t cis_bp_;
    int64_t trans_bp_;
    FileWriter out_;
    std::string line_;
    long rows_ = 0;
    // The probe's trans eQTLs: SNP row (in either value layout), position, chromosome.
    std::vector<RegionCentre> trans_;
    ProbeWorkspace ws_;
    Eigen::VectorXd z_;
    HeidiSettings heidi_;
};

void TransSnpLoop::open_output() {
    if (!file_mode_) {
        results_.clear();
        return;
    }
    if (!out_.open(file_name_)) fail_stdout(format_text("ERROR: open error %s\n", file_name_.c_str()));
    try {
        out_.write(zox_table_header(false));
    } catch (const ZoxError&) {
        fail_stdout(format_text("ERROR: error in writing file %s .\n", file_name_.c_str()));
    }
}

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
    if (qtl_.is_sparse()) {
        const uint64_t b0 = qtl_.sparse_offsets[2 * static_cast<size_t>(p)];
        const uint64_t s0 = qtl_.sparse_offsets[2 * static_cast<size_t>(p) + 1];
        for (uint64_t i = 0; b0 + i < s0; ++i)
            consider(qtl_.sparse_snp_index[b0 + i], qtl_.sparse_values[b0 + i], qtl_.sparse_values[s0 + i]);
    } else if (qtl_.is_dense()) {
        const std::vector<float>& beta = qtl_.dense_beta[static_cast<size_t>(p)];
        const std::vector<float>& se = qtl_.dense_se[static_cast<size_t>(p)];
        for (size_t j = 0; j < rows && j < se.size(); ++j)
            if (!dense_value_missing(se[j])) consider(j, beta[j], se[j]);
    }
    std::printf("%ld trans-eQTLs have been detected of probe %s.\n", static_cast<long>(trans_.size()),
                qtl_.probe_name[p].c_str());
}

void TransSnpLoop::emit(const ZoxRow& row) {
    if (!file_mode_) {
        results_.push_back(make_zox_result(row));
        return;
    }
    line_.clear();
    append_trans_zox_line(line_, row);
    try {
        out_.write(line_);
    } catch (const ZoxError&) {
        fail_stdout(format_text("ERROR: in writing file %s .\n", file_name_.c_str()));
    }
    ++rows_;
}

void TransSnpLoop::test_trans_eqtl(int p, size_t t) {
    const std::string& probe = qtl_.probe_name[p];
    clear_probe_workspace(ws_);
    ws_.probe_index = p;
    ws_.probe_chr = qtl_.probe_chr[p];
    const bool targeted = !s_.target_snp.empty();
    const RegionCentre& centre = trans_[t];
    int32_t pos = fill_probe_workspace_around_snp(reference_, gwas_, qtl_, ws_, centre, s_.target_snp,
                                                  trans_bp_, s_.heidi_off);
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
        std::printf("WARNING: no trans-eQTL passed a p-value threshold (--peqtl-zox) %e for the ZOX analysis "
                    "for probe %s.\n",
                    s_.peqtl_zox, probe.c_str());
        return;
    }
    std::printf("Analysing probe %s...\n", probe.c_str());
    const ZoxStatistic zox =
        compute_zox_statistic(ws_.b_gwas[pos], ws_.se_gwas[pos], ws_.b_eqtl[pos], ws_.se_eqtl[pos], false, 0);
    ZoxRow row;
    row.probe_id = probe;
    row.probe_chr = qtl_.probe_chr[p];
    row.gene = qtl_.probe_gene[p];
    row.probe_bp = qtl_.probe_bp[p];
    row.orientation = qtl_.probe_orientation[p];
    row.snp = ws_.snp_name[pos];
    row.snp_chr = ws_.snp_chr[pos];
    row.snp_bp = ws_.snp_bp[pos];
    row.a1 = ws_.a1[pos];
    row.a2 = ws_.a2[pos];
    row.freq = ws_.freq[pos];
    row.b_gwas = ws_.b_gwas[pos];
    row.se_gwas = ws_.se_gwas[pos];
    row.p_gwas = ws_.p_gwas[pos];
    row.b_eqtl = ws_.b_eqtl[pos];
    row.se_eqtl = ws_.se_eqtl[pos];
    row.p_eqtl = p_eqtl;
    row.b_zox = zox.b;
    row.se_zox = zox.se;
    row.p_zox = zox.p;
    // An instrument without a usable ZOX statistic gets no HEIDI test either.
    if (s_.heidi_off || !zox.valid() || zox.p > s_.pzox) {
        std::printf("INFO: the HEIDI test for probe %s is skipped because HEIDI test is turned off by the "
                    "--heidi-off option or p_ZOX does not pass the %e threshold.\n",
                    probe.c_str(), s_.pzox);
    } else {
        int32_t nsnp = -9;
        row.p_heidi = s_.heidi_default_method
                          ? heidi_test_target_snp(reference_, ws_, heidi_, nsnp, pos)
                          : heidi_test_original(reference_, ws_, pos, s_.ld_upper, heidi_.threshold,
                                                s_.heidi_min_m, nsnp);
        row.nsnp_heidi = nsnp;
    }
    emit(row);
}

void TransSnpLoop::finish() {
    if (file_mode_) {
        try {
            out_.close();
        } catch (const ZoxError&) {
            fail_stdout(format_text("ERROR: in writing file %s .\n", file_name_.c_str()));
        }
        std::printf("Results of %ld probes have been saved in file %s.\n", rows_, file_name_.c_str());
    } else {
        std::printf("Results of %ld probes have been returned.\n", static_cast<long>(results_.size()));
    }
}

void TransSnpLoop::run() {
    // The critical value is only needed, and only defined, when HEIDI can run.
    heidi_.threshold = !s_.heidi_off && s_.peqtl_heidi < 1
                           ? StatFunc::chi_square_critical_value(1, s_.peqtl_heidi)
                           : 0.0;
    heidi_.ld_upper = s_.ld_upper;
    heidi_.ld_lower = s_.ld_lower;
    heidi_.min_m = s_.heidi_min_m;
    heidi_.max_m = s_.heidi_max_m;
    heidi_.sample_overlap = false;
    open_output();
    std::printf("\nPerforming ZOX analysis (ZOX and HEIDI tests)..... \n");
    show_progress_bar(0.0f);
    const int n = static_cast<int>(qtl_.probe_include.size());
    float shown = 0;
    for (int k = 0; k < n; ++k) {
        const float v = static_cast<float>(static_cast<double>(k) / n);
        if (k == n - 1 || v - shown - 0.05f > 1e-6f) {
            shown = k == n - 1 ? 1.0f : v;
            show_progress_bar(shown);
        }
        const int p = qtl_.probe_include[k];
        detect_trans_eqtls(p);
        for (size_t t = 0; t < trans_.size(); ++t) test_trans_eqtl(p, t);
    }
    finish();
}

void check_required_inputs(const Options& opt) {
    if (!opt.heidi_off && opt.bfile.empty())
        throw_message("Error: please input Plink file for ZOX analysis by the flag --bfile.");
    if (opt.gwas_summary.empty())
        throw_message("Error: please input GWAS summary data for ZOX analysis by the flag --gwas-summary.");
    if (opt.eqtl_first.empty())
        throw_message("Error: please input eQTL summary data for ZOX analysis by the flag --eqtl-summary.");
}

// The reference read around the allele check; no frequency-difference check.
void load_reference_plain(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl) {
    read_plink_fam(reference, opt.bfile + ".fam");
    if (!opt.keep.empty()) keep_bfile_individuals(reference, opt.keep);
    if (!opt.remove.empty()) remove_bfile_individuals(reference, opt.remove);
    read_plink_bim(reference, opt.bfile + ".bim");
    if (!opt.extract_snp.empty()) extract_bfile_snps_by_list(reference, opt.extract_snp);
    if (!opt.exclude_snp.empty()) exclude_bfile_snps_by_list(reference, opt.exclude_snp);
    check_reference_gwas_eqtl_alleles(reference, gwas, qtl);
    read_plink_bed(reference, opt.bfile + ".bed");
    if (reference.mu.empty()) calculate_allele_frequencies(reference);
    if (opt.maf > 0) {
        filter_bfile_snps_by_maf(reference, opt.maf);
        align_gwas_eqtl_to_reference(reference, gwas, qtl);
    }
}

}  // namespace

void run_trans_snp_zox_probe_loop(std::vector<ZoxResult>& results, const std::string& out_prefix,
                                  const BfileData& reference, const GwasData& gwas,
                                  const EqtlData& qtl, const TransLoopSettings& settings) {
    TransSnpLoop loop(results, out_prefix, reference, gwas, qtl, settings);
    loop.run();
}

void run_trans_snp_zox_analysis(const Options& opt) {
    BfileData reference;
    GwasData gwas;
    EqtlData qtl;
    check_required_inputs(opt);
    const std::string& q = opt.eqtl_first;
    refuse_output_over_input(out_prefix + ".zox", {opt.gwas_summary, q + ".esi", q + ".epi", q + ".besd"});
    if (!opt.heidi_off)
        refuse_output_over_input(out_prefix + ".zox", {opt.bfile + ".bed", opt.bfile + ".bim", opt.bfile + ".fam"});

    read_gwas_summary(gwas, opt.gwas_summary);
    read_esi_file(qtl, q + ".esi", true);
    apply_snp_selection_flags(qtl, opt, false);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(qtl, opt.exclude_snp);
    if (opt.heidi_off) {
        check_gwas_eqtl_alleles(gwas, qtl);
    } else {
        load_reference_plain(opt, reference, gwas, qtl);
    }
    compact_gwas_to_include_list(gwas);

    std::printf("Reading eQTL summary data...\n");
    read_epi_file(qtl, q + ".epi", true);
    apply_probe_selection_flags(qtl, opt);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(qtl, opt.exclude_probe);
    read_besd_file(qtl, q + ".besd", true);
    if (qtl.sparse_snp_index.empty() && qtl.dense_beta.empty()) fail_stdout("No data included in the analysis.\n");

    TransLoopSettings settings = trans_loop_settings(opt);
    std::vector<ZoxResult> results;
    run_trans_snp_zox_probe_loop(results, out_prefix, reference, gwas, qtl, settings);
}
