// The allele checks and the record copies of the plot exports.
#include "plot/plot_harmonise.h"

#include <gtest/gtest.h>

#include "data/summary_data.h"
#include "genotype/bfile.h"
#include "support/capture.h"

namespace {

// Fills the SNP table only and lists every row in snp_include, in table order. Layout, probes and
// stored values stay at their defaults, so a test whose check must change effects sets them
// itself.
EqtlData qtl_snps(const std::vector<std::string>& names, const std::vector<std::string>& a1,
                  const std::vector<std::string>& a2) {
    EqtlData e;
    e.snp_name = names;
    e.snp_allele1 = a1;
    e.snp_allele2 = a2;
    e.snp_num = names.size();
    for (size_t i = 0; i < names.size(); ++i) e.snp_include.push_back(static_cast<int>(i));
    return e;
}

// The effect of row i is i + 1, so a result tells both which row it came from and whether its sign
// was turned: -3 can only be row 2 negated.
GwasData gwas_rows(const std::vector<std::string>& names, const std::vector<std::string>& a1,
                   const std::vector<std::string>& a2) {
    GwasData g;
    g.snp_name = names;
    g.allele1 = a1;
    g.allele2 = a2;
    g.snp_num = static_cast<uint32_t>(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        g.beta.push_back(static_cast<double>(i + 1));
        g.freq.push_back(0.3);
        g.se.push_back(0.01);
        g.snp_include.push_back(static_cast<int>(i));
    }
    return g;
}

}  // namespace

// The two tables hold the SNPs in different orders, so rows have to be paired by name. s2 is A/G
// in the QTL data and G/A in GWAS row 2, which turns 3 into -3; s3 is A/G against T/C, and a
// strand complement counts as a failure, not as a match.
TEST(PlotAlleleCheck, GwasSwapsNegateAndMismatchesLeaveBothLists) {
    // s1 same, s2 swapped, s3 strand complement, s4 QTL only, s5 GWAS only.
    EqtlData e = qtl_snps({"s1", "s2", "s3", "s4"}, {"A", "A", "A", "C"}, {"G", "G", "G", "T"});
    GwasData g = gwas_rows({"s5", "s3", "s2", "s1"}, {"C", "T", "G", "A"}, {"T", "C", "A", "G"});
    Captured c = capture([&] { check_gwas_eqtl_alleles_for_plot(g, e); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_EQ(g.beta, (std::vector<double>{1, 2, -3, 4}));
    EXPECT_EQ(g.allele1[2], "G");  // alleles and frequency stay
    EXPECT_EQ(g.freq[2], 0.3);
    // Only the failed SNP leaves: s3 is QTL row 2 and GWAS row 1. SNPs held by one side alone, s4
    // and s5, stay in their lists, which is why both totals in the message are 3.
    EXPECT_EQ(e.snp_include, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(g.snp_include, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(c.out,
              "Checking the consistency of SNP alleles between GWAS summary data and eQTL summary data...\n"
              "1 SNPs failed in allele check and have been excluded. Total 3 SNPs left in GWAS summary dataset and "
              "3 SNPs left in eQTL summary dtaset.\n");
}

// The QTL include list decides which SNPs are compared, while the GWAS include list does not limit
// it. s1 would fail (A/G against T/C) but is not looked at, so GWAS row 0 stays listed. s2 is
// swapped and its effect goes from 2 to -2 although row 1 is not in the GWAS list. s3 fails and
// leaves the QTL list.
TEST(PlotAlleleCheck, NarrowedQtlListAndRowsOutsideTheGwasList) {
    EqtlData e = qtl_snps({"s1", "s2", "s3"}, {"A", "A", "A"}, {"G", "G", "G"});
    e.snp_include = {2, 1};  // s1 takes no part
    GwasData g = gwas_rows({"s1", "s2", "s3"}, {"T", "G", "C"}, {"C", "A", "T"});
    g.snp_include = {0};  // rows 1 and 2 still take part
    Captured c = capture([&] { check_gwas_eqtl_alleles_for_plot(g, e); });
    ASSERT_FALSE(c.ended);
    EXPECT_EQ(g.beta, (std::vector<double>{1, -2, 3}));
    EXPECT_EQ(e.snp_include, std::vector<int>{1});
    EXPECT_EQ(g.snp_include, std::vector<int>{0});
    // With no shared name the check ends the run with an error, and the GWAS include list is left
    // as it was.
    GwasData none = gwas_rows({"x"}, {"A"}, {"G"});
    c = capture([&] { check_gwas_eqtl_alleles_for_plot(none, e); });
    ASSERT_TRUE(c.ended);
    EXPECT_EQ(c.message, "Error: no common SNPs found.");
    EXPECT_EQ(none.snp_include, std::vector<int>{0});
}

// Here the first data set is the one changed: a SNP swapped against the second has its effect
// negated in every probe that stores it. Both storage layouts go through the same expectations for
// the include lists and the message.
TEST(PlotAlleleCheck, QtlSwapsNegateEveryProbesEffect) {
    for (bool sparse : {true, false}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        // first: s0 same, s1 swapped, s2 mismatched, s3 first only.
        EqtlData first = qtl_snps({"s0", "s1", "s2", "s3"}, {"A", "G", "A", "C"}, {"G", "A", "T", "T"});
        EqtlData second = qtl_snps({"s2", "s1", "s0", "s9"}, {"A", "A", "A", "C"}, {"C", "G", "G", "T"});
        first.probe_include = {0, 1, 2};
        if (sparse) {
            first.layout = ValueLayout::Sparse;
            // Three probes hold s1; probe 1 lacks s0.
            first.sparse_offsets = {0, 2, 4, 5, 6, 9, 12};
            // Each probe owns two runs, effects and then standard errors, bounded by consecutive
            // offsets. Probe 2 has effects at 6 to 8 and errors at 9 to 11. The effects of s1 are
            // therefore at 1, 4 and 7 (values 2, 3 and 5), and only these may change sign; its
            // errors at 3, 5 and 10 must not.
            first.sparse_snp_index = {0, 1, 0, 1, 1, 1, 0, 1, 3, 0, 1, 3};
            first.sparse_values = {1, 2, 0.1f, 0.2f, 3, 0.3f, 4, 5, 6, 0.4f, 0.5f, 0.6f};
            first.value_num = first.sparse_values.size();
        } else {
            first.layout = ValueLayout::Dense;
            // Probe 2 has no value for s1, marked by -9 in both tables. Negating without regard to
            // the marker would turn the effect into 9, so the expected table keeps -9 there.
            first.dense_beta = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, -9, 11, 12}};
            first.dense_se = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, -9, 0.3f, 0.4f}};
        }
        Captured c = capture([&] { check_eqtl_eqtl_alleles_for_plot(first, second); });
        ASSERT_FALSE(c.ended) << c.message;
        if (sparse) {
            EXPECT_EQ(first.sparse_values,
                      (UnsetVector<float>{1, -2, 0.1f, 0.2f, -3, 0.3f, 4, -5, 6, 0.4f, 0.5f, 0.6f}));
        } else {
            EXPECT_EQ(first.dense_beta,
                      (std::vector<std::vector<float>>{{1, -2, 3, 4}, {5, -6, 7, 8}, {9, -9, 11, 12}}));
            EXPECT_EQ(first.dense_se[2][1], -9);
        }
        // s2 (A/T against A/C) is row 2 of the first set and row 0 of the second, so different
        // indices leave the two lists. s3 and s9 have no partner and stay.
        EXPECT_EQ(first.snp_include, (std::vector<int>{0, 1, 3}));
        EXPECT_EQ(second.snp_include, (std::vector<int>{1, 2, 3}));
        EXPECT_NE(c.out.find("Checking the consistency of SNP allelesbetween 2 eQTL summary datasets. \n1 SNPs failed "
                             "in allele check and have been excluded. Total 3 SNPs left in one eQTL summary dataset "
                             "and 3 SNPs left in another eQTL summary dtaset.\n"),
                  std::string::npos)
            << c.out;
    }
}

// s1 is A/G against T/C and would fail, but the second set's include list leaves it out. It then
// counts as not shared and stays in the first set's list.
TEST(PlotAlleleCheck, QtlCheckOnIncludedSnpsAndNoneShared) {
    EqtlData first = qtl_snps({"s0", "s1"}, {"A", "A"}, {"G", "G"});
    EqtlData second = qtl_snps({"s0", "s1"}, {"A", "T"}, {"G", "C"});
    first.layout = ValueLayout::Dense;
    first.dense_beta = {{1, 2}};
    first.dense_se = {{0.1f, 0.1f}};
    first.probe_include = {0};
    second.snp_include = {0};  // narrowed: s1 is not compared
    Captured c = capture([&] { check_eqtl_eqtl_alleles_for_plot(first, second); });
    ASSERT_FALSE(c.ended);
    EXPECT_EQ(first.snp_include, (std::vector<int>{0, 1}));
    EqtlData other = qtl_snps({"x"}, {"A"}, {"G"});
    c = capture([&] { check_eqtl_eqtl_alleles_for_plot(first, other); });
    ASSERT_TRUE(c.ended);
    EXPECT_EQ(c.message, "Error: no SNPs in common.");
}

TEST(PlotRecordCopies, TablesWithoutValues) {
    EqtlData e = qtl_snps({"s0", "s1"}, {"A", "C"}, {"G", "T"});
    e.snp_chr = {1, 1};
    e.snp_bp = {10, 20};
    e.snp_gd = {0, 0};
    e.snp_freq = {0.1f, 0.2f};
    // One of the two names is put in the map, so that a size of 1 in the copy shows a copied map;
    // one rebuilt from the SNP names would hold 2.
    e.snp_map.insert(e.snp_name, 0);  // s0
    e.probe_name = {"p"};
    e.probe_chr = {1};
    e.probe_bp = {15};
    e.probe_gd = {0};
    e.probe_gene = {"g"};
    e.probe_orientation = {'+'};
    e.probe_include = {0};
    e.probe_num = 1;
    e.value_num = 4;
    e.sparse_values = {1, 2, 3, 4};
    e.probe_variance = {2.0};
    EqtlData copy;
    copy_eqtl_data(e, copy);
    EXPECT_EQ(copy.snp_name, e.snp_name);
    EXPECT_EQ(copy.snp_freq, e.snp_freq);
    EXPECT_EQ(copy.probe_gene, e.probe_gene);
    EXPECT_EQ(copy.snp_map.size(), 1u);
    // The value count is carried over although the values are not, so in a copy it does not tell
    // the size of sparse_values.
    EXPECT_EQ(copy.value_num, 4u);
    EXPECT_TRUE(copy.sparse_values.empty());
    EXPECT_TRUE(copy.probe_variance.empty());
    // Copying a record onto itself must keep it; clearing the target before reading the source
    // would lose the names here.
    copy_eqtl_data(copy, copy);
    EXPECT_EQ(copy.snp_name, e.snp_name);

    GwasData g = gwas_rows({"a", "b"}, {"A", "C"}, {"G", "T"});
    g.snp_map.insert(g.snp_name, 0);  // a
    GwasData gc;
    copy_gwas_data(g, gc);
    EXPECT_EQ(gc.beta, g.beta);
    EXPECT_EQ(gc.snp_include, g.snp_include);
    // Unlike the QTL copy, the GWAS copy leaves the name map empty even though the source has an
    // entry.
    EXPECT_TRUE(gc.snp_map.empty());

    BfileData b;
    b.snp_name = {"a"};
    b.snp_num = 1;
    b.mu = {1.2};
    b.indi_keep = {0, 1};
    // The genotype bits are given a size in the source so that an empty matrix in the copy means
    // they were left out, while the means and the kept individuals are copied.
    b.geno_bit1.reset(1, 2);
    BfileData bc;
    copy_bfile_data(b, bc);
    EXPECT_EQ(bc.mu, b.mu);
    EXPECT_EQ(bc.indi_keep, b.indi_keep);
    EXPECT_TRUE(bc.geno_bit1.empty());
}
