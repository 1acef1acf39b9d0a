/*
 * Checks the reader of ESD file lists, the ordering of probes and entries, and the arena that
 * holds their text. The list tests write text to a temporary file, run the reader under capture,
 * and look at either the parsed rows or the message the run ended with. Records carry plain
 * pointers into a TextArena, so a test keeps its arena alive for as long as it reads them.
 */
#include "besd/text/text_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.h"
#include "support/temp_files.h"

namespace {

const char* const kHeader = "Chr\tProbeID\tGD\tBP\tGene\tOrientation\tPath\n";

struct ListRun {
    Captured c;
    std::vector<TextProbe> probes;
    // Stays -1 when the reader ends the run before it returns a count.
    int32_t rows = -1;
};

// The caller supplies the arena because the probes in the result still point into it after this
// function has returned.
ListRun read_list(const std::string& text, TextArena& texts, bool needs_reference = false) {
    TempDir dir;
    const std::string path = dir.file("list");
    write_file(path, text);
    ListRun r;
    r.c = capture([&] { r.rows = read_esd_file_list(r.probes, texts, path, needs_reference); });
    return r;
}

TEST(EsdFileList, ReadsRowsWithTheirColumns) {
    TextArena texts;
    // The header has a lower-case chr and arbitrary names after it, and still passes. Rows may be
    // split by tabs, commas or spaces, and the blank line gives no row.
    ListRun r = read_list(std::string("chr a b c d e f\n") +
                              "1\tP1\t5\t1000\tG1\t+\tp1.esd\n"
                              "\n"
                              "x,P2,0,2000,G2,-,p2.esd,ref2\n"
                              "1 P1 5 1000 G1 + p1b.esd\n"
                              "Y\tNa\t0\t30\tG3\t*x\tp3.esd\n",
                          texts);
    ASSERT_FALSE(r.c.ended) << r.c.out;
    ASSERT_EQ(r.rows, 4);
    ASSERT_EQ(r.probes.size(), 4u);
    EXPECT_STREQ(r.probes[0].probe_id, "P1");
    EXPECT_EQ(r.probes[0].chr, 1);
    EXPECT_EQ(r.probes[0].genetic_distance, 5);
    EXPECT_EQ(r.probes[0].bp, 1000);
    EXPECT_STREQ(r.probes[0].gene, "G1");
    EXPECT_EQ(r.probes[0].orientation, '+');
    EXPECT_STREQ(r.probes[0].esd_path, "p1.esd");
    // A row of seven columns leaves the optional eighth null; the second row below has one.
    EXPECT_EQ(r.probes[0].extra_path, nullptr);
    EXPECT_EQ(r.probes[1].chr, 23);
    EXPECT_STREQ(r.probes[1].extra_path, "ref2");
    EXPECT_EQ(r.probes[3].chr, 24);
    EXPECT_STREQ(r.probes[3].probe_id, "Na");  // only NA and na are missing
    // The column holds "*x", of which only the first character is kept.
    EXPECT_EQ(r.probes[3].orientation, '*');
    // Two files of P1 count as one probe.
    EXPECT_NE(r.c.out.find("4 ESD files of total 3 probes to be included from"), std::string::npos) << r.c.out;
}

TEST(EsdFileList, BadListsStopWithTheirMessage) {
    struct Case {
        std::string text;
        std::string message;
        bool needs_reference = false;
    };
    const std::string h = kHeader;
    // Six columns are too few and nine too many, since seven or eight are accepted. The row with a
    // single field has no probe name to report, so its message ends in an empty one. Na counts as
    // missing for a position, although it passes as a probe ID in the test above.
    const std::vector<Case> cases = {
        {"", "ERROR: the first row of the file"},
        {"\n1\tP1\t0\t1\tG\t+\tp\n", "ERROR: the first row of the file"},
        {"Chromosome\tProbe\n", "should have headers that start with \"Chr\"."},
        {" \t\n", "should have headers that start with \"Chr\"."},
        {h + "1\tP1\t0\t1\tG\t+\n", "ERROR: column number is not correct in row 2 with probe name P1.\n"},
        {h + "1\tP1\t0\t1\tG\t+\tp\tq\tr\n", "ERROR: column number is not correct in row 2 with probe name P1.\n"},
        {h + "1\n", "ERROR: column number is not correct in row 2 with probe name .\n"},
        // Rows are named by their line, the blank line counted.
        {h + "1\tP1\t0\t1\tG\t+\tp1\n\n1\tNA\t0\t1\tG\t+\tp2\n", "ERROR: probe name is missing in row 4.\n"},
        {h + "na\tP1\t0\t1\tG\t+\tp\n",
         "ERROR: probe chromosome information or probe position information of probe P1 is missing in row 2.\n"},
        {h + "1\tP1\t0\tNa\tG\t+\tp\n",
         "ERROR: probe chromosome information or probe position information of probe P1 is missing in row 2.\n"},
        {h + "1\tP1\t0\t1\tG\t+\tna\n", "ERROR: ESD file path of probe P1 is missing in row 2.\n"},
        {h + "1\tP1\t0\t1\tG\t+\tp1\n1\tP1\t0\t2\tG\t+\tp2\n", "ERROR: probe P1 has multiple positions.\n"},
        // One id on two chromosomes is one probe at two positions too.
        {h + "1\tP1\t0\t1\tG\t+\tp1\n2\tP1\t0\t1\tG\t+\tp2\n", "ERROR: probe P1 has multiple positions.\n"},
        {h + "1\tP1\t0\t1\tG\t+\tp1\n1\tP2\t0\t1\tG\t+\tp1\n", "ERROR: Duplicated ESD file name found for p1.\n"},
        {h + "1\tP1\t0\t1\tG\t+\tp1\n", "ERROR: the reference file (column 8) of probe P1 is missing in row 2", true},
    };
    for (const Case& c : cases) {
        TextArena texts;
        ListRun r = read_list(c.text, texts, c.needs_reference);
        EXPECT_TRUE(r.c.ended) << c.text;
        EXPECT_EQ(r.c.status, 1) << c.text;
        // Some expected texts are only a part of the message, hence a search and not a comparison.
        EXPECT_NE(r.c.message.find(c.message), std::string::npos) << c.text << " -> " << r.c.message;
    }
}

TEST(EsdFileList, SamePathInOtherCaseAndXAsTwentyThreeMeet) {
    TextArena texts;
    // X is read as 23, so P1 has one position and not two. p.esd and P.esd differ in case and
    // therefore do not count as a duplicated file name.
    ListRun r = read_list(std::string(kHeader) + "X\tP1\t0\t5\tG\t+\tp.esd\n23\tP1\t0\t5\tG\t+\tP.esd\n", texts);
    ASSERT_FALSE(r.c.ended) << r.c.message;
    EXPECT_EQ(r.rows, 2);
}

TEST(EsdFileList, UnopenableList) {
    std::vector<TextProbe> probes;
    TextArena texts;
    Captured c = capture([&] { read_esd_file_list(probes, texts, "/nonexistent/list"); });
    EXPECT_TRUE(c.ended);
    EXPECT_EQ(c.message, "ERROR: can not open the file /nonexistent/list to read.\n");
}

TEST(TextRecords, PositionOrderIsStrictAndStable) {
    TextArena texts;
    auto probe = [&](int chr, int bp, const char* id) {
        TextProbe p;
        p.chr = chr;
        p.bp = bp;
        // The probe stores a pointer, so the ID is copied into the arena, which outlives the
        // returned record.
        p.probe_id = texts.copy(id);
        return p;
    };
    EXPECT_TRUE(compare_text_probes_by_position(probe(1, 500, "a"), probe(1, 900, "a")));
    EXPECT_TRUE(compare_text_probes_by_position(probe(1, 900, "a"), probe(2, 100, "a")));
    // IDs take no part in this comparison. Equal positions must compare false, or the function
    // would not be a strict ordering fit for sorting.
    EXPECT_FALSE(compare_text_probes_by_position(probe(1, 500, "a"), probe(1, 500, "b")));
    // Rows of one probe meet after sorting, in list order, even when another
    // probe shares their position.
    std::vector<TextProbe> rows = {probe(1, 7, "B"), probe(1, 7, "A"), probe(1, 3, "C"), probe(1, 7, "B"),
                                   probe(1, 7, "A")};
    rows[0].gene = texts.copy("B-first");
    rows[4].gene = texts.copy("A-second");
    // Position 3 puts C first; the four rows at 1:7 are then grouped by ID. Within an ID the list
    // order holds: A from index 1 precedes A from index 4, so "A-second" lands at index 2, and B
    // from index 0 lands at index 3.
    sort_text_probes_by_position_and_id(rows);
    std::vector<std::string> ids;
    for (const TextProbe& p : rows) ids.emplace_back(p.probe_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"C", "A", "A", "B", "B"}));
    EXPECT_STREQ(rows[2].gene, "A-second");
    EXPECT_STREQ(rows[3].gene, "B-first");

    std::vector<TextEntry> entries(3);
    // Chromosome outranks position: c at 2:1 sorts after a and b at 1:9, which tie and come out in
    // list order.
    entries[0].chr = 2, entries[0].bp = 1, entries[0].snp = texts.copy("c");
    entries[1].chr = 1, entries[1].bp = 9, entries[1].snp = texts.copy("a");
    entries[2].chr = 1, entries[2].bp = 9, entries[2].snp = texts.copy("b");
    sort_text_entries_by_position(entries);
    EXPECT_STREQ(entries[0].snp, "a");
    EXPECT_STREQ(entries[1].snp, "b");
    EXPECT_STREQ(entries[2].snp, "c");
    // Only the text pointers become null; numbers such as the position stay, so the records can
    // outlive the text they pointed to.
    reset_text_entry_strings(entries);
    EXPECT_EQ(entries[0].snp, nullptr);
    EXPECT_EQ(entries[0].bp, 9);
    reset_text_probe_strings(rows);
    EXPECT_EQ(rows[0].probe_id, nullptr);
    EXPECT_EQ(rows[0].gene, nullptr);
}

TEST(TextRecords, ArenaKeepsTextsUntilCleared) {
    TextArena texts;
    std::vector<char*> kept;
    std::string big(3 << 20, 'x');
    // The pointers are collected while the arena goes on growing, so a block that moved would show
    // up as damaged text below.
    for (int i = 0; i < 200000; ++i) kept.push_back(texts.copy("rs" + std::to_string(i)));
    char* large = texts.copy(big);
    char* empty = texts.copy("");
    // One flag gathers the 200000 comparisons, so a failure is reported once.
    bool ok = true;
    for (int i = 0; i < 200000; ++i) ok &= std::string(kept[static_cast<size_t>(i)]) == "rs" + std::to_string(i);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(large), big);
    EXPECT_STREQ(empty, "");
    // bytes() tells what the arena holds on to, not what is in use: the second filling leaves out
    // the 3 MiB text and must still give the same figure. After clear() the pointers in kept are
    // stale and are not read again.
    const size_t held = texts.bytes();
    texts.clear();
    for (int i = 0; i < 200000; ++i) texts.copy("rs" + std::to_string(i));
    EXPECT_EQ(texts.bytes(), held);  // the blocks are reused
    // Unlike clear(), release() gives the blocks back, so the figure drops to 0.
    texts.release();
    EXPECT_EQ(texts.bytes(), 0u);
}

}  // namespace
