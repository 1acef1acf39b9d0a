/*
 * Empties or exchanges whole tables of a record, treating their parallel lists together so that no
 * list keeps rows the others lack. Clearing leaves the row counts alone, so until these are set
 * again they can disagree with the emptied lists.
 */
#include "data/summary_data.h"

#include <utility>

void clear_gwas_data(GwasData& g) {
    g.snp_name.clear();
    g.allele1.clear();
    g.allele2.clear();
    g.freq.clear();
    g.beta.clear();
    g.se.clear();
    g.p.clear();
    g.n.clear();
}

void clear_snp_table(EqtlData& e) {
    e.snp_chr.clear();
    e.snp_name.clear();
    e.snp_gd.clear();
    e.snp_bp.clear();
    e.snp_allele1.clear();
    e.snp_allele2.clear();
    e.snp_include.clear();
    e.snp_map.clear();
    e.snp_freq.clear();
}

void clear_probe_table(EqtlData& e) {
    e.probe_chr.clear();
    e.probe_name.clear();
    e.probe_gd.clear();
    e.probe_bp.clear();
    e.probe_gene.clear();
    e.probe_orientation.clear();
    e.probe_include.clear();
    e.probe_map.clear();
}

// Exchanges buffers, so no row is copied; probe_variance and the hybridization lists stay with
// their own record.
void swap_probe_table(EqtlData& to, EqtlData& from) {
    to.probe_chr.swap(from.probe_chr);
    to.probe_name.swap(from.probe_name);
    to.probe_gd.swap(from.probe_gd);
    to.probe_bp.swap(from.probe_bp);
    to.probe_gene.swap(from.probe_gene);
    to.probe_orientation.swap(from.probe_orientation);
    to.probe_include.swap(from.probe_include);
    std::swap(to.probe_map, from.probe_map);
    std::swap(to.probe_num, from.probe_num);
}
