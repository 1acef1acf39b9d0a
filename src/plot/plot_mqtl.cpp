// --plot with two QTL data sets, up to the end of its three analyses.
#include "plot/plot_mqtl.h"

#include <cstdio>

#include "common/error.h"
#include "data/summary_io.h"
#include "genotype/bfile.h"
#include "harmonise/selection.h"
#include "plot/plot_export.h"
#include "plot/plot_file.h"
#include "plot/plot_harmonise.h"
#include "plot/plot_inputs.h"

namespace {

// The region records as read; each analysis runs on copies of them.
struct RegionRecords {
    // Read from the files of eqtl_second, not eqtl_first: the probes in the window around the
    // plotted probe, the plotted one among them.
    EqtlData eqtl;
    // Read from the files of eqtl_first. Each call that takes a prefix has to keep this pairing,
    // or the values would be read against the tables of the other data set.
    EqtlData mqtl;
    GwasData gwas;
    BfileData reference;
};

ProbeLoopSettings analysis_settings(const Options& opt) {
    ProbeLoopSettings s = probe_loop_settings(opt);
    s.heidi_off = false;  // the plot always tests HEIDI
    return s;
}

// One data set's probes against the GWAS trait.
void test_against_gwas(const RegionRecords& r, const EqtlData& qtl, const std::string& prefix, const Options& opt,
                       std::vector<ZoxResult>& results) {
    std::printf("\nPerforming ZOX test the and HEIDI test ...\n");
    // Harmonising changes its records in place, so each call works on fresh copies and r stays as
    // read for the next analysis.
    EqtlData qtl_work;
    GwasData gwas_work;
    BfileData reference_work;
    // The tables come over without values; harmonise_test_copies reads those from prefix, which
    // therefore has to be the prefix of qtl.
    copy_eqtl_data(qtl, qtl_work);
    copy_gwas_data(r.gwas, gwas_work);
    copy_bfile_data(r.reference, reference_work);
    harmonise_test_copies(reference_work, gwas_work, qtl_work, prefix, opt);
    LoopOutput out(results);
    run_zox_probe_loop(out, reference_work, gwas_work, qtl_work, analysis_settings(opt), ProbeSnpPairs{}, false);
}

// The m-probes against the plotted e-probe, whose QTL values take the part of
// the GWAS data.
void test_against_plotted_probe(const RegionRecords& r, const Options& opt, PlotLoopLists& lists) {
    std::printf("\nPerforming ZOX analysis of molecular traits ...\n");
    GwasData outcome;
    {
        // trait is needed just to build outcome, so the inner block releases its tables and values
        // before the m-probe copies are made.
        EqtlData trait;
        copy_eqtl_data(r.eqtl, trait);
        extract_single_probe(trait, opt.probe_sel.probe, true);
        // The values are read ahead of any harmonisation here, because they become the effects of
        // outcome, which is then harmonised in the place of a GWAS record.
        read_besd_file(trait, opt.eqtl_second + ".besd", true);
        require_values(trait);
        // extract_single_probe has narrowed trait to the plotted probe, so index 0 refers to it.
        load_gwas_from_besd_probe(outcome, trait, 0);
    }
    // Both sides are widened to a signed type, since a negative option value would turn into a
    // huge number against the unsigned count. With heidi_min_m at 10, 9 SNPs end the run and 10
    // pass.
    if (static_cast<int64_t>(outcome.snp_num) < static_cast<int64_t>(opt.heidi_min_m))
        fail_stdout(
            format_text("ERROR: %ld  common SNPs (less than parameter m_hetero: %d are included from eTrait %s.\n",
                        static_cast<long>(outcome.snp_num), opt.heidi_min_m, opt.probe_sel.probe.c_str()));
    EqtlData mqtl_work;
    BfileData reference_work;
    copy_eqtl_data(r.mqtl, mqtl_work);
    copy_bfile_data(r.reference, reference_work);
    // The prefix is that of the m-probes, the data set under test; the values of the plotted probe
    // are already in outcome.
    harmonise_test_copies(reference_work, outcome, mqtl_work, opt.eqtl_first, opt);
    run_zox_probe_loop_for_plot(lists, reference_work, outcome, mqtl_work, analysis_settings(opt), opt.phet);
}

// The gene annotation (its strand column required) and the genes of the region.
void read_plot_genes(TwoSetPlotData& plot, const Options& opt) {
    read_gene_annotation(opt.gene_list, plot.genes);
    // An empty strand column means that the list supplied none. The run ends here, before any QTL
    // or GWAS data is read.
    if (plot.genes.strand.empty())
        fail_stdout("ERROR: please input the gene list file containing strand information.\n");
    plot.gene_index = gene_name_index(plot.genes);
}

// The probe tables, the regions, the SNP tables, the reference and the GWAS data.
void read_region_records(RegionRecords& r, TwoSetPlotData& plot, const Options& opt) {
    // The steps build on each other: the probe table gives the window and the region, the region
    // selects the genes, m-probes and SNPs, and the reference supplies the SNP map that the GWAS
    // rows are matched to.
    read_epi_file(r.eqtl, opt.eqtl_second + ".epi", true);
    extract_probes_in_window(r.eqtl, opt.probe_sel.probe, opt.probe_sel.probe_wind);
    // The region is stored in plot because the steps after the tests need it as well; g below is a
    // reference to that stored copy.
    plot.region = locate_plot_probe(r.eqtl, opt);
    const PlotRegion& g = plot.region;
    plot.genes_in_region = genes_in_region(plot.genes, g.chr, g.lower, g.upper);
    std::printf("%ld genes are included in the plot region.\n", static_cast<long>(plot.genes_in_region.size()));
    read_epi_file(r.mqtl, opt.eqtl_first + ".epi", true);
    // The m-probes are chosen by position in the plot region, as the plotted probe's name belongs
    // to the other data set.
    extract_probes_in_region(r.mqtl, g.chr, g.lower, g.upper, g.plot_kb_lower, g.plot_kb_upper);
    std::printf("\nTo conduct ZOX test and HEIDI test, the analysis region [%d , %d] is set.\n", g.analysis_lower,
                g.analysis_upper);
    read_region_qtl_snps(r.eqtl, opt.eqtl_second, g, opt);
    read_region_qtl_snps(r.mqtl, opt.eqtl_first, g, opt);
    read_region_reference(r.reference, g, opt);
    read_region_gwas(r.gwas, r.reference, g, opt);
}

}  // namespace

void export_plot_data_with_mqtl(const Options& opt) {
    check_plot_options(opt, true);
    if (!opt.extract_target_snp_probe.empty())
        fail_stdout("ERROR: --target-snp-probe-list can't be applied for the time being. please disable it.\n");
    const std::string file = plot_file_name(opt.out_prefix, opt.probe_sel.probe);
    // The output check needs the folder to be there already, so this comes before
    // check_plot_outputs. As a named object, folder lives until the export returns.
    const PlotFolder folder(file);
    check_plot_outputs(file, opt, true);
    TwoSetPlotData plot;
    plot.plot_probe_name = opt.probe_sel.probe;
    // The genes have to be loaded before the region records, because read_region_records picks the
    // genes of the region from plot.genes.
    read_plot_genes(plot, opt);
    RegionRecords r;
    read_region_records(r, plot, opt);
    test_against_gwas(r, r.eqtl, opt.eqtl_second, opt, plot.eprobe_results);
    // Genes of the e-probes are looked up by their whole name, while both m-probe lists below pass
    // true and leave out the last character.
    plot.eprobes = probe_rows_of_results(plot.eprobe_results, plot.genes, plot.gene_index, false);
    test_against_gwas(r, r.mqtl, opt.eqtl_first, opt, plot.mprobe_results);
    plot.mprobes = probe_rows_of_results(plot.mprobe_results, plot.genes, plot.gene_index, true);
    test_against_plotted_probe(r, opt, plot.m2e);
    plot.m2eprobes = probe_rows_of_results(plot.m2e.results, plot.genes, plot.gene_index, true);
    // The contents are built from the region records, which the three analyses took as const and
    // did not alter, together with the results gathered in plot. This has to precede the writing,
    // which takes its lists from plot.
    fill_two_set_plot_contents(plot, r.eqtl, r.mqtl, r.gwas, opt);
    write_plot_file_with_mqtl(file, plot, r.eqtl, r.mqtl);
}
