// Query-layout files converted into BESD: the header, row, SNP, probe and SE
// rules, the storages, read back independently.
#include "besd/make/query_file_convert.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>

#include "besd/make/make_besd.h"
#include "support/besd_read_back.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

const char* kHeader = "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n";

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One data row, each field kept as text so that a test can put "NA", a bad number or a format
// string in any column. The defaults form a row the converter accepts, so a test changes just the
// field it is about.
struct Row {
    std::string snp = "rs1", chr = "1", bp = "100", a1 = "A", a2 = "G", freq = "0.3";
    std::string probe = "p1", probe_chr = "1", probe_bp = "1000", gene = "G1", orientation = "+";
    std::string b = "0.1", se = "0.05", p = "0.01";
    std::string text() const {
        return snp + "\t" + chr + "\t" + bp + "\t" + a1 + "\t" + a2 + "\t" + freq + "\t" + probe + "\t" + probe_chr +
               "\t" + probe_bp + "\t" + gene + "\t" + orientation + "\t" + b + "\t" + se + "\t" + p + "\n";
    }
};

// Sets the six fields the tests vary most. The chromosomes, alleles, frequency and probe position
// keep their defaults, so rows built for one probe agree on its place unless a test moves them,
// and a test that moves a probe has to do so in each of its rows.
Row row(const std::string& snp, const std::string& bp, const std::string& probe, const std::string& b = "0.1",
        const std::string& se = "0.05", const std::string& p = "0.01") {
    Row r;
    r.snp = snp;
    r.bp = bp;
    r.probe = probe;
    r.b = b;
    r.se = se;
    r.p = p;
    return r;
}

std::string query(const std::vector<Row>& rows) {
    std::string text = kHeader;
    for (const Row& r : rows) text += r.text();
    return text;
}

// Runs the conversion in this process on q.txt, with output prefix "o" in the same folder, and
// returns what it printed and whether it ended the run. A second call with the same TempDir writes
// q.txt again and leaves the first call's output in place, so checks that a file is absent need a
// fresh folder. make_besd is set for both storages; make_besd_dense tells them apart.
Captured convert(const TempDir& dir, const std::string& text, bool dense, int add_n = -9) {
    write_file(dir.file("q.txt"), text);
    Options o;
    o.make_besd = true;
    o.make_besd_dense = dense;
    o.qfile_mark = true;
    o.qfile = dir.file("q.txt");
    o.out_prefix = dir.file("o");
    o.add_n = add_n;
    return capture([&] { make_besd_from_query_file(o); });
}

// Turns b and a two-sided p back into an SE: |b| over the root of the chi-square value (1 degree
// of freedom) whose upper tail is p. For b 0.2 and p 0.01 that value is 6.635, its root 2.576 and
// the SE 0.0776. The complement form takes p itself: 1 - p would round to 1 for a tiny p such as
// 1e-200 and lose it.
double derived_se(double b, double p) {
    boost::math::chi_squared chi(1.0);
    return std::fabs(b / std::sqrt(boost::math::quantile(boost::math::complement(chi, p))));
}

TEST(QueryFileConvert, DenseFileHoldsEveryCellInPositionOrder) {
    TempDir dir;
    // 2 probes x 3 SNPs, 5 rows: density 5/6. Listed out of position order.
    Row far = row("rs3", "300", "p2", "0.3", "0.02", "NA");
    // Position 500 puts p2 ahead of p1, which stays at 1000, although p1 is listed first. The
    // other p2 row below gets the same 500, so the probe has one position.
    far.probe_bp = "500";
    // With the SE column "NA", this row's SE can come from the p-value alone.
    Row r4 = row("rs3", "300", "p1", "-0.4", "NA", "1e-4");
    Captured c = convert(dir,
                         query({row("rs2", "200", "p1", "0.2", "0.05", "0.01"), far, row("rs1", "100", "p1"), r4,
                                [] {
                                    // The reverse of r4: no p-value, so the SE column is stored as
                                    // it stands.
                                    Row r = row("rs1", "100", "p2", "0.5", "0.06", "NA");
                                    r.probe_bp = "500";
                                    return r;
                                }()}),
                         true, 500);
    ASSERT_FALSE(c.ended) << c.message << c.out;
    EXPECT_TRUE(holds(c.out, "5 SNPs to be included from")) << c.out;
    EXPECT_TRUE(holds(c.out, "Saving sample size 500 to the file " + dir.file("o") + ".besd.\n"));
    const ReadBackBesd b = read_back_besd(dir.file("o"));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.format_word, 5);
    EXPECT_EQ(b.sample_size, 500);
    // 64 bytes stand before the values, then each of the 2 x 3 cells takes 8 bytes for a float
    // effect and a float SE: 64 + 48 = 112. The absent p2/rs2 cell takes its 8 bytes as well.
    EXPECT_EQ(b.file_size, 64u + 8u * 2 * 3);
    ASSERT_EQ(b.epi.size(), 2u);
    EXPECT_EQ(b.epi[0], (std::vector<std::string>{"1", "p2", "0", "500", "G1", "+"}));
    EXPECT_EQ(b.epi[1][1], "p1");
    ASSERT_EQ(b.esi.size(), 3u);
    EXPECT_EQ(b.esi[0], (std::vector<std::string>{"1", "rs1", "0", "100", "A", "G", "0.3"}));
    EXPECT_EQ(b.esi[2][1], "rs3");
    // p2 lacks rs2: left out of the read-back pairs (-9 in the file).
    ASSERT_EQ(b.probes[0].size(), 2u);
    // Pairs carry the index of the .esi row, so p2 has 0 (rs1) and 2 (rs3).
    EXPECT_EQ(b.probes[0][0].snp, 0u);
    // Exact comparison is possible because "NA" as p leaves the SE column untouched but for its
    // rounding to float.
    EXPECT_EQ(b.probes[0][0].se, 0.06f);
    EXPECT_EQ(b.probes[0][1].beta, 0.3f);
    ASSERT_EQ(b.probes[1].size(), 3u);
    // The file gives 0.05 for this row, yet about 0.0776 is expected: a usable p-value wins over
    // the SE column. The relative tolerance covers the rounding to float.
    EXPECT_NEAR(b.probes[1][1].se, derived_se(0.2, 0.01), 1e-6 * derived_se(0.2, 0.01));
    EXPECT_NEAR(b.probes[1][2].se, derived_se(-0.4, 1e-4), 1e-6 * derived_se(-0.4, 1e-4));
}

TEST(QueryFileConvert, LowDensityKeepsEveryRowInFileOrder) {
    TempDir dir;
    // 4 probes x 5 SNPs, 8 rows: exactly 0.4, so sparse with every value.
    std::vector<Row> rows;
    // Each entry is {probe, SNP}. Probe 0 lists SNP 4 before SNP 0, and that order is what the
    // checks on its pairs look for.
    const std::vector<std::pair<int, int>> cells = {{0, 4}, {0, 0}, {1, 1}, {1, 3}, {2, 2}, {3, 3}, {3, 0}, {2, 4}};
    for (auto [p, s] : cells)
        rows.push_back(row("rs" + std::to_string(s), std::to_string(100 * (s + 1)), "p" + std::to_string(p)));
    // Takes the digit of the probe name, so "p3" goes to 1030. The rows of one probe thus agree on
    // its position, and the .epi order equals the probe number that the checks index by.
    for (Row& r : rows) r.probe_bp = std::to_string(1000 + 10 * (r.probe[1] - '0'));
    Captured c = convert(dir, query(rows), true);
    ASSERT_FALSE(c.ended) << c.message;
    const ReadBackBesd b = read_back_besd(dir.file("o"));
    ASSERT_EQ(b.error, "");
    // Dense storage was asked for, but at this density the file carries the sparse word 3 instead
    // of 5.
    EXPECT_EQ(b.format_word, 3);
    EXPECT_EQ(b.sample_size, -9);
    ASSERT_EQ(b.probes.size(), 4u);
    ASSERT_EQ(b.probes[0].size(), 2u);
    EXPECT_EQ(b.probes[0][0].snp, 4u);  // file order, not position order
    EXPECT_EQ(b.probes[0][1].snp, 0u);
    // Two stored numbers for each of the 8 rows, an effect and an SE.
    EXPECT_EQ(b.value_count, 16u);
}

// Every row left out would give a data set without probes and SNPs, which no
// reader takes: the run ends, nothing written.
TEST(QueryFileConvert, NoAcceptedRowEndsTheRun) {
    TempDir dir;
    Captured c = convert(dir, query({row("rs1", "100", "p1", "NA")}), true);
    ASSERT_TRUE(c.ended);
    EXPECT_EQ(c.status, 1);
    EXPECT_TRUE(holds(c.out,
                      "WARNING: this row is omitted because the effect size of the SNP is missing (\"NA\").\n"
                      "rs1\t1\t100"));
    EXPECT_TRUE(holds(c.message, "ERROR: no data row was kept from the query file " + dir.file("q.txt") + ".\n"))
        << c.message;
    // The folder may hold nothing but the input: an .esi, .epi or .besd begun before the run ended
    // would show up here.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"q.txt"});
}

// The SE of each row, by its p and SE fields.
TEST(QueryFileConvert, StandardErrorRule) {
    struct Case {
        std::string b, se, p;
        double expected;  // NaN: derived from b and p; 0: the pair is missing
        std::string warning = "WARNING: 1 rows whose standard error is 0 or not finite are stored as missing.\n";
    };
    // NaN serves as a mark, not as a number: it compares unequal to 0, so such a case passes the
    // missing-pair branch and is caught by isnan() further down.
    const double derived = std::nan("");
    // A p-value strictly between the extremes overrides the SE column. At 1e-200 or 1 the SE
    // column is used if it has a number. Without one, 1e-200 still gives an SE, while p 1 means
    // dividing by a chi-square of 0, so the pair is missing. An effect of 0 derives an SE of 0 and
    // is missing too, despite its 0.3. "nA" and "na" count as "NA". 1e39 exceeds the largest
    // float, about 3.4e38.
    const std::vector<Case> cases = {
        {"0.1", "0.05", "0.01", derived},
        {"0.1", "0.05", "1e-200", 0.05},
        {"0.1", "NA", "1e-200", derived},
        {"0.1", "0.2", "1", 0.2},
        {"0.1", "NA", "1", 0},
        {"0.1", "0.3", "NA", 0.3},
        {"0.1", "nA", "0", derived},
        {"0", "0.3", "0.5", 0},
        {"0.2", "1e39", "na", 0,
         "WARNING: 1 rows of the file {q} are omitted because their effect or SE lies beyond single precision"},
        {"0.2", "-0.3", "na", 0, "WARNING: 1 rows of the file {q} are omitted because their SE is not a positive"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.b + " " + k.se + " " + k.p);
        TempDir dir;
        // rs2 keeps a value in the data set whatever becomes of rs1's.
        Captured c = convert(dir, query({row("rs1", "100", "p1", k.b, k.se, k.p), row("rs2", "200", "p1")}), true);
        ASSERT_FALSE(c.ended) << c.message;
        const ReadBackBesd b = read_back_besd(dir.file("o"));
        ASSERT_EQ(b.error, "");
        ASSERT_FALSE(b.probes[0].empty());
        // rs2 has index 1 in every case, so rs1 keeps its .esi row even when its own pair is not
        // stored.
        EXPECT_EQ(b.probes[0].back().snp, 1u);  // rs2
        if (k.expected == 0) {
            EXPECT_EQ(b.probes[0].size(), 1u);
            std::string warning = k.warning;
            // The path is known only once the folder exists, hence the placeholder. The test for
            // it is needed because the default warning has none, and replace() throws when given
            // npos as its start.
            if (warning.find("{q}") != std::string::npos) warning.replace(warning.find("{q}"), 3, dir.file("q.txt"));
            EXPECT_TRUE(holds(c.out, warning)) << c.out;
            continue;
        }
        ASSERT_EQ(b.probes[0].size(), 2u);
        EXPECT_EQ(b.probes[0][0].snp, 0u);  // rs1
        double want = k.expected;
        // A p of 0 has no finite chi-square value. The converter puts the smallest normal double
        // in its place, so the expected SE is derived from that same number.
        if (std::isnan(want)) want = derived_se(std::stod(k.b), k.p == "0" ? 2.2250738585072014e-308 : std::stod(k.p));
        EXPECT_NEAR(b.probes[0][0].se, want, 1e-6 * want);
        if (k.p == "0") {
            EXPECT_TRUE(
                holds(c.out, "WARNING: p-value of 0 found in row 2 and changed to min double value 2.225074e-308.\n"));
        }
    }
}

TEST(QueryFileConvert, SwappedAllelesNegateTheEffect) {
    TempDir dir;
    Row second = row("rs1", "100", "p2", "0.1234567");
    // Lower case checks that the alleles are matched without regard to case; the third row repeats
    // the swap in upper case. The first row, A over G, sets the alleles the .esi keeps.
    second.a1 = "g";
    second.a2 = "a";
    // Positions 2000 and 3000, after p1's default 1000, keep the probes in the order p1, p2, p3
    // that the indexes below rely on.
    second.probe_bp = "2000";
    Row third = row("rs1", "100", "p3", "0.5");
    third.probe_bp = "3000";
    third.a1 = "G";
    third.a2 = "A";
    Captured c = convert(dir, query({row("rs1", "100", "p1"), second, third}), true);
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_TRUE(holds(c.out,
                      "WARING: switched ref allele with alt allele of SNP rs1 found. Then the sign of beta "
                      "value is changed.\n"));
    const ReadBackBesd b = read_back_besd(dir.file("o"));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.esi[0][4], "A");
    EXPECT_EQ(b.esi[0][5], "G");
    // The effect has seven digits on purpose: negating it by way of six-decimal text would give a
    // different float, which this exact comparison would catch.
    EXPECT_EQ(b.probes[1][0].beta, static_cast<float>(-0.1234567));  // the number, not "-0.123457"
    EXPECT_EQ(b.probes[2][0].beta, -0.5f);
}

TEST(QueryFileConvert, ChromosomeCodesAndUnplacedRows) {
    TempDir dir;
    // Lower-case "x" must be read as chromosome 23 for the SNP and for the probe.
    Row x = row("rsx", "5", "px");
    x.chr = "x";
    x.probe_chr = "x";
    Captured c = convert(dir, query({x}), true);
    ASSERT_FALSE(c.ended) << c.message;
    const ReadBackBesd b = read_back_besd(dir.file("o"));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.esi[0][0], "23");
    EXPECT_EQ(b.epi[0][0], "23");
    // A row without a chromosome would give an .esi its reader refuses.
    Row unplaced = row("rsna", "NA", "pna");
    unplaced.chr = "NA";
    // The probe's chromosome is unusable as well, yet the message expected is the one about the
    // SNP, so the SNP's chromosome has to be reported first.
    unplaced.probe_chr = "X1";
    c = convert(dir, query({x, unplaced}), true);
    EXPECT_TRUE(ended_on_stdout(c, "ERROR: the SNP chromosome \"NA\" in line 3 of the file " + dir.file("q.txt") +
                                       " is not X, Y or a whole number from 1.\n"))
        << c.message;
}

TEST(QueryFileConvert, FrequencyRules) {
    struct Case {
        std::string freq;
        bool ok;
    };
    // The bounds themselves are refused, and so are values very close to them: 0.99999999 and 1e-8
    // lie between 0 and 1 and still end the run. A missing frequency is accepted.
    const std::vector<Case> cases = {{"1", false}, {"0.99999999", false}, {"1e-8", false},
                                     {"0", false}, {"0.5", true},         {"NA", true}};
    for (const Case& k : cases) {
        TempDir dir;
        // Both rows carry the tested frequency. The error must name row 2, the first of them, and
        // the "NA" warning must come once for the two rows together.
        Row a = row("rs1", "100", "p1"), b2 = row("rs2", "200", "p1");
        a.freq = b2.freq = k.freq;
        Captured c = convert(dir, query({a, b2}), true);
        EXPECT_EQ(c.ended, !k.ok) << k.freq << c.message;
        if (!k.ok) {
            EXPECT_EQ(c.message, "ERROR: Allele frequency should be between 0 and 1 in row 2.\n");
        }
        if (k.freq == "NA") {
            const std::string warn = "WARING: allele frequency of one or more SNPs are missing.\n";
            // The first and last places of the warning coincide when it was printed once. They
            // also coincide, both npos, when it was not printed, so the next check is needed as
            // well.
            EXPECT_EQ(c.out.find(warn), c.out.rfind(warn));
            EXPECT_NE(c.out.find(warn), std::string::npos);
            EXPECT_EQ(read_back_besd(dir.file("o")).esi[0][6], "NA");
        }
    }
}

TEST(QueryFileConvert, ErrorsEndTheRunBeforeAnyOutput) {
    // Takes the row by value, so base stays as it was for the cases that follow; the member
    // pointer picks the field to overwrite.
    auto with = [](Row r, std::string Row::*field, const std::string& v) {
        r.*field = v;
        return r.text();
    };
    const Row base = row("rs1", "100", "p1");
    const std::string head = kHeader, first = base.text();
    // From here on, each row is acceptable alone and conflicts only when it follows base. Rows
    // that repeat rs1 use probe p2, and rows that repeat p1 use rs2; otherwise they would be
    // reported as duplicates of the pair rs1/p1 and the intended check would not be reached.
    Row other_snp_bp = base;
    other_snp_bp.probe = "p2";
    other_snp_bp.bp = "101";
    Row other_alleles = base;
    other_alleles.probe = "p2";
    other_alleles.a2 = "C";
    Row other_chr = base;
    other_chr.probe = "p2";
    other_chr.chr = "2";
    Row probe_moved = row("rs2", "200", "p1");
    probe_moved.probe_bp = "1001";
    Row probe_chr = row("rs2", "200", "p1");
    probe_chr.probe_chr = "2";
    struct Case {
        bool dense;
        std::string text;
        std::string message;
    };
    // Each message is searched for as a part of the real one, so it may stop before a path or a
    // repeated row. An empty message marks input that has to be accepted.
    const std::vector<Case> cases = {
        {false, "", "ERROR: the first row of the file "},
        {false, "\n", "ERROR: the first row of the file "},
        {false, "SNPs a\n", "ERROR: the headers of query file should start with \"SNP\".\n"},
        {false, "#SNP a\n", "ERROR: the headers of query file should start with \"SNP\".\n"},
        {false, "snp a b c d e f g h i j k l\n" + first,
         "ERROR: the input file could be in the old Query format. Please update it by adding one column of the "
         "effect allele frequency.\n"},
        {false, head + "rs1 1 100\n", "ERROR: the number of columns is incorrect in row 2.\n"},
        {false, head + "\n", "ERROR: the number of columns is incorrect in row 2.\n"},
        // Rows are named by their line, a row left out before counted too.
        {false, head + with(base, &Row::b, "na") + "rs1 1 100 A G 0.3 p1 1 1000 G1 + 0.1 0.05\n",
         "ERROR: the number of columns is incorrect in row 3.\n"},
        {true, head + with(base, &Row::snp, "NA"), "ERROR: SNP name is \"NA\".\n"},
        {false, head + with(base, &Row::chr, "NA"), "ERROR: chromosome infomation of SNP is \"NA\".\n"},
        {false, head + with(base, &Row::probe, "na"), "ERROR: Probe name is missing.\n"},
        {false, head + with(base, &Row::probe_chr, "NA"), "ERROR: chromosome infomation of probe is \"NA\". \n"},
        {false, head + with(base, &Row::bp, "NA"), "ERROR: SNP position is \"NA\". \n"},
        {false, head + with(base, &Row::probe_bp, "NA"), "ERROR: probe position is \"NA\". \n"},
        {false, head + first + with(row("rs2", "1", "p1"), &Row::p, "-0.1"),
         "ERROR: p-value should be positive in row 3.\nrs2\t1\t1"},
        {false, head + with(base, &Row::p, "1.01"), "ERROR: p-value should not be larger than 1 in row 2.\n"},
        {true, head + with(base, &Row::p, "%s%n%s"), ""},  // a row is never a format
        {false, head + first + first, "ERROR: duplicated records found for the SNP rs1 and the probe p1.\n"},
        {false, head + first + other_chr.text(),
         "ERROR: the same SNP ID rs1 on different chromosomes, please check.\n"},
        {false, head + first + other_snp_bp.text(),
         "ERROR: multiple positions found for the same SNP rs1 on Chromosome 1, please check.\n"},
        {false, head + first + other_alleles.text(),
         "ERROR: inconsistent alleles for the SNP rs1 with multiple alleles <A,G> and <A,C>.\n"},
        {false, head + first + probe_chr.text(), "ERROR: the same probe ID p1 found on different chromosomes.\n"},
        {false, head + first + probe_moved.text(), "ERROR: multiple posisions found for the same probe p1.\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // A new folder for each case, so that a missing o.epi or o.besd shows this run wrote none.
        TempDir dir;
        Captured c = convert(dir, k.text, k.dense);
        if (k.message.empty()) {  // "%s%n%s" reads as the number 0: a p of 0, nothing printed through it
            EXPECT_FALSE(c.ended) << c.message;
            continue;
        }
        EXPECT_TRUE(c.ended);
        EXPECT_EQ(c.status, 1);
        EXPECT_TRUE(holds(c.message, k.message)) << c.message;
        EXPECT_FALSE(file_exists(dir.file("o.epi")));
        EXPECT_FALSE(file_exists(dir.file("o.besd")));
    }
}

// Dense storage leaves a missing probe id unchecked; missing chromosomes and
// positions, which the .esi and .epi readers would refuse, stop it too.
TEST(QueryFileConvert, DenseModeAcceptsAMissingProbeIdOnly) {
    TempDir dir;
    // The probe id "NA" is taken as an ordinary name and reaches the .epi unchanged.
    Row r = row("rs1", "100", "NA");
    Captured c = convert(dir, query({r}), true);
    ASSERT_FALSE(c.ended) << c.message;
    const ReadBackBesd b = read_back_besd(dir.file("o"));
    EXPECT_EQ(b.epi[0], (std::vector<std::string>{"1", "NA", "0", "1000", "G1", "+"}));
    // The row keeps its "NA" id, so the second run shows that the position is what stops it. Dense
    // storage has its own wording here, unlike the "probe position is" message of the selecting
    // storage.
    r.probe_bp = "NA";
    c = convert(dir, query({r}), true);
    EXPECT_TRUE(ended_on_stdout(c, "ERROR: the probe position \"NA\" in line 2 of the file " + dir.file("q.txt") +
                                       " is not a whole number from 1.\n"))
        << c.message;
}

}  // namespace

namespace {

TEST(QueryFileConvert, SelectedStorageKeepsCisTransAndOtherPairs) {
    TempDir dir;
    // With p "NA" the SE column is kept, and significance follows from b / SE: 5 for rs4, 1 for
    // rs3, 10 for rs2 and 2 for rs1. The probe stays on chromosome 1 at 1000, as chr sets the
    // SNP's chromosome alone. rs1 is kept for lying in the cis window, although its p is about
    // 0.046.
    auto at = [](const std::string& snp, const std::string& chr, const std::string& bp, const std::string& b,
                 const std::string& se) {
        Row r = row(snp, bp, "p1", b, se, "NA");
        r.chr = chr;
        return r;
    };
    // rs4 (chromosome 1, outside the cis window, p 5.7e-7) is an other SNP;
    // rs2 opens a trans region; rs3 (p 0.32) is dropped.
    Captured c = convert(dir,
                         query({at("rs4", "1", "5000000", "0.5", "0.1"), at("rs3", "3", "100", "0.1", "0.1"),
                                at("rs2", "2", "100", "1", "0.1"), at("rs1", "1", "500", "0.1", "0.05")}),
                         false, 100);
    ASSERT_FALSE(c.ended) << c.message << c.out;
    EXPECT_TRUE(holds(c.out, "Summary data of the specified SNPs and probes has been saved in " + dir.file("o") +
                                 ".summary.\n\nEffect sizes (beta) and SE for 1 Probes have been saved in a binary "
                                 "file [" +
                                 dir.file("o") + ".besd].\n"))
        << c.out;
    const ReadBackBesd b = read_back_besd(dir.file("o"));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.format_word, 3);
    EXPECT_EQ(b.sample_size, 100);
    std::vector<std::string> kept;
    // Pairs hold .esi indexes; turning them into names keeps the check readable and independent of
    // whether rs3 still has an .esi row.
    for (const ReadBackPair& q : b.probes[0]) kept.push_back(b.esi[q.snp][1]);
    EXPECT_EQ(kept, (std::vector<std::string>{"rs1", "rs4", "rs2"}));  // .esi order: chromosome, then position
    const std::vector<std::string> log = split_lines(read_file(dir.file("o.summary")));
    ASSERT_GE(log.size(), 9u);
    EXPECT_EQ(log[0], "cis-window:\t2000Kb");
    EXPECT_EQ(log[2], "p-value threshold of trans:\t5.000000e-08");
    // After the probe come the cis region (chromosome 1, from 500 to 500, 1 SNP), the trans region
    // (chromosome 2, 1 SNP) and the count of other SNPs. The trans region spans 1,000,000 on each
    // side of rs2 at 100: the upper end is 1000100, and the lower end, which would be negative, is
    // 0.
    EXPECT_EQ(log.back(), "{p1,1,1000}\t[1,500,500,1]\t<2,0,1000100,1>\t(1)");
}

}  // namespace
