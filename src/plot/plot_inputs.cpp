/*
 * Validates the options and output names of a plot run, reads the records of one chromosome region
 * and prepares the copies that go into the tests. The order of calls matters: locate_plot_probe
 * yields the PlotRegion that the reading functions narrow to, and read_region_reference has to run
 * before read_region_gwas, because GWAS rows get their positions from the reference's SNP map.
 * harmonise_test_copies comes last and works on records already cut to the region. The functions
 * report no status; a failed check throws a message or goes to fail_stdout.
 */
#include "plot/plot_inputs.h"

#include <cstdio>

#include "common/error.h"
#include "common/file_checks.h"
#include "data/summary_io.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/freq_check.h"
#include "harmonise/reference_alignment.h"
#include "harmonise/selection.h"
#include "plot/plot_file.h"
#include "plot/plot_lists.h"

void check_plot_options(const Options& opt, bool two_sets) {
    if (opt.probe_sel.probe.empty()) throw_message("Error: please input probe to plot by the flag --probe.");
    if (!opt.probe_sel.probe_wind_given) throw_message("Error: please input probe window by the flag --probe-wind.");
    if (opt.bfile.empty()) throw_message("Error: please input Plink file by the flag --bfile.");
    if (opt.gwas_summary.empty()) throw_message("Error: please input GWAS summary data  by the flag --gwas-summary.");
    // The second data set is demanded when two_sets is true; a plot with one set passes with
    // eqtl_second empty.
    if (opt.eqtl_first.empty() || (two_sets && opt.eqtl_second.empty()))
        throw_message("Error: please input eQTL summary data  by the flag --eqtl-summary.");
    if (opt.gene_list.empty()) throw_message("Error: please input gene annotation file by the flag --gene-list.");
    check_ld_limits(opt);
}

void check_plot_outputs(const std::string& file, const Options& opt, bool freq_list) {
    std::vector<std::string> outputs = {file};
    if (freq_list && !opt.disable_freq_ck) outputs.push_back(opt.out_prefix + ".snp_failed_freq_ck.list");
    check_outputs_against_inputs(outputs, command_line_inputs(opt));
}

void extract_analysis_region_snps(EqtlData& e, const PlotRegion& region) {
    extract_snps_in_region(e, region.chr, region.analysis_lower, region.analysis_upper, region.analysis_kb_lower,
                           region.analysis_kb_upper);
}

// This fills the SNP table without effect values; those come from the .besd file once the SNPs are
// harmonised.
void read_region_qtl_snps(EqtlData& e, const std::string& prefix, const PlotRegion& region, const Options& opt) {
    read_esi_file(e, prefix + ".esi", true);
    extract_analysis_region_snps(e, region);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(e, opt.exclude_snp);
}

void read_region_reference(BfileData& reference, const PlotRegion& region, const Options& opt) {
    read_plink_fam(reference, opt.bfile + ".fam");
    if (!opt.keep.empty()) keep_bfile_individuals(reference, opt.keep);
    if (!opt.remove.empty()) remove_bfile_individuals(reference, opt.remove);
    read_plink_bim(reference, opt.bfile + ".bim");
    extract_bfile_snps_by_kb_range(reference, region.chr, region.analysis_kb_lower, region.analysis_kb_upper);
    if (!opt.extract_snp.empty()) extract_bfile_snps_by_list(reference, opt.extract_snp);
    if (!opt.exclude_snp.empty()) exclude_bfile_snps_by_list(reference, opt.exclude_snp);
}

void read_region_gwas(GwasData& gwas, const BfileData& reference, const PlotRegion& region, const Options& opt) {
    read_gwas_summary(gwas, opt.gwas_summary);
    // Rows start at position 0 and those found in the reference get a real one. The same rows form
    // the include list, so the zeros disappear with the compaction below.
    gwas.snp_bp.assign(gwas.snp_num, 0);
    gwas.snp_include.clear();
    for (uint32_t i = 0; i < gwas.snp_num; ++i) {
        auto it = reference.snp_map.find(gwas.snp_name[i]);
        if (it == reference.snp_map.end()) continue;
        gwas.snp_include.push_back(static_cast<int>(i));
        gwas.snp_bp[i] = reference.snp_bp[static_cast<size_t>(it->second)];
    }
    std::printf("%ld SNPs are extracted from SNP BP: %d Kb to SNP BP: %d Kb of GWAS summary dataset.\n\n",
                static_cast<long>(gwas.snp_include.size()), region.analysis_kb_lower, region.analysis_kb_upper);
    // gather_plot_gwas_rows later walks rows 0 to snp_num without looking at the include list, so
    // rows outside the reference have to be physically removed here.
    compact_gwas_to_include_list(gwas);
}

void require_values(const EqtlData& e) {
    if (holds_no_values(e)) fail_stdout("No data included in the analysis.\n");
}

// All three records are changed in place, so the caller passes copies when it needs the region
// records again. prefix must name the data set that qtl's tables were read from.
void harmonise_test_copies(BfileData& reference, GwasData& gwas, EqtlData& qtl, const std::string& prefix,
                           const Options& opt) {
    align_on_reference(opt, reference, gwas, qtl);
    // Frequencies can be compared once both sides refer to the same allele, so this check has to
    // follow the alignment.
    if (!opt.disable_freq_ck)
        stop_on_removed_share(check_reference_gwas_eqtl_freqs(reference, gwas, qtl, freq_check_settings(opt)), opt);
    compact_gwas_to_include_list(gwas);
    read_besd_file(qtl, prefix + ".besd", true);
    require_values(qtl);
}

PlotRegion locate_plot_probe(const EqtlData& e, const Options& opt) {
    const std::string& probe = opt.probe_sel.probe;
    // The result is a row of the whole probe table, not a place in the include list, so it
    // addresses probe_chr and probe_bp directly.
    const int32_t p = included_probe_index(e, probe);
    if (p < 0) fail_stdout("ERROR: Can't find probe " + probe + ".\n");
    const PlotRegion r = plot_region_around(e.probe_chr[static_cast<size_t>(p)], e.probe_bp[static_cast<size_t>(p)],
                                            opt.probe_sel.probe_wind, opt.cis_wind);
    std::printf("The position of probe %s is %d. the plot region [%d , %d] is set.\n", probe.c_str(), r.probe_bp,
                r.lower, r.upper);
    return r;
}
