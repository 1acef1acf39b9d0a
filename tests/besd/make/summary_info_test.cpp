/*
 * Tests the reading of a summary information table, the copy of an eQTL data set reduced to its
 * included SNPs, and the writing of the .esi and .epi text files. Reader tests write a small file,
 * call read_info and compare the filled table or the captured output and exit. Copy and writer
 * tests start from source(), which builds one small data set in sparse or dense form, so the
 * expected values can be traced by hand.
 */
#include "besd/make/summary_info.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/capture.h"
#include "support/temp_files.h"

namespace {

struct InfoTable {
    std::vector<std::string> snps, a, b, names;
    std::vector<std::vector<float>> values;
    NameMap map;
};

// The reader fills t by reference, so the table can be examined after capture returns.
Captured read_info(const std::string& file, InfoTable& t) {
    return capture([&] { read_summary_information_file(t.snps, t.a, t.b, t.values, t.names, t.map, file); });
}

TEST(SummaryInformation, ReadsRowsWithMissingValuesAndBlankLines) {
    TempDir dir;
    // The header is in lower case and separated by commas, the first row by spaces, and NA appears
    // in both cases; both spellings become -9.
    const std::string text = "snp,AlleleA,AlleleB,freq,info\nrs1 A G 0.25 na\n\nrs2,c,T,NA,0.9\n";
    gzFile gz = gzopen(dir.file("i.gz").c_str(), "wb");
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    // Closing flushes the compressed data, so it has to come before the read.
    gzclose(gz);
    InfoTable t;
    Captured c = read_info(dir.file("i.gz"), t);
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_EQ(c.out, "Reading summary information from [" + dir.file("i.gz") + "].\n2 MAF info to be included from [" +
                         dir.file("i.gz") + "].\n");
    EXPECT_EQ(t.snps, (std::vector<std::string>{"rs1", "rs2"}));
    EXPECT_EQ(t.b, (std::vector<std::string>{"G", "T"}));
    EXPECT_EQ(t.a[1], "c");  // as written
    EXPECT_EQ(t.names, (std::vector<std::string>{"freq", "info"}));
    EXPECT_EQ(t.values, (std::vector<std::vector<float>>{{0.25f, -9.0f}, {-9.0f, 0.9f}}));
    // The map gives the zero-based data row; the blank line takes no index, so rs2 is 1.
    EXPECT_EQ(t.map.at("rs2"), 1);

    // Three columns are enough for a header, and a table without rows is read as empty, not
    // refused.
    write_file(dir.file("h"), "SNP A B\n");
    InfoTable empty;
    EXPECT_FALSE(read_info(dir.file("h"), empty).ended);
    EXPECT_TRUE(empty.snps.empty());
}

TEST(SummaryInformation, Failures) {
    TempDir dir;
    struct Case {
        std::string text, message;
    };
    // The header is row 1, so the first data row is named as row 2; a repeated SNP is reported at
    // its second row, here 3.
    const std::vector<Case> cases = {
        {"", "ERROR: the first row of the file " + dir.file("i") + " is empty.\n"},
        {"ID A B f\n", "ERROR: the headers should start with \"SNP\""},
        {"SNP A\n", "ERROR: the header of " + dir.file("i") + " names 2 columns; it needs SNP and two alleles.\n"},
        {"SNP A B f\nrs1 A G\n", "ERROR: the number of columns is incorrect in row 2.!"},
        // Rows are named by their line, a blank line counted.
        {"SNP A B f\nrs1 A G 1\n\nNA A G 1\n", "ERROR: SNP is 'NA' in row 4.\n"},
        {"SNP A B f\nrs1 NA G 1\n", "ERROR: AlleleA  is 'NA' in row 2.\n"},
        {"SNP A B f\nrs1 A na 1\n", "ERROR: AlleleB  is 'NA' in row 2.\n"},
        {"SNP A B f\nrs1 A G 1\nrs1 A G 2\n", "ERROR: duplicate SNP found in row 3.\n"},
    };
    for (const Case& k : cases) {
        write_file(dir.file("i"), k.text);
        InfoTable t;
        Captured c = read_info(dir.file("i"), t);
        EXPECT_TRUE(c.ended) << k.text;
        EXPECT_EQ(c.status, 1);
        EXPECT_EQ(c.message, k.message);
    }
    InfoTable t;
    Captured none = read_info(dir.file("none"), t);
    EXPECT_TRUE(none.to_stderr);
    EXPECT_EQ(none.message.find(dir.file("none") + ": Couldn't open file "), 0u);
}

// Three SNPs, two probes; the copy keeps SNPs 2 and 0, in that order.
EqtlData source(bool sparse) {
    EqtlData e;
    e.snp_name = {"rs0", "rs1", "rs2"};
    e.snp_chr = {1, 23, 24};
    e.snp_gd = {0, 0, 0};
    e.snp_bp = {100, 200, -9};
    e.snp_allele1 = {"A", "C", "G"};
    e.snp_allele2 = {"G", "T", "A"};
    e.snp_freq = {0.1f, -9.0f, 0.3f};
    e.snp_include = {2, 0};
    e.snp_num = 3;
    e.probe_name = {"p0", "p1"};
    e.probe_chr = {1, -9};
    e.probe_gd = {0, 0};
    e.probe_bp = {150, -9};
    e.probe_gene = {"G0", "G1"};
    e.probe_orientation = {'+', '*'};
    e.probe_include = {0, 1};
    e.probe_num = 2;
    for (int i = 0; i < 3; ++i) e.snp_map.insert(e.snp_name, i);
    for (int i = 0; i < 2; ++i) e.probe_map.emplace(e.probe_name[i], i);
    if (sparse) {
        e.layout = ValueLayout::Sparse;
        // p0: rs1, rs2, rs0; p1: rs1 only.
        e.sparse_offsets = {0, 3, 6, 7, 8};
        // Each probe has two runs, betas then standard errors: p0 takes 0-3 and 3-6, p1 takes 6-7
        // and 7-8. The SNP rows are repeated for the second run.
        e.sparse_snp_index = {1, 2, 0, 1, 2, 0, 1, 1};
        e.sparse_values = {0.1f, 0.2f, 0.3f, 0.01f, 0.02f, 0.03f, 0.4f, 0.04f};
        e.value_num = 8;
    } else {
        e.layout = ValueLayout::Dense;
        e.dense_beta = {{0.3f, 0.1f, 0.2f}, {-9.0f, 0.4f, -9.0f}};
        e.dense_se = {{0.03f, 0.01f, 0.02f}, {-9.0f, 0.04f, -9.0f}};
    }
    return e;
}

TEST(CopyIncludedSnps, SparseKeepsTheIncludedSnpsOfBothRuns) {
    const EqtlData src = source(true);
    EqtlData dst;
    dst.sparse_values = {7.0f};  // anything held before is dropped
    copy_eqtl_data_included_snps(src, dst);
    EXPECT_EQ(dst.snp_name, (std::vector<std::string>{"rs2", "rs0"}));
    // The copy's SNPs are renumbered in include order, so its own include list starts over at 0.
    EXPECT_EQ(dst.snp_include, (std::vector<int>{0, 1}));
    EXPECT_EQ(dst.snp_row("rs0"), 1);
    EXPECT_EQ(dst.snp_num, 2u);
    EXPECT_EQ(dst.probe_name, src.probe_name);
    EXPECT_TRUE(dst.is_sparse());
    // Each run of p0 loses rs1 and keeps 2 pairs; p1 held only rs1, so both its runs become empty
    // and repeat the offset 4.
    EXPECT_EQ(dst.sparse_offsets, (std::vector<uint64_t>{0, 2, 4, 4, 4}));
    // p0's rows 1, 2, 0 lose the 1, and the old rows 2 and 0 become 0 and 1.
    EXPECT_EQ(dst.sparse_snp_index, (UnsetVector<uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(dst.sparse_values, (UnsetVector<float>{0.2f, 0.3f, 0.02f, 0.03f}));
    EXPECT_EQ(dst.value_num, 4u);
}

TEST(CopyIncludedSnps, DenseCopiesCellsBitForBit) {
    const EqtlData src = source(false);
    EqtlData dst;
    copy_eqtl_data_included_snps(src, dst);
    EXPECT_TRUE(dst.is_dense());
    EXPECT_EQ(dst.dense_beta, (std::vector<std::vector<float>>{{0.2f, 0.3f}, {-9.0f, -9.0f}}));
    EXPECT_EQ(dst.dense_se, (std::vector<std::vector<float>>{{0.02f, 0.03f}, {-9.0f, -9.0f}}));
    // Source and destination may not be the same object: the call ends the program.
    Captured self = capture([&] { copy_eqtl_data_included_snps(dst, dst); });
    EXPECT_TRUE(self.ended);
}

TEST(TextFileWriters, LettersForXYAndNaForMissing) {
    TempDir dir;
    EqtlData e = source(true);
    e.snp_include = {0, 1, 2};
    // Only exactly -9 counts as missing here: -9.000001f is a neighbouring float and is written as
    // -9, rounded to six digits.
    e.snp_freq = {-9.0f, -9.000001f, 0.25f};
    Captured c = capture([&] {
        write_esi_text_file(dir.file("o"), e);
        write_epi_text_file(dir.file("o"), e);
    });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_EQ(read_file(dir.file("o.esi")),
              "1\trs0\t0\t100\tA\tG\tNA\nX\trs1\t0\t200\tC\tT\t-9\nY\trs2\t0\tNA\tG\tA\t0.25\n");
    EXPECT_EQ(read_file(dir.file("o.epi")), "1\tp0\t0\t150\tG0\t+\nNA\tp1\t0\tNA\tG1\tNA\n");
    EXPECT_EQ(c.out, "Saving SNP information ...\n3 SNPs have been saved in the file " + dir.file("o") +
                         ".esi .\n2 probes have been saved in the file " + dir.file("o") + ".epi .\n");
    EXPECT_EQ(float_to_string_na(-9.0f), "NA");
    EXPECT_EQ(float_to_string_na(1234567.0f), "1.23457e+06");
}

}  // namespace
