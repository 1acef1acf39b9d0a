// The input steps the GWAS-based analysis drivers share: the outputs checked
// against the inputs and the inputs of the trans analyses.
#include "analysis/driver_inputs.h"

#include <cstdio>

#include "common/error.h"
#include "common/file_checks.h"
#include "common/parallel_jobs.h"
#include "common/text_io.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/freq_check.h"
#include "harmonise/selection.h"

// The frequency list is named only while opt leaves the frequency check on, so a prefix of res
// with the suffix .zox gives res.zox alone under disable_freq_ck and two paths otherwise. The
// drivers hand this list to check_outputs_against_inputs before they read any data.
std::vector<std::string> analysis_outputs(const Options& opt, const char* table_suffix) {
    std::vector<std::string> out = {opt.out_prefix + table_suffix};
    if (!opt.disable_freq_ck) out.push_back(freq_check_settings(opt).failed_list);
    return out;
}

namespace {

// The reference is needed as soon as either condition asks for it: with HEIDI off and
// reference_always false an empty --bfile passes, with reference_always true it still throws. The
// order of the tests decides which message a user sees when several inputs are missing.
void check_required_inputs(const Options& opt, bool reference_always) {
    if ((!opt.heidi_off || reference_always) && opt.bfile.empty())
        throw_message("Error: please input Plink file for ZOX analysis by the flag --bfile.");
    if (opt.gwas_summary.empty())
        throw_message("Error: please input GWAS summary data for ZOX analysis by the flag --gwas-summary.");
    if (opt.eqtl_first.empty())
        throw_message("Error: please input eQTL summary data for ZOX analysis by the flag --eqtl-summary.");
}

}  // namespace

void read_gwas_esi_and_reference_tables(const Options& opt, GwasData& gwas, EqtlData& qtl, BfileData* reference) {
    // The steps are numbered in the order they are added: 0 GWAS, 1 .esi, 2 .fam, 3 .bim. Each
    // finish call below names one of these numbers, so a step added in between would shift them.
    ConcurrentSteps steps(opt.thread_num);
    steps.add([&] { read_gwas_summary(gwas, opt.gwas_summary, opt.thread_num); });
    steps.add([&] { read_esi_file(qtl, opt.eqtl_first + ".esi", true, opt.thread_num); });
    if (reference) {
        // The .fam and .bim fill separate parts of the record (individuals, SNPs).
        steps.add([&] { read_plink_fam(*reference, opt.bfile + ".fam"); });
        steps.add([&] { read_plink_bim(*reference, opt.bfile + ".bim", opt.thread_num); });
    }
    steps.finish(0);
    steps.finish(1);
    // The selections change the table that step 1 fills, so they must wait for its finish.
    apply_snp_selection_flags(qtl, opt, false);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(qtl, opt.exclude_snp);
    if (!reference) return;
    steps.finish(2);
    if (!opt.keep.empty()) keep_bfile_individuals(*reference, opt.keep);
    if (!opt.remove.empty()) remove_bfile_individuals(*reference, opt.remove);
    steps.finish(3);
    if (!opt.extract_snp.empty()) extract_bfile_snps_by_list(*reference, opt.extract_snp);
    if (!opt.exclude_snp.empty()) exclude_bfile_snps_by_list(*reference, opt.exclude_snp);
}

EpiReadAhead::EpiReadAhead(const std::string& file, int threads)
    : probes_(std::make_unique<EqtlData>()), steps_(threads) {
    // The path is captured by value because callers pass a temporary string that is gone once the
    // constructor returns. The step also holds this, so the object has to stay in place until
    // finish.
    steps_.add([this, file] { read_epi_file(*probes_, file, true); });
}

void EpiReadAhead::finish(EqtlData& qtl) {
    steps_.finish(0);
    swap_probe_table(qtl, *probes_);
}

void read_gwas_analysis_inputs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl,
                               const GwasAnalysisInputs& how) {
    check_required_inputs(opt, how.reference_always);
    if (how.ld_limits_after_inputs) check_ld_limits(opt);
    const std::string& q = opt.eqtl_first;
    check_outputs_against_inputs(how.outputs, command_line_inputs(opt));

    const bool no_reference = opt.heidi_off && !how.reference_always;
    // A null pointer is what tells the reader to leave out the .fam and .bim steps.
    read_gwas_esi_and_reference_tables(opt, gwas, qtl, no_reference ? nullptr : &reference);
    EpiReadAhead epi(q + ".epi", opt.thread_num);
    if (no_reference) {
        check_gwas_eqtl_alleles(gwas, qtl);
        if (how.freq_check && !opt.disable_freq_ck)
            stop_on_removed_share(check_gwas_eqtl_freqs(gwas, qtl, freq_check_settings(opt)), opt);
    } else {
        align_on_reference(opt, reference, gwas, qtl);
        if (how.freq_check) check_reference_freqs(opt, reference, gwas, qtl);
    }
    // This comes after the allele and frequency checks, since they settle which SNPs stay in the
    // include list.
    compact_gwas_to_include_list(gwas, opt.thread_num);

    std::printf("Reading eQTL summary data...\n");
    // The probe table has to be in qtl before the probe selections, and these come before the
    // .besd is read so that the selection is already known there.
    epi.finish(qtl);
    apply_probe_selection_flags(qtl, opt);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(qtl, opt.exclude_probe);
    read_besd_file(qtl, q + ".besd", true, opt.thread_num);
    if (holds_no_values(qtl)) fail_stdout(how.no_data_message);
}

void read_trans_inputs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl, bool freq_check) {
    GwasAnalysisInputs how;
    how.outputs = analysis_outputs(opt, ".zox");
    how.freq_check = freq_check;
    read_gwas_analysis_inputs(opt, reference, gwas, qtl, how);
}
