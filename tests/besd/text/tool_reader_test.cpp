/*
 * Runs the readers of PLINK, Merlin, GEMMA and BOLT-LMM association files on small files written
 * on the spot, and checks the values kept and the exact messages. Two kinds of reader are covered:
 * one fills parallel columns, the other a list of entries whose text lives in an arena. They can
 * treat the same row differently, so several tests pass one file to both. Each run goes through
 * run_columns or run_entries, which capture output and an ended run, so a refused file can be
 * examined like an accepted one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "besd/text/text_fixtures.h"
#include "besd/text/text_input.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

const std::string kQassocHeader = " CHR SNP BP NMISS BETA SE R2 T P\n";
const std::string kMerlinHeader = "CHR SNP A1 A2 FREQ N BETA SE CHISQ H2 P\n";
const std::string kGemmaHeader = "chr\trs\tps\tn_miss\tallele1\tallele0\taf\tbeta\tse\tl_remle\tp_wald\n";
const std::string kBoltHeader =
    "SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tBETA\tSE\tP_BOLT_LMM_INF\tP_BOLT_LMM\n";

using ColumnReader = std::function<void(TextColumns&, const std::string&)>;
using EntryReader = std::function<void(std::vector<TextEntry>&, TextArena&, const std::string&)>;

// A run fills either columns or entries, depending on the kind of reader; the other keeps its
// starting state.
struct ReaderRun {
    Captured c;
    TextColumns columns;
    std::vector<TextEntry> entries;
};

// Readers append to the columns they fill, so alleles read from a file follow "kept" in a1, while
// a column that a reader does not fill still equals its starting value.
ReaderRun run_columns(const ColumnReader& read, const std::string& path) {
    ReaderRun r;
    r.columns.a1 = {"kept"};  // what a reader must leave alone stays
    r.columns.freq = {0.5f};
    r.c = capture([&] { read(r.columns, path); });
    return r;
}

// The entries point into the caller's arena, which must therefore outlive the returned run.
ReaderRun run_entries(const EntryReader& read, const std::string& path, TextArena& texts) {
    ReaderRun r;
    r.c = capture([&] { read(r.entries, texts, path); });
    return r;
}

TEST(QassocReaders, RowsWithoutAllelesOrFrequencies) {
    TempDir dir;
    const std::string body = kQassocHeader +
                             "   1   rs1   100  280  0.5  0.1  0.01  5  NA\n"
                             "   x   rs2   200  280  0.2  0.1  0.01  2  0.04\n"
                             "   2   rs3   300  280  na   0.1  0.01  2  0.04\n\n"
                             "   1   rs4   400  280  0.1  0.2  0.01  2  NA\n";
    for (bool gz : {false, true}) {
        const std::string path = dir.file(gz ? "q.qassoc.gz" : "q.qassoc");
        // The same body goes into both files, so the plain and compressed readers must give equal
        // columns.
        gz ? write_gz_file(path, body) : write_file(path, body);
        ReaderRun r = run_columns(
            gz ? ColumnReader(read_plink_qassoc_gz_columns) : ColumnReader(read_plink_qassoc_columns), path);
        ASSERT_FALSE(r.c.ended) << r.c.message;
        EXPECT_EQ(r.columns.snp, (std::vector<std::string_view>{"rs1", "rs2", "rs3", "rs4"}));
        EXPECT_EQ(r.columns.chr, (std::vector<int32_t>{1, 23, 2, 1}));
        EXPECT_EQ(r.columns.bp, (std::vector<int32_t>{100, 200, 300, 400}));
        // A missing effect makes both beta and SE -9, even though this row has an SE of 0.1.
        EXPECT_EQ(r.columns.beta[2], -9.0f);
        EXPECT_EQ(r.columns.se[2], -9.0f);
        // With a p-value of NA there is nothing to derive an SE from, so the one in the file is
        // kept.
        EXPECT_EQ(r.columns.se[0], 0.1f);
        EXPECT_EQ(r.columns.a1, std::vector<std::string_view>{"kept"});
        EXPECT_EQ(r.columns.freq, std::vector<float>{0.5f});
        EXPECT_NE(
            r.c.out.find(std::string(gz ? "Reading summary information from [" : "Reading eQTL information from [") +
                         path + "]."),
            std::string::npos);
        EXPECT_NE(r.c.out.find("4 SNPs summary info to be included from [" + path + "]."), std::string::npos);
        TextArena texts;
        // One entry reader takes both the plain and the compressed file, where the columns need a
        // reader for each.
        ReaderRun e = run_entries(read_plink_qassoc_entries, path, texts);
        ASSERT_FALSE(e.c.ended) << e.c.message;
        // rs3, whose effect is missing, is left out of the entries, while the columns keep it as
        // -9. The message checked below still counts it: 4 SNPs reported, 3 entries stored.
        ASSERT_EQ(e.entries.size(), 3u);
        EXPECT_EQ(e.entries[1].a1, nullptr);
        EXPECT_EQ(e.entries[1].chr, 23);
        EXPECT_NE(e.c.out.find("4 SNPs summary info to be included from ["), std::string::npos);
    }
}

TEST(MerlinReader, FrequencyBoundsAndNoPositions) {
    TempDir dir;
    const std::string path = dir.file("m.txt");
    // A missing frequency passes, as does 2e-8, just inside the lower bound. The lower-case
    // alleles of rs1 must come out in upper case.
    write_file(path, kMerlinHeader +
                         "1 rs1 a c NA 100 0.5 0.1 1 0 NA\n"
                         "1 rs2 G T na 100 0.5 0.1 1 0 NA\n"
                         "1 rs3 G T 2e-8 100 0.5 0.1 1 0 NA\n");
    ReaderRun r = run_columns(read_merlin_fastassoc_columns, path);
    ASSERT_FALSE(r.c.ended) << r.c.message;
    EXPECT_EQ(r.columns.a1, (std::vector<std::string_view>{"kept", "A", "G", "G"}));
    EXPECT_EQ(r.columns.a2, (std::vector<std::string_view>{"C", "T", "T"}));
    // This format has no position column, so bp stays empty and the SNPs come without positions.
    EXPECT_TRUE(r.columns.bp.empty());
    // The frequency is checked but not stored: the column still holds only its starting value.
    EXPECT_EQ(r.columns.freq, std::vector<float>{0.5f});
    // The bounds lie slightly inside 0 and 1: 1e-8 is refused although 2e-8 passed above, and
    // 0.99999999 is refused at the other end. The effect in these rows is NA, so the frequency is
    // checked even where there is no effect to use.
    for (const char* freq : {"1e-8", "0.99999999", "1", "0"}) {
        write_file(path, kMerlinHeader + "1 rs1 A C " + freq + " 100 NA 0.1 1 0 NA\n");
        ReaderRun bad = run_columns(read_merlin_fastassoc_columns, path);
        EXPECT_TRUE(bad.c.ended) << freq;
        EXPECT_EQ(bad.c.message, "ERROR: Allele frequency should be between 0 and 1 in row 2.\n") << freq;
    }
}

TEST(GemmaReaders, FrequencyRulesDifferBetweenColumnsAndEntries) {
    TempDir dir;
    const std::string path = dir.file("g.assoc.txt");
    // Frequencies of exactly 0 and 1 and a missing one: the column reader takes all three rows,
    // while the entry reader stops at the first of them, row 2 of the file.
    write_file(path, kGemmaHeader +
                         "1\trs1\t100\t0\ta\tg\t0\t0.5\t0.1\t1e-5\tNA\n"
                         "X\trs2\t200\t0\tC\tT\t1\t0.5\t0.1\t1e-5\tNA\n"
                         "1\trs3\t300\t0\tC\tT\tNa\tNA\t0.1\t1e-5\tNA\n");
    ReaderRun r = run_columns(read_gemma_columns, path);
    ASSERT_FALSE(r.c.ended) << r.c.message;
    EXPECT_EQ(r.columns.a1, (std::vector<std::string_view>{"kept", "A", "C", "C"}));
    EXPECT_EQ(r.columns.chr, (std::vector<int32_t>{1, 23, 1}));
    // The third row has no effect and stays in the columns as -9.
    EXPECT_EQ(r.columns.beta[2], -9.0f);
    EXPECT_NE(r.c.out.find("3 SNPs infomation to be included from ["), std::string::npos);
    TextArena texts;
    ReaderRun e = run_entries(read_gemma_entries, path, texts);
    EXPECT_TRUE(e.c.ended);
    EXPECT_EQ(e.c.message, "ERROR: allele frequency should be between 0 and 1 in row 2.\n");
    // The second data row has 7 of the 11 columns. Both readers name it row 3, since the header
    // counts as row 1, but each words the message in its own way.
    write_file(path, kGemmaHeader + "1\trs1\t100\t0\tA\tG\tNA\t0.5\t0.1\t1e-5\tNA\n1\trs2\t100\t0\tA\tG\t0.3\n");
    ReaderRun count = run_columns(read_gemma_columns, path);
    EXPECT_EQ(count.c.message, "ERROR: the number of columns is incorrect in row 3.!\n");
    ReaderRun count_e = run_entries(read_gemma_entries, path, texts);
    EXPECT_EQ(count_e.c.message, "ERROR: column number is not correct in row 3.!\n");
    // Rows stored before the failing one remain in the list; the frequency of NA is held as -9.
    EXPECT_EQ(count_e.entries.size(), 1u);
    EXPECT_EQ(count_e.entries[0].freq, -9.0f);
}

TEST(BoltReaders, RowsTestTheSnpNameFirst) {
    TempDir dir;
    const std::string path = dir.file("b.stats");
    write_file(path, kBoltHeader + "rs1\t1\t100\t0\tA\tG\t0.3\t0\t0.5\t0.1\t0.2\t1e-3\n");
    TextArena texts;
    ReaderRun e = run_entries(read_bolt_assoc_entries, path, texts);
    ASSERT_FALSE(e.c.ended) << e.c.message;
    ASSERT_EQ(e.entries.size(), 1u);
    EXPECT_EQ(e.entries[0].freq, 0.3f);
    // By the formula of expected_se the result is about 0.5 / 3.29 = 0.152, not the 0.1 in the SE
    // column. The p-value used is the last column; the 0.2 before it would give about 0.39.
    EXPECT_NE(e.entries[0].se, 0.1f);  // p 1e-3 gives the SE
    struct Case {
        std::string row;
        std::string message;
    };
    // The first row lacks both name and chromosome, and the message about the name must win. The
    // others each have one thing wrong. A wrong column count also prints the row itself, so that
    // message ends with the text of the line.
    const std::vector<Case> cases = {
        {"NA\tNA\t100\t0\tA\tG\t0.3\t0\t0.5\t0.1\t0.2\t1e-3\n", "ERROR: the SNP name is 'NA' in row 2.\n"},
        {"rs1\tNA\t100\t0\tA\tG\t0.3\t0\t0.5\t0.1\t0.2\t1e-3\n", "ERROR: the chromosome is 'NA' in row 2.\n"},
        {"rs1\t1\tna\t0\tA\tG\t0.3\t0\t0.5\t0.1\t0.2\t1e-3\n", "ERROR: the SNP position is 'NA' in row 2.\n"},
        {"rs1\t1\t100\t0\tA\tG\t0\t0\t0.5\t0.1\t0.2\t1e-3\n",
         "ERROR: Allele frequency should be between 0 and 1 in row 2.\n"},
        {"rs1\t1\t100\t0\tA\tG\t0.3\n",
         "ERROR: the number of columns is incorrect in row 2.\n\trs1\t1\t100\t0\tA\tG\t0.3\n"},
    };
    for (const Case& c : cases) {
        write_file(path, kBoltHeader + c.row);
        // The entry reader was used for the good row above; these failures are checked on the
        // column reader.
        ReaderRun r = run_columns(read_bolt_assoc_columns, path);
        EXPECT_EQ(r.c.message, c.message) << c.row;
    }
}

// Other layouts of the same tools put counts or frequencies where effects are
// read; their headers are refused. A header whose first word is right is
// refused for its layout alone.
TEST(ToolHeaders, OtherLayoutsAreRefused) {
    TempDir dir;
    const std::string path = dir.file("t.txt");
    struct Case {
        std::string header;
        ColumnReader read;
        std::string message;
    };
    // One column too many: logl_H1 stands before l_remle, so values read by place from there on
    // would be shifted.
    const std::string gemma_lmm12 = "chr\trs\tps\tn_miss\tallele1\tallele0\taf\tbeta\tse\tlogl_H1\tl_remle\tp_wald";
    // The count of 11 is right here, so only a comparison of the names can refuse it.
    const std::string gemma_lm = "chr\trs\tps\tn_mis\tn_obs\tallele1\tallele0\taf\tbeta\tse\tp_wald";
    const std::string bolt_inf = "SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tBETA\tSE\tP_BOLT_LMM_INF";
    // Again the right count, with OR in the place of BETA: an odds ratio would otherwise be read
    // as an effect.
    const std::string bolt_names = "SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tOR\tSE\tP\tP_BOLT_LMM";
    const std::string gemma_required =
        " columns chr rs ps n_miss allele1 allele0 af beta se l_remle p_wald are required.\n";
    const std::string bolt_required =
        " columns SNP CHR BP GENPOS ALLELE1 ALLELE0 A1FREQ F_MISS BETA SE P_BOLT_LMM_INF P_BOLT_LMM are required.\n";
    // A layout message quotes the file's own column count and header line, followed by the columns
    // that are required.
    const std::string header_of = "ERROR: the header of " + path + " has ";
    // The first word is tested before the layout: "chrom rs" has only two columns, yet the message
    // is about the first word. That word must match as a whole, since "chrom" does begin with
    // "chr".
    const std::vector<Case> cases = {
        {gemma_lmm12, read_gemma_columns, header_of + "12 columns (" + gemma_lmm12 + "); the 11" + gemma_required},
        {gemma_lm, read_gemma_columns, header_of + "11 columns (" + gemma_lm + "); the 11" + gemma_required},
        {"chrom\trs", read_gemma_columns, "ERROR: the headers should start with \"chr\"\n"},
        {bolt_inf, read_bolt_assoc_columns, header_of + "11 columns (" + bolt_inf + "); the 12" + bolt_required},
        {bolt_names, read_bolt_assoc_columns, header_of + "12 columns (" + bolt_names + "); the 12" + bolt_required},
        {"CHR\tSNP", read_bolt_assoc_columns, "ERROR: the headers should start with \"SNP\"\n"},
        {"CHROM SNP BP", read_plink_qassoc_columns, "ERROR: the headers should start with \"CHR\"\n"},
        {"SNP CHR", read_merlin_fastassoc_columns, "ERROR: the headers should start with \"CHR\"\n"},
    };
    for (const Case& c : cases) {
        // The file holds a header and no rows, so the refusal can come from the header alone.
        write_file(path, c.header + "\n");
        ReaderRun r = run_columns(c.read, path);
        EXPECT_TRUE(r.c.ended) << c.header;
        EXPECT_EQ(r.c.message, c.message) << c.header;
    }
    // Headers in other letter cases pass.
    write_file(dir.file("t.txt"), "CHR RS PS N_MISS ALLELE1 ALLELE0 AF BETA SE L_REMLE P_WALD\n");
    // A header without rows is no failure either: the run goes through with nothing to read.
    EXPECT_FALSE(run_columns(read_gemma_columns, dir.file("t.txt")).c.ended);
    write_file(dir.file("t.txt"),
               "snp CHR BP GENPOS ALLELE1 ALLELE0 A1FREQ F_MISS BETA SE P_BOLT_LMM_INF P_BOLT_LMM\n");
    EXPECT_FALSE(run_columns(read_bolt_assoc_columns, dir.file("t.txt")).c.ended);
}

}  // namespace
