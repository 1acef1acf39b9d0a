// The cis analysis: option conflicts, the required inputs, reading and
// narrowing the GWAS data, the QTL data and the LD reference (PLINK genotypes,
// an LD file, or none under --heidi-off) in a fixed order, the allele and
// frequency checks, then the cis probe loop of that reference.
#include <cstdio>
#include <memory>
#include <vector>

#include "analysis/analysis_tasks.h"
#include "analysis/driver_inputs.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/record_release.h"
#include "common/text_io.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"
#include "genotype/ld_file.h"
#include "harmonise/allele_check.h"
#include "harmonise/freq_check.h"
#include "harmonise/reference_alignment.h"
#include "harmonise/selection.h"

namespace {

void check_option_conflicts(const Options& opt) {
    check_ld_limits(opt);
    if (!opt.target_snp.empty() && !opt.extract_target_snp_probe.empty())
        fail_stdout(
            "ERROR: --target-snp and --extract-target-snp-probe both found in your command. please disable "
            "one.\n");
    if (!opt.extract_snp_probe.empty() && !opt.extract_target_snp_probe.empty())
        fail_stdout(
            "ERROR: --extract-target-snp-probe and --extract-snp-probe both found in your command. please "
            "disable one.\n");
}

void check_required_inputs(const Options& opt) {
    if (!opt.heidi_off && opt.bfile.empty() && opt.bld.empty())
        throw_message(
            "ERROR: please input Plink file or LD file for the ZOX analysis using the flag --bfile or --bld.");
    if (opt.gwas_summary.empty())
        throw_message("ERROR: please input GWAS summary data for the ZOX analysis using the flag --gwas-summary.");
    if (opt.eqtl_first.empty())
        throw_message("ERROR: please input eQTL summary data for the ZOX analysis using the flag --eqtl-summary.");
}

// Owns the open .bld so that every path out of the driver closes it.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// The LD file: its SNP table narrowed by the SNP options, the alleles aligned
// to the QTL data (signs gets -1 per swapped LD-file row), and the .bld opened
// with its header, pair count and offsets validated.
OwnedFile load_ld_file(const Options& opt, LdFileReference& ld, LdSnpInfo& info, GwasData& gwas, EqtlData& qtl,
                       std::vector<int8_t>& signs) {
    read_ld_esi_file(info, opt.bld + ".esi");
    apply_ld_snp_selection_flags(info, opt.extract_snp, opt.exclude_snp, opt.probe_sel.chr, opt.snp_sel, "");
    if (info.snp_include.empty()) fail_stdout("Error: no SNP included.\n");
    signs = check_ld_file_gwas_eqtl_alleles(info, gwas, qtl, opt.maf, opt.diff_freq);
    const std::string path = opt.bld + ".bld";
    std::vector<int32_t> header;
    read_bld_header(path, header);
    ld.r_squared = header[0] != 0;
    std::printf(
        ld.r_squared ? "\nReading ld r-squared from binary file %s...\n" : "\nReading ld r from binary file %s...\n",
        path.c_str());
    if (ld.r_squared)
        std::printf(
            "NOTE: the LD file holds r-squared values, so the signs of LD are unknown; they are taken as "
            "positive in the HEIDI test.\n");
    OwnedFile file(open_bld_file(info, path, header));
    // Pairs further apart than the file's window are not stored and count as
    // uncorrelated; two SNPs of one cis region can be two windows apart.
    if (header[3] > 0 && 2 * static_cast<int64_t>(opt.cis_wind) > header[3])
        std::printf(
            "WARNING: the LD file stores the LD of SNPs within %d Kb of each other only; pairs of SNPs further "
            "apart in a cis region (--cis-wind %d Kb) are taken as uncorrelated in the HEIDI test.\n",
            header[3], opt.cis_wind);
    ld.info = &info;
    ld.bld = file.get();
    ld.signs = &signs;
    return file;
}

// --rm-technical only acts on regions around a probe, not on those centred on a SNP.
void warn_technical_not_applied(const Options& opt) {
    if (opt.rm_technical.empty()) return;
    if (opt.target_snp.empty() && opt.extract_target_snp_probe.empty() && opt.extract_snp_probe.empty()) return;
    std::printf(
        "WARNING: --rm-technical is not applied with --target-snp, --extract-target-snp-probe or "
        "--extract-snp-probe: the regions centred on a SNP keep their technical eQTL.\n");
}

}  // namespace

void run_zox_analysis(const Options& opt) {
    check_option_conflicts(opt);
    BfileData reference;
    LdSnpInfo ld_info;
    GwasData gwas;
    EqtlData qtl;
    SnpProbePairMap pairs;
    std::vector<int8_t> ld_signs;
    LdFileReference ld;
    ld.info = &ld_info;
    OwnedFile bld;
    check_required_inputs(opt);
    check_outputs_against_inputs(analysis_outputs(opt, ".zox"), command_line_inputs(opt));
    warn_technical_not_applied(opt);

    const bool plink_reference = !opt.heidi_off && !opt.bfile.empty();
    read_gwas_esi_and_reference_tables(opt, gwas, qtl, plink_reference ? &reference : nullptr);
    EpiReadAhead epi(opt.eqtl_first + ".epi", opt.thread_num);
    if (opt.heidi_off) {
        check_gwas_eqtl_alleles(gwas, qtl);
        if (!opt.disable_freq_ck)
            stop_on_removed_share(check_gwas_eqtl_freqs(gwas, qtl, freq_check_settings(opt)), opt);
    } else if (plink_reference) {
        align_on_reference(opt, reference, gwas, qtl);
        check_reference_freqs(opt, reference, gwas, qtl);
    } else {
        bld = load_ld_file(opt, ld, ld_info, gwas, qtl, ld_signs);
    }
    compact_gwas_to_include_list(gwas, opt.thread_num);

    std::printf("Reading eQTL summary data...\n");
    epi.finish(qtl);
    if (!opt.rm_technical.empty()) read_probe_hybridization_regions(qtl, opt.rm_technical);
    apply_probe_selection_flags(qtl, opt);
    if (!opt.extract_target_snp_probe.empty())
        extract_probes_by_snp_probe_pairs(qtl, opt.extract_target_snp_probe, pairs);
    if (!opt.extract_snp_probe.empty()) extract_probes_by_snp_probe_pairs(qtl, opt.extract_snp_probe, pairs);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(qtl, opt.exclude_probe);
    read_besd_file(qtl, opt.eqtl_first + ".besd", true, opt.thread_num);
    if (holds_no_values(qtl)) fail_stdout("ERROR: no data are included in the analysis.\n");

    LoopOutput out(opt.out_prefix + ".zox");
    const ProbeLoopSettings settings = probe_loop_settings(opt);
    const bool pair_target = !opt.extract_target_snp_probe.empty();
    if (!opt.bfile.empty())
        run_zox_probe_loop(out, reference, gwas, qtl, settings, pairs, pair_target);
    else
        run_zox_probe_loop_ld_file(out, ld, gwas, qtl, settings, pairs, pair_target);
    release_records(opt.thread_num, gwas, qtl, reference);
}
