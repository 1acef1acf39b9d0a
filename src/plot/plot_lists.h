// The regions of a plot export and the lists a plot file is written from:
// the probe rows, the position-ordered SNP table, the GWAS rows and the QTL
// rows in probe blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

struct EqtlData;
struct ZoxResult;
struct GeneAnnotation;

// The plot region around a probe and the analysis region around it, in bp
// (64-bit arithmetic, clamped to 0 .. INT32_MAX), and the Kb bounds the
// console lines name for them: lower bounds rounded down, upper bounds up, so
// a Kb range covers its region. The QTL SNPs and probes of a plot are
// selected by the regions themselves; the reference keeps the Kb range (its
// SNPs beyond the region meet no QTL SNP).
struct PlotRegion {
    int32_t chr = 0;
    int32_t probe_bp = 0;
    int32_t lower = 0;  // plot region
    int32_t upper = 0;
    int32_t analysis_lower = 0;
    int32_t analysis_upper = 0;
    int32_t plot_kb_lower = 0;
    int32_t plot_kb_upper = 0;
    int32_t analysis_kb_lower = 0;
    int32_t analysis_kb_upper = 0;
};
// The regions of a probe at bp on chr: [bp - probe_wind, bp + probe_wind] and
// that widened by cis_wind on both sides (windows in Kb).
PlotRegion plot_region_around(int32_t chr, int32_t bp, int64_t probe_wind_kb, int64_t cis_wind_kb);
// The index of the included probe named `probe` (the first one), or -1.
int32_t included_probe_index(const EqtlData& e, const std::string& probe);

// The probe rows of a plot file's probe section (one entry per row).
struct PlotProbeRows {
    std::vector<std::string> probe_id;
    std::vector<int32_t> probe_chr;
    std::vector<int32_t> probe_bp;
    std::vector<std::string> gene;
    std::vector<char> orientation;
    std::vector<int32_t> gene_start;  // -9: the gene is not in the annotation
    std::vector<int32_t> gene_end;
    std::vector<double> p_zox;  // -9: no value
    std::vector<double> p_heidi;

    size_t size() const { return probe_id.size(); }
    void add(const std::string& id, int32_t chr, int32_t bp, const std::string& gene_name, char orient, int32_t start,
             int32_t end, double pzox, double pheidi);
};
// One row per result with the bounds of its gene, looked up by the whole gene
// name or, with drop_last_char, by the name less its last character.
PlotProbeRows probe_rows_of_results(const std::vector<ZoxResult>& results, const GeneAnnotation& genes,
                                    const NameMap& gene_index, bool drop_last_char);

// The SNP table of a plot file: each SNP once, the first source that names it
// giving its chromosome, position and alleles.
struct PlotSnpTable {
    std::vector<std::string> name;
    std::vector<int32_t> chr;
    std::vector<int32_t> bp;
    std::vector<std::string> a1;
    std::vector<std::string> a2;
    NameMap index;  // name -> row while the table is built

    size_t size() const { return name.size(); }
    bool contains(const std::string& snp) const { return index.find(snp) != index.end(); }
    // Appends the SNP unless the table holds it already.
    void add(const std::string& snp, int32_t c, int32_t pos, const std::string& allele1, const std::string& allele2);
    // Ascending position; of SNPs at one position the one added later comes first.
    void order_by_position();
};

// The GWAS rows of a plot file (effects and standard errors in single precision).
struct PlotGwasRows {
    std::vector<std::string> snp;
    std::vector<float> beta;
    std::vector<float> se;

    size_t size() const { return snp.size(); }
};

// The QTL rows of a plot file, in blocks: block k holds the rows from
// block_start[k] up to block_start[k + 1] of probe row block_probe[k].
struct PlotQtlRows {
    std::vector<int32_t> probe;     // probe row of each row
    std::vector<uint32_t> snp_row;  // SNP row of each row
    std::vector<std::string> snp;
    std::vector<float> beta;
    std::vector<float> se;
    std::vector<double> r;  // LD r with the probe's reference SNP; -9 none
    std::vector<int32_t> block_probe;
    std::vector<int32_t> block_start;  // one entry more than blocks

    size_t size() const { return snp.size(); }
    size_t blocks() const { return block_probe.size(); }
};

// The rule that keeps a stored pair as a plot row: its 1-df p-value of
// (b / se)^2 is a number not above 1. A statistic that is not finite keeps no
// row (it never reaches the chi-square tail).
bool plot_pair_kept(float beta, float se);
// Appends the kept present pairs of probe row p of e (sparse: stored order;
// dense: ascending SNP row), each with its SNP name and r = -9. With a
// non-empty snp_ok, pairs of SNP rows whose flag is 0 are passed over.
void append_probe_qtl_rows(const EqtlData& e, int32_t p, PlotQtlRows& rows, const std::vector<char>& snp_ok = {});
// One block per run of rows of one probe.
void set_blocks_by_row_runs(PlotQtlRows& rows);
// One block per probe row 0 .. probes - 1, empty ones included; rows must be
// grouped by ascending probe row.
void set_blocks_per_probe(PlotQtlRows& rows, size_t probes);
// The index of the block of probe row p, or -1.
int32_t block_of_probe(const PlotQtlRows& rows, int32_t p);
// For each of names[from, to) found among the SNPs of block b (first row of a
// name), sets that row's r to the matching entry of r.
void fill_block_r(PlotQtlRows& rows, int32_t b, const std::vector<std::string>& names, const std::vector<double>& r,
                  size_t from, size_t to);

struct GwasData;
// The GWAS rows (of a record aligned on qtl by the plot allele check) within
// the plot region, in row order, with their SNPs added to the table: a SNP of
// qtl's SNP table with qtl's alleles, on which its effect is now coded; any
// other with the GWAS alleles. Prints the retrieval lines.
void gather_plot_gwas_rows(const GwasData& gwas, const EqtlData& qtl, const PlotRegion& region, PlotGwasRows& rows,
                           PlotSnpTable& snps);
