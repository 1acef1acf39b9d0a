/*
 * Holds what the two trans loops have in common: reading and aligning the inputs, the output, the
 * progress bar and the test of one instrument. A loop derived from TransLoopBase calls open_output
 * once, then write_line for each row in file mode, then finish. In results mode the derived loop
 * adds its records to results_ itself. read_trans_inputs must have run before, as the loops index
 * the data sets by shared rows.
 */
#include "analysis/trans_steps.h"

#include <cstdio>

#include "analysis/driver_steps.h"
#include "common/chi_square.h"
#include "common/error.h"
#include "common/file_util.h"
#include "common/gamma_beta_series.h"
#include "common/globals.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "engine/loop_detail.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/freq_check.h"
#include "harmonise/selection.h"

// Keeps references to the data sets, settings and results, so the caller's objects must outlive
// the loop. The windows are widened to 64 bits before the step from kb to bases: 3,000,000 kb
// would give 3,000,000,000, too large for a 32-bit int. file_name_ is used in file mode only.
TransLoopBase::TransLoopBase(std::vector<ZoxResult>& results, const std::string& out_prefix, const BfileData& reference,
                             const GwasData& gwas, const EqtlData& qtl, const TransLoopSettings& s)
    : results_(results),
      reference_(reference),
      gwas_(gwas),
      qtl_(qtl),
      s_(s),
      file_mode_(!out_prefix.empty()),
      file_name_(out_prefix + ".zox"),
      cis_bp_(int64_t{s.cis_wind_kb} * 1000),
      trans_bp_(int64_t{s.trans_wind_kb} * 1000) {}

void TransLoopBase::fail_write() const {
    fail_stdout(format_text("ERROR: in writing file %s .\n", file_name_.c_str()));
}

void TransLoopBase::open_output(const std::string& header) {
    if (!file_mode_) {
        // Records of an earlier run are dropped, so the caller gets this run's alone; the header
        // has no use in this mode.
        results_.clear();
        return;
    }
    if (!out_.open(file_name_)) fail_stdout(format_text("ERROR: open error %s\n", file_name_.c_str()));
    try {
        out_.write(header);
    } catch (const ZoxError&) {
        fail_stdout(format_text("ERROR: error in writing file %s .\n", file_name_.c_str()));
    }
}

void TransLoopBase::write_line() {
    try {
        out_.write(line_);
    } catch (const ZoxError&) {
        fail_write();
    }
    // Reached only after a successful write, because fail_write does not return. A probe with
    // three tested instruments adds three.
    ++lines_;
}

void TransLoopBase::finish() {
    if (file_mode_) {
        try {
            // Closing can still report a failed write, so it comes before the line that says the
            // results were saved.
            out_.close();
        } catch (const ZoxError&) {
            fail_write();
        }
        std::printf("Results of %ld probes have been saved in file %s.\n", lines_, file_name_.c_str());
    } else {
        std::printf("Results of %ld probes have been returned.\n", static_cast<long>(results_.size()));
    }
}

// The p-value threshold becomes a chi-square value with one degree of freedom: the default
// 1.5654e-3 gives about 10.
HeidiSettings trans_heidi_settings(const TransLoopSettings& s) {
    HeidiSettings heidi;
    // The critical value is only needed, and only defined, when HEIDI can run.
    if (!s.heidi_off && s.peqtl_heidi < 1)
        heidi.threshold = StatFunc::chi_square_critical_value(1, s.peqtl_heidi);
    else
        heidi.threshold = 0;
    heidi.ld_upper = s.ld_upper;
    heidi.ld_lower = s.ld_lower;
    heidi.min_m = s.heidi_min_m;
    heidi.max_m = s.heidi_max_m;
    heidi.sample_overlap = false;
    return heidi;
}

// With n = 100 the first redraw comes at k = 6, as k = 5 has moved by 5% but not by more; the next
// comes at k = 12. The last step draws a full bar, also when n is 1.
void show_trans_progress(int k, int n, float& shown) {
    const float v = static_cast<float>(static_cast<double>(k) / n);
    if (k == n - 1 || v - shown - 0.05f > 1e-6f) {
        shown = k == n - 1 ? 1.0f : v;
        show_progress_bar(shown);
    }
}

ZoxRow test_trans_instrument(const BfileData& reference, const EqtlData& qtl, const ProbeWorkspace& ws, int p,
                             int32_t w, double p_eqtl, const TransLoopSettings& s, const HeidiSettings& heidi) {
    const std::string& probe = qtl.probe_name[p];
    std::printf("Analysing probe %s...\n", probe.c_str());
    const ZoxStatistic zox = compute_zox_statistic(ws.b_gwas[w], ws.se_gwas[w], ws.b_eqtl[w], ws.se_eqtl[w], false, 0);
    ZoxRow row = zox_row_at(qtl, p, ws, w, p_eqtl, zox);
    // An instrument without a usable ZOX statistic gets no HEIDI test either.
    if (s.heidi_off || !zox.valid() || zox.p > s.pzox) {
        std::printf(
            "INFO: the HEIDI test for probe %s is skipped because HEIDI test is turned off by the --heidi-off "
            "option or p_ZOX does not pass the %e threshold.\n",
            probe.c_str(), s.pzox);
    } else {
        int32_t nsnp = -9;
        // The default method takes its limits from heidi, while the other one gets ld_upper, the
        // critical value and the minimum SNP count one by one, and so never sees ld_lower or
        // heidi_max_m.
        row.p_heidi = s.heidi_default_method
                          ? heidi_test_target_snp(reference, ws, heidi, nsnp, w)
                          : heidi_test_original(reference, ws, w, s.ld_upper, heidi.threshold, s.heidi_min_m, nsnp);
        row.nsnp_heidi = nsnp;
    }
    return row;
}

namespace {

// Called before any input is read, so a missing flag is reported at once and not after a long
// load.
void check_required_inputs(const Options& opt) {
    if (!opt.heidi_off && opt.bfile.empty())
        throw_message("Error: please input Plink file for ZOX analysis by the flag --bfile.");
    if (opt.gwas_summary.empty())
        throw_message("Error: please input GWAS summary data for ZOX analysis by the flag --gwas-summary.");
    if (opt.eqtl_first.empty())
        throw_message("Error: please input eQTL summary data for ZOX analysis by the flag --eqtl-summary.");
}

}  // namespace

void read_trans_inputs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl, bool freq_check) {
    check_required_inputs(opt);
    const std::string& q = opt.eqtl_first;
    check_outputs_against_inputs(analysis_outputs(".zox"), command_line_inputs(opt));

    read_gwas_summary(gwas, opt.gwas_summary);
    read_esi_file(qtl, q + ".esi", true);
    apply_snp_selection_flags(qtl, opt, false);
    // Exclusion works on what the selection flags kept, so a SNP named by both is left out.
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(qtl, opt.exclude_snp);
    // Without HEIDI no reference is loaded, and the alleles are compared between the GWAS and QTL
    // data directly.
    if (opt.heidi_off) {
        check_gwas_eqtl_alleles(gwas, qtl);
        if (freq_check && freq_check_enabled)
            stop_on_removed_share(check_gwas_eqtl_freqs(gwas, qtl, opt.diff_freq, opt.diff_freq_prop), opt);
    } else if (freq_check) {
        load_reference(opt, reference, gwas, qtl);
    } else {
        load_reference_aligned(opt, reference, gwas, qtl);
    }
    // Has to follow the steps above, which decide the SNPs that stay; packing earlier would leave
    // the GWAS rows out of line with the QTL rows.
    compact_gwas_to_include_list(gwas);

    std::printf("Reading eQTL summary data...\n");
    read_epi_file(qtl, q + ".epi", true);
    apply_probe_selection_flags(qtl, opt);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(qtl, opt.exclude_probe);
    // The values are read last, once the SNP and probe selections are settled.
    read_besd_file(qtl, q + ".besd", true);
    if (holds_no_values(qtl)) fail_stdout("No data included in the analysis.\n");
}
