// Conversion of Matrix eQTL, FastQTL and QTLtools outputs (files of their
// layouts written here) into BESD, read back independently.
#include "besd/make/qtl_tool_convert.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>

#include "besd/make/make_besd.h"
#include "support/besd_read_back.h"
#include "support/capture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// f turns on one format flag and leaves the other four false, which the converter requires: it
// refuses a run with two flags or none.
Options tool_options(const std::string& in, const std::string& out, QtlToolFormat f) {
    Options o;
    o.make_besd = true;
    o.eqtl_first = in;
    o.out_prefix = out;
    o.matrix_eqtl_format = f == QtlToolFormat::MatrixEqtl;
    o.fastqtl_nominal_format = f == QtlToolFormat::FastqtlNominal;
    o.fastqtl_permu_format = f == QtlToolFormat::FastqtlPermu;
    o.qtltools_nominal_format = f == QtlToolFormat::QtltoolsNominal;
    o.qtltools_permu_format = f == QtlToolFormat::QtltoolsPermu;
    return o;
}

Captured convert(const std::string& in, const std::string& out, QtlToolFormat f, int add_n = -9) {
    Options o = tool_options(in, out, f);
    o.add_n = add_n;
    return capture([&] { make_besd_from_qtl_tool_output(o); });
}

// The standard error a p-value gives for beta, computed apart from the program.
double expected_se(double beta, double p) {
    // At p = 1 the chi-squared quantile is 0 and the division below would give infinity; the
    // expected stored value is the fixed 1e10.
    if (p == 1.0) return 1e10;
    boost::math::chi_squared chi(1.0);
    // With one degree of freedom the root of the quantile is |z|, and SE = |beta| / |z|. For beta
    // 0.5 and p 1e-3 the quantile is about 10.83, |z| about 3.29 and the SE about 0.152.
    return std::fabs(beta / std::sqrt(boost::math::quantile(boost::math::complement(chi, p))));
}

// One pair of the converted data set found by names: beta and SE, or false.
bool find_pair(const ReadBackBesd& b, const std::string& probe, const std::string& snp, ReadBackPair& out) {
    // epi column 1 is the probe name and esi column 1 the SNP name, counted from 0. If no pair
    // matches, out is left as it was, so callers must look at the result first.
    for (size_t i = 0; i < b.epi.size(); ++i) {
        if (b.epi[i][1] != probe) continue;
        for (const ReadBackPair& q : b.probes[i])
            if (b.esi[q.snp][1] == snp) return out = q, true;
    }
    return false;
}

void expect_pair(const ReadBackBesd& b, const std::string& probe, const std::string& snp, double beta, double p) {
    ReadBackPair q;
    // ASSERT leaves this helper only; the calling test goes on with its next line.
    ASSERT_TRUE(find_pair(b, probe, snp, q)) << probe << " " << snp;
    // Beta passes through as a float and must match exactly, while the SE is computed, so it gets
    // a relative tolerance of 1e-6.
    EXPECT_EQ(q.beta, static_cast<float>(beta)) << probe << " " << snp;
    EXPECT_NEAR(q.se, expected_se(beta, p), 1e-6 * expected_se(beta, p)) << probe << " " << snp;
}

struct FormatCase {
    QtlToolFormat format;
    std::string text;  // three pairs: (pA, rs1, 0.5, 1e-3), (pA, rs2, -0.25, 0.2), (pB, rs1, 0.125, 1)
    // True when the layout carries chromosomes and base positions; the others must give NA in
    // those columns.
    bool positions;
};

// The same three pairs in five layouts. The QTLtools texts mix chr7, 7 and chrX to cover both ways
// of writing a chromosome, and the probe intervals differ in length to test how one position is
// taken from two.
std::vector<FormatCase> format_cases() {
    return {
        {QtlToolFormat::MatrixEqtl,
         "SNP\tgene\tbeta\tt-stat\tp-value\tFDR\nrs1\tpA\t0.5\t3.2\t1e-3\t0.01\nrs2\tpA\t-0.25\t-1\t0.2\t0.5\n"
         "rs1\tpB\t0.125\t0\t1\t1\n",
         false},
        {QtlToolFormat::FastqtlNominal, "pA rs1 -100 1e-3 0.5\npA rs2 200 0.2 -0.25\npB rs1 50 1 0.125\n", false},
        {QtlToolFormat::FastqtlPermu,
         "pA 12 1.0 1.1 30 rs1 -100 1e-3 0.5 0.01 0.02\npA 12 1.0 1.1 30 rs2 -100 0.2 -0.25 0.01 0.02\n"
         "pB 9 1.0 1.1 30 rs1 50 1 0.125 0.9 0.9\n",
         false},
        {QtlToolFormat::QtltoolsNominal,
         "pA chr7 1000 2001 + 12 -100 rs1 chr7 900 900 1e-3 0.5 1\npA chr7 1000 2001 + 12 200 rs2 7 1200 1201 0.2 "
         "-0.25 0\npB chrX 5000 5000 - 9 50 rs1 chr7 900 900 1 0.125 1\n",
         true},
        {QtlToolFormat::QtltoolsPermu,
         "pA chr7 1000 2001 + 12 -100 rs1 chr7 900 900 30 28 1 1.1 1e-3 0.5 0.01 0.02\n"
         "pA chr7 1000 2001 + 12 200 rs2 7 1200 1201 30 28 1 1.1 0.2 -0.25 0.01 0.02\n"
         "pB chrX 5000 5000 - 9 50 rs1 chr7 900 900 30 28 1 1.1 1 0.125 0.9 0.9\n",
         true},
    };
}

TEST(QtlToolConvert, EveryFormatGivesTheSamePairs) {
    TempDir dir;
    int k = 0;
    for (const FormatCase& c : format_cases()) {
        SCOPED_TRACE(k);
        const std::string in = dir.file("in" + std::to_string(k) + ".txt"), out = dir.file("o" + std::to_string(k));
        ++k;
        write_file(in, c.text);
        Captured r = convert(in, out, c.format);
        ASSERT_FALSE(r.ended) << r.message << r.out;
        // The Matrix eQTL text has a fourth line, its header, which is not counted.
        EXPECT_TRUE(holds(r.out, "3 rows to be included from " + in + ".\n")) << r.out;
        const ReadBackBesd b = read_back_besd(out);
        ASSERT_EQ(b.error, "");
        // 3 of 4 cells: dense.
        EXPECT_EQ(b.format_word, 5);
        ASSERT_EQ(b.epi.size(), 2u);
        ASSERT_EQ(b.esi.size(), 2u);
        expect_pair(b, "pA", "rs1", 0.5, 1e-3);
        expect_pair(b, "pA", "rs2", -0.25, 0.2);
        ReadBackPair q;
        ASSERT_TRUE(find_pair(b, "pB", "rs1", q));
        EXPECT_EQ(q.se, 1e10f);
        // Dense storage has a cell for pB and rs2 too; it must read back as missing.
        EXPECT_FALSE(find_pair(b, "pB", "rs2", q));
        if (c.positions) {
            // The probe position is the middle of its interval, rounded down: (1000 + 2001) / 2 =
            // 1500. Chromosome X becomes 23 and the chr prefix goes.
            EXPECT_EQ(b.epi[0], (std::vector<std::string>{"7", "pA", "0", "1500", "NA", "+"}));
            EXPECT_EQ(b.epi[1], (std::vector<std::string>{"23", "pB", "0", "5000", "NA", "-"}));
            EXPECT_EQ(b.esi[0], (std::vector<std::string>{"7", "rs1", "0", "900", "NA", "NA", "NA"}));
            EXPECT_EQ(b.esi[1], (std::vector<std::string>{"7", "rs2", "0", "1200", "NA", "NA", "NA"}));
        } else {
            EXPECT_EQ(b.epi[0], (std::vector<std::string>{"NA", "pA", "0", "NA", "NA", "NA"}));
            EXPECT_EQ(b.esi[1], (std::vector<std::string>{"NA", "rs2", "0", "NA", "NA", "NA", "NA"}));
        }
    }
}

// Rows of Matrix eQTL come sorted by p-value, so a probe's rows are spread
// out: each probe keeps its pairs in input order.
TEST(QtlToolConvert, SpreadProbeRowsAreGroupedInInputOrder) {
    TempDir dir;
    // rs1 is first met under p2, so the order of first appearance (rs3, rs1, rs2) differs from the
    // order of p1's own rows (rs3, rs2, rs1), as does the order by name. Only true input order
    // passes the check below.
    write_file(dir.file("m.txt"),
               "snp gene beta t p\nrs3 p1 0.1 5 1e-8\nrs1 p2 0.2 5 1e-7\nrs2 p1 0.3 5 1e-6\nrs1 p1 0.4 5 1e-5\n"
               "rs4 p3 0.5 1 0.1\nrs5 p3 0.6 1 0.1\n");
    Captured r = convert(dir.file("m.txt"), dir.file("o"), QtlToolFormat::MatrixEqtl, 321);
    ASSERT_FALSE(r.ended) << r.message << r.out;
    EXPECT_TRUE(holds(r.out, "Total 5 columns in the Matrix eQTL output.\n"));
    EXPECT_TRUE(holds(r.out, "Saving sample size 321 to the file " + dir.file("o") + ".besd.\n")) << r.out;
    const ReadBackBesd b = read_back_besd(dir.file("o"));
    ASSERT_EQ(b.error, "");
    // Exactly 0.4, which still counts as sparse; the density test covers both sides of the limit.
    EXPECT_EQ(b.format_word, 3);  // 6 of 15 cells
    EXPECT_EQ(b.sample_size, 321);
    ASSERT_EQ(b.probes.size(), 3u);
    std::vector<std::string> p1;
    for (const ReadBackPair& q : b.probes[0]) p1.push_back(b.esi[q.snp][1]);
    EXPECT_EQ(p1, (std::vector<std::string>{"rs3", "rs2", "rs1"}));
    EXPECT_EQ(b.probes[1].size(), 1u);
    // Each probe has two blocks, one for beta and one for SE, and each entry after the first is
    // where a block ends. p1 with 3 pairs gives 3 and 6, p2 with 1 gives 7 and 8, p3 with 2 gives
    // 10 and 12, twice the 6 pairs in total.
    EXPECT_EQ(b.offsets, (std::vector<uint64_t>{0, 3, 6, 7, 8, 10, 12}));
}

TEST(QtlToolConvert, DensityDecidesTheStorage) {
    TempDir dir;
    auto run = [&](int probes, int snps, int rows) {
        // Distinct cells, the first rows naming every probe and SNP.
        std::string text;
        std::vector<std::vector<bool>> used(probes, std::vector<bool>(snps, false));
        // rows must be at least the larger of probes and snps, so that all names occur, and at
        // most probes * snps; beyond that the search for a free cell would not end.
        for (int k = 0; k < rows; ++k) {
            const int i = k % probes;
            // When k returns to a used cell, the next free SNP is taken: with 5 by 5, k = 5 comes
            // back to probe 0 and SNP 0 and gets SNP 1.
            int j = k % snps;
            while (used[i][j]) j = (j + 1) % snps;
            used[i][j] = true;
            text += "p" + std::to_string(i) + " rs" + std::to_string(j) + " 0 0.5 0.1\n";
        }
        write_file(dir.file("f.txt"), text);
        Captured r = convert(dir.file("f.txt"), dir.file("o"), QtlToolFormat::FastqtlNominal);
        // EXPECT, because ASSERT returns without a value and cannot be used in a lambda that
        // returns one.
        EXPECT_FALSE(r.ended) << r.message;
        const ReadBackBesd b = read_back_besd(dir.file("o"));
        EXPECT_EQ(b.error, "");
        EXPECT_EQ(b.snp_count, snps);
        EXPECT_EQ(b.probe_count, probes);
        return b.format_word;
    };
    EXPECT_EQ(run(3, 4, 6), 5);   // 0.5
    EXPECT_EQ(run(3, 4, 4), 3);   // 0.33
    EXPECT_EQ(run(5, 5, 10), 3);  // exactly 0.4
    EXPECT_EQ(run(5, 5, 11), 5);  // 0.44
}

TEST(QtlToolConvert, DroppedAndMendedRows) {
    TempDir dir;
    // Beta NA and p na are dropped without a message and not counted; p 0
    // becomes the smallest normal double; beta 0 gives an SE of 0: missing.
    write_file(dir.file("f.txt"),
               "p1 rs1 0 0.1 NA\np1 rs2 0 na 0.2\np1 rs3 0 0 0.4\np1 rs4 0 0.3 0\np1 rs5 0 0.3 0.6\n");
    Captured r = convert(dir.file("f.txt"), dir.file("o"), QtlToolFormat::FastqtlNominal);
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_TRUE(holds(r.out,
                      "WARNING: p-value of 0 found in row 3 and changed to min double value 2.225074e-308.\n"
                      "p1 rs3 0 0 0.4\n"))
        << r.out;
    // Five rows, less the two dropped for NA and the one whose SE is 0: rs3 and rs5 remain.
    EXPECT_TRUE(holds(r.out, "2 rows to be included from")) << r.out;
    EXPECT_TRUE(holds(r.out, "WARNING: 1 rows whose standard error derived from the p-value is 0 or not finite"));
    const ReadBackBesd b = read_back_besd(dir.file("o"));
    ASSERT_EQ(b.error, "");
    ASSERT_EQ(b.esi.size(), 3u);  // rs3, rs4, rs5: the dropped-NA rows name no SNP
    ReadBackPair q;
    ASSERT_TRUE(find_pair(b, "p1", "rs3", q));
    EXPECT_EQ(q.beta, 0.4f);
    EXPECT_GT(q.se, 0.0f);
    // The SE is about 0.4 / 37.5 = 0.011, so the bound leaves some room above it.
    EXPECT_LT(q.se, 0.02f);  // sqrt of the quantile of 2.2e-308 is about 37.5
    // rs4 still has its row among the SNPs, but no pair is stored for it.
    EXPECT_FALSE(find_pair(b, "p1", "rs4", q));
    expect_pair(b, "p1", "rs5", 0.6, 0.3);
}

TEST(QtlToolConvert, InputErrorsEndTheRunBeforeAnyOutput) {
    TempDir dir;
    struct Case {
        QtlToolFormat format;
        std::string text;
        std::string message;
    };
    // FastQTL text has no header, so its first line is row 1, while in Matrix eQTL text the header
    // is row 1. The last two cases repeat a pair once after another probe has come between and
    // once on the very next line.
    const std::vector<Case> cases = {
        {QtlToolFormat::MatrixEqtl, "", "ERROR: the first row of the file " + dir.file("in") + " is empty.\n"},
        {QtlToolFormat::MatrixEqtl, "\n", "ERROR: the first row of the file " + dir.file("in") + " is empty.\n"},
        {QtlToolFormat::MatrixEqtl, "SNPs gene beta t p\n",
         "ERROR: the headers of query file should start with \"SNP\".\n"},
        {QtlToolFormat::MatrixEqtl, "SNP gene beta t\n",
         "ERROR: the input file is not in Matrix eQTL output format.\n"},
        {QtlToolFormat::MatrixEqtl, "SNP a b c d e f g\n",
         "ERROR: the input file is not in Matrix eQTL output format.\n"},
        // A 7-field header wants data lines of 6 fields; rows are named by their line.
        {QtlToolFormat::MatrixEqtl, "SNP a b c d e f\nrs1 p1 0.1 1 0.1 0.2 0.3\n",
         "ERROR: the number of columns is incorrect in row 2.\n"},
        {QtlToolFormat::FastqtlNominal, "p1 rs1 0 0.1 0.2\np1 rs2 0 0.1\n",
         "ERROR: the number of columns is incorrect in row 2.\n"},
        {QtlToolFormat::FastqtlNominal, "p1 rs1 0 0.1 0.2\n\n",
         "ERROR: the number of columns is incorrect in row 2.\n"},
        {QtlToolFormat::FastqtlNominal, "p1 NA 0 0.1 0.2\n", "ERROR: the SNP name is \"NA\".\n"},
        {QtlToolFormat::FastqtlNominal, "na rs1 0 0.1 0.2\n", "ERROR: the probe name is \"NA\".\n"},
        {QtlToolFormat::FastqtlNominal, "p1 rs1 0 0.1 0.2\np1 rs2 0 -0.1 0.2\n",
         "ERROR: p-value should be positive in row 2.\np1 rs2 0 -0.1 0.2\n"},
        {QtlToolFormat::FastqtlNominal, "p1 rs1 0 1.5 0.2\n",
         "ERROR: p-value should not be larger than 1 in row 1.\np1 rs1 0 1.5 0.2\n"},
        {QtlToolFormat::FastqtlNominal, "p1 rs1 0 0.1 0.2\np2 rs1 0 0.1 0.2\np1 rs1 0 0.3 0.2\n",
         "ERROR: duplicated records found for the SNP rs1 and the probe p1.\n"},
        {QtlToolFormat::FastqtlNominal, "p1 rs1 0 0.1 0.2\np1 rs1 0 0.3 0.2\n",
         "ERROR: duplicated records found for the SNP rs1 and the probe p1.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(dir.file("in"), c.text);
        // The same output prefix serves all cases, so files written by one of them would also fail
        // the checks of the next.
        Captured r = convert(dir.file("in"), dir.file("o"), c.format);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.to_stderr);
        EXPECT_TRUE(holds(r.message, c.message)) << r.message;
        // One case goes wrong as late as its third row, and even then no output file may exist.
        EXPECT_FALSE(file_exists(dir.file("o.epi")));
        EXPECT_FALSE(file_exists(dir.file("o.besd")));
    }
}

TEST(QtlToolConvert, CompressedInputAndOpenFailures) {
    TempDir dir;
    const std::string text = "p1 rs1 0 0.1 0.2\np1 rs2 0 0.2 0.3\np2 rs2 0 0.2 0.3\n";
    gzFile gz = gzopen(dir.file("f.txt.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    // Closing writes out what zlib still holds; the file is complete only after this, so it must
    // come before the conversion.
    gzclose(gz);
    Captured r = convert(dir.file("f.txt.gz"), dir.file("o"), QtlToolFormat::FastqtlNominal);
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_TRUE(holds(r.out, "3 rows to be included")) << r.out;  // the last line once

    // Neither file exists. The two names differ in their ending, and with .gz the failure is
    // reported on stderr with another wording than for plain text.
    Captured plain = convert(dir.file("none.txt"), dir.file("o"), QtlToolFormat::FastqtlNominal);
    EXPECT_EQ(plain.message, "ERROR: Can't open file " + dir.file("none.txt") + ".\n ");
    Captured zipped = convert(dir.file("none.gz"), dir.file("o"), QtlToolFormat::FastqtlNominal);
    EXPECT_TRUE(zipped.to_stderr);
    EXPECT_TRUE(holds(zipped.message, dir.file("none.gz") + ": Couldn't open file ")) << zipped.message;
}

TEST(QtlToolConvert, FormatChoiceAndOutputOverInput) {
    TempDir dir;
    // The input is well-formed FastQTL text under the very name the output would get from its
    // prefix, in.besd, so the clash of names is the sole reason to refuse.
    write_file(dir.file("in.besd"), "p1 rs1 0 0.1 0.2\n");
    Options o = tool_options(dir.file("in.besd"), dir.file("in"), QtlToolFormat::FastqtlNominal);
    Captured over = capture([&] { make_besd_from_qtl_tool_output(o); });
    EXPECT_TRUE(holds(over.message, "is one of the input files")) << over.message;
    EXPECT_EQ(read_file(dir.file("in.besd")), "p1 rs1 0 0.1 0.2\n");
    // A fresh prefix takes the clash away, so the next two calls test the format flags alone:
    // first two set, then none, with the same message for both.
    o.out_prefix = dir.file("o");
    o.qtltools_permu_format = true;
    Captured two = capture([&] { make_besd_from_qtl_tool_output(o); });
    EXPECT_EQ(two.message, "ERROR: Please specify only one file type.\n ");
    o.qtltools_permu_format = o.fastqtl_nominal_format = false;
    Captured none = capture([&] { make_besd_from_qtl_tool_output(o); });
    EXPECT_EQ(none.message, "ERROR: Please specify only one file type.\n ");
}

TEST(QtlToolConvert, CommandLineRun) {
    TempDir dir;
    write_file(dir.file("f.txt"), "p1 rs1 0 0.1 0.2\np1 rs2 0 0.2 0.3\n");
    RunResult r = run_zox(
        {"--make-besd", "--eqtl-summary", dir.file("f.txt"), "--fastqtl-nominal-format", "--out", dir.file("o")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(holds(r.out, "Effect sizes (beta) and SE for 1 probes and 2 SNPs have been saved in a binary file [" +
                                 dir.file("o") + ".besd].\n"))
        << r.out;
    EXPECT_EQ(read_back_besd(dir.file("o")).error, "");
    // Output goes to a new prefix, as the files of the successful run under o would hide whether
    // this one wrote anything.
    RunResult bad = run_zox({"--make-besd", "--eqtl-summary", dir.file("f.txt"), "--fastqtl-nominal-format",
                             "--qtltools-nominal-format", "--out", dir.file("p")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(file_exists(dir.file("p.esi")));
}

}  // namespace
