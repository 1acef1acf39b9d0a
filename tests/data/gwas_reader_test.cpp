/*
 * Runs the GWAS summary reader and the eQTL file-list reader on small texts and checks the record,
 * the warnings and the way errors end the run. read_gwas writes the table, reads it once plainly
 * and once with three threads, and compares the output, and after a good read the records too. It
 * hands back the first capture, and the tests then check the caller's GwasData.
 */
#include <gtest/gtest.h>

#include "data/summary_io.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
// The header is row 1 in error and warning texts, so data row k is reported as k + 1. The suffix
// of a renamed SNP counts data rows alone: the second of them gets _2 while its missing effect is
// reported for row 3.
const std::string kHeader = "SNP A1 A2 freq b se p n\n";

Captured read_gwas(const std::string& content, GwasData& g, std::string* path = nullptr) {
    // Static, so the directory outlives the call and a name handed out through path still leads to
    // the file. Calls share g.txt, and a new table replaces the one before it.
    static TempDir dir;
    const std::string file = dir.file("g.txt");
    write_file(file, content);
    if (path) *path = file;
    const Captured one = capture([&] { read_gwas_summary(g, file); });
    // Parsed in parts on several threads: the same record, lines and end.
    GwasData many;
    const Captured more = capture([&] { read_gwas_summary(many, file, 3); });
    EXPECT_EQ(more.out, one.out);
    EXPECT_EQ(more.err, one.err);
    EXPECT_EQ(more.ended, one.ended);
    EXPECT_EQ(more.message, one.message);
    if (!one.ended) {
        EXPECT_EQ(many.snp_num, g.snp_num);
        EXPECT_TRUE(many.snp_name == g.snp_name && many.allele1 == g.allele1 && many.allele2 == g.allele2);
        // Doubles are compared exactly: parsing in parts must not change a value. Missing entries
        // are -9 and not NaN, which would differ from itself and fail here.
        EXPECT_TRUE(many.freq == g.freq && many.beta == g.beta && many.se == g.se && many.p == g.p && many.n == g.n);
        EXPECT_EQ(many.snp_include, g.snp_include);
        for (size_t i = 0; i < g.snp_name.size(); ++i) EXPECT_EQ(many.snp_row(g.snp_name[i]), g.snp_row(g.snp_name[i]));
    }
    return one;
}
}  // namespace

// A missing effect takes its standard error along: rs2 has b NA and se 0.2 and ends as beta 0, se
// -9. The reverse does not hold: rs3 keeps beta 0.3 beside its missing error. Fields may be split
// by spaces, commas or tabs, and NA is recognised in lower case too.
TEST(GwasReader, ValuesAndNaRules) {
    GwasData g;
    g.snp_bp = {5};  // emptied by the reader
    Captured r = read_gwas(kHeader +
                               "rs1 a g 0.1 0.5 0.1 1e-3 1000\n"
                               "rs2,C,T,NA,NA,0.2,0.5,900\n"
                               "rs3\tG\tA\tna\t0.3\tNA\tNA\t800\n"
                               "rs4 T C NA -0.4 0.4 x 700\n",
                           g);
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_EQ(g.snp_num, 4u);
    EXPECT_EQ(g.snp_name, (std::vector<std::string>{"rs1", "rs2", "rs3", "rs4"}));
    EXPECT_EQ(g.allele1, (std::vector<std::string>{"A", "C", "G", "T"}));
    EXPECT_EQ(g.allele2, (std::vector<std::string>{"G", "T", "A", "C"}));
    EXPECT_EQ(g.freq, (std::vector<double>{0.1, -9, -9, -9}));
    // An effect of NA is 0 and takes the SNP out of every test (its SE is missing).
    EXPECT_EQ(g.beta, (std::vector<double>{0.5, 0, 0.3, -0.4}));
    EXPECT_EQ(g.se, (std::vector<double>{0.1, -9, -9, 0.4}));
    // A p of NA, or text that is no number, is missing, never 0.
    EXPECT_EQ(g.p, (std::vector<double>{1e-3, 0.5, -9, -9}));
    EXPECT_EQ(g.n, (std::vector<int>{1000, 900, 800, 700}));
    EXPECT_EQ(g.snp_include, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(g.snp_bp.empty());
    // One frequency warning for three NA rows; effect and SE warnings name their rows.
    size_t first = r.out.find("WARNING: frequency is 'NA' in one or more rows.\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(r.out.find("WARNING: frequency", first + 1), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("WARNING: effect size is 'NA' in row 3.\n"), std::string::npos);
    EXPECT_NE(r.out.find("WARNING: standard error is 'NA' in row 4.\n"), std::string::npos);
    EXPECT_NE(r.out.find("GWAS summary data of 4 SNPs to be included from ["), std::string::npos);
}

TEST(GwasReader, TextThatIsNoNumberIsMissingNeverZero) {
    GwasData g;
    // A number must fill the whole field: 0.1x and 1e are missing although they begin with digits.
    // rs6 shows short forms that are accepted: -.5, 5E-1 and .5e-3.
    Captured r = read_gwas(kHeader +
                               "rs1 A G abc 0.5 0.1 1e-3 1000\n"
                               "rs2 A G 0.2 abc 0.1 1e-3 1000\n"
                               "rs3 A G 0.2 0.5 0.1x 1e-3 1000\n"
                               "rs4 A G 0.2 1e 0.1 1e-3 1000\n"
                               "rs5 A G 0.2 0.5 0.1 p 1000\n"
                               "rs6 A G 0.2 -.5 5E-1 .5e-3 1000\n",
                           g);
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_EQ(g.freq, (std::vector<double>{-9, 0.2, 0.2, 0.2, 0.2, 0.2}));
    EXPECT_EQ(g.beta, (std::vector<double>{0.5, 0, 0.5, 0, 0.5, -0.5}));
    EXPECT_EQ(g.se, (std::vector<double>{0.1, -9, -9, -9, 0.1, 0.5}));
    EXPECT_EQ(g.p, (std::vector<double>{1e-3, 1e-3, 1e-3, 1e-3, -9, 0.5e-3}));
    EXPECT_NE(r.out.find("WARNING: frequency is 'NA' in one or more rows.\n"), std::string::npos);
    EXPECT_NE(r.out.find("WARNING: effect size is 'NA' in row 3.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("WARNING: standard error is 'NA' in row 4.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("WARNING: effect size is 'NA' in row 5.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("in row 7"), std::string::npos) << r.out;
}

TEST(GwasReader, DuplicatesBlankLinesAndHeaderCase) {
    GwasData g;
    // The header needs no more than a first word snp, in upper, lower or mixed case. The repeat of
    // r2 stands on the seventh line but is data row 5, as neither header nor empty line counts, so
    // it becomes r2_5 and the first r2 keeps its name and row.
    Captured r = read_gwas(
        "snp x\nr1 A G 0.1 1 1 1 1\nr2 A G 0.1 1 1 1 1\n\nr3 A G 0.1 1 1 1 1\n"
        "r4 A G 0.1 1 1 1 1\nr2 A G 0.1 1 1 1 1\n",
        g);
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_EQ(g.snp_name, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r2_5"}));
    EXPECT_EQ(g.snp_row("r2"), 1);
    EXPECT_EQ(g.snp_row("r2_5"), 4);
    EXPECT_NE(r.out.find("WARNING: Duplicated SNP ID \"r2\" has been changed to \"r2_5\".\n"), std::string::npos);
    // Reads into the record that still holds five SNPs: a header without data is valid and must
    // leave an empty table, not the old rows.
    r = read_gwas("Snp\n", g);
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(g.snp_num, 0u);
    EXPECT_TRUE(g.snp_name.empty());
    EXPECT_NE(r.out.find("GWAS summary data of 0 SNPs"), std::string::npos);
}

TEST(GwasReader, ErrorsTable) {
    struct Case {
        std::string content;
        std::string error;  // with FILE for the file name
    };
    // Empty lines after the header are not counted, so the nine-word row after one is row 3. A
    // line of separators is not empty and fails the column check with no words. A missing allele
    // ends the run here, while the .esi reader keeps it as NA with a warning.
    const std::vector<Case> cases = {
        {"", "ERROR: the first row of the file FILE is empty.\n"},
        {"\nSNP\n", "ERROR: the first row of the file FILE is empty.\n"},
        {"SNPID A1\n", "ERROR: FILE should have headers that start with \"snp\".\n"},
        {" , \n", "ERROR: FILE should have headers that start with \"snp\".\n"},
        {kHeader + "r1 A G 0.1 1 1 1\n", "ERROR: column number is not correct in row 2!\n"},
        {kHeader + "r1 A G 0.1 1 1 1 1\n\nr2 A G 0.1 1 1 1 1 9\n", "ERROR: column number is not correct in row 3!\n"},
        {kHeader + ", ,\t\n", "ERROR: column number is not correct in row 2!\n"},
        {kHeader + "NA A G 0.1 1 1 1 1\n", "ERROR: the SNP name is 'NA' in row 2.\n"},
        {kHeader + "r1 na G 0.1 1 1 1 1\n", "ERROR: allele1 is 'NA' in row 2.\n"},
        {kHeader + "r1 A NA 0.1 1 1 1 1\n", "ERROR: allele2 is 'NA' in row 2.\n"},
    };
    for (const auto& c : cases) {
        GwasData g;
        std::string file;
        Captured r = read_gwas(c.content, g, &file);
        std::string expected = c.error;
        size_t at = expected.find("FILE");
        if (at != std::string::npos) expected.replace(at, 4, file);
        EXPECT_TRUE(r.ended && r.kind == ErrorKind::Exit && !r.to_stderr && r.status == 1) << c.content;
        EXPECT_EQ(r.message, expected) << c.content;
    }
}

TEST(GwasReader, MissingFileGoesToStderr) {
    GwasData g;
    // Calls the reader directly, since read_gwas would create the file first. Unlike the errors in
    // the table above this one is marked for stderr, and its text ends with the system's reason.
    Captured r = capture([&] { read_gwas_summary(g, "/nonexistent/g.txt"); });
    EXPECT_TRUE(r.ended && r.to_stderr);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "/nonexistent/g.txt: Couldn't open file No such file or directory\n");
}

TEST(BesdFileList, NamesDuplicatesAndBadRows) {
    TempDir dir;
    const std::string file = dir.file("l.txt");
    // The empty second line is skipped in silence, while the line with separators alone gives the
    // blank-row message. The repeated a and the two-word row c d are reported and skipped without
    // ending the run, and last counts although no line break follows it. That leaves three names
    // in file order.
    write_file(file, "a\n\nb\na\nc d\n , \nlast");
    std::vector<std::string> names;
    Captured r = capture([&] { read_eqtl_file_list(names, file); });
    ASSERT_FALSE(r.ended);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "last"}));
    EXPECT_EQ(r.out, "Reading eQTL summary file names from [" + file + "].\n" +
                         "WARNING: duplicate summary file name a found and skipped.\n"
                         "Column number is not correct with this row\n c d\n"
                         "Blank row found and skipped!\n"
                         "3 eQTL summary file names are included from [" +
                         file + "].\n");
    write_file(file, "");
    names.clear();
    r = capture([&] { read_eqtl_file_list(names, file); });
    EXPECT_TRUE(names.empty());
    EXPECT_NE(r.out.find("0 eQTL summary file names are included"), std::string::npos);
    r = capture([&] { read_eqtl_file_list(names, dir.file("none")); });
    EXPECT_EQ(r.kind, ErrorKind::Message);
    EXPECT_EQ(r.message, "Error: can not open the file [" + dir.file("none") + "] to read.");
}

TEST(GwasReader, DuplicateWarningsStandInRowOrderAndSurviveALaterError) {
    GwasData g;
    // Row 3 repeats rs and has no effect: its duplicate line comes first.
    Captured r = read_gwas(kHeader +
                               "rs A G 0.1 0.5 0.1 0.5 10\n"
                               "rs A G 0.1 NA 0.1 0.5 10\n"
                               "rs A G 0.1 0.5 0.1 0.5 10\n",
                           g);
    ASSERT_FALSE(r.ended) << r.message;
    // Cuts out the text from the first warning to the closing summary, so the comparison also
    // catches an extra or misplaced line.
    const size_t from = r.out.find("WARNING"), to = r.out.find("GWAS summary data of 3 SNPs");
    ASSERT_LT(from, to) << r.out;
    EXPECT_EQ(r.out.substr(from, to - from),
              "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_2\".\n"
              "WARNING: effect size is 'NA' in row 3.\n"
              "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_3\".\n");
    // A later row that ends the run does not swallow the earlier warnings.
    r = read_gwas(kHeader + "rs A G 0.1 0.5 0.1 0.5 10\nrs A G 0.1 0.5 0.1 0.5 10\nx A G\n", g);
    EXPECT_TRUE(r.ended);
    EXPECT_NE(r.out.find("WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_2\".\n"), std::string::npos)
        << r.out;
}

TEST(GwasReader, LongNamesAndAllelesKeepTheirText) {
    GwasData g;
    // The long name occurs twice, so both the duplicate search and the suffix have to work on the
    // full 21 characters: data row 3 gets _3 and is found under that name at index 2.
    const Captured r = read_gwas(kHeader +
                                     "rs1 a g 0.1 0.5 0.1 0.5 10\n"
                                     "chr1:123456789:ACGT:A acgtacgt a 0.2 0.5 0.1 0.5 10\n"
                                     "chr1:123456789:ACGT:A A G 0.3 0.5 0.1 0.5 10\n",
                                 g);
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_EQ(g.snp_name, (std::vector<std::string>{"rs1", "chr1:123456789:ACGT:A", "chr1:123456789:ACGT:A_3"}));
    EXPECT_EQ(g.allele1, (std::vector<std::string>{"A", "ACGTACGT", "A"}));
    EXPECT_EQ(g.allele2, (std::vector<std::string>{"G", "A", "G"}));
    EXPECT_EQ(g.snp_row("chr1:123456789:ACGT:A_3"), 2);
}
