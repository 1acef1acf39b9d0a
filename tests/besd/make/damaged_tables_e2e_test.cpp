// End-to-end: damaged whole-study tables (the Matrix eQTL, FastQTL and
// QTLtools converters and query files) made into BESD data sets. Every case
// ends either with an error naming the file and the line and no data set, or
// with a data set that reads back holding only finite values and positive
// standard errors, what was dropped counted in a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/damage_table.h"

namespace {

std::string not_numbers(const std::string& file, int n = 1) {
    return "WARNING: " + std::to_string(n) + " values in the file {d}/" + file +
           " are not numbers (such as 0.5xyz) and are read as missing (\"NA\").\n";
}
std::string beyond(const std::string& file) {
    return "WARNING: 1 rows of the file {d}/" + file +
           " are omitted because their effect or SE lies beyond single precision (it would be stored as infinity or "
           "0).\n";
}
std::string not_positive(const std::string& file) {
    return "WARNING: 1 rows of the file {d}/" + file + " are omitted because their SE is not a positive number.\n";
}

TEST(DamagedTables, QtlToolOutputs) {
    // QTLtools nominal: probe, its chr, start, end, strand, two fields, SNP,
    // its chr, start, end, p, beta, one field.
    const std::string good = "P1 chr1 1000 1010 + 30 100 rs1 chr1 100 100 0.01 0.5 1\n";
    auto qtltools = [&](const std::string& name, const std::string& row, int status,
                        const std::vector<std::string>& messages, long rows = -1,
                        const std::vector<std::string>& table = {}) {
        DamageCase c;
        c.name = "QTLtools: " + name;
        c.files = {{"qn.txt", good + row}};
        c.args = {"--eqtl-summary", "{d}/qn.txt", "--qtltools-nominal-format", "--make-besd"};
        c.status = status;
        c.messages = messages;
        c.rows = rows;
        c.table = table;
        return c;
    };
    auto chr_error = [](const std::string& table, const std::string& word) {
        return "ERROR: the " + table + " chromosome \"" + word +
               "\" in line 2 of the file {d}/qn.txt is not X, Y or a whole number from 1, after an optional \"chr\".\n";
    };
    auto bp_error = [](const std::string& table, const std::string& word) {
        return "ERROR: the " + table + " position \"" + word +
               "\" in line 2 of the file {d}/qn.txt is not a whole number from 1.\n";
    };
    auto untabled = [](const std::string& name, const std::string& file, const std::string& flag,
                       const std::string& text, int status, const std::vector<std::string>& messages, long rows) {
        DamageCase c;
        c.name = name;
        c.files = {{file, text}};
        c.args = {"--eqtl-summary", "{d}/" + file, flag, "--make-besd"};
        c.status = status;
        c.messages = messages;
        c.rows = rows;
        c.unplaced = true;  // these formats give no positions: the .esi and .epi hold "NA"
        return c;
    };
    const std::string me_header = "SNP\tgene\tbeta\tt-stat\tp-value\tFDR\n";
    const std::vector<DamageCase> cases = {
        qtltools("probe chromosome chrMT", "P2 chrMT 1000 1010 + 30 100 rs2 chr1 200 200 0.01 0.5 1\n", 1,
                 {chr_error("probe", "chrMT")}),
        qtltools("SNP chromosome abc", "P1 chr1 1000 1010 + 30 100 rs2 abc 200 200 0.01 0.5 1\n", 1,
                 {chr_error("SNP", "abc")}),
        qtltools("SNP chromosome 0", "P1 chr1 1000 1010 + 30 100 rs2 chr0 200 200 0.01 0.5 1\n", 1,
                 {chr_error("SNP", "chr0")}),
        qtltools("chr1 is 1, chrX 23, X 23", "P2 chrX 1000 1010 + 30 100 rs2 X 200 200 0.01 0.5 1\n", 0, {}, 2,
                 {"rs2\t23\t200\tNA\tNA\tNA\tP2\t23\t1005\t"}),
        qtltools("SNP start 12x", "P1 chr1 1000 1010 + 30 100 rs2 chr1 12x 200 0.01 0.5 1\n", 1,
                 {bp_error("SNP", "12x")}),
        qtltools("probe end 1e5", "P2 chr1 1000 1e5 + 30 100 rs2 chr1 200 200 0.01 0.5 1\n", 1,
                 {bp_error("probe", "1e5")}),
        qtltools("probe midpoint 0", "P2 chr1 0 1 + 30 100 rs2 chr1 200 200 0.01 0.5 1\n", 1,
                 {"ERROR: the probe position 0, the midpoint of \"0\" and \"1\" in line 2 of the file {d}/qn.txt, is "
                  "not a whole number from 1.\n"}),
        qtltools("effect 0.5xyz", "P1 chr1 1000 1010 + 30 100 rs2 chr1 200 200 0.01 0.5xyz 1\n", 0,
                 {not_numbers("qn.txt")}, 1),
        qtltools("p 0.01abc", "P1 chr1 1000 1010 + 30 100 rs2 chr1 200 200 0.01abc 0.5 1\n", 0, {not_numbers("qn.txt")},
                 1),
        qtltools("effect 1e39", "P1 chr1 1000 1010 + 30 100 rs2 chr1 200 200 0.01 1e39 1\n", 0, {beyond("qn.txt")}, 1),
        untabled("Matrix eQTL: effect abc", "me.txt", "--matrix-eqtl-format",
                 me_header + "rs1\tP1\t0.5\t2\t0.01\t0.1\nrs2\tP1\tabc\t2\t0.01\t0.1\n", 0, {not_numbers("me.txt")}, 1),
        untabled("Matrix eQTL: only the header", "me.txt", "--matrix-eqtl-format", me_header, 1,
                 {"ERROR: no data row was read from the file {d}/me.txt.\n"}, -1),
        untabled("FastQTL nominal: an empty file", "fn.txt", "--fastqtl-nominal-format", "", 1,
                 {"ERROR: no data row was read from the file {d}/fn.txt.\n"}, -1),
        untabled("FastQTL nominal: effect Na", "fn.txt", "--fastqtl-nominal-format",
                 "P1 rs1 100 0.01 0.5\nP1 rs2 100 0.01 Na\n", 0, {not_numbers("fn.txt")}, 1),
        untabled("FastQTL permutations: effect -1e39", "fp.txt", "--fastqtl-permu-format",
                 "P1 30 1 1 1 rs1 100 0.01 0.5 1 0.01\nP2 30 1 1 1 rs2 100 0.01 -1e39 1 0.01\n", 0, {beyond("fp.txt")},
                 1),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

TEST(DamagedTables, QueryFiles) {
    const std::string header = "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n";
    const std::string good = "rs1\t1\t100\tA\tG\t0.3\tP1\t1\t1000\tG1\t+\t0.5\t0.1\tNA\n";
    // A row of rs2 of P1 with the given chromosome, position, probe position,
    // frequency, b, SE and p.
    auto row = [](const std::string& chr, const std::string& bp, const std::string& probe_bp, const std::string& freq,
                  const std::string& b, const std::string& se, const std::string& p) {
        return "rs2\t" + chr + "\t" + bp + "\tA\tG\t" + freq + "\tP1\t1\t" + probe_bp + "\tG1\t+\t" + b + "\t" + se +
               "\t" + p + "\n";
    };
    auto query = [&](const std::string& name, const std::string& text, bool dense, int status,
                     const std::vector<std::string>& messages, long rows = -1,
                     const std::vector<std::string>& table = {}) {
        DamageCase c;
        c.name = name + (dense ? ", dense" : "");
        c.files = {{"q.txt", text}};
        c.args = {"--qfile", "{d}/q.txt", dense ? "--make-besd-dense" : "--make-besd"};
        c.status = status;
        c.messages = messages;
        c.rows = rows;
        c.table = table;
        return c;
    };
    auto chr_error = [](const std::string& table, const std::string& word) {
        return "ERROR: the " + table + " chromosome \"" + word +
               "\" in line 3 of the file {d}/q.txt is not X, Y or a whole number from 1.\n";
    };
    auto bp_error = [](const std::string& table, const std::string& word) {
        return "ERROR: the " + table + " position \"" + word +
               "\" in line 3 of the file {d}/q.txt is not a whole number from 1.\n";
    };
    const std::string probe_mt = "rs2\t1\t200\tA\tG\t0.3\tP2\tMT\t2000\tG2\t+\t0.5\t0.1\tNA\n";
    const std::vector<DamageCase> cases = {
        query("SNP chromosome MT", header + good + row("MT", "200", "1000", "0.3", "0.5", "0.1", "NA"), false, 1,
              {chr_error("SNP", "MT")}),
        query("SNP chromosome chr1", header + good + row("chr1", "200", "1000", "0.3", "0.5", "0.1", "NA"), true, 1,
              {chr_error("SNP", "chr1")}),
        query("SNP chromosome NA", header + good + row("NA", "200", "1000", "0.3", "0.5", "0.1", "NA"), true, 1,
              {chr_error("SNP", "NA")}),
        query("probe chromosome MT", header + good + probe_mt, false, 1, {chr_error("probe", "MT")}),
        query("SNP position 12x", header + good + row("1", "12x", "1000", "0.3", "0.5", "0.1", "NA"), false, 1,
              {bp_error("SNP", "12x")}),
        query("SNP position 0", header + good + row("1", "0", "1000", "0.3", "0.5", "0.1", "NA"), true, 1,
              {bp_error("SNP", "0")}),
        query("probe position 100.7", header + good + row("1", "200", "100.7", "0.3", "0.5", "0.1", "NA"), false, 1,
              {bp_error("probe", "100.7")}),
        query("negative SE, p NA", header + good + row("1", "200", "1000", "0.3", "0.5", "-0.1", "NA"), false, 0,
              {not_positive("q.txt")}, 1),
        query("negative SE, p NA", header + good + row("1", "200", "1000", "0.3", "0.5", "-0.1", "NA"), true, 0,
              {not_positive("q.txt")}, 1),
        query("SE 0.1xyz, p NA", header + good + row("1", "200", "1000", "0.3", "0.5", "0.1xyz", "NA"), false, 0,
              {not_numbers("q.txt")}, 1),
        query("effect 1e39", header + good + row("1", "200", "1000", "0.3", "1e39", "0.1", "NA"), true, 0,
              {beyond("q.txt")}, 1),
        query("SE 1e-50", header + good + row("1", "200", "1000", "0.3", "0.5", "1e-50", "NA"), false, 0,
              {beyond("q.txt")}, 1),
        query("effect inf", header + good + row("1", "200", "1000", "0.3", "inf", "0.1", "NA"), false, 0,
              {not_numbers("q.txt")}, 1),
        query("frequency 0.3abc", header + good + row("1", "200", "1000", "0.3abc", "0.5", "0.1", "NA"), true, 0,
              {not_numbers("q.txt")}, 2, {"rs2\t1\t200\tA\tG\tNA\tP1\t"}),
        query("only the header", header, false, 1, {"ERROR: no data row was read from the query file {d}/q.txt.\n"}),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

}  // namespace
