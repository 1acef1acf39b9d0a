// The contents and the file of the plot with two QTL data sets.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "common/error.h"
#include "data/summary_io.h"
#include "harmonise/allele_check.h"
#include "harmonise/selection.h"
#include "plot/plot_file.h"
#include "plot/plot_harmonise.h"
#include "plot/plot_inputs.h"
#include "plot/plot_mqtl.h"

namespace {

// The ids of the results whose p_HEIDI reaches phet (a HEIDI test that did not
// run, -9, never does), each once, in the order first met.
void add_kept_ids(const std::vector<ZoxResult>& results, double phet, std::vector<std::string>& ids,
                  std::unordered_set<std::string>& seen) {
    for (const ZoxResult& r : results)
        if (r.p_heidi >= phet && seen.insert(r.probe_id).second) ids.push_back(r.probe_id);
}

// The kept probes become the include list (ascending rows) and their values
// over the analysis region are read.
void read_kept_probes(EqtlData& e, const std::vector<std::string>& ids, const std::string& prefix,
                      const PlotRegion& region) {
    std::vector<int> include;
    for (const std::string& id : ids) {
        auto it = e.probe_map.find(id);
        if (it == e.probe_map.end()) fail_stdout("ERROR: Please report this bug even I don't this could happen.\n");
        include.push_back(it->second);
    }
    std::sort(include.begin(), include.end());
    e.probe_include = include;
    extract_analysis_region_snps(e, region);
    read_besd_file(e, prefix + ".besd", true);
    require_values(e);
}

void print_kept(const char* kind, size_t n, const Options& opt) {
    std::printf(
        "%ld %s probes are extracted by the estimated ZOX test threshold %e and the estimated HEIDI test "
        "threshold %f.\n",
        static_cast<long>(n), kind, opt.pzox, opt.phet);
}

// The m-probes' rows, their SNPs and the LD r of the m2e HEIDI SNPs.
void gather_mqtl(TwoSetPlotData& plot, const EqtlData& mqtl) {
    for (uint64_t k = 0; k < mqtl.probe_num; ++k) append_probe_qtl_rows(mqtl, static_cast<int32_t>(k), plot.mqtl);
    set_blocks_per_probe(plot.mqtl, mqtl.probe_num);
    for (uint32_t s : plot.mqtl.snp_row)
        plot.snps.add(mqtl.snp_name[s], mqtl.snp_chr[s], mqtl.snp_bp[s], mqtl.snp_allele1[s], mqtl.snp_allele2[s]);
    const HeidiSnpBlocks& heidi = plot.m2e.heidi_snps;
    for (size_t i = 0; i < plot.m2e.passing_probe_names.size(); ++i) {
        auto it = mqtl.probe_map.find(plot.m2e.passing_probe_names[i]);
        if (it == mqtl.probe_map.end()) continue;
        const int32_t b = block_of_probe(plot.mqtl, it->second);
        if (b < 0 || plot.mqtl.block_start[b] == plot.mqtl.block_start[b + 1]) continue;
        fill_block_r(plot.mqtl, b, heidi.names, heidi.r, static_cast<size_t>(heidi.offsets[i]),
                     static_cast<size_t>(heidi.offsets[i + 1]));
    }
    std::printf("Total %ld eQTLs for %ld probes are extracted.\n", static_cast<long>(plot.mqtl.size()),
                static_cast<long>(plot.m2e.passing_probes.size()));
}

// The e-probes' rows after the e-data was aligned on the m-data. A SNP that
// the check removed gives no row; every other row is coded on the alleles its
// SNP shows in the SNP table (negated where the table holds them swapped, left
// out where they differ).
void gather_eqtl(TwoSetPlotData& plot, EqtlData& eqtl, const EqtlData& mqtl) {
    std::vector<char> kept(eqtl.snp_name.size(), 0);
    for (int s : eqtl.snp_include) kept[static_cast<size_t>(s)] = 1;
    PlotQtlRows all;
    for (uint64_t k = 0; k < eqtl.probe_num; ++k) append_probe_qtl_rows(eqtl, static_cast<int32_t>(k), all, kept);
    PlotQtlRows& rows = plot.eqtl;
    for (size_t j = 0; j < all.size(); ++j) {
        const uint32_t s = all.snp_row[j];
        const std::string& name = eqtl.snp_name[s];
        // The alleles the effect is coded on: the m-data's where the check swapped it.
        std::string c1 = eqtl.snp_allele1[s], c2 = eqtl.snp_allele2[s];
        const int m = mqtl.snp_row(name);
        if (m >= 0 && mqtl.snp_allele1[m] == c2 && mqtl.snp_allele2[m] == c1) std::swap(c1, c2);
        float beta = all.beta[j];
        auto t = plot.snps.index.find(name);
        if (t != plot.snps.index.end()) {
            const size_t row = static_cast<size_t>(t->second);
            if (plot.snps.a1[row] == c2 && plot.snps.a2[row] == c1)
                beta = -beta;
            else if (plot.snps.a1[row] != c1 || plot.snps.a2[row] != c2)
                continue;
        } else {
            plot.snps.add(name, eqtl.snp_chr[s], eqtl.snp_bp[s], c1, c2);
        }
        rows.probe.push_back(all.probe[j]);
        rows.snp_row.push_back(s);
        rows.snp.push_back(name);
        rows.beta.push_back(beta);
        rows.se.push_back(all.se[j]);
        rows.r.push_back(-9);
    }
    set_blocks_per_probe(rows, eqtl.probe_num);
}

}  // namespace

void fill_two_set_plot_contents(TwoSetPlotData& plot, EqtlData& eqtl, EqtlData& mqtl, GwasData& gwas,
                                const Options& opt) {
    check_gwas_eqtl_alleles_for_plot(gwas, mqtl);
    compact_gwas_to_include_list(gwas);
    std::printf("\nRetrieving mQTL summary information from plot region...\n");
    std::vector<std::string> m_ids;
    std::unordered_set<std::string> seen;
    add_kept_ids(plot.mprobe_results, opt.phet, m_ids, seen);
    add_kept_ids(plot.m2e.results, opt.phet, m_ids, seen);
    print_kept("mQTL", m_ids.size(), opt);
    read_kept_probes(mqtl, m_ids, opt.eqtl_first, plot.region);
    gather_mqtl(plot, mqtl);
    gather_plot_gwas_rows(gwas, mqtl, plot.region, plot.gwas, plot.snps);
    std::printf("\nRetrieving eQTL summary information from plot region...\n");
    std::vector<std::string> e_ids;
    seen.clear();
    add_kept_ids(plot.eprobe_results, opt.phet, e_ids, seen);
    print_kept("eQTL", e_ids.size(), opt);
    read_kept_probes(eqtl, e_ids, opt.eqtl_second, plot.region);
    check_eqtl_eqtl_alleles_for_plot(eqtl, mqtl);
    gather_eqtl(plot, eqtl, mqtl);
    plot.snps.order_by_position();
}

void write_plot_file_with_mqtl(const std::string& file, const TwoSetPlotData& plot, const EqtlData& eqtl,
                               const EqtlData& mqtl) {
    PlotFileWriter w;
    w.open(file);
    write_probe_section(w, "eprobe", plot.plot_probe_name, plot.eprobes);
    write_probe_section(w, "mprobe", "", plot.mprobes);
    write_probe_section(w, "m2eprobe", "", plot.m2eprobes);
    write_snp_section(w, plot.snps);
    write_gwas_section(w, plot.gwas);
    write_qtl_section(w, "eQTL", plot.eqtl, eqtl);
    write_qtl_section(w, "mQTL", plot.mqtl, mqtl);
    write_gene_section(w, plot.genes, plot.genes_in_region);
    w.close();
}
