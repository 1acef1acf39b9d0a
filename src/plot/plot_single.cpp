// --plot with one QTL data set: the region records around the probe, the
// probe loop on harmonised copies of them, then the plot lists gathered from
// the region records and written to the plot file.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "common/error.h"
#include "data/summary_io.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/selection.h"
#include "plot/gene_annotation.h"
#include "plot/plot_export.h"
#include "plot/plot_file.h"
#include "plot/plot_harmonise.h"
#include "plot/plot_inputs.h"
#include "plot/plot_lists.h"

namespace {

// What the plot file of one data set is written from.
struct SinglePlot {
    // An annotation whose strand list is empty makes write_plot_file leave the gene section out.
    GeneAnnotation genes;
    NameMap gene_index;
    std::vector<int32_t> region_genes;
    PlotRegion region;
    // Filled by test_region_probes from the harmonised copies. Its results carry probe ids, and
    // the later steps look these up in the region records' own probe_map instead of reusing row
    // numbers from the copies.
    PlotLoopLists loop;
    PlotProbeRows probes;
    PlotSnpTable snps;
    PlotGwasRows gwas;
    PlotQtlRows qtl;
};

// The probe loop on harmonised copies of the region records.
void test_region_probes(const EqtlData& qtl, const GwasData& gwas, const BfileData& reference, const Options& opt,
                        PlotLoopLists& loop) {
    std::printf("\nPerforming ZOX test the and HEIDI test ...\n");
    // Harmonising changes the records it is given, so it works on copies. The const inputs stay as
    // read, and assemble_plot_region_data still needs them afterwards for its own allele check.
    EqtlData test_qtl;
    GwasData test_gwas;
    BfileData test_reference;
    copy_eqtl_data(qtl, test_qtl);
    copy_gwas_data(gwas, test_gwas);
    copy_bfile_data(reference, test_reference);
    harmonise_test_copies(test_reference, test_gwas, test_qtl, opt.eqtl_first, opt);
    ProbeLoopSettings s = probe_loop_settings(opt);
    s.heidi_off = false;  // the plot always tests HEIDI
    run_zox_probe_loop_for_plot(loop, test_reference, test_gwas, test_qtl, s, opt.phet);
}

// The probes kept for the plot become the probe include list; their values are read.
void read_plot_probe_values(EqtlData& qtl, const SinglePlot& plot, const Options& opt) {
    std::printf("\nRetrieving eQTL summary information from plot region...\n");
    std::vector<int> include;
    for (const ZoxResult& r : plot.loop.results) {
        // A phet of 0 keeps every result, even one whose HEIDI test did not run and holds -9. With
        // phet 0.01, a p_HEIDI of 0.01 gives 0 and stays, while -9 gives -9.01 and is left out.
        if (!(opt.phet == 0 || r.p_heidi - opt.phet >= 0)) continue;
        auto it = qtl.probe_map.find(r.probe_id);
        if (it == qtl.probe_map.end()) fail_stdout("ERROR: Please report this bug even I don't this could happen.\n");
        include.push_back(it->second);
    }
    std::printf(
        "%ld eQTL probes are extracted by the estimated ZOX test threshold %e and the estimated HEIDI test threshold "
        "%f.\n",
        static_cast<long>(include.size()), opt.pzox, opt.phet);
    // The loop's result order need not be the row order, and the include list is kept in ascending
    // rows.
    std::sort(include.begin(), include.end());
    qtl.probe_include = include;
    // The probe and SNP selections have to be in place before the .besd file is read, because the
    // read follows them. require_values then checks what was read.
    extract_analysis_region_snps(qtl, plot.region);
    read_besd_file(qtl, opt.eqtl_first + ".besd", true);
    require_values(qtl);
}

// The QTL rows of the plot probes, their SNPs and the LD r of the HEIDI SNPs.
void gather_qtl_rows(const EqtlData& qtl, SinglePlot& plot) {
    for (uint64_t p = 0; p < qtl.probe_num; ++p) append_probe_qtl_rows(qtl, static_cast<int32_t>(p), plot.qtl);
    // Stops before blocks are built or a plot file is written from an empty list.
    if (plot.qtl.size() == 0) fail_stdout("No data included in the analysis.\n");
    set_blocks_by_row_runs(plot.qtl);
    for (uint32_t s : plot.qtl.snp_row)
        plot.snps.add(qtl.snp_name[s], qtl.snp_chr[s], qtl.snp_bp[s], qtl.snp_allele1[s], qtl.snp_allele2[s]);
    const HeidiSnpBlocks& heidi = plot.loop.heidi_snps;
    // Passing probe t owns the entries of heidi.names and heidi.r from offsets[t] up to but not
    // including offsets[t + 1]. With offsets 0, 20, 35, probe 1 takes entries 20 to 34. The
    // offsets therefore need one more entry than there are passing probes.
    for (size_t t = 0; t < plot.loop.passing_probe_names.size(); ++t) {
        auto it = qtl.probe_map.find(plot.loop.passing_probe_names[t]);
        const int32_t b = it == qtl.probe_map.end() ? -1 : block_of_probe(plot.qtl, it->second);
        // A passing probe without a block among the plotted rows has nowhere to put its r values.
        if (b < 0) continue;
        fill_block_r(plot.qtl, b, heidi.names, heidi.r, static_cast<size_t>(heidi.offsets[t]),
                     static_cast<size_t>(heidi.offsets[t + 1]));
    }
    std::cout << "Total " << plot.qtl.size() << " eQTLs for " << qtl.probe_num << " probes are extracted." << std::endl;
}

// The plot lists from the region records (not the test copies) and the loop's results.
void assemble_plot_region_data(EqtlData& qtl, GwasData& gwas, SinglePlot& plot, const Options& opt) {
    // Takes all results of the loop, including probes that the phet filter in
    // read_plot_probe_values drops later.
    plot.probes = probe_rows_of_results(plot.loop.results, plot.genes, plot.gene_index, false);
    // The GWAS data is aligned on the QTL alleles and cut to its include list before its rows are
    // gathered, so both sets of effects refer to the same alleles in the plot.
    check_gwas_eqtl_alleles_for_plot(gwas, qtl);
    compact_gwas_to_include_list(gwas);
    read_plot_probe_values(qtl, plot, opt);
    gather_qtl_rows(qtl, plot);
    gather_plot_gwas_rows(gwas, qtl, plot.region, plot.gwas, plot.snps);
    // Comes last because both gathering steps add SNPs to the table.
    plot.snps.order_by_position();
}

// The sections are written in a fixed order: probes, SNPs, GWAS, QTL and, if there is an
// annotation, genes.
void write_plot_file(const std::string& file, const SinglePlot& plot, const EqtlData& qtl, const Options& opt) {
    PlotFileWriter w;
    w.open(file);
    write_probe_section(w, "probe", opt.probe_sel.probe, plot.probes);
    write_snp_section(w, plot.snps);
    write_gwas_section(w, plot.gwas);
    write_qtl_section(w, "eQTL", plot.qtl, qtl);
    if (!plot.genes.strand.empty()) write_gene_section(w, plot.genes, plot.region_genes);
    w.close();
}

}  // namespace

void export_plot_data(const Options& opt) {
    check_plot_options(opt, false);
    const std::string file = plot_file_name(opt.out_prefix, opt.probe_sel.probe);
    // Constructed before the output check and held until the function returns, so it outlives the
    // writing of the file.
    const PlotFolder folder(file);
    check_plot_outputs(file, opt, true);
    SinglePlot plot;
    read_gene_annotation(opt.gene_list, plot.genes);
    plot.gene_index = gene_name_index(plot.genes);
    EqtlData qtl;
    read_epi_file(qtl, opt.eqtl_first + ".epi", true);
    // Narrows the probes to the window first; locate_plot_probe then derives the region from the
    // probes that are left.
    extract_probes_in_window(qtl, opt.probe_sel.probe, opt.probe_sel.probe_wind);
    plot.region = locate_plot_probe(qtl, opt);
    const PlotRegion& r = plot.region;
    plot.region_genes = genes_in_region(plot.genes, r.chr, r.lower, r.upper);
    std::printf("%ld genes are included in the plot region.\n", static_cast<long>(plot.region_genes.size()));
    std::printf("\nTo conduct ZOX test and HEIDI test, the analysis region [%d , %d] is set.\n", r.analysis_lower,
                r.analysis_upper);
    // These reads depend on one another: the region comes from the located probe, and the GWAS
    // read takes the reference that was read just before it.
    read_region_qtl_snps(qtl, opt.eqtl_first, r, opt);
    BfileData reference;
    read_region_reference(reference, r, opt);
    GwasData gwas;
    read_region_gwas(gwas, reference, r, opt);
    // Must precede assemble_plot_region_data, which changes the QTL and GWAS records and needs the
    // results in plot.loop.
    test_region_probes(qtl, gwas, reference, opt, plot.loop);
    assemble_plot_region_data(qtl, gwas, plot, opt);
    write_plot_file(file, plot, qtl, opt);
}
