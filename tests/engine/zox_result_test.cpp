/*
 * Checks the ratio estimate b_gwas / b_eqtl with its standard error and p-value, and how a ZoxRow
 * becomes a text line or a compact ZoxResult. The statistic is compared with hand-worked numbers.
 * The output tests start from sample_row, change the fields under test and compare whole lines or
 * the trailing cells cut out by last_cells. Missing values run through all of it: NaN in the
 * statistic, NA in most table cells and -9 in the record.
 */
#include "engine/zox_result.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/chi_square.h"
#include "common/gamma_beta_series.h"
#include "common/numeric.h"
#include "common/weighted_chi_square.h"

// The variances worked by hand. Plain: (bg^2 se^2 + be^2 sg^2) / be^4; with
// overlap the term -2 rho sg se bg / be^3 joins.
TEST(ZoxStatistic, PlainAndOverlapVariances) {
    struct Case {
        double bg, sg, be, se;
        bool overlap;
        double rho;
        double b, var, z2;  // b = bg / be, its variance and (b / se)^2
    } cases[] = {
        // (4e-4 * 2.5e-3 + 0.16 * 2.5e-5) / 0.0256 = 5e-6 / 0.0256
        {0.02, 0.005, 0.4, 0.05, false, 0, 0.05, 1.953125e-4, 12.8},
        // (9e-4 * 1.6e-3 + 0.04 * 1e-4) / 1.6e-3 = 5.44e-6 / 1.6e-3
        {-0.03, 0.01, -0.2, 0.04, false, 0, 0.15, 3.4e-3, 0.0225 / 3.4e-3},
        // 3.90625e-5 + 1.5625e-4 - 3e-6 / 0.064 (4.6875e-5)
        {0.02, 0.005, 0.4, 0.05, true, 0.3, 0.05, 1.484375e-4, 0.0025 / 1.484375e-4},
        // rho 0 leaves the plain variance
        {0.02, 0.005, 0.4, 0.05, true, 0.0, 0.05, 1.953125e-4, 12.8},
    };
    for (const Case& c : cases) {
        ZoxStatistic s = compute_zox_statistic(c.bg, c.sg, c.be, c.se, c.overlap, c.rho);
        EXPECT_NEAR(s.b, c.b, 1e-15);
        EXPECT_NEAR(s.se, std::sqrt(c.var), 1e-15);
        // The 1-df upper tail of z^2 is erfc(|z| / sqrt(2)).
        const double p = std::erfc(std::sqrt(c.z2 / 2));
        // The tolerance scales with p, so a small tail probability is held to the same relative
        // accuracy as a large one.
        EXPECT_NEAR(s.p, p, 1e-12 * p);
        EXPECT_TRUE(s.valid());
    }
}

TEST(ZoxStatistic, UnusableInstrumentsGiveMissingCells) {
    // A zero eQTL effect leaves the ratio undefined, so all three results must be NaN and not an
    // infinity.
    ZoxStatistic zero = compute_zox_statistic(0.1, 0.01, 0.0, 0.05, false, 0);
    EXPECT_TRUE(std::isnan(zero.b) && std::isnan(zero.se) && std::isnan(zero.p));
    EXPECT_FALSE(zero.valid());
    // With rho 1 and se_gwas / b_eqtl = b_gwas se_eqtl / b_eqtl^2 the overlap
    // variance is a perfect square that cancels to 0 (or below by rounding).
    ZoxStatistic negative = compute_zox_statistic(0.5, 0.025, 0.2, 0.01, true, 1.0);
    // The two squared terms are 0.015625 each and the overlap term is 0.03125, so nothing is left
    // for a standard error. The ratio 0.5 / 0.2 is still reported, which is why valid() has to
    // look beyond b.
    EXPECT_DOUBLE_EQ(negative.b, 2.5);
    EXPECT_TRUE(std::isnan(negative.se));
    EXPECT_FALSE(negative.valid());
}

namespace {

// The numbers are picked to show formatting: freq has more digits than a cell prints, and se_eqtl
// is large enough to switch to exponent form. The HEIDI and multi-SNP fields keep their defaults,
// so a test sets them when it needs values.
ZoxRow sample_row() {
    ZoxRow r;
    r.probe_id = "ENSG1";
    r.probe_chr = 23;
    r.gene = "GENE1";
    r.probe_bp = 1234567;
    r.snp = "rs9";
    r.snp_chr = 23;
    r.snp_bp = 1200000;
    r.a1 = "A";
    r.a2 = "G";
    r.freq = 0.0123456789;
    r.b_gwas = 1.5e-5;
    r.se_gwas = 0.002;
    r.p_gwas = 1.23456e-5;
    r.b_eqtl = -0.5;
    r.se_eqtl = 1234567.0;
    r.p_eqtl = 5e-8;
    r.b_zox = 0.25;
    r.se_zox = 0.1;
    r.p_zox = 0.0123;
    return r;
}

std::string last_cells(const std::string& line, int count) {
    size_t pos = line.size() - 1;  // skip the "\n"
    // Each step moves to the tab before the current position. For "a\tb\tc\n" and count 2, pos
    // goes 5, 3, 1 and the result is "b\tc". The line must end in a newline and hold at least
    // count tabs.
    for (int i = 0; i < count; ++i) pos = line.rfind('\t', pos - 1);
    return line.substr(pos + 1, line.size() - pos - 2);
}

}  // namespace

TEST(ZoxTable, HeadersNameTheInstrumentColumn) {
    EXPECT_EQ(zox_table_header(false),
              "probeID\tProbeChr\tGene\tProbe_bp\ttopSNP\ttopSNP_chr\ttopSNP_bp\tA1\tA2\tFreq\tb_GWAS\tse_GWAS\t"
              "p_GWAS\tb_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\tp_HEIDI\tnsnp_HEIDI\n");
    EXPECT_EQ(zox_table_header(true),
              "probeID\tProbeChr\tGene\tProbe_bp\ttargetSNP\ttargetSNP_chr\ttargetSNP_bp\tA1\tA2\tFreq\tb_GWAS\t"
              "se_GWAS\tp_GWAS\tb_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\tp_HEIDI\tnsnp_HEIDI\n");
}

TEST(ZoxTable, LineCellsAndNumberFormats) {
    ZoxRow r = sample_row();
    r.p_heidi = 0.02;
    // The table prints the stored count plus one, so 3 here becomes 4 in the last cell.
    r.nsnp_heidi = 3;
    std::string line;
    append_zox_line(line, r);
    EXPECT_EQ(line,
              "ENSG1\t23\tGENE1\t1234567\trs9\t23\t1200000\tA\tG\t0.0123457\t1.5e-05\t0.002\t1.234560e-05\t-0.5\t"
              "1.23457e+06\t5.000000e-08\t0.25\t0.1\t1.230000e-02\t2.000000e-02\t4\n");
}

TEST(ZoxTable, HeidiCellsAndMissingValues) {
    struct Case {
        double p_heidi;
        int32_t nsnp;
        const char* want;
    } cases[] = {
        {0.02, 3, "2.000000e-02\t4"},
        {0.5, 1, "5.000000e-01\t2"},
        {0.5, 0, "5.000000e-01\tNA"},
        {-9, -9, "NA\tNA"},
        {-1, 4, "NA\t5"},  // the two cells are judged separately
        {0.0, 2, "0.000000e+00\t3"},
        {NAN, 2, "NA\t3"},
    };
    // A count of 0 prints NA and not 1, while a p-value of exactly 0 is still a value in this
    // table.
    for (const Case& c : cases) {
        ZoxRow r = sample_row();
        r.p_heidi = c.p_heidi;
        r.nsnp_heidi = c.nsnp;
        std::string line;
        append_zox_line(line, r);
        EXPECT_EQ(last_cells(line, 2), c.want);
    }
    ZoxRow r = sample_row();
    // Frequency is the exception among the missing values: its -9 is printed as it stands, while
    // the non-finite ZOX cells become NA.
    r.freq = -9;
    r.b_zox = INFINITY;
    r.se_zox = NAN;
    r.p_zox = NAN;
    std::string line;
    append_zox_line(line, r);
    EXPECT_EQ(line.find("nan"), std::string::npos);
    EXPECT_EQ(line.find("inf"), std::string::npos);
    EXPECT_NE(line.find("\tG\t-9\t"), std::string::npos);
    // The last two of these cells come from HEIDI fields that were never set, so their defaults
    // must also print as NA.
    EXPECT_EQ(last_cells(line, 5), "NA\tNA\tNA\tNA\tNA");
}

TEST(ZoxTable, RecordNarrowsAndKeepsTheRawCount) {
    ZoxRow r = sample_row();
    r.p_heidi = 0.25;
    r.nsnp_heidi = 3;
    r.se_zox = NAN;
    r.orientation = '-';
    ZoxResult z = make_zox_result(r);
    EXPECT_EQ(z.probe_chr, 23);
    // The record holds freq as a float, so the expected value is narrowed the same way; p_gwas
    // below keeps full double precision.
    EXPECT_EQ(z.freq, static_cast<float>(0.0123456789));
    EXPECT_EQ(z.se_eqtl, 1234567.0f);
    EXPECT_EQ(z.p_gwas, 1.23456e-5);
    // A NaN standard error is stored as the -9 marker, so the record carries no NaN for it.
    EXPECT_EQ(z.se_zox, -9.0f);
    EXPECT_EQ(z.nsnp_heidi, 3);
    EXPECT_EQ(z.p_heidi, 0.25);
    EXPECT_EQ(z.orientation, '-');
}

TEST(MultiSnpTable, HeaderAndLineWithTheMultiSnpCell) {
    EXPECT_EQ(multi_snp_table_header(),
              "probeID\tProbeChr\tGene\tProbe_bp\ttopSNP\ttopSNP_chr\ttopSNP_bp\tA1\tA2\tFreq\tb_GWAS\tse_GWAS\t"
              "p_GWAS\tb_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\tp_ZOX_multi\tp_HEIDI\tnsnp_HEIDI\n");
    struct Case {
        double p_multi, p_heidi;
        int32_t nsnp;
        const char* want;  // the last three cells
    } cases[] = {
        {3e-4, 0.02, 3, "3.000000e-04\t2.000000e-02\t4"},
        {1.0, 0.0, 2, "1.000000e+00\tNA\t3"},  // a p_HEIDI of 0 is not shown
        {-9, -9, -9, "NA\tNA\tNA"},
        {NAN, -1, 0, "NA\tNA\tNA"},
    };
    for (const Case& c : cases) {
        ZoxRow r = sample_row();
        r.p_zox_multi = c.p_multi;
        r.p_heidi = c.p_heidi;
        r.nsnp_heidi = c.nsnp;
        std::string line;
        append_multi_snp_zox_line(line, r);
        EXPECT_EQ(last_cells(line, 3), c.want);
        std::string cis;
        // Both lines come from the same row. Cutting the last three cells from one, the last two
        // from the other, and the newline from both must leave the same 19 cells with their
        // trailing tab.
        append_zox_line(cis, r);
        // The other cells are those of the cis line.
        EXPECT_EQ(line.substr(0, line.size() - std::string(c.want).size() - 1),
                  cis.substr(0, cis.size() - last_cells(cis, 2).size() - 1));
        // A NaN becomes -9 in the record, while a finite value, including -9 itself, passes
        // through unchanged.
        EXPECT_EQ(make_zox_result(r).p_zox_multi, std::isfinite(c.p_multi) ? c.p_multi : -9);
    }
}
