// The ZOX statistic of one instrument, the result record and the .zox tables
// (cis layout, trans-region layout).
#pragma once

#include <cstdint>
#include <string>

// One probe's single-SNP result as the loops hand it back in memory mode
// (effects narrowed to float; -9 marks a missing value).
struct ZoxResult {
    std::string probe_id;
    int32_t probe_chr = 0;
    std::string gene;
    int32_t probe_bp = 0;
    std::string snp;
    int32_t snp_chr = 0;
    int32_t snp_bp = 0;
    std::string a1;
    std::string a2;
    float freq = -9;
    float b_gwas = -9;
    float se_gwas = -9;
    double p_gwas = -9;
    float b_eqtl = -9;
    float se_eqtl = -9;
    double p_eqtl = -9;
    float b_zox = -9;
    float se_zox = -9;
    double p_zox = -9;
    double p_heidi = -9;      // -9: not run; negative: no result
    int32_t nsnp_heidi = -9;  // as the HEIDI routine reported it (no + 1)
    char orientation = '+';
    double p_zox_multi = -9;
};

// The ZOX estimate of one instrument. A value that cannot be formed (b_eqtl 0,
// a non-finite or negative variance) is NaN, and the table shows "NA".
struct ZoxStatistic {
    double b = 0;
    double se = 0;
    double p = 0;
    bool valid() const;  // b, se and p all usable (HEIDI may then run)
};

// b = b_gwas / b_eqtl with its standard error and 1-df p-value; with overlap the
// variance carries the correlation term -2 rho se_gwas se_eqtl b_gwas / b_eqtl^3.
ZoxStatistic compute_zox_statistic(double b_gwas, double se_gwas, double b_eqtl, double se_eqtl, bool overlap,
                                   double rho);

// A table line's values before narrowing: the doubles of the computation.
struct ZoxRow {
    std::string probe_id;
    int32_t probe_chr = 0;
    std::string gene;
    int32_t probe_bp = 0;
    std::string snp;
    int32_t snp_chr = 0;
    int32_t snp_bp = 0;
    std::string a1;
    std::string a2;
    double freq = -9;
    double b_gwas = 0, se_gwas = 0, p_gwas = 0;
    double b_eqtl = 0, se_eqtl = 0, p_eqtl = 0;
    double b_zox = 0, se_zox = 0, p_zox = 0;
    double p_heidi = -9;
    int32_t nsnp_heidi = -9;
    char orientation = '+';
    double p_zox_multi = -9;  // the multi-SNP loop's p-value
};

// The header line (with "\n") naming the instrument topSNP or targetSNP.
std::string zox_table_header(bool target_snp);
// Appends the 21 tab-separated cells of row and "\n". Effects in general format,
// p-values in scientific format; non-finite values and negative p-values are
// "NA"; nsnp_HEIDI is the count + 1 when the count is at least 1, else "NA".
void append_zox_line(std::string& line, const ZoxRow& row);
// The in-memory record of row (non-finite values become -9).
ZoxResult make_zox_result(const ZoxRow& row);

// The multi-SNP result table (.mzox): its header line (with "\n"), and the
// line of row: the cis cells with p_ZOX_multi before p_HEIDI, which shows "NA"
// at 0 or below.
std::string multi_snp_table_header();
void append_multi_snp_zox_line(std::string& line, const ZoxRow& row);

// The trans result table's header line (with "\n").
std::string trans_table_header();
// Appends the cis-layout line of row (with "\n"); a trans table shows a HEIDI
// p-value of 0 or below as "NA".
void append_trans_zox_line(std::string& line, const ZoxRow& row);
// The same with the region cells (chromosome, left and right bound) after the
// four probe cells: one line of the trans result table.
void append_trans_region_line(std::string& line, const ZoxRow& row, int32_t region_chr, int64_t left_bound,
                              int64_t right_bound);
