// The cis analysis: option conflicts, the required inputs, reading and
// narrowing the GWAS data, the QTL data and the PLINK reference in a fixed
// order, the allele and frequency checks, then the cis probe loop.
#include <cstdio>
#include <vector>

#include "app/tasks.h"
#include "common/error.h"
#include "common/file_util.h"
#include "common/globals.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/freq_check.h"
#include "harmonise/selection.h"

namespace {

void check_option_conflicts(const Options& opt) {
    if (opt.ld_lower_limit > opt.ld_upper_limit)
        fail_stdout(format_text("ERROR: --ld-min %f is larger than --ld-top %f.\n", opt.ld_lower_limit,
                                opt.ld_upper_limit));
    if (!opt.target_snp.empty() && !opt.extract_target_snp_probe.empty())
        fail_stdout("ERROR: --target-snp and --extract-target-snp-probe both found in your command. please disable "
                    "one.\n");
    if (!opt.extract_snp_probe.empty() && !opt.extract_target_snp_probe.empty())
        fail_stdout("ERROR: --extract-target-snp-probe and --extract-snp-probe both found in your command. please "
                    "disable one.\n");
}

void check_required_inputs(const Options& opt) {
    if (!opt.heidi_off && opt.bfile.empty() && opt.bld.empty())
        throw_message("ERROR: please input Plink file or LD file for the ZOX analysis using the flag --bfile or --bld.");
    if (opt.gwas_summary.empty())
        throw_message("ERROR: please input GWAS summary data for the ZOX analysis using the flag --gwas-summary.");
    if (opt.eqtl_first.empty())
        throw_message("ERROR: please input eQTL summary data for the ZOX analysis using the flag --eqtl-summary.");
}

// The options whose region fillers and readers this analysis does not offer yet
// stop the run instead of giving numbers computed another way.
void check_available_modes(const Options& opt) {
    auto unavailable = [](const char* flag) {
        fail_stdout(format_text("ERROR: %s is not available in the cis analysis of this version.\n", flag));
    };
    if (!opt.heidi_off && opt.bfile.empty()) unavailable("--bld");
    if (!opt.target_snp.empty()) unavailable("--target-snp");
    if (!opt.extract_target_snp_probe.empty()) unavailable("--extract-target-snp-probe");
    if (!opt.extract_snp_probe.empty()) unavailable("--extract-snp-probe");
    if (!opt.rm_technical.empty()) unavailable("--rm-technical");
}

void stop_on_removed_share(double share, const Options& opt) {
    if (share > opt.diff_freq_prop)
        fail_stdout(format_text("ERROR: the analysis stopped because more than %0.2f%% of the SNPs were removed by the "
                                "allele frequency difference check. You can change the proportion threshold by the "
                                "flag --diff-freq-prop.\n",
                                opt.diff_freq_prop * 100));
}

// The PLINK reference: individuals and SNPs narrowed before the genotypes are
// read, alleles aligned on the .bim alleles, frequencies, MAF, frequency check.
void load_reference(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl) {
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
    if (freq_check_enabled)
        stop_on_removed_share(check_reference_gwas_eqtl_freqs(reference, gwas, qtl, opt.diff_freq, opt.diff_freq_prop),
                              opt);
}

void refuse_output_over_inputs(const Options& opt) {
    const std::string& q = opt.eqtl_first;
    std::string out = out_prefix + ".zox";
    refuse_output_over_input(out, {opt.gwas_summary, q + ".esi", q + ".epi", q + ".besd"});
    if (!opt.heidi_off && !opt.bfile.empty())
        refuse_output_over_input(out, {opt.bfile + ".bed", opt.bfile + ".bim", opt.bfile + ".fam"});
}

}  // namespace

void run_zox_analysis(const Options& opt) {
    check_option_conflicts(opt);
    BfileData reference;
    GwasData gwas;
    EqtlData qtl;
    SnpProbePairMap pairs;
    check_required_inputs(opt);
    check_available_modes(opt);
    refuse_output_over_inputs(opt);

    read_gwas_summary(gwas, opt.gwas_summary);
    read_esi_file(qtl, opt.eqtl_first + ".esi", true);
    apply_snp_selection_flags(qtl, opt, false);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(qtl, opt.exclude_snp);
    if (opt.heidi_off) {
        check_gwas_eqtl_alleles(gwas, qtl);
        if (freq_check_enabled)
            stop_on_removed_share(check_gwas_eqtl_freqs(gwas, qtl, opt.diff_freq, opt.diff_freq_prop), opt);
    } else {
        load_reference(opt, reference, gwas, qtl);
    }
    compact_gwas_to_include_list(gwas);

    std::printf("Reading eQTL summary data...\n");
    read_epi_file(qtl, opt.eqtl_first + ".epi", true);
    apply_probe_selection_flags(qtl, opt);
    if (!opt.extract_target_snp_probe.empty()) extract_probes_by_snp_probe_pairs(qtl, opt.extract_target_snp_probe, pairs);
    if (!opt.extract_snp_probe.empty()) extract_probes_by_snp_probe_pairs(qtl, opt.extract_snp_probe, pairs);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(qtl, opt.exclude_probe);
    read_besd_file(qtl, opt.eqtl_first + ".besd", true);
    if (qtl.sparse_snp_index.empty() && qtl.dense_beta.empty())
        fail_stdout("ERROR: no data are included in the analysis.\n");

    std::vector<ZoxResult> results;
    run_zox_probe_loop(results, out_prefix, reference, gwas, qtl, zox_loop_settings(opt), pairs,
                       !opt.extract_target_snp_probe.empty());
}
