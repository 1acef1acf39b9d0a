/*
 * Feeds small hand-written SNP and probe tables to read_esi_file and read_epi_file and checks the
 * filled record, the printed lines and how a bad row ends the run. The tests write their text into
 * a temporary directory, run the reader inside capture and compare the EqtlData columns with
 * expected ones. SNP tables go through read_esi, which repeats the read with three threads and
 * demands the same result, while probe tables are read once. In the case tables a non-empty error
 * text selects the failure checks and skips the column checks.
 */
#include <gtest/gtest.h>

#include "data/summary_io.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
// snps, chr and freq are parallel: entry i of each describes row i of the loaded table. A
// frequency of -9 means that none was read. Error cases leave the three lists empty, since they
// are not compared then.
struct EsiCase {
    std::string name;
    std::string content;
    std::vector<std::string> snps;  // expected names (when no error)
    std::vector<int> chr;
    std::vector<float> freq;
    std::string error;    // expected stdout error line, "" for none
    std::string warning;  // a text the output must hold
};

// Reads with one thread and, parsed in parts, with three: the same table,
// lines and end; returns the one-thread read.
Captured read_esi(EqtlData& e, const std::string& file, bool verbose) {
    const Captured one = capture([&] { read_esi_file(e, file, verbose); });
    EqtlData many;
    const Captured more = capture([&] { read_esi_file(many, file, verbose, 3); });
    EXPECT_EQ(more.out, one.out);
    EXPECT_EQ(more.ended, one.ended);
    EXPECT_EQ(more.message, one.message);
    if (!one.ended) {
        EXPECT_EQ(many.snp_num, e.snp_num);
        EXPECT_TRUE(many.snp_name == e.snp_name && many.snp_allele1 == e.snp_allele1 &&
                    many.snp_allele2 == e.snp_allele2);
        // Frequencies are compared with exact equality. That works because a missing one is stored
        // as -9; a NaN would differ from itself and fail the check even with equal reads.
        EXPECT_TRUE(many.snp_chr == e.snp_chr && many.snp_gd == e.snp_gd && many.snp_bp == e.snp_bp &&
                    many.snp_freq == e.snp_freq && many.snp_include == e.snp_include);
        // Looks names up instead of comparing positions: the name index of a read in parts must
        // send a renamed SNP such as rs_5 to the same row as the one-thread index.
        for (size_t i = 0; i < e.snp_name.size(); ++i) EXPECT_EQ(many.snp_row(e.snp_name[i]), e.snp_row(e.snp_name[i]));
    }
    return one;
}
}  // namespace

// Rows have six fields, or seven with a frequency, split by tabs, commas or spaces, and both
// lengths may stand in one file. A row of six gets frequency -9, and so do NA, abc, nan, 0.3x and
// 1e99, the last being beyond the range of a float. An empty line is skipped, but one with
// separators alone counts as a row with no words and ends the run.
TEST(EsiReader, CasesTable) {
    const std::vector<EsiCase> cases = {
        {"six and seven fields mix",
         "1\trs1\t0\t100\ta\tg\n2,rs2,0,200,C,T,0.25\n",
         {"rs1", "rs2"},
         {1, 2},
         {-9.0f, 0.25f},
         "",
         ""},
        {"chromosome codes",
         "x rs1 0 1 A G\nY rs2 0 2 A G\n2x rs3 0 3 A G\n-5 rs4 0 4 A G\n",
         {"rs1", "rs2", "rs3", "rs4"},
         {23, 24, 2, -5},
         {-9, -9, -9, -9},
         "",
         ""},
        {"position 0 accepted", "1 rs1 0 0 A G\n", {"rs1"}, {1}, {-9}, "", ""},
        {"CRLF and blank lines",
         "1 rs1 0 1 A G 0.5\r\n\n1 rs2 0 2 A G 0.5\r\n",
         {"rs1", "rs2"},
         {1, 1},
         {0.5f, 0.5f},
         "",
         ""},
        {"frequency NA",
         "1 rs1 0 1 A G NA\n1 rs2 0 2 A G na\n",
         {"rs1", "rs2"},
         {1, 1},
         {-9, -9},
         "",
         "WARNING: frequency is \"NA\" in one or more rows.\n"},
        {"frequency that is no number",
         "1 rs1 0 1 A G abc\n1 rs2 0 2 A G nan\n1 rs3 0 3 A G 0.3x\n1 rs4 0 4 A G 1e99\n1 rs5 0 5 A G .25\n",
         {"rs1", "rs2", "rs3", "rs4", "rs5"},
         {1, 1, 1, 1, 1},
         {-9, -9, -9, -9, 0.25f},
         "",
         "WARNING: frequency is \"NA\" in one or more rows.\n"},
        {"duplicate id gets its row",
         "1 a 0 1 A G\n1 rs 0 2 A G\n1 b 0 3 A G\n1 c 0 4 A G\n1 rs 0 5 A G\n",
         {"a", "rs", "b", "c", "rs_5"},
         {1, 1, 1, 1, 1},
         {-9, -9, -9, -9, -9},
         "",
         "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_5\".\n"},
        {"renamed id meets a later literal id",
         "1 rs 0 1 A G\n1 rs 0 2 A G\n1 rs_2 0 3 A G\n",
         {"rs", "rs_2", "rs_2_3"},
         {1, 1, 1},
         {-9, -9, -9},
         "",
         "WARNING: Duplicated SNP ID \"rs_2\" has been changed to \"rs_2_3\".\n"},
        {"blank line shifts row numbers",
         "1 rs 0 1 A G\n\n1 rs 0 2 A G\n",
         {"rs", "rs_2"},
         {1, 1},
         {-9, -9},
         "",
         "has been changed to \"rs_2\""},
        {"chromosome 0", "1 rs1 0 1 A G\n0 rs2 0 2 A G\n", {}, {}, {}, "ERROR: chromosome is \"NA\" in row 2.\n", ""},
        {"chromosome NA", "NA rs1 0 1 A G\n", {}, {}, {}, "ERROR: chromosome is \"NA\" in row 1.\n", ""},
        // Words read as 0 or as the missing code: written back, they would be
        // read as "NA".
        {"chromosome chr1 (read as 0)",
         "chr1 rs1 0 1 A G\n",
         {},
         {},
         {},
         "ERROR: chromosome is \"NA\" in row 1.\n",
         ""},
        {"chromosome 00", "1 rs1 0 1 A G\n00 rs2 0 2 A G\n", {}, {}, {}, "ERROR: chromosome is \"NA\" in row 2.\n", ""},
        {"chromosome -9", "-9 rs1 0 1 A G\n", {}, {}, {}, "ERROR: chromosome is \"NA\" in row 1.\n", ""},
        {"bp -9", "1 rs 0 -9 A G\n", {}, {}, {}, "ERROR: SNP BP is 'NA' in row 1.\n", ""},
        {"chromosome na after blank", "\nna rs1 0 1 A G\n", {}, {}, {}, "ERROR: chromosome is \"NA\" in row 1.\n", ""},
        {"name NA", "1 NA 0 1 A G\n", {}, {}, {}, "ERROR: the SNP name is 'NA' in row 1.\n", ""},
        {"bp NA", "1 rs 0 na A G\n", {}, {}, {}, "ERROR: SNP BP is 'NA' in row 1.\n", ""},
        {"five fields",
         "1 rs1 0 1 A G\n1 rs2 0 2 A\n",
         {},
         {},
         {},
         "ERROR: the number of columns is incorrect in row 2!\n",
         ""},
        {"eight fields",
         "1 rs1 0 1 A G 0.1 x\n",
         {},
         {},
         {},
         "ERROR: the number of columns is incorrect in row 1!\n",
         ""},
        {"separators only", " \t\n", {}, {}, {}, "ERROR: the number of columns is incorrect in row 1!\n", ""},
    };
    TempDir dir;
    const std::string file = dir.file("d.esi");
    for (const auto& c : cases) {
        write_file(file, c.content);
        EqtlData e;
        Captured r = read_esi(e, file, true);
        if (!c.error.empty()) {
            EXPECT_TRUE(r.ended) << c.name;
            // A bad row ends the run as Exit with status 1; a file that cannot be opened is
            // reported with kind Message instead, as a later test checks.
            EXPECT_EQ(r.kind, ErrorKind::Exit) << c.name;
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.message, c.error) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ended) << c.name << ": " << r.message;
        EXPECT_EQ(e.snp_name, c.snps) << c.name;
        EXPECT_EQ(e.snp_chr, c.chr) << c.name;
        EXPECT_EQ(e.snp_freq, c.freq) << c.name;
        EXPECT_EQ(e.snp_num, c.snps.size()) << c.name;
        // find of an empty text returns 0, so a case that expects no warning text passes here
        // whatever was printed.
        EXPECT_NE(r.out.find(c.warning), std::string::npos) << c.name << "\n" << r.out;
        for (size_t i = 0; i < c.snps.size(); ++i) {
            EXPECT_EQ(e.snp_include[i], static_cast<int>(i));
            EXPECT_EQ(e.snp_row(c.snps[i]), static_cast<int>(i));
        }
    }
}

TEST(EsiReader, AllelesUpperCasedWithOneWarningPerColumn) {
    TempDir dir;
    // Allele1 is missing in rows 1 and 2 and allele2 in row 2. Unlike a missing name or position
    // this does not end the run, and the two misses of allele1 give one warning.
    write_file(dir.file("d.esi"), "1 rs1 0 1 na t\n1 rs2 0 2 NA na\n1 rs3 7 -5 ca Gt\n");
    EqtlData e;
    Captured r = read_esi(e, dir.file("d.esi"), true);
    ASSERT_FALSE(r.ended);
    EXPECT_EQ(e.snp_allele1, (std::vector<std::string>{"NA", "NA", "CA"}));
    EXPECT_EQ(e.snp_allele2, (std::vector<std::string>{"T", "NA", "GT"}));
    EXPECT_EQ(e.snp_gd, (std::vector<int>{0, 0, 7}));
    // A negative position such as -5 is kept; the reader refuses -9, its missing code.
    EXPECT_EQ(e.snp_bp, (std::vector<int>{1, 2, -5}));
    EXPECT_EQ(r.out, "Reading eQTL SNP information from [" + dir.file("d.esi") + "].\n" +
                         "WARNING: at least one allele1 is \"NA\".\n"
                         "WARNING: at lease one allele2 is \"NA\".\n"
                         "3 SNPs to be included from [" +
                         dir.file("d.esi") + "].\n");
}

// read_esi compares the printed text of both reads, so the row order asserted here also binds the
// three-thread read: warnings found in separate parts have to come out as if the rows were read
// one after another.
TEST(EsiReader, DuplicateWarningsStandInRowOrderAndSurviveALaterError) {
    TempDir dir;
    // Row 2 repeats rs and has allele1 "na": its duplicate line comes first.
    write_file(dir.file("d.esi"), "1 rs 0 1 A G\n1 rs 0 2 na G\n1 rs 0 3 A G\n");
    EqtlData e;
    Captured r = read_esi(e, dir.file("d.esi"), false);
    EXPECT_EQ(r.out,
              "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_2\".\n"
              "WARNING: at least one allele1 is \"NA\".\n"
              "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_3\".\n");
    // A later row that ends the run does not swallow the earlier warnings.
    write_file(dir.file("b.esi"), "1 rs 0 1 A G\n1 rs 0 2 A G\n1 x 0\n");
    // The record still holds the first file, yet its names must not count as taken: if they did,
    // rs in row 1 would be renamed as well. Row 3 has three words and ends the run.
    r = read_esi(e, dir.file("b.esi"), false);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.out, "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_2\".\n");
}

TEST(EsiReader, QuietStillWarnsAndMissingFileLeavesRecord) {
    TempDir dir;
    write_file(dir.file("d.esi"), "1 rs 0 1 A G\n1 rs 0 2 A G\n");
    EqtlData e;
    Captured r = read_esi(e, dir.file("d.esi"), false);
    EXPECT_EQ(r.out, "WARNING: Duplicated SNP ID \"rs\" has been changed to \"rs_2\".\n");
    // The failed open has to come before the record is emptied, or the two SNPs of the first read
    // would be lost.
    r = read_esi(e, dir.file("none.esi"), true);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.kind, ErrorKind::Message);
    EXPECT_EQ(r.message, "ERROR: can not open the file [" + dir.file("none.esi") + "] to read.");
    EXPECT_EQ(e.snp_name.size(), 2u);  // untouched
}

namespace {
struct EpiCase {
    std::string name;
    std::string content;
    std::vector<std::string> probes;
    std::vector<int> chr;
    std::vector<int> bp;
    std::string error;
};
}  // namespace

// Zero is treated the other way round than in the SNP table: chromosome 0 is accepted, so abc,
// read as 0, passes too, while position 0 counts as missing and so do 00 and abc. Numbers are
// taken from their leading part, 200x giving 200 and -09 giving -9, which is refused. Words after
// the sixth are ignored, and the last line may lack its line break or be followed by an empty
// line.
TEST(EpiReader, CasesTable) {
    const std::vector<EpiCase> cases = {
        {"final line break", "1\tp1\t0\t100\tG1\t+\n0 p2 0 200 G2 -\n", {"p1", "p2"}, {1, 0}, {100, 200}, ""},
        {"no final line break", "1 p1 0 100 G +\nX p2 0 200x G -", {"p1", "p2"}, {1, 23}, {100, 200}, ""},
        {"chromosome words", "abc p1 0 5 G +\n-5 p2 0 5 G +\n", {"p1", "p2"}, {0, -5}, {5, 5}, ""},
        {"CR and extra words", "y p1 0 5 G + extra\r\n", {"p1"}, {24}, {5}, ""},
        {"trailing blank line", "1 p1 0 5 G +\n\n", {"p1"}, {1}, {5}, ""},
        {"duplicate uses line number",
         "1 p 0 5 G +\n1 q 0 5 G +\n1 p 0 5 G +\n",
         {"p", "q", "p_3"},
         {1, 1, 1},
         {5, 5, 5},
         ""},
        {"chromosome -9", "-9 p1 0 5 G +\n", {}, {}, {}, "ERROR: chromosome is \"NA\" in row 1.\n"},
        {"chromosome na", "1 p0 0 5 G +\nna p1 0 5 G +\n", {}, {}, {}, "ERROR: chromosome is \"NA\" in row 2.\n"},
        {"position 0", "1 p1 0 0 G +\n", {}, {}, {}, "ERROR: probe BP is \"NA\" in row 1.\n"},
        {"position NA", "1 p1 0 NA G +\n", {}, {}, {}, "ERROR: probe BP is \"NA\" in row 1.\n"},
        // Words read as 0 or as the missing code, as in the .esi.
        {"chromosome -09", "-09 p1 0 5 G +\n", {}, {}, {}, "ERROR: chromosome is \"NA\" in row 1.\n"},
        {"position 00", "1 p1 0 00 G +\n", {}, {}, {}, "ERROR: probe BP is \"NA\" in row 1.\n"},
        {"position abc", "1 p1 0 abc G +\n", {}, {}, {}, "ERROR: probe BP is \"NA\" in row 1.\n"},
        {"position -9", "1 p0 0 5 G +\n1 p1 0 -9 G +\n", {}, {}, {}, "ERROR: probe BP is \"NA\" in row 2.\n"},
    };
    TempDir dir;
    const std::string file = dir.file("d.epi");
    for (const auto& c : cases) {
        write_file(file, c.content);
        EqtlData e;
        Captured r = capture([&] { read_epi_file(e, file, true); });
        if (!c.error.empty()) {
            EXPECT_TRUE(r.ended && r.kind == ErrorKind::Exit && r.status == 1) << c.name;
            EXPECT_EQ(r.message, c.error) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ended) << c.name << ": " << r.message;
        EXPECT_EQ(e.probe_name, c.probes) << c.name;
        EXPECT_EQ(e.probe_chr, c.chr) << c.name;
        EXPECT_EQ(e.probe_bp, c.bp) << c.name;
        EXPECT_EQ(e.probe_num, c.probes.size()) << c.name;
        // The index must follow the rename: in the duplicate case p leads to row 0 and p_3 to row
        // 2.
        for (size_t i = 0; i < c.probes.size(); ++i)
            EXPECT_EQ(e.probe_map.at(c.probes[i]), static_cast<int>(i)) << c.name;
    }
}

TEST(EpiReader, ShortLinesAreErrorsNamingTheirRow) {
    TempDir dir;
    const std::string file = dir.file("d.epi");
    // A line of five words must not borrow the next line's first word.
    for (const std::string content : {"1 p1 0 5 G\n1 p2 0 6 G +\n", "1 p1 0 5 G +\n\n1 p2 0 6 G +\n"}) {
        write_file(file, content);
        EqtlData e;
        Captured r = capture([&] { read_epi_file(e, file, false); });
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, 1);
        // An empty line between rows is a row without words here, so the error names row 2; in the
        // SNP table it would be skipped. With no empty line, row 1 is the short one, having five
        // words.
        const std::string row = content.find("\n\n") != std::string::npos ? "row 2 " : "row 1 ";
        EXPECT_NE(r.message.find("ERROR: " + row + "of the file [" + file + "]"), std::string::npos) << r.message;
    }
}

TEST(EpiReader, KeepsGeneCaseOrientationCharAndLinesOrder) {
    TempDir dir;
    // Orientation keeps the first character of its word, so +strand gives '+'. The gene keeps its
    // case and its two bytes above 0x7f, which split_row would treat as separators.
    write_file(dir.file("d.epi"), "1 p1 3 5 Gene_a +strand\n2 p2 0 6 ENSG\xC3\xA9 -\n");
    EqtlData e;
    e.probe_variance = {1.0};  // not the reader's to touch
    Captured r = capture([&] { read_epi_file(e, dir.file("d.epi"), true); });
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_EQ(e.probe_gene, (std::vector<std::string>{"Gene_a", "ENSG\xC3\xA9"}));
    EXPECT_EQ(e.probe_orientation, (std::vector<char>{'+', '-'}));
    EXPECT_EQ(e.probe_gd, (std::vector<int>{3, 0}));
    EXPECT_EQ(e.probe_include, (std::vector<int>{0, 1}));
    EXPECT_EQ(e.probe_variance, (std::vector<double>{1.0}));
    const std::string f = dir.file("d.epi");
    EXPECT_EQ(r.out, "Reading eQTL probe information from [" + f + "].\n2 Probes to be included from [" + f + "].\n");
}

TEST(EsiReader, LongNamesAndAllelesKeepTheirText) {
    TempDir dir;
    // The 21-character name stands between two rows named rs1, and the rename must still find the
    // first of them: row 3 becomes rs1_3.
    write_file(dir.file("d.esi"), "1 rs1 0 1 a g\n1 chr1:123456789:ACGT:A 0 2 acgtacgt a 0.2\n1 rs1 0 3 A G\n");
    EqtlData e;
    const Captured r = read_esi(e, dir.file("d.esi"), true);
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_EQ(e.snp_name, (std::vector<std::string>{"rs1", "chr1:123456789:ACGT:A", "rs1_3"}));
    EXPECT_EQ(e.snp_allele1, (std::vector<std::string>{"A", "ACGTACGT", "A"}));
    EXPECT_EQ(e.snp_allele2, (std::vector<std::string>{"G", "A", "G"}));
}
