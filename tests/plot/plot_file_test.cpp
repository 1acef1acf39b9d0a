// The regions, lists and file rules of the plot exports.
#include "plot/plot_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "data/summary_data.h"
#include "plot/plot_lists.h"
#include "support/capture.h"
#include "support/temp_files.h"

// Windows are in kb: the plot bounds reach wind to each side, the analysis bounds wind plus cis.
// For 10000500 with 1000 and 2000 the analysis runs 3000000 bp each way, 7000500 to 13000500, and
// its kb bounds round outwards to 7000 and 13001. The other cases hit the clamps at 0 and
// 2147483647.
TEST(PlotRegion, BoundsAreClampedAndKbBoundsCoverTheRegion) {
    struct Case {
        int bp, wind, cis;
        int lower, upper, a_lower, a_upper, kb_lower, kb_upper;
    } cases[] = {
        {300000, 500, 2000, 0, 800000, 0, 2800000, 0, 2800},
        {10000500, 1000, 2000, 9000500, 11000500, 7000500, 13000500, 7000, 13001},
        {2147483000, 1000, 2000, 2146483000, 2147483647, 2144483000, 2147483647, 2144483, 2147484},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bp);
        const PlotRegion r = plot_region_around(3, c.bp, c.wind, c.cis);
        EXPECT_EQ(r.chr, 3);
        EXPECT_EQ(r.lower, c.lower);
        EXPECT_EQ(r.upper, c.upper);
        EXPECT_EQ(r.analysis_lower, c.a_lower);
        EXPECT_EQ(r.analysis_upper, c.a_upper);
        EXPECT_EQ(r.analysis_kb_lower, c.kb_lower);
        EXPECT_EQ(r.analysis_kb_upper, c.kb_upper);
        // The products need 64 bits: in the last case 2147484 * 1000 is past the int32 maximum.
        EXPECT_LE(int64_t{r.analysis_kb_lower} * 1000, r.analysis_lower);
        EXPECT_GE(int64_t{r.analysis_kb_upper} * 1000, r.analysis_upper);
    }
    const PlotRegion r = plot_region_around(1, 1000567, 300, 0);
    EXPECT_EQ(r.plot_kb_lower, 700);
    EXPECT_EQ(r.plot_kb_upper, 1301);
}

// A name keeps the position and alleles of its first add, so the second "a" at 50 does not move it
// from 300. The columns must be reordered together, and c precedes a at 300 because it was added
// later.
TEST(PlotSnpTable, OnceEachByPositionLaterFirstAtATie) {
    PlotSnpTable t;
    t.add("a", 1, 300, "A", "G");
    t.add("b", 1, 100, "C", "T");
    t.add("a", 1, 50, "T", "T");  // already held: the first source stays
    t.add("c", 1, 300, "G", "A");
    t.add("d", 1, 200, "A", "C");
    t.order_by_position();
    EXPECT_EQ(t.name, (std::vector<std::string>{"b", "d", "c", "a"}));
    EXPECT_EQ(t.bp, (std::vector<int32_t>{100, 200, 300, 300}));
    EXPECT_EQ(t.a1, (std::vector<std::string>{"C", "A", "G", "A"}));
    EXPECT_TRUE(t.contains("d"));
}

TEST(PlotQtlRows, KeepRuleBlocksAndLdByName) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The missing mark counts in the standard error, not in the beta: a beta of -9 with se 0.1 is
    // an ordinary value.
    EXPECT_TRUE(plot_pair_kept(0.5f, 0.1f));
    EXPECT_TRUE(plot_pair_kept(-9.0f, 0.1f));
    EXPECT_TRUE(plot_pair_kept(0.0f, 0.1f));
    EXPECT_FALSE(plot_pair_kept(0.5f, 0.0f));  // no statistic reaches the tail
    EXPECT_FALSE(plot_pair_kept(0.0f, 0.0f));
    EXPECT_FALSE(plot_pair_kept(nan, 0.1f));
    EXPECT_FALSE(plot_pair_kept(inf, 0.1f));

    EqtlData e;
    e.snp_name = {"s0", "s1", "s2"};
    e.layout = ValueLayout::Dense;
    // Rows are probes and columns are SNPs. Probe 0 loses s1 to the -9 mark, probe 1 loses all
    // three, and probe 2 loses s2 to its zero standard error.
    e.dense_beta = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    e.dense_se = {{0.1f, -9, 0.1f}, {-9, -9, -9}, {0.1f, 0.2f, 0}};
    PlotQtlRows rows;
    for (int32_t p = 0; p < 3; ++p) append_probe_qtl_rows(e, p, rows);
    EXPECT_EQ(rows.snp, (std::vector<std::string>{"s0", "s2", "s0", "s1"}));
    EXPECT_EQ(rows.probe, (std::vector<int32_t>{0, 0, 2, 2}));
    // Runs of equal probe give no block to probe 1, which has no rows. block_start has one entry
    // more than there are blocks, so each block ends where the next begins.
    set_blocks_by_row_runs(rows);
    EXPECT_EQ(rows.block_probe, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(rows.block_start, (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(block_of_probe(rows, 2), 1);
    EXPECT_EQ(block_of_probe(rows, 1), -1);
    // Now each of the 3 probes has a block, probe 1 with the empty range 2 to 2, and the block
    // number equals the probe number.
    set_blocks_per_probe(rows, 3);
    EXPECT_EQ(rows.block_probe, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(rows.block_start, (std::vector<int32_t>{0, 2, 2, 4}));
    // Names of another probe's block and unknown names set nothing.
    fill_block_r(rows, 2, {"x", "s0", "s1", "s2"}, {0.1, 0.2, 0.3, 0.4}, 1, 4);
    // Block 2 covers rows 2 and 3, so s0 and s1 get their r there. Rows 0 and 1 are s0 and s2 of
    // block 0 and keep -9.
    EXPECT_EQ(rows.r, (std::vector<double>{-9, -9, 0.2, 0.3}));
    // A narrowed SNP list passes its other rows over.
    PlotQtlRows only;
    append_probe_qtl_rows(e, 0, only, {0, 0, 1});
    EXPECT_EQ(only.snp, std::vector<std::string>{"s2"});
    // No rows: one empty run list.
    PlotQtlRows none;
    set_blocks_by_row_runs(none);
    EXPECT_EQ(none.blocks(), 0u);
    EXPECT_EQ(none.block_start, std::vector<int32_t>{0});
}

namespace {
// The text that an append_plot_*_cell function appends.
template <class Append, class Value>
std::string cell_text(Append append, Value v) {
    // The line starts non-empty so that a function that assigned instead of appending would lose
    // two characters here and fail the comparison.
    std::string line = "x ";
    append(line, v);
    return line.substr(2);
}
}  // namespace

// The columns treat missing values differently. A p-value is NA when negative or not finite, and 0
// is a real value. An r is NA within a small tolerance of -9: 5e-7 away still counts, 1e-5 away is
// printed. A float cell prints -9 as a number, while a bound of -9 is NA.
TEST(PlotFile, CellTexts) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct PCase {
        double v;
        const char* text;
    } p_cases[] = {{-9, "NA"},
                   {-1, "NA"},
                   {nan, "NA"},
                   {inf, "NA"},
                   {0, "0.000000e+00"},
                   {1, "1.000000e+00"},
                   {1.2345678e-5, "1.234568e-05"}};
    for (const PCase& c : p_cases) EXPECT_EQ(cell_text(append_plot_p_cell, c.v), c.text) << c.v;
    struct RCase {
        double v;
        const char* text;
    } r_cases[] = {{-9, "NA"}, {-8.9999995, "NA"}, {-8.99999, "-8.99999"}, {-0.5, "-0.5"}, {1, "1"}, {nan, "NA"}};
    for (const RCase& c : r_cases) EXPECT_EQ(cell_text(append_plot_r_cell, c.v), c.text) << c.v;
    EXPECT_EQ(cell_text(append_plot_float_cell, 1234567.0f), "1.23457e+06");
    EXPECT_EQ(cell_text(append_plot_float_cell, 0.00001234f), "1.234e-05");
    EXPECT_EQ(cell_text(append_plot_float_cell, -9.0f), "-9");
    EXPECT_EQ(cell_text(append_plot_float_cell, std::numeric_limits<float>::quiet_NaN()), "NA");
    EXPECT_EQ(cell_text(append_plot_bound_cell, -9), "NA");
    EXPECT_EQ(cell_text(append_plot_bound_cell, -8), "-8");
}

// The prefix is cut at its last '/' and plot/ goes between the parts; without a '/' the folder is
// ./plot/. A backslash does not separate folders.
TEST(PlotFile, NamesStayInsideThePlotFolder) {
    struct Case {
        std::string prefix, probe, name;
    } cases[] = {
        {"zox", "P1", "./plot/zox.P1.txt"},         {"results/run1", "P1", "results/plot/run1.P1.txt"},
        {"a/b/c", "P1", "a/b/plot/c.P1.txt"},       {"/c", "P1", "/plot/c.P1.txt"},
        {"results/", "P1", "results/plot/.P1.txt"}, {"results\\run1", "P1", "./plot/results\\run1.P1.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(plot_file_name(c.prefix, c.probe), c.name) << c.prefix;
    for (const std::string probe : {"a/b", "..", ".", "/x"}) {
        Captured got = capture([&] { plot_file_name("res/run", probe); });
        ASSERT_TRUE(got.ended) << probe;
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.message, "Open error res/plot/run." + probe + ".txt\n");
    }
}

TEST(PlotFile, FolderIsMadeOrRefused) {
    TempDir dir;
    make_plot_folder(dir.file("plot/x.P.txt"));
    struct stat st;
    ASSERT_EQ(stat(dir.file("plot").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    make_plot_folder(dir.file("plot/x.P.txt"));  // an existing folder is used
    write_file(dir.file("file"), "x");
    Captured c = capture([&] { make_plot_folder(dir.file("file/x.P.txt")); });
    ASSERT_TRUE(c.ended);
    EXPECT_EQ(c.message, "ERROR: " + dir.file("file") + " exists and is not a folder.\n");
    // Just the last folder level is made, so a missing parent is an error. rfind at position 0
    // tests the start of the message and leaves the reason in brackets unchecked.
    c = capture([&] { make_plot_folder(dir.file("none/plot/x.P.txt")); });
    ASSERT_TRUE(c.ended);
    EXPECT_EQ(c.message.rfind("ERROR: can not make the folder " + dir.file("none/plot") + " (", 0), 0u);
}

TEST(PlotFile, WriterReportsOnlyAComplete) {
    TempDir dir;
    const std::string path = dir.file("a.txt");
    Captured c = capture([&] {
        PlotFileWriter w;
        w.open(path);
        w.line("$SNP 0");
        w.close();
    });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_EQ(read_file(path), "$SNP 0\n");
    EXPECT_EQ(c.out, "Information for plot has been saved in " + path + ".\n");
    // The folder is made again when missing; a file in its place cannot be.
    write_file(dir.file("file"), "x");
    c = capture([&] {
        PlotFileWriter w;
        // The parent is a regular file, and the message must name the output path rather than the
        // folder.
        w.open(dir.file("file/a.txt"));
    });
    ASSERT_TRUE(c.ended);
    EXPECT_EQ(c.message, "Open error " + dir.file("file/a.txt") + "\n");
    // A device that takes no data: the write error, and no completion line.
    c = capture([&] {
        PlotFileWriter w;
        w.open("/dev/full");
        // At 11 bytes a line this is 1.1 MB, more than a usual stream buffer holds, so the device
        // refuses data before close as well.
        for (int i = 0; i < 100000; ++i) w.line("$probe 0 P");
        w.close();
    });
    ASSERT_TRUE(c.ended);
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.message, "ERROR: in writing file /dev/full .\n");
    EXPECT_EQ(c.out.find("saved"), std::string::npos);
}
