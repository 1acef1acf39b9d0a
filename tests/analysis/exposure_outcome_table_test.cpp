/*
 * Checks the text table of exposure-outcome results and the two helpers that feed the analysis:
 * the builder that turns one outcome probe into GWAS-like arrays, and the window search over
 * exposure probes. The row tests start from a fixed record, render it and compare the
 * tab-separated cells as exact text. The file tests go through open, write_rows and close in that
 * order with stdout captured, because the closing summary is part of what is checked. The builder
 * test fills two probes in turn on the same object, so leftovers of the first would show in the
 * second.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/exposure_outcome.h"
#include "common/chi_square.h"
#include "common/error.h"
#include "support/temp_files.h"

namespace {

// The values exercise the number formats: 0.0123456789f is cut to six significant digits
// (0.0123457) and 1234567.0f turns to exponent form (1.23457e+06). The p-values 1.5e-40 and 2e-50
// lie below the normal float range, so they print correctly only if they stay double all the way.
ZoxResult sample_record() {
    ZoxResult r;
    r.probe_id = "cg01";
    r.probe_chr = 7;
    r.gene = "GENE1";
    r.probe_bp = 1234567;
    r.snp = "rs9";
    r.snp_chr = 7;
    r.snp_bp = 1200000;
    r.a1 = "A";
    r.a2 = "G";
    r.freq = 0.25f;
    r.b_gwas = 0.125f;
    r.se_gwas = 0.0123456789f;
    r.p_gwas = 1.5e-40;
    r.b_eqtl = -1.5f;
    r.se_eqtl = 0.1f;
    r.p_eqtl = 2e-50;
    r.b_zox = -0.0833333f;
    r.se_zox = 1234567.0f;
    r.p_zox = 0.5;
    r.p_heidi = 0.0123;
    // The table prints this count plus one, so 4 appears as "5" in the last cell.
    r.nsnp_heidi = 4;
    r.p_zox_multi = 3e-3;
    return r;
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The aggregate order is name, chromosome, gene, position, the order of cells 4 to 7 of a row.
OutcomeProbe sample_outcome() { return {"ENSG1", 23, "GENE2", 99}; }

// Starts with one cell, so n tabs give n + 1 cells and empty fields are kept. Newlines are
// skipped, which lets a whole row be passed in with its line end.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else if (c != '\n')
            out.back() += c;
    }
    return out;
}

TEST(ExposureOutcomeTable, HeadersHaveTheirExactLengthAndColumns) {
    // The two lengths differ by 12: the 11 characters of p_ZOX_multi and its tab.
    EXPECT_EQ(exposure_outcome_header(false).size(), 198u);
    EXPECT_EQ(exposure_outcome_header(true).size(), 210u);
    EXPECT_EQ(cells(exposure_outcome_header(false)).size(), 25u);
    std::vector<std::string> multi = cells(exposure_outcome_header(true));
    ASSERT_EQ(multi.size(), 26u);
    EXPECT_EQ(multi[23], "p_ZOX_multi");
    EXPECT_EQ(multi[8], "topSNP");
}

TEST(ExposureOutcomeTable, RowCells) {
    std::string line;
    append_exposure_outcome_row(line, sample_record(), sample_outcome(), false);
    // Checked on the raw line, because cells drops the newline and would hide a missing one.
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(cells(line), (std::vector<std::string>{"cg01",
                                                     "7",
                                                     "GENE1",
                                                     "1234567",
                                                     "ENSG1",
                                                     "23",
                                                     "GENE2",
                                                     "99",
                                                     "rs9",
                                                     "7",
                                                     "1200000",
                                                     "A",
                                                     "G",
                                                     "0.25",
                                                     "0.125",
                                                     "0.0123457",
                                                     "1.500000e-40",
                                                     "-1.5",
                                                     "0.1",
                                                     "2.000000e-50",
                                                     "-0.0833333",
                                                     "1.23457e+06",
                                                     "5.000000e-01",
                                                     "1.230000e-02",
                                                     "5"}));
    // Emptied so that m holds the second row alone; text left from the first would run into it, as
    // cells ignores the newline between them.
    line.clear();
    append_exposure_outcome_row(line, sample_record(), sample_outcome(), true);
    std::vector<std::string> m = cells(line);
    ASSERT_EQ(m.size(), 26u);
    // The multi-SNP p-value takes index 23 and moves the HEIDI p-value to 24 and its SNP count to
    // 25.
    EXPECT_EQ(m[23], "3.000000e-03");
    EXPECT_EQ(m[24], "1.230000e-02");
}

TEST(ExposureOutcomeTable, MissingAndEdgeCells) {
    // The change is a plain function pointer, so the lambdas below cannot capture; column is the
    // zero-based cell index in the 25-column layout.
    struct Case {
        const char* what;
        void (*change)(ZoxResult&);
        size_t column;
        std::string text;
    };
    // What counts as missing depends on the column: -9 prints as NA for the HEIDI cells and p_zox,
    // but as the number itself for the frequency and the SNP position. A HEIDI p-value of 0 is a
    // real result, and the negative ones are marks. The 1e-300 case would print as zero if the
    // value passed through a float.
    const std::vector<Case> cases = {
        {"HEIDI not run", [](ZoxResult& r) { r.p_heidi = -9; }, 23, "NA"},
        {"HEIDI too few SNPs", [](ZoxResult& r) { r.p_heidi = -1; }, 23, "NA"},
        {"HEIDI p of exactly 0 is a number", [](ZoxResult& r) { r.p_heidi = 0; }, 23, "0.000000e+00"},
        {"HEIDI p not a number", [](ZoxResult& r) { r.p_heidi = kNan; }, 23, "NA"},
        {"nsnp -9", [](ZoxResult& r) { r.nsnp_heidi = -9; }, 24, "NA"},
        {"nsnp 0", [](ZoxResult& r) { r.nsnp_heidi = 0; }, 24, "NA"},
        {"nsnp 1 gives 2", [](ZoxResult& r) { r.nsnp_heidi = 1; }, 24, "2"},
        {"missing frequency is the number", [](ZoxResult& r) { r.freq = -9; }, 13, "-9"},
        {"missing position", [](ZoxResult& r) { r.snp_bp = -9; }, 10, "-9"},
        {"an effect that is not a number", [](ZoxResult& r) { r.b_zox = static_cast<float>(kNan); }, 20, "NA"},
        {"an infinite standard error", [](ZoxResult& r) { r.se_zox = std::numeric_limits<float>::infinity(); }, 21,
         "NA"},
        {"a p-value that could not be formed", [](ZoxResult& r) { r.p_zox = -9; }, 22, "NA"},
        {"a p-value below the float range", [](ZoxResult& r) { r.p_gwas = 1e-300; }, 16, "1.000000e-300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each case keeps the changes from piling up.
        ZoxResult r = sample_record();
        c.change(r);
        std::string line;
        append_exposure_outcome_row(line, r, sample_outcome(), false);
        std::vector<std::string> got = cells(line);
        ASSERT_EQ(got.size(), 25u);
        EXPECT_EQ(got[c.column], c.text);
    }
}

TEST(ExposureOutcomeTable, FileCountsRowsAndOutcomes) {
    TempDir dir;
    const std::string prefix = dir.file("eo");
    // Both passes use the same prefix; the suffix .zox or .mzox keeps their files apart.
    for (bool multi : {false, true}) {
        ExposureOutcomeTable t;
        // The capture covers everything from open to close. It has to be ended before the next
        // pass, since gtest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        t.open(prefix, multi);
        const int n = 3;
        t.show_progress(0, n);
        t.write_rows({sample_record(), sample_record()}, sample_outcome());
        t.show_progress(1, n);
        // An outcome without rows adds to neither total, so three write_rows calls end as 3 rows
        // and 2 outcomes.
        t.write_rows({}, {"ENSG2", 1, "G", 5});
        t.show_progress(2, n);
        t.write_rows({sample_record()}, {"ENSG3", 2, "H", 6});
        t.close();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string name = prefix + (multi ? ".mzox" : ".zox");
        EXPECT_EQ(t.file_name(), name);
        EXPECT_EQ(t.row_count(), 3);
        EXPECT_EQ(t.outcome_count(), 2);
        // The number before "exposure probes" is the row count: 3 here, although the three rows
        // all name cg01.
        EXPECT_NE(out.find(std::string(multi ? "muti-SNP ZOX and HEIDI" : "ZOX and HEIDI") +
                           " analyses completed.\nZOX and heterogeneity analysis results of 3 exposure probes ( 2 "
                           "outcome probes) have been saved in the file " +
                           name + ".\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("  0%\r"), std::string::npos);
        EXPECT_NE(out.find("100%\r"), std::string::npos);
        std::vector<std::string> lines = split_lines(read_file(name));
        // The header and three rows; ENSG3 in the last line shows that the empty outcome left no
        // line behind.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0] + "\n", exposure_outcome_header(multi));
        EXPECT_EQ(cells(lines[3])[4], "ENSG3");
        EXPECT_EQ(cells(lines[3]).size(), multi ? 26u : 25u);
    }
}

// Closing without any write is a valid run: the header is still written and the summary reports
// zeros.
TEST(ExposureOutcomeTable, EmptyTableHoldsOnlyTheHeader) {
    TempDir dir;
    ExposureOutcomeTable t;
    testing::internal::CaptureStdout();
    t.open(dir.file("none"), false);
    t.close();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("results of 0 exposure probes ( 0 outcome probes)"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("none.zox")), exposure_outcome_header(false));
}

TEST(ExposureOutcomeTable, OpenAndWriteFailuresEndTheRun) {
    // FAIL returns from the test, so the code after this block is reached only when open throws.
    // The message must name the file with its suffix added, not the bare prefix.
    ExposureOutcomeTable bad;
    try {
        bad.open("/nonexistent-folder/x", false);
        FAIL() << "opened";
    } catch (const ZoxError& e) {
        EXPECT_EQ(std::string(e.what()), "ERROR: open error /nonexistent-folder/x.zox\n");
        EXPECT_EQ(e.status(), 1);
        EXPECT_FALSE(e.to_stderr());
    }
    // A table name linked to /dev/full opens and fails its writes: the failure
    // surfaces at the latest at the checked close, never as "saved".
    TempDir dir;
    ASSERT_EQ(symlink("/dev/full", dir.file("full.zox").c_str()), 0);
    ExposureOutcomeTable full;
    testing::internal::CaptureStdout();
    try {
        full.open(dir.file("full"), false);
        // A row is about 160 bytes, so 20,000 rows make over 3 MB. A write may thus fail before
        // close does, and the test accepts the error from either call.
        std::vector<ZoxResult> many(20000, sample_record());
        full.write_rows(many, sample_outcome());
        full.close();
        // The capture is ended on both paths, here and at the start of the handler, so that it
        // does not swallow later output.
        testing::internal::GetCapturedStdout();
        FAIL() << "saved";
    } catch (const ZoxError& e) {
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(e.what()), "ERROR: in writing file " + dir.file("full.zox") + " .\n");
        EXPECT_EQ(out.find("have been saved"), std::string::npos);
    }
}

// An outcome of 4 SNP rows whose harmonised include list keeps rows 3, 0, 2
// (row 1 was dropped): GWAS-like row k stands for include position k.
EqtlData outcome_layout(bool sparse) {
    EqtlData o;
    o.snp_name = {"s0", "s1", "s2", "s3"};
    o.snp_allele1 = {"A", "C", "G", "T"};
    o.snp_allele2 = {"G", "T", "A", "C"};
    o.snp_include = {3, 0, 2};
    o.snp_num = 4;
    o.probe_num = 2;
    if (sparse) {
        o.layout = ValueLayout::Sparse;
        // probe 0: rows 1 (dropped) and 2; probe 1: rows 0 and 3
        o.sparse_snp_index = {1, 2, 1, 2, 0, 3, 0, 3};
        o.sparse_values = {0.5f, 0.3f, 0.1f, 0.1f, -0.2f, 0.4f, 0.05f, 0.2f};
        o.sparse_offsets = {0, 2, 4, 6, 8};
        o.value_num = 8;
    } else {
        o.layout = ValueLayout::Dense;
        // Where the standard error is -9 there is no value, and the betas 9, 7 and 8 beside it
        // must not reach the result. Probe 1 also has a value at row 1, which the sparse form
        // lacks; that row is not included, so both layouts must give the same arrays.
        o.dense_beta = {{9, 0.5f, 0.3f, 7}, {-0.2f, 1, 8, 0.4f}};
        o.dense_se = {{-9, 0.1f, 0.1f, -9}, {0.05f, 0.1f, -9, 0.2f}};
    }
    return o;
}

// Divides in float and squares in double. The results are compared for exact equality, so dividing
// in double could already differ in the last digits.
double p_of(float b, float se) {
    const float z = b / se;
    return chi_square_p_value(static_cast<double>(z) * z, 1);
}

TEST(OutcomeGwasBuilder, RowsFollowTheIncludePositionsAndResetBetweenProbes) {
    for (bool sparse : {true, false}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        const EqtlData o = outcome_layout(sparse);
        OutcomeGwasBuilder b(o);
        // A reference, so g shows the new contents after each fill. Its size is the length of the
        // include list, 3, not the 4 rows of the SNP table.
        const GwasData& g = b.gwas();
        ASSERT_EQ(g.snp_num, 3u);
        EXPECT_EQ(b.fill(0), 1);
        // Only row 2 (position 2) is stored and included for probe 0.
        EXPECT_EQ(g.se, (std::vector<double>{-9, -9, static_cast<double>(0.1f)}));
        EXPECT_EQ(g.beta[2], static_cast<double>(0.3f));
        EXPECT_EQ(g.p[2], p_of(0.3f, 0.1f));
        EXPECT_EQ(g.p[0], -9);
        EXPECT_EQ(g.snp_name, (std::vector<std::string>{"", "", "s2"}));
        EXPECT_EQ(g.allele1[2], "G");
        EXPECT_EQ(b.fill(1), 2);
        // Probe 1 fills rows 3 (position 0) and 0 (position 1); row 2 is emptied.
        EXPECT_EQ(g.beta, (std::vector<double>{static_cast<double>(0.4f), static_cast<double>(-0.2f), 0}));
        EXPECT_EQ(g.se, (std::vector<double>{static_cast<double>(0.2f), static_cast<double>(0.05f), -9}));
        EXPECT_EQ(g.p[1], p_of(-0.2f, 0.05f));
        EXPECT_EQ(g.p[2], -9);
        EXPECT_EQ(g.snp_name, (std::vector<std::string>{"s3", "s0", ""}));
        // Frequency and sample size stay 0 and the position list is empty, so users of these
        // arrays must take SNP positions from elsewhere.
        EXPECT_EQ(g.freq, (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(g.n, (std::vector<int>{0, 0, 0}));
        EXPECT_TRUE(g.snp_bp.empty());
    }
}

TEST(SelectExposureProbesNear, WindowEndsAreInclusiveAndClampedAtZero) {
    EqtlData e;
    e.probe_chr = {1, 1, 1, 2, 1, 1};
    e.probe_bp = {0, 3500000, 3500001, 1500000, 1500000, 2000};
    // The order here is the order of the result, which is why probe 5 comes first. The same out
    // vector serves all three calls, so a call must replace what the last one left.
    const std::vector<int> saved = {5, 0, 1, 2, 3, 4};
    std::vector<int> out;
    // The window would run from -500000 to 3500000 and is cut at 0. Positions 0 and 3500000 are
    // in, 3500001 is out, and probe 3 fails on its chromosome.
    select_exposure_probes_near(out, e, saved, 1, 1500000, 2000000);
    EXPECT_EQ(out, (std::vector<int>{5, 0, 1, 4}));
    // The lower end is now exactly 2000, which keeps probe 5 and drops probe 0 at position 0; the
    // upper end, 4002000, lets probe 2 in.
    select_exposure_probes_near(out, e, saved, 1, 2002000, 2000000);
    EXPECT_EQ(out, (std::vector<int>{5, 1, 2, 4}));
    select_exposure_probes_near(out, e, saved, 3, 1500000, 2000000);
    EXPECT_TRUE(out.empty());
}

}  // namespace
