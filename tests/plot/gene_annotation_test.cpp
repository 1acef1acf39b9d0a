// The gene annotation readers of the plot exports and the lookups on them.
#include "plot/gene_annotation.h"

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// Runs the reader on text through a temporary file and returns the lists it filled. A failed read
// shows only in c, so a caller that passes none gets the lists as the failed read left them.
GeneAnnotation read_five(const std::string& text, Captured* c = nullptr) {
    TempDir dir;
    write_file(dir.file("g.txt"), text);
    GeneAnnotation g;
    Captured got = capture([&] { read_gene_annotation(dir.file("g.txt"), g); });
    if (c) *c = got;
    return g;
}

}  // namespace

TEST(GeneAnnotation, FiveAndFourColumnFiles) {
    Captured c;
    // One text covers the accepted forms: spaces, commas and tabs between columns, an empty line
    // that adds no row, a carriage return before the newline, and an upper-case X and lower-case
    // y, which become 23 and 24.
    GeneAnnotation g = read_five("1 100 200 GA +\n\nX,300,400,GB,-\r\ny\t5\t6 GC\t+\n", &c);
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_EQ(g.chr, (std::vector<int>{1, 23, 24}));
    EXPECT_EQ(g.start, (std::vector<int>{100, 300, 5}));
    EXPECT_EQ(g.end, (std::vector<int>{200, 400, 6}));
    EXPECT_EQ(g.name, (std::vector<std::string>{"GA", "GB", "GC"}));
    EXPECT_EQ(g.strand, (std::vector<std::string>{"+", "-", "+"}));
    EXPECT_NE(c.out.find("3 gene annotation infomation to be included from ["), std::string::npos);
    // Four columns leave the strand list alone; chr1 and X1 are no numbers.
    g = read_five("chr1 1 2 GA\nX1 3 4 GB\n");
    EXPECT_EQ(g.chr, (std::vector<int>{0, 0}));
    EXPECT_TRUE(g.strand.empty());
}

TEST(GeneAnnotation, ColumnAndRangeErrors) {
    // The first row fixes the column count at four or five and later rows must keep it. Row
    // numbers count empty lines, so the bad row after two of them is row 4. A line of blanks is an
    // error where an empty line is not. 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits.
    struct Case {
        std::string text, message;
    } cases[] = {
        {"1 100 200 GA\n", ""},
        {"1 100 200\n", "ERROR: column number is not correct in row 1!\n"},
        {"1 1 2 GA +\n1 3 4 GB\n", "ERROR: column number is not correct in row 2!\n"},
        {"1 1 2 GA\n1 3 4 GB\n1 5 6 GC +\n", "ERROR: column number is not correct in row 3!\n"},
        {"1 1 2 GA\n   \n", "ERROR: column number is not correct in row 2!\n"},
        {"1 1 2 GA\n\n\n1 3 4 GB 5 6\n", "ERROR: column number is not correct in row 4!\n"},
        {"1 1 4294967297 GA\n", "ERROR: the number 4294967297 in line 1 of ["},
        {"1 1 2 GA\n99999999999 3 4 GB\n", "ERROR: the number 99999999999 in line 2 of ["},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Captured c;
        read_five(k.text, &c);
        if (k.message.empty()) {
            EXPECT_FALSE(c.ended) << c.message;
            continue;
        }
        ASSERT_TRUE(c.ended);
        EXPECT_EQ(c.kind, ErrorKind::Exit);
        EXPECT_EQ(c.status, 1);
        EXPECT_FALSE(c.to_stderr);
        // Compares the start of the message, because the range errors go on with the path of the
        // temporary file.
        EXPECT_EQ(c.message.rfind(k.message, 0), 0u) << c.message;
    }
}

TEST(GeneAnnotation, FourColumnReaderTakesWords) {
    TempDir dir;
    write_file(dir.file("g.txt"), "1 10 20 GA extra words\n\nx 30\n");
    GeneAnnotation g;
    g.strand = {"kept"};
    Captured c = capture([&] { read_gene_annotation_four_columns(dir.file("g.txt"), g); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_EQ(g.chr, (std::vector<int>{1, 23}));
    EXPECT_EQ(g.start, (std::vector<int>{10, 30}));
    // The row "x 30" is accepted: its missing end reads as 0 and its missing name as an empty
    // string.
    EXPECT_EQ(g.end, (std::vector<int>{20, 0}));
    EXPECT_EQ(g.name, (std::vector<std::string>{"GA", ""}));
    EXPECT_EQ(g.strand, std::vector<std::string>{"kept"});
    EXPECT_NE(c.out.find("2 gene annotation infomation"), std::string::npos);
    for (auto reader : {read_gene_annotation, read_gene_annotation_four_columns}) {
        Captured missing = capture([&] { reader(dir.file("none.txt"), g); });
        ASSERT_TRUE(missing.ended);
        EXPECT_EQ(missing.kind, ErrorKind::Message);
        EXPECT_EQ(missing.message, "Error: can not open the file [" + dir.file("none.txt") + "] to read.");
    }
}

TEST(GeneAnnotation, LookupsKeepTheFirstRowAndWholeGenes) {
    GeneAnnotation g =
        read_five("1 100 200 GA +\n1 99 150 GB +\n1 150 301 GC -\n2 100 200 GD +\n1 100 300 GA -\n1 120 130 GE +\n");
    const NameMap index = gene_name_index(g);
    int32_t start = 0, end = 0;
    // GA stands in rows 0 and 4. The first row counts, so the end is 200 and not 300.
    gene_bounds(g, index, "GA", start, end);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 200);
    // An unknown gene overwrites the bounds of the lookup before with -9 rather than leaving them.
    gene_bounds(g, index, "none", start, end);
    EXPECT_EQ(start, -9);
    EXPECT_EQ(end, -9);
    // A gene from the lower to the upper bound is in; one base beyond is not.
    EXPECT_EQ(genes_in_region(g, 1, 100, 300), (std::vector<int32_t>{0, 4, 5}));
}
