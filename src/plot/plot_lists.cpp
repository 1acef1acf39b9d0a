/*
 * Computes the windows around a probe and builds the column lists that make up a plot: probe rows,
 * SNPs, GWAS rows and QTL rows. Entry i of each column in a list describes the same row, so an
 * append extends the columns together and a sort moves them by one shared ranking. QTL rows are
 * appended probe by probe, then divided by one of the two set_blocks functions, and after that
 * fill_block_r can place LD values, since it finds its rows through block_start. The SNP table
 * accepts SNPs in any order and is sorted after it has been filled.
 */
#include "plot/plot_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/chi_square.h"
#include "common/numeric.h"
#include "common/str_func.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/zox_result.h"
#include "plot/gene_annotation.h"

namespace {

// The argument is 64-bit so that a window sum cannot wrap before it is limited. A probe at 500000
// with a window of 1000 Kb gives -500000, which becomes 0.
int32_t clamp_bp(int64_t bp) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(bp, 0), std::numeric_limits<int32_t>::max()));
}

// Kb bounds that cover [lower, upper]: floor of the lower, ceiling of the upper.
int32_t kb_floor(int32_t bp) { return bp / 1000; }
// The sum is taken in 64 bits because bp can be INT32_MAX, where adding 999 would overflow.
// 2000000 gives 2000 and 2000001 gives 2001.
int32_t kb_ceil(int32_t bp) { return static_cast<int32_t>((static_cast<int64_t>(bp) + 999) / 1000); }

// rank[i] is the destination of element i: {a, b, c} with ranks {2, 0, 1} becomes {b, c, a}. The
// ranks must be a permutation of 0 to size - 1, as a repeated rank would overwrite one element and
// leave another slot empty.
template <class T>
void reorder(std::vector<T>& v, const std::vector<int32_t>& rank) {
    std::vector<T> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[static_cast<size_t>(rank[i])] = std::move(v[i]);
    v.swap(out);
}

}  // namespace

// For bp 1500400 with windows of 500 and 2000 Kb, the plot region is 1000400 to 2000400 and the
// analysis region 0 to 4000400, its lower end being clamped from -999600. The Kb bounds are then
// 1000 to 2001 and 0 to 4001.
PlotRegion plot_region_around(int32_t chr, int32_t bp, int64_t probe_wind_kb, int64_t cis_wind_kb) {
    PlotRegion r;
    r.chr = chr;
    r.probe_bp = bp;
    // A negative window counts as 0, which keeps lower from passing upper.
    const int64_t w = std::max<int64_t>(probe_wind_kb, 0) * 1000, c = std::max<int64_t>(cis_wind_kb, 0) * 1000;
    r.lower = clamp_bp(int64_t{bp} - w);
    r.upper = clamp_bp(int64_t{bp} + w);
    r.analysis_lower = clamp_bp(int64_t{r.lower} - c);
    r.analysis_upper = clamp_bp(int64_t{r.upper} + c);
    r.plot_kb_lower = kb_floor(r.lower);
    r.plot_kb_upper = kb_ceil(r.upper);
    r.analysis_kb_lower = kb_floor(r.analysis_lower);
    r.analysis_kb_upper = kb_ceil(r.analysis_upper);
    return r;
}

int32_t included_probe_index(const EqtlData& e, const std::string& probe) {
    for (int p : e.probe_include)
        if (e.probe_name[static_cast<size_t>(p)] == probe) return p;
    return -1;
}

void PlotProbeRows::add(const std::string& id, int32_t chr, int32_t bp, const std::string& gene_name, char orient,
                        int32_t start, int32_t end, double pzox, double pheidi) {
    probe_id.push_back(id);
    probe_chr.push_back(chr);
    probe_bp.push_back(bp);
    gene.push_back(gene_name);
    orientation.push_back(orient);
    gene_start.push_back(start);
    gene_end.push_back(end);
    p_zox.push_back(pzox);
    p_heidi.push_back(pheidi);
}

PlotProbeRows probe_rows_of_results(const std::vector<ZoxResult>& results, const GeneAnnotation& genes,
                                    const NameMap& gene_index, bool drop_last_char) {
    PlotProbeRows rows;
    for (const ZoxResult& r : results) {
        // The shortened name serves the lookup alone; the row keeps r.gene in full. With
        // drop_last_char, a gene stored as GENE1x is looked up as GENE1 but listed as GENE1x. The
        // empty test is needed because pop_back on an empty string is undefined.
        std::string name = r.gene;
        if (drop_last_char && !name.empty()) name.pop_back();
        int32_t start = -9, end = -9;
        gene_bounds(genes, gene_index, name, start, end);
        rows.add(r.probe_id, r.probe_chr, r.probe_bp, r.gene, r.orientation, start, end, r.p_zox, r.p_heidi);
    }
    return rows;
}

void PlotSnpTable::add(const std::string& snp, int32_t c, int32_t pos, const std::string& allele1,
                       const std::string& allele2) {
    // One emplace both tests for the SNP and records the row it is about to get, the current table
    // size. For a name already held it changes nothing, so the earlier position and alleles stay.
    if (!index.emplace(snp, static_cast<int>(name.size())).second) return;
    name.push_back(snp);
    chr.push_back(c);
    bp.push_back(pos);
    a1.push_back(allele1);
    a2.push_back(allele2);
}

void PlotSnpTable::order_by_position() {
    std::vector<int32_t> rank;
    // The ranks are taken before any column moves, and each row needs a rank of its own, even at a
    // shared position, or reorder would lose rows.
    distinct_ranks(bp, rank);
    reorder(name, rank);
    reorder(chr, rank);
    reorder(bp, rank);
    reorder(a1, rank);
    reorder(a2, rank);
    // The stored row numbers are stale after the move, so the map is rebuilt from the sorted
    // names.
    index.clear();
    for (size_t i = 0; i < name.size(); ++i) index.emplace(name[i], static_cast<int>(i));
}

bool plot_pair_kept(float beta, float se) {
    const double z = static_cast<double>(beta) / static_cast<double>(se);
    const double chi = z * z;
    // A standard error of 0 ends here: 0.2 / 0 is infinite and 0 / 0 is not a number. A pair such
    // as 0.2 and 0.05 goes on with z = 4 and chi = 16.
    if (!std::isfinite(chi)) return false;
    const double p = chi_square_p_value(chi, 1);
    // A p-value that is not a number fails this comparison too, so it drops the pair.
    return p <= 1;
}

void append_probe_qtl_rows(const EqtlData& e, int32_t p, PlotQtlRows& rows, const std::vector<char>& snp_ok) {
    for (const auto& v : probe_values(e, static_cast<uint64_t>(p))) {
        const uint32_t s = v.snp();
        if (s >= e.snp_name.size()) continue;
        // A flag list shorter than the SNP table counts its absent entries as 0, while an empty
        // list lets every SNP through.
        if (!snp_ok.empty() && (s >= snp_ok.size() || !snp_ok[s])) continue;
        if (!plot_pair_kept(v.beta(), v.se())) continue;
        rows.probe.push_back(p);
        rows.snp_row.push_back(s);
        rows.snp.push_back(e.snp_name[s]);
        rows.beta.push_back(v.beta());
        rows.se.push_back(v.se());
        rows.r.push_back(-9);
    }
}

// Probe rows {3, 3, 5} give block_probe {3, 5} and block_start {0, 2, 3}. The closing entry lets
// the last block be read like the others; without rows it is the lone entry 0. A probe whose rows
// are not adjacent gets several blocks, of which block_of_probe finds the first.
void set_blocks_by_row_runs(PlotQtlRows& rows) {
    rows.block_probe.clear();
    rows.block_start.clear();
    for (size_t k = 0; k < rows.size(); ++k) {
        if (k == 0 || rows.probe[k] != rows.probe[k - 1]) {
            rows.block_probe.push_back(rows.probe[k]);
            rows.block_start.push_back(static_cast<int32_t>(k));
        }
    }
    rows.block_start.push_back(static_cast<int32_t>(rows.size()));
}

// Probe rows {0, 0, 2} with probes = 3 give block_start {0, 2, 2, 3}, so block 1 is empty and the
// block index equals the probe row. A row out of ascending order stops k, and the rows from there
// on belong to no block.
void set_blocks_per_probe(PlotQtlRows& rows, size_t probes) {
    rows.block_probe.clear();
    rows.block_start.clear();
    size_t k = 0;
    for (size_t p = 0; p < probes; ++p) {
        rows.block_probe.push_back(static_cast<int32_t>(p));
        rows.block_start.push_back(static_cast<int32_t>(k));
        while (k < rows.size() && rows.probe[k] == static_cast<int32_t>(p)) ++k;
    }
    rows.block_start.push_back(static_cast<int32_t>(k));
}

int32_t block_of_probe(const PlotQtlRows& rows, int32_t p) {
    for (size_t b = 0; b < rows.blocks(); ++b)
        if (rows.block_probe[b] == p) return static_cast<int32_t>(b);
    return -1;
}

// b must be an existing block, so a caller has to deal with the -1 of block_of_probe first. r runs
// parallel to names and needs at least `to` entries.
void fill_block_r(PlotQtlRows& rows, int32_t b, const std::vector<std::string>& names, const std::vector<double>& r,
                  size_t from, size_t to) {
    const size_t first = static_cast<size_t>(rows.block_start[static_cast<size_t>(b)]);
    const size_t last = static_cast<size_t>(rows.block_start[static_cast<size_t>(b) + 1]);
    const std::vector<std::string> block_snps(rows.snp.begin() + static_cast<std::ptrdiff_t>(first),
                                              rows.snp.begin() + static_cast<std::ptrdiff_t>(last));
    const std::vector<std::string> wanted(names.begin() + static_cast<std::ptrdiff_t>(from),
                                          names.begin() + static_cast<std::ptrdiff_t>(to));
    std::vector<int> q;
    StrFunc::match_names(wanted, block_snps, q);
    // q counts from the start of the block and d from `from`, hence the two offsets: with first =
    // 10, from = 1 and q[0] = 4, r[1] goes to rows.r[14]. Names without a match leave the -9 in
    // place.
    for (size_t d = 0; d < q.size(); ++d)
        if (q[d] >= 0) rows.r[first + static_cast<size_t>(q[d])] = r[from + d];
}

void gather_plot_gwas_rows(const GwasData& gwas, const EqtlData& qtl, const PlotRegion& region, PlotGwasRows& rows,
                           PlotSnpTable& snps) {
    std::printf("\nRetrieving GWAS summary information from plot region...\n");
    for (uint32_t i = 0; i < gwas.snp_num; ++i) {
        const int32_t bp = gwas.snp_bp[i];
        // Both ends of the region belong to it. The chromosome is not compared; the rows are taken
        // to lie on region.chr, which is what the SNP table receives.
        if (bp < region.lower || bp > region.upper) continue;
        const std::string& name = gwas.snp_name[i];
        rows.snp.push_back(name);
        rows.beta.push_back(static_cast<float>(gwas.beta[i]));
        rows.se.push_back(static_cast<float>(gwas.se[i]));
        const int q = qtl.snp_row(name);
        if (q >= 0) {
            const size_t s = static_cast<size_t>(q);
            snps.add(name, region.chr, bp, qtl.snp_allele1[s], qtl.snp_allele2[s]);
        } else {
            snps.add(name, region.chr, bp, gwas.allele1[i], gwas.allele2[i]);
        }
    }
    std::printf("%ld SNPs are extracted from SNP BP: %d bp to SNP BP %d bp of GWAS summary dataset.\n",
                static_cast<long>(rows.size()), region.lower, region.upper);
}
