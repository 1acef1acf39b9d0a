// The SNP set and gene list readers of the multi-SNP analysis.
#include "analysis/multi_snp_regions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotype/bfile.h"
#include "support/capture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// A reference SNP table: rsK on chromosome chr at bp.
BfileData reference_of(const std::vector<std::tuple<std::string, int, int>>& snps) {
    BfileData b;
    for (const auto& [name, chr, bp] : snps) {
        // The index is the table's size before the push on the next line, so it points at the row
        // being added: rs1 gets 0, rs2 gets 1. Swapping the two lines would shift each index by
        // one.
        b.snp_map[name] = static_cast<int>(b.snp_name.size());
        b.snp_name.push_back(name);
        b.snp_chr.push_back(chr);
        b.snp_bp.push_back(bp);
    }
    b.snp_num = static_cast<int>(b.snp_name.size());
    return b;
}

// The table is built on the first call and then shared, so tests get it as const. Its positions
// sit on the edges the cases need: rs1 to rs2 is exactly 1000000 bp, while rs1 to rs3 is 1000001.
// The SNP named "End" lets a case tell a SNP name from an end word.
const BfileData& reference() {
    static const BfileData b = reference_of({{"rs1", 1, 1000},
                                             {"rs2", 1, 1001000},
                                             {"rs3", 1, 1001001},
                                             {"rs4", 2, 500},
                                             {"rs5", 2, 2000000},
                                             {"rs6", 2, 3000001},
                                             {"End", 1, 500000}});
    return b;
}

}  // namespace

TEST(SnpSets, SetsSpansAndDroppedWords) {
    // names, snps, chr, start and end run in parallel, one entry for each set the reader is
    // expected to keep. The number of SNPs in count_line is the sum of the sizes in snps after
    // repeats and unknown names are gone.
    struct Case {
        std::string text;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> snps;
        std::vector<int> chr, start, end;
        bool warning;
        std::string count_line;
    };
    // A set with a single matched SNP starts and ends at the same position, as s2 does at 500. In
    // the first text, sx matches nothing, so it adds no entry and is left out of the count: 2 + 1
    // SNPs in 2 sets.
    const std::vector<Case> cases = {
        // Exactly 1 Mb: no warning; END/end close sets; a set of unknown SNPs is dropped.
        {"s1 rs1 rs2 END\nsx rsX end\n\ns2\nrs4\nend\n",
         {"s1", "s2"},
         {{"rs1", "rs2"}, {"rs4"}},
         {1, 2},
         {1000, 500},
         {1001000, 500},
         false,
         "3 SNPs in 2 sets have been matched and included.\n"},
        // One bp more warns once for two wide sets; a repeated SNP counts once.
        {"a rs1 rs3 rs1 END b rs4 rs6 rs4 END",
         {"a", "b"},
         {{"rs1", "rs3"}, {"rs4", "rs6"}},
         {1, 2},
         {1000, 500},
         {1001001, 3000001},
         true,
         "4 SNPs in 2 sets have been matched and included.\n"},
        // An end word right after another is ignored, "End" is an ordinary
        // word, and a last set without its end word is not read.
        {"END end s End rs2 end s2 rs4 rs5",
         {"s"},
         {{"End", "rs2"}},
         {1},
         {500000},
         {1001000},
         false,
         "2 SNPs in 1 sets have been matched and included.\n"},
        {"", {}, {}, {}, {}, {}, false, "0 SNPs in 0 sets have been matched and included.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        write_file(dir.file("sets"), c.text);
        // Each case needs a fresh object, because the reader adds to what the regions already hold
        // and sets of an earlier case would show up in the comparisons.
        SnpRegions r;
        Captured out = capture([&] { read_snp_sets(reference(), dir.file("sets"), r); });
        // The test stops here if the call ended early, since the comparisons below would then
        // describe a half-filled result.
        ASSERT_FALSE(out.ended) << out.message;
        EXPECT_EQ(r.name, c.names);
        EXPECT_EQ(r.snps, c.snps);
        EXPECT_EQ(r.chr, c.chr);
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.end, c.end);
        const std::string warning = "WARNING: The size of at least one SNP set is over 1Mb.\n";
        // The whole output is compared, not searched. This is what proves that two wide sets give
        // one warning and that a dropped set is passed over without a message.
        EXPECT_EQ(out.out,
                  "\nReading SNP sets from [" + dir.file("sets") + "].\n" + (c.warning ? warning : "") + c.count_line);
    }
}

// The reader must extend regions that are already filled. Its two failures take different forms:
// mixed chromosomes end the run with text on stdout, and a file that can't be opened throws.
TEST(SnpSets, AppendsAndFails) {
    TempDir dir;
    write_file(dir.file("sets"), "s rs4 END\n");
    SnpRegions r;
    // All five vectors get one entry, so they stay in step when the new set is added behind it.
    r.name = {"old"};
    r.chr = {9};
    r.start = {1};
    r.end = {2};
    r.snps = {{"x"}};
    Captured ok = capture([&] { read_snp_sets(reference(), dir.file("sets"), r); });
    ASSERT_FALSE(ok.ended);
    EXPECT_EQ(r.name, (std::vector<std::string>{"old", "s"}));
    EXPECT_EQ(r.snps.back(), std::vector<std::string>{"rs4"});

    // The set "ok" lies on chromosome 1 alone, while "bad" joins rs1 on chromosome 1 with rs4 on
    // chromosome 2. The message must name the second set, so a valid set before it doesn't hide
    // the mix.
    write_file(dir.file("two"), "ok rs1 END bad rs1 rs4 END\n");
    Captured two = capture([&] { read_snp_sets(reference(), dir.file("two"), r); });
    EXPECT_TRUE(ended_on_stdout(two, "ERROR: SNPs from different chromosomes found in SNP set: bad.\n")) << two.message;
    Captured missing = capture([&] { read_snp_sets(reference(), dir.file("none"), r); });
    EXPECT_TRUE(threw_message(missing, "Error: can not open the file [" + dir.file("none") + "] to read."));
}

TEST(GenePositions, FieldsChromosomesAndBadLines) {
    TempDir dir;
    // Each line uses another separator: comma, semicolon, space and tab. The numbers cover the
    // lenient parsing too: "abc" reads as 0, and "+40x" reads as 40 because the rest after the
    // digits is dropped.
    write_file(dir.file("genes"), "X,100,200,G1\nY;1;2;G2\n7 abc -5 G3\n12\t+40x\t9\tG4\n");
    SnpRegions r;
    Captured c = capture([&] { read_gene_positions(dir.file("genes"), r); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_EQ(r.name, (std::vector<std::string>{"G1", "G2", "G3", "G4"}));
    // The letters X and Y become the codes 23 and 24, and numeric chromosomes stay as they are.
    EXPECT_EQ(r.chr, (std::vector<int>{23, 24, 7, 12}));
    EXPECT_EQ(r.start, (std::vector<int>{100, 1, 0, 40}));
    // Negative ends are kept, and an end may lie before its start (0 to -5, 40 to 9): the reader
    // doesn't check or swap the two.
    EXPECT_EQ(r.end, (std::vector<int>{200, 2, -5, 9}));
    // A gene list fills only the positions, so after this reader snps isn't parallel to name.
    EXPECT_TRUE(r.snps.empty());
    EXPECT_EQ(c.out, "Reading physical positions of the genes from [" + dir.file("genes") +
                         "].\nPhysical positions of 4 genes have been include.\n");

    // A line must have exactly four fields: five, three and none are all refused. The blank line
    // is an error even between two good ones, unlike in the SNP set file, where blank lines merely
    // separate words.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"1 100 200 G1 +\n", "Error: in line \"1 100 200 G1 +\"."},
        {"1 100 200 G1\n\n2 3 4 G2\n", "Error: in line \"\"."},
        {"1 100 200\n", "Error: in line \"1 100 200\"."},
    };
    for (const auto& [text, message] : bad) {
        write_file(dir.file("bad"), text);
        SnpRegions b;
        Captured e = capture([&] { read_gene_positions(dir.file("bad"), b); });
        EXPECT_TRUE(threw_message(e, message)) << e.message;
    }
    Captured missing = capture([&] { read_gene_positions(dir.file("none"), r); });
    EXPECT_TRUE(threw_message(missing, "Error: can not open the file [" + dir.file("none") + "] to read."));
}
