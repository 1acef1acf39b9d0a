/*
 * Forms the ratio estimate of one instrument from its GWAS and eQTL effects, and turns finished
 * rows into tab-separated table lines or in-memory records. compute_zox_statistic reports failure
 * as NaN, which the tables show as NA and make_zox_result stores as -9. The line writers share
 * append_cells and differ only in the region cells, the multi-SNP p-value and the p_heidi they
 * pass. The headers are separate strings, so a change to the cell order must be repeated in them.
 */
#include "engine/zox_result.h"

#include <cmath>
#include <limits>

#include "common/chi_square.h"
#include "common/gamma_beta_series.h"
#include "common/number_text.h"
#include "common/numeric.h"
#include "common/weighted_chi_square.h"

// NaN fails isfinite, so a statistic left partly formed is rejected whichever step failed.
bool ZoxStatistic::valid() const { return std::isfinite(b) && std::isfinite(se) && std::isfinite(p) && p >= 0; }

ZoxStatistic compute_zox_statistic(double b_gwas, double se_gwas, double b_eqtl, double se_eqtl, bool overlap,
                                   double rho) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ZoxStatistic s;
    // A zero b_eqtl would divide by zero below. The standard errors are not tested here, since a
    // bad one shows up in the variance.
    if (b_eqtl == 0 || !std::isfinite(b_eqtl) || !std::isfinite(b_gwas)) {
        s.b = s.se = s.p = nan;
        return s;
    }
    s.b = b_gwas / b_eqtl;
    double b2 = b_eqtl * b_eqtl;
    double var;
    // With b_gwas 0.1, se_gwas 0.02, b_eqtl 0.5 and se_eqtl 0.05, b is 0.2 and the variance
    // without overlap 0.002, so chi is 20. Overlap with rho 0.5 takes off 0.0008, leaving 0.0012.
    // The odd power of b_eqtl keeps its sign, so the term can also raise the variance.
    if (overlap)
        var = b_gwas * b_gwas * se_eqtl * se_eqtl / (b2 * b2) + se_gwas * se_gwas / b2 -
              2 * rho * se_gwas * se_eqtl * b_gwas / (b2 * b_eqtl);
    else
        var = (b_gwas * b_gwas * se_eqtl * se_eqtl + b2 * se_gwas * se_gwas) / (b2 * b2);
    // A zero, negative or non-finite variance gives no standard error.
    if (!(var > 0) || !std::isfinite(var)) {
        // b keeps its value here, so a row can show an estimate beside a missing error and
        // p-value.
        s.se = s.p = nan;
        return s;
    }
    s.se = std::sqrt(var);
    double chi = s.b * s.b / var;
    // The square of b can overflow even when the variance is finite, hence the second test.
    s.p = std::isfinite(chi) ? chi_square_p_value(chi, 1) : nan;
    if (s.p < 0) s.p = nan;
    return s;
}

std::string zox_table_header(bool target_snp) {
    const char* snp = target_snp ? "targetSNP" : "topSNP";
    std::string h = "probeID\tProbeChr\tGene\tProbe_bp\t";
    h += snp;
    h += "\t";
    h += snp;
    h += "_chr\t";
    h += snp;
    h += "_bp\tA1\tA2\tFreq\tb_GWAS\tse_GWAS\tp_GWAS\tb_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\tp_HEIDI\tnsnp_"
         "HEIDI\n";
    return h;
}

namespace {

void add_general(std::string& line, double v) {
    append_number_or_na(line, v);
    line += '\t';
}

void add_p(std::string& line, double p) {
    append_p_value_or_na(line, p);
    line += '\t';
}

void add_text(std::string& line, const std::string& text) {
    line += text;
    line += '\t';
}

template <class Int>
void add_int(std::string& line, Int v) {
    append_integer(line, v);
    line += '\t';
}

// Effects fit a float, but p-values go through missing_if_bad and stay double: 1e-60 would become
// 0 as a float.
float narrow(double v) { return std::isfinite(v) ? static_cast<float>(v) : -9.0f; }
double missing_if_bad(double v) { return std::isfinite(v) ? v : -9.0; }

// The cells of a trans row's region, after the probe's cells.
struct RegionCells {
    int32_t chr;
    int64_t left_bound;
    int64_t right_bound;
};

// The cells of the cis layout, with the region's cells after the four probe
// cells when there is one, the multi-SNP p-value before p_HEIDI when multi is
// set, and p_heidi shown for the row's.
void append_cells(std::string& line, const ZoxRow& row, bool multi, double p_heidi,
                  const RegionCells* region = nullptr) {
    add_text(line, row.probe_id);
    add_int(line, row.probe_chr);
    add_text(line, row.gene);
    add_int(line, row.probe_bp);
    // These three cells must stay between Probe_bp and topSNP, where trans_table_header names
    // them.
    if (region) {
        add_int(line, region->chr);
        add_int(line, region->left_bound);
        add_int(line, region->right_bound);
    }
    add_text(line, row.snp);
    add_int(line, row.snp_chr);
    add_int(line, row.snp_bp);
    add_text(line, row.a1);
    add_text(line, row.a2);
    add_general(line, row.freq);
    add_general(line, row.b_gwas);
    add_general(line, row.se_gwas);
    add_p(line, row.p_gwas);
    add_general(line, row.b_eqtl);
    add_general(line, row.se_eqtl);
    add_p(line, row.p_eqtl);
    add_general(line, row.b_zox);
    add_general(line, row.se_zox);
    add_p(line, row.p_zox);
    if (multi) add_p(line, row.p_zox_multi);
    add_p(line, p_heidi);
    // A count of 19 prints as 20, and the default -9 prints as NA. Widening before the addition
    // keeps the largest int32_t from overflowing.
    if (row.nsnp_heidi >= 1)
        append_integer(line, static_cast<int64_t>(row.nsnp_heidi) + 1);
    else
        line += "NA";
    line += '\n';
}

// A p_HEIDI of 0 or below shown as missing.
double positive_heidi(const ZoxRow& row) { return row.p_heidi > 0 ? row.p_heidi : -9; }

}  // namespace

// Passes p_heidi as it is, so a 0 is not turned into the missing mark as it is for the other
// tables.
void append_zox_line(std::string& line, const ZoxRow& row) { append_cells(line, row, false, row.p_heidi); }

std::string multi_snp_table_header() {
    return "probeID\tProbeChr\tGene\tProbe_bp\ttopSNP\ttopSNP_chr\ttopSNP_bp\tA1\tA2\tFreq\tb_GWAS\tse_GWAS\tp_GWAS\t"
           "b_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\tp_ZOX_multi\tp_HEIDI\tnsnp_HEIDI\n";
}

void append_multi_snp_zox_line(std::string& line, const ZoxRow& row) {
    append_cells(line, row, true, positive_heidi(row));
}

ZoxResult make_zox_result(const ZoxRow& row) {
    ZoxResult r;
    r.probe_id = row.probe_id;
    r.probe_chr = row.probe_chr;
    r.gene = row.gene;
    r.probe_bp = row.probe_bp;
    r.snp = row.snp;
    r.snp_chr = row.snp_chr;
    r.snp_bp = row.snp_bp;
    r.a1 = row.a1;
    r.a2 = row.a2;
    r.freq = narrow(row.freq);
    r.b_gwas = narrow(row.b_gwas);
    r.se_gwas = narrow(row.se_gwas);
    r.p_gwas = missing_if_bad(row.p_gwas);
    r.b_eqtl = narrow(row.b_eqtl);
    r.se_eqtl = narrow(row.se_eqtl);
    r.p_eqtl = missing_if_bad(row.p_eqtl);
    r.b_zox = narrow(row.b_zox);
    r.se_zox = narrow(row.se_zox);
    r.p_zox = missing_if_bad(row.p_zox);
    // A finite negative p_heidi passes through unchanged, so -9 for not run stays distinct from
    // other negative results.
    r.p_heidi = missing_if_bad(row.p_heidi);
    r.nsnp_heidi = row.nsnp_heidi;
    r.orientation = row.orientation;
    r.p_zox_multi = missing_if_bad(row.p_zox_multi);
    return r;
}

std::string trans_table_header() {
    return "probeID\tProbeChr\tGene\tProbe_bp\ttrans_chr\ttrans_leftBound\ttrans_rightBound\ttopSNP\ttopSNP_chr\t"
           "topSNP_bp\tA1\tA2\tFreq\tb_GWAS\tse_GWAS\tp_GWAS\tb_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\t"
           "p_HEIDI\tnsnp_HEIDI\n";
}

void append_trans_zox_line(std::string& line, const ZoxRow& row) {
    append_cells(line, row, false, positive_heidi(row));
}

void append_trans_region_line(std::string& line, const ZoxRow& row, int32_t region_chr, int64_t left_bound,
                              int64_t right_bound) {
    // The local struct is enough because append_cells uses the pointer only during the call.
    const RegionCells region{region_chr, left_bound, right_bound};
    append_cells(line, row, false, positive_heidi(row), &region);
}
