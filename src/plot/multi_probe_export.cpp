// The multi-probe plot exporter: a plot file for every selected probe, each
// turn reading all inputs again around its probe. No command reaches it.
#include <cstdio>

#include "common/error.h"
#include "common/value_text.h"
#include "data/summary_io.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/reference_alignment.h"
#include "harmonise/selection.h"
#include "plot/gene_annotation.h"
#include "plot/multi_probe.h"
#include "plot/plot_export.h"
#include "plot/plot_file.h"
#include "plot/plot_inputs.h"

namespace {

// Files beyond this many make the count report warn.
constexpr uint64_t kManyFiles = 1024;

void check_multi_probe_options(const Options& opt) {
    if (!opt.probe_sel.probe_wind_given) throw_message("Error: please input probe window by the flag --probe-wind.");
    // The positions of the plot region's GWAS SNPs come from the reference's .bim
    // in every turn, also under --heidi-off.
    if (opt.bfile.empty()) throw_message("Error: please input Plink file by the flag --bfile.");
    if (opt.gwas_summary.empty()) throw_message("Error: please input GWAS summary data  by the flag --gwas-summary.");
    if (opt.eqtl_first.empty()) throw_message("Error: please input eQTL summary data  by the flag --eqtl-summary.");
    if (opt.gene_list.empty()) throw_message("Error: please input gene annotation file by the flag --gene-list.");
}

// The probes of the .epi that get a turn each.
void select_probes(EqtlData& selection, const Options& opt) {
    read_epi_file(selection, opt.eqtl_first + ".epi", true);
    if (!opt.extract_probe.empty() || !opt.genes.empty()) {
        if (!opt.extract_probe.empty()) extract_probes_by_list(selection, opt.extract_probe);
        if (!opt.genes.empty()) extract_probes_by_gene_list(selection, opt.genes);
    } else if (!opt.probe_sel.probe.empty()) {
        extract_single_probe(selection, opt.probe_sel.probe, true);
    }
    std::printf("\nThere would create %s plot files...\n", size_to_string(selection.probe_include.size()).c_str());
    std::fflush(stdout);
    if (selection.probe_include.size() > kManyFiles) {
        std::printf("WARNING: Too many files!!! We strongly recommend using --probe or --extract-probe.\n");
        std::fflush(stdout);
    }
}

// The analysis data of a turn: GWAS and QTL SNPs narrowed by the SNP options,
// aligned (on the reference unless --heidi-off), then the window's probe values.
void read_turn_data(const Options& opt, const std::string& selected, GwasData& gwas, EqtlData& qtl,
                    BfileData& reference) {
    std::printf("\nRetrieving ZOX results for plot...\n");
    std::fflush(stdout);
    read_gwas_summary(gwas, opt.gwas_summary);
    read_esi_file(qtl, opt.eqtl_first + ".esi", true);
    apply_snp_selection_flags(qtl, opt, false);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(qtl, opt.exclude_snp);
    if (opt.heidi_off)
        check_gwas_eqtl_alleles(gwas, qtl);
    else
        load_reference_aligned(opt, reference, gwas, qtl);
    compact_gwas_to_include_list(gwas);
    std::printf("Reading eQTL summary data...\n");
    std::fflush(stdout);
    read_epi_file(qtl, opt.eqtl_first + ".epi", true);
    extract_probes_in_window(qtl, selected, opt.probe_sel.probe_wind);
    read_besd_file(qtl, opt.eqtl_first + ".besd", true);
    if (holds_no_values(qtl))
        fail_stdout(format_text("No data included from %s in the analysis.\n", opt.eqtl_first.c_str()));
}

// The plot region around the selected probe in the turn's QTL data.
TurnRegion turn_region(const EqtlData& qtl, const std::string& selected, const Options& opt) {
    for (size_t p = 0; p < qtl.probe_num; ++p) {
        if (qtl.probe_name[p] != selected) continue;
        const PlotRegion r = plot_region_around(qtl.probe_chr[p], qtl.probe_bp[p], opt.probe_sel.probe_wind, 0);
        return TurnRegion{selected, r.chr, r.lower, r.upper};
    }
    fail_stdout("ERROR: Can't find probe " + selected + ".\n");
}

// The probe loop of a turn: every probe of the window, tested in line.
void test_window_probes(const Options& opt, const EqtlData& qtl, const GwasData& gwas, const BfileData& reference,
                        const GeneAnnotation& genes, const NameMap& gene_index, TurnRegion& turn, PlotProbeRows& rows,
                        TestedProbes& tested) {
    const InlineTestSettings s = inline_test_settings(opt);
    ProbeRegion region;
    for (uint64_t i = 0; i < qtl.probe_num; ++i) {
        const int32_t p = static_cast<int32_t>(i);
        if (!fill_probe_region(p, qtl, gwas, opt.cis_wind, opt.target_snp, genes, gene_index, region, rows)) continue;
        test_probe_inline(p, region, qtl, reference, s, rows, tested, turn.lower, turn.upper);
    }
}

void run_turn(const Options& opt, const std::string& selected, const GeneAnnotation& genes, const NameMap& gene_index) {
    const std::string file = plot_file_name(opt.out_prefix, selected);
    const PlotFolder folder(file);
    check_plot_outputs(file, opt, false);
    GwasData analysis_gwas;
    EqtlData analysis_eqtl;
    BfileData reference;
    read_turn_data(opt, selected, analysis_gwas, analysis_eqtl, reference);
    TurnRegion turn = turn_region(analysis_eqtl, selected, opt);
    PlotProbeRows rows;
    TestedProbes tested;
    test_window_probes(opt, analysis_eqtl, analysis_gwas, reference, genes, gene_index, turn, rows, tested);
    if (tested.empty()) {
        std::printf("No ZOX results fetched.\n");
        return;
    }
    GwasData plot_gwas;
    EqtlData plot_eqtl;
    MultiPlotLists lists;
    retrieve_plot_data(opt, turn, tested, analysis_eqtl.probe_name, plot_gwas, plot_eqtl, lists);
    PlotFileWriter w;
    write_probe_and_snp_sections(w, file, selected, rows, lists.snps, plot_gwas);
    write_gwas_and_eqtl_sections(w, lists.gwas, lists.qtl, plot_eqtl, analysis_gwas);
}

}  // namespace

void export_plot_data_multi_probe(const Options& opt) {
    check_multi_probe_options(opt);
    GeneAnnotation genes;
    read_gene_annotation_four_columns(opt.gene_list, genes);
    const NameMap gene_index = gene_name_index(genes);
    EqtlData selection;
    select_probes(selection, opt);
    for (int p : selection.probe_include)
        run_turn(opt, selection.probe_name[static_cast<size_t>(p)], genes, gene_index);
}
