/*
 * Runs the cis/trans/other selection on small hand-made entry lists and compares its two results,
 * the kept indices and the one summary line per probe. Entries are given by the p-value they
 * should have, which is turned into an effect with a standard error of 1. A helper runs the
 * selection with its output captured and turns the indices back into names, so the expected order
 * is part of each check. The text arena has to outlive the entries and the probe, whose strings it
 * holds.
 */
#include "besd/text/cis_trans_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/chi_square.h"
#include "data/besd_write.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

struct Spec {
    const char* snp;
    int chr;
    int bp;
    double p;  // 0: a missing SE
};

// Entries whose (beta / se)^2 has the upper tail p (se 1).
std::vector<TextEntry> entries_of(const std::vector<Spec>& specs, TextArena& texts) {
    std::vector<TextEntry> e;
    for (const Spec& s : specs) {
        TextEntry t;
        t.snp = texts.copy(s.snp);
        t.a1 = texts.copy("A");
        t.a2 = texts.copy("G");
        t.chr = s.chr;
        t.bp = s.bp;
        t.freq = 0.25f;
        t.se = s.p == 0 ? -9.0f : 1.0f;
        // The quantile inverts the tail probability, and with se 1 its square root is the effect:
        // p 1e-3 gives 3.29053. Rounding to float makes the p computed later only nearly equal to
        // s.p.
        t.beta = s.p == 0 ? -9.0f : static_cast<float>(std::sqrt(chi_square_quantile(s.p, 1.0)));
        e.push_back(t);
    }
    return e;
}

// The p the selection computes for an entry.
double p_of(const TextEntry& e) {
    // The division is in float, as in the selection, so a threshold taken from here equals the
    // entry's p exactly. A literal such as 1e-5 could fall on either side.
    const double z = static_cast<double>(e.beta / e.se);
    return chi_square_p_value(z * z, 1.0);
}

struct Selected {
    std::vector<std::string> kept;
    std::string line;  // the summary line
    Captured c;
};

Selected select(const std::vector<TextEntry>& entries, const TextProbe& probe, const SelectionSettings& s) {
    TempDir dir;
    FileWriter summary;
    EXPECT_TRUE(summary.open(dir.file("o.summary")));
    std::vector<int32_t> kept;
    Selected out;
    out.c = capture([&] { select_cis_trans_other_snps(kept, probe, entries, s, summary); });
    // The file is closed before it is read, so that buffered text has reached it. The folder goes
    // away on return, which is why the line is copied out.
    summary.close();
    out.line = read_file(dir.file("o.summary"));
    for (int32_t i : kept) out.kept.emplace_back(entries[static_cast<size_t>(i)].snp);
    return out;
}

TextProbe probe_at(TextArena& texts, int chr, int bp) {
    TextProbe p;
    p.probe_id = texts.copy("P1");
    p.gene = texts.copy("GENE");
    p.chr = chr;
    p.bp = bp;
    p.orientation = '+';
    return p;
}

// Windows are half-widths in base pairs: a cis window of 100 around a probe at 500 covers 400 to
// 600.
SelectionSettings settings(int cis, int trans, double trans_p = 5e-8, double other_p = 1e-5) {
    SelectionSettings s;
    s.cis_window_bp = cis;
    s.trans_window_bp = trans;
    s.trans_p = trans_p;
    s.other_p = other_p;
    return s;
}

TEST(CisTransSelection, WorkedExample) {
    TextArena texts;
    const std::vector<TextEntry> e = entries_of({{"a", 1, 450, 1e-3},
                                                 {"b", 1, 550, 0.5},
                                                 {"c", 1, 800, 1e-6},
                                                 {"d", 2, 100, 1e-6},
                                                 {"e", 2, 180, 0.2},
                                                 {"f", 2, 250, 1e-9},
                                                 {"g", 2, 400, 1e-10},
                                                 {"h", 2, 550, 0.3},
                                                 {"i", 2, 620, 0.01},
                                                 {"j", 2, 700, 2e-9},
                                                 {"k", 2, 950, 0.5}},
                                                texts);
    // a and b are cis whatever their p; c and d pass the other threshold. f opens a region that
    // takes in d, e and g; g is stronger, so the window moves to 200-600 and takes h. i at 620 is
    // outside until j opens 500-900, which reaches the earlier region and merges with it. k at 950
    // stays out. A top is kept before the neighbours it brings in, hence f before e and j before
    // i.
    Selected s = select(e, probe_at(texts, 1, 500), settings(100, 200));
    ASSERT_FALSE(s.c.ended) << s.c.message;
    EXPECT_EQ(s.kept, (std::vector<std::string>{"a", "b", "c", "d", "f", "e", "g", "h", "j", "i"}));
    // The line gives the probe, then chromosome, first and last position and count of the cis
    // SNPs, then the same for each trans region, then the count of other SNPs. d is counted in the
    // region, which leaves c as the one other SNP.
    EXPECT_EQ(s.line, "{P1,1,500}\t[1,450,550,2]\t<2,100,900,7>\t(1)\n");
}

TEST(CisTransSelection, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<Spec> entries;
        int probe_bp;
        int cis, trans;
        std::vector<std::string> kept;
        std::string line;
    };
    // A region's end is its top plus or minus the window, cut at 0, unless an entry joined on that
    // side: a lone top at 100 gives 0 to 300, while n at 1100 ends its region there and not at
    // 1200. A repeated name is left out of the count but can still open a region. Next to the cis
    // window the region starts at the last cis SNP, 550, although b at 650 is the nearest one it
    // takes.
    const std::vector<Case> cases = {
        {"empty", {}, 500, 100, 200, {}, "{P1,1,500}\t[]\t<>\t()\n"},
        {"nothing valid", {{"a", 1, 500, 0}, {"b", 2, 5, 0}}, 500, 100, 200, {}, "{P1,1,500}\t[]\t<>\t()\n"},
        {"cis bounds inclusive",
         {{"a", 1, 399, 0.5}, {"b", 1, 400, 0.5}, {"c", 1, 600, 0.5}, {"d", 1, 601, 0.5}},
         500,
         100,
         200,
         {"b", "c"},
         "{P1,1,500}\t[1,400,600,2]\t<>\t()\n"},
        {"lower cis bound 0", {{"a", 1, 0, 0.5}}, 50, 100, 200, {"a"}, "{P1,1,50}\t[1,0,0,1]\t<>\t()\n"},
        {"window edge: w joins, w + 1 does not",
         {{"a", 2, 799, 0.5}, {"b", 2, 1000, 1e-9}, {"c", 2, 1200, 0.5}, {"d", 2, 1401, 0.5}},
         500,
         100,
         200,
         {"b", "c"},
         "{P1,1,500}\t<2,800,1200,2>\t()\n"},
        {"lonely top", {{"t", 2, 100, 1e-9}}, 500, 100, 200, {"t"}, "{P1,1,500}\t[]\t<2,0,300,1>\t()\n"},
        {"repeated name kept once, its second copy still grows a region",
         {{"a", 1, 500, 0.5}, {"a", 3, 1000, 1e-9}, {"n", 3, 1100, 0.5}},
         500,
         100,
         200,
         {"a", "n"},
         "{P1,1,500}\t[1,500,500,1]\t<3,800,1100,1>\t()\n"},
        {"region stops at the cis window",
         {{"a", 1, 550, 0.5}, {"b", 1, 650, 0.5}, {"t", 1, 700, 1e-9}},
         500,
         100,
         200,
         {"a", "t", "b"},
         "{P1,1,500}\t[1,550,550,1]\t<1,550,900,2>\t()\n"},
        {"a region reaching the last one merges into it",
         {{"t1", 2, 100, 1e-9}, {"t2", 3, 100, 1e-9}, {"u", 3, 250, 0.5}, {"t3", 3, 400, 1e-9}},
         500,
         100,
         200,
         {"t1", "t2", "u", "t3"},
         "{P1,1,500}\t[]\t<2,0,300,1>\t<3,0,600,3>\t()\n"},
        {"an other entry absorbed by a later region",
         {{"o", 2, 100, 1e-6}, {"t", 2, 150, 1e-9}},
         500,
         100,
         200,
         {"o", "t"},
         "{P1,1,500}\t[]\t<2,100,350,2>\t()\n"},
        {"other threshold is strict", {{"o", 2, 100, 1e-5}}, 500, 100, 200, {}, "{P1,1,500}\t[]\t<>\t()\n"},
    };
    for (const Case& c : cases) {
        TextArena texts;
        const std::vector<TextEntry> e = entries_of(c.entries, texts);
        SelectionSettings s = settings(c.cis, c.trans);
        // The entry's own p becomes the threshold, so the case tests true equality; an other SNP
        // needs a smaller p.
        if (std::string(c.name) == "other threshold is strict") s.other_p = p_of(e[0]);
        Selected got = select(e, probe_at(texts, 1, c.probe_bp), s);
        ASSERT_FALSE(got.c.ended) << c.name;
        EXPECT_EQ(got.kept, c.kept) << c.name;
        std::string want = c.line;
        // Lines without a cis piece in the table have it empty.
        if (want.find('[') == std::string::npos) want.insert(want.find('}') + 2, "[]\t");
        EXPECT_EQ(got.line, want) << c.name;
    }
}

TEST(CisTransSelection, TransThresholdOpensARegionAtEqualityButDoesNotMoveTheTop) {
    TextArena texts;
    std::vector<TextEntry> e =
        entries_of({{"t", 2, 100, 1e-12}, {"u", 2, 300, 1e-9}, {"v", 2, 450, 0.5}, {"w", 3, 10, 1e-9}}, texts);
    // u's p equals the threshold: it joins, but the window stays around t, so
    // v (350 bp from t, 150 from u) does not; w opens a region of its own.
    Selected s = select(e, probe_at(texts, 1, 500), settings(100, 200, p_of(e[1])));
    EXPECT_EQ(s.kept, (std::vector<std::string>{"t", "u", "w"}));
    EXPECT_EQ(s.line, "{P1,1,500}\t[]\t<2,0,300,2>\t<3,0,210,1>\t()\n");
}

TEST(CisTransSelection, CisOnlyAndReportedCisRows) {
    TextArena texts;
    const std::vector<TextEntry> e =
        entries_of({{"a", 1, 450, 1e-3}, {"a", 1, 460, 1e-2}, {"t", 2, 100, 1e-9}, {"o", 3, 5, 1e-7}}, texts);
    SelectionSettings only = settings(100, 200);
    only.cis_only = true;
    Selected s = select(e, probe_at(texts, 1, 500), only);
    // The second copy of a, at 460, is inside the cis window but neither counts nor widens the
    // reported range. The trans and other candidates are left out in this mode.
    EXPECT_EQ(s.kept, std::vector<std::string>{"a"});
    EXPECT_EQ(s.line, "{P1,1,500}\t[1,450,450,1]\t<>\t()\n");

    TempDir dir;
    FileWriter log;
    ASSERT_TRUE(log.open(dir.file("tech.txt")));
    SelectionSettings report = settings(100, 200);
    report.drop_and_report_cis = true;
    // The settings hold a pointer to the log, so the log must stay open through the selection and
    // is closed just before its rows are read.
    report.technical_log = &log;
    Selected r = select(e, probe_at(texts, 1, 500), report);
    log.close();
    // In this mode the cis SNPs go to the log and the standard output instead of the kept list,
    // and the cis part of the summary is empty.
    EXPECT_EQ(r.kept, (std::vector<std::string>{"t", "o"}));
    EXPECT_EQ(r.line, "{P1,1,500}\t[]\t<2,0,300,1>\t(1)\n");
    const std::string rows = read_file(dir.file("tech.txt"));
    const std::vector<std::string> lines = split_lines(rows);
    ASSERT_EQ(lines.size(), 2u);  // both cis entries, the repeated name too
    EXPECT_EQ(lines[0], "a\t1\t450\tA\tG\t0.25\tP1\t1\t500\tGENE\t+\t3.29053\t1\t1.000000e-03");
    EXPECT_NE(r.c.out.find(lines[1] + "\n\n"), std::string::npos);  // each printed row is followed by an empty line
}

TEST(CisTransSelection, KeptIndicesAreAppended) {
    TextArena texts;
    const std::vector<TextEntry> e = entries_of({{"a", 1, 450, 1e-3}}, texts);
    TempDir dir;
    FileWriter summary;
    ASSERT_TRUE(summary.open(dir.file("s")));
    // The 7 stands for an index left by an earlier call. The selection must add to the list
    // without clearing it, and its own index 0 still counts from the start of e.
    std::vector<int32_t> kept = {7};
    select_cis_trans_other_snps(kept, probe_at(texts, 1, 500), e, settings(100, 200), summary);
    EXPECT_EQ(kept, (std::vector<int32_t>{7, 0}));
}

}  // namespace
