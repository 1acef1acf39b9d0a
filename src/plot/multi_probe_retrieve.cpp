// The multi-probe exporter's plot data of one turn and its plot file.
#include <cstdio>
#include <iostream>

#include "common/error.h"
#include "common/str_func.h"
#include "data/summary_io.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/selection.h"
#include "plot/multi_probe.h"
#include "plot/plot_file.h"
#include "plot/plot_harmonise.h"

namespace {

void print_line(const std::string& text) { std::cout << text << std::endl; }

// The region bounds printed here are those of the turn after the probe loop may have widened them,
// and n is the length of the include list at the time of the call.
std::string extracted_line(size_t n, const TurnRegion& turn, const char* data) {
    return std::to_string(n) + " SNPs are extracted from SNP BP: " + std::to_string(turn.lower) +
           " bp to SNP BP: " + std::to_string(turn.upper) + " bp of " + data + " summary dataset.";
}

// Both ends belong to the region: with bounds 100 and 200, a SNP at 200 is in and one at 201 is
// out.
bool in_turn_region(int chr, int bp, const TurnRegion& turn) {
    return chr == turn.chr && bp >= turn.lower && bp <= turn.upper;
}

// The QTL SNPs of the plot region, in include order.
void narrow_to_region(EqtlData& e, const TurnRegion& turn) {
    // Only the include list shrinks. The SNP columns keep their rows, so the kept values remain
    // valid row numbers into snp_chr, snp_bp and the other columns.
    std::vector<int> kept;
    for (int s : e.snp_include)
        if (in_turn_region(e.snp_chr[static_cast<size_t>(s)], e.snp_bp[static_cast<size_t>(s)], turn))
            kept.push_back(s);
    e.snp_include.swap(kept);
}

// The GWAS rows named on a .bim row of the plot region, with its position.
void place_gwas_rows(GwasData& gwas, const std::string& bim, const TurnRegion& turn) {
    // Positions come from the reference's .bim, matched by SNP name. A GWAS row whose name has no
    // .bim row inside the region leaves the include list.
    BfileData reference;
    read_plink_bim(reference, bim);
    std::vector<std::string> names;
    std::vector<int> positions;
    for (int i = 0; i < reference.snp_num; ++i)
        if (in_turn_region(reference.snp_chr[static_cast<size_t>(i)], reference.snp_bp[static_cast<size_t>(i)], turn)) {
            // names and positions grow in step, so an index that the name match returns for names
            // also addresses the right position.
            names.push_back(reference.snp_name[static_cast<size_t>(i)]);
            positions.push_back(reference.snp_bp[static_cast<size_t>(i)]);
        }
    std::vector<int> at;
    StrFunc::match_names(gwas.snp_name, names, at);
    // Rows without a match keep position 0. They are also missing from snp_include, so the
    // compaction that follows in retrieve_plot_data removes them before any position is used.
    gwas.snp_bp.assign(gwas.snp_num, 0);
    gwas.snp_include.clear();
    for (uint32_t r = 0; r < gwas.snp_num; ++r) {
        if (at[r] < 0) continue;
        gwas.snp_include.push_back(static_cast<int>(r));
        gwas.snp_bp[r] = positions[static_cast<size_t>(at[r])];
    }
}

// Adds the included QTL SNPs first, then every GWAS row, and sorts once at the end. The GWAS loop
// ignores snp_include, so the GWAS data must be compacted before this call. Its rows take the
// turn's chromosome, which is right because place_gwas_rows kept only names found on that
// chromosome.
void build_snp_table(const EqtlData& e, const GwasData& gwas, const TurnRegion& turn, PlotSnpTable& snps) {
    for (int s : e.snp_include) {
        const size_t k = static_cast<size_t>(s);
        snps.add(e.snp_name[k], e.snp_chr[k], e.snp_bp[k], e.snp_allele1[k], e.snp_allele2[k]);
    }
    for (uint32_t r = 0; r < gwas.snp_num; ++r)
        snps.add(gwas.snp_name[r], turn.chr, gwas.snp_bp[r], gwas.allele1[r], gwas.allele2[r]);
    snps.order_by_position();
}

// The rows of the tested probes (whose rows in plot_eqtl must name the probes
// tested), with the r of each probe's region SNPs.
void build_qtl_rows(const EqtlData& e, const TestedProbes& tested, const std::vector<std::string>& analysis_probes,
                    PlotQtlRows& rows) {
    // The tested probes are row numbers in the analysis data, but here they address the plot data,
    // which was read separately. Comparing the names at the same row proves that both numberings
    // agree; without it, effects could be written under the wrong probe.
    for (int32_t j : tested.probes) {
        const size_t p = static_cast<size_t>(j);
        if (p >= e.probe_num || p >= analysis_probes.size() || e.probe_name[p] != analysis_probes[p])
            fail_stdout(
                "ERROR: the probes of the plot region differ from those of the analysis; was the .epi "
                "file changed during the run?\n");
        append_probe_qtl_rows(e, j, rows);
    }
    // Blocks are derived from the finished rows, so this has to follow the last append and precede
    // the lookups by probe below.
    set_blocks_by_row_runs(rows);
    for (size_t m = 0; m < tested.probes.size(); ++m) {
        const int32_t b = block_of_probe(rows, tested.probes[m]);
        // A tested probe can have no block here, and then there are no rows to give an r.
        if (b < 0) continue;
        // The SNPs of tested probe m lie from offsets[m] up to but not including offsets[m + 1].
        // With offsets 0, 3, 5 the second probe uses entries 3 and 4.
        fill_block_r(rows, b, tested.snp_name, tested.snp_r, static_cast<size_t>(tested.offsets[m]),
                     static_cast<size_t>(tested.offsets[m + 1]));
    }
}

}  // namespace

// Fills plot_gwas, plot_eqtl and lists from the input files for the region left by the probe loop.
// The steps depend on each other: SNPs are narrowed and placed, alleles are checked, effects are
// read, and then the lists are built from what remains.
void retrieve_plot_data(const Options& opt, const TurnRegion& turn, const TestedProbes& tested,
                        const std::vector<std::string>& analysis_probes, GwasData& plot_gwas, EqtlData& plot_eqtl,
                        MultiPlotLists& lists) {
    print_line("\nRetrieving GWAS summary information and eQTL summary information for plot...");
    read_gwas_summary(plot_gwas, opt.gwas_summary);
    const std::string& prefix = opt.eqtl_first;
    read_epi_file(plot_eqtl, prefix + ".epi", true);
    extract_probes_in_window(plot_eqtl, turn.selected_probe, opt.probe_sel.probe_wind);
    read_esi_file(plot_eqtl, prefix + ".esi", true);
    narrow_to_region(plot_eqtl, turn);
    print_line(extracted_line(plot_eqtl.snp_include.size(), turn, "eQTL"));
    place_gwas_rows(plot_gwas, opt.bfile + ".bim", turn);
    print_line(extracted_line(plot_gwas.snp_include.size(), turn, "GWAS"));
    // The allele check searches the GWAS names of all rows, not just the included ones, so rows
    // outside the region must be gone before it runs.
    compact_gwas_to_include_list(plot_gwas);
    check_gwas_eqtl_alleles_for_plot(plot_gwas, plot_eqtl);
    // The check takes failed SNPs off the include list without removing their rows. This second
    // compaction removes them, since the loops below run over every row up to snp_num.
    compact_gwas_to_include_list(plot_gwas);
    read_besd_file(plot_eqtl, prefix + ".besd", true);
    if (holds_no_values(plot_eqtl))
        fail_stdout(format_text("No data included from %s in the analysis.\n", prefix.c_str()));
    build_snp_table(plot_eqtl, plot_gwas, turn, lists.snps);
    for (uint32_t r = 0; r < plot_gwas.snp_num; ++r) {
        lists.gwas.snp.push_back(plot_gwas.snp_name[r]);
        lists.gwas.beta.push_back(static_cast<float>(plot_gwas.beta[r]));
        lists.gwas.se.push_back(static_cast<float>(plot_gwas.se[r]));
    }
    build_qtl_rows(plot_eqtl, tested, analysis_probes, lists.qtl);
    print_line("Total " + std::to_string(lists.qtl.size()) + " eQTLs for " + std::to_string(tested.probes.size()) +
               " probes are extracted.");
}

// Clears plot_gwas first, as its rows were already copied into the plot lists; the caller must not
// read it afterwards. The writer is left open for write_gwas_and_eqtl_sections, which adds the
// remaining sections and closes it.
void write_probe_and_snp_sections(PlotFileWriter& w, const std::string& file, const std::string& selected_probe,
                                  const PlotProbeRows& rows, const PlotSnpTable& snps, GwasData& plot_gwas) {
    clear_gwas_data(plot_gwas);
    w.open(file);
    write_probe_section(w, "probe", selected_probe, rows);
    write_snp_section(w, snps);
}

// Must follow write_probe_and_snp_sections on the same writer. plot_eqtl serves only to name the
// probe of each block, so it has to be the data set from which the qtl rows were built.
void write_gwas_and_eqtl_sections(PlotFileWriter& w, const PlotGwasRows& gwas, const PlotQtlRows& qtl,
                                  const EqtlData& plot_eqtl, GwasData& analysis_gwas) {
    write_gwas_section(w, gwas);
    write_qtl_section(w, "eQTL", qtl, plot_eqtl);
    w.close();
    clear_gwas_data(analysis_gwas);
}
