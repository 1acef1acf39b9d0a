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

// Writes small tables with a damaged field, runs a converter on each and compares the outcome with
// an expected status, messages, count of values and, in some cases, a piece of the table read
// back. Local lambdas fill in what a group of cases shares, and the message helpers build the
// expected text, so a case states little more than its damage. The vector is complete before
// run_damage_case takes the cases in turn. Cases with status 1 carry -1 as their count, as there
// is no data set to read; those with status 0 give the number of values that survive.
TEST(DamagedTables, QtlToolOutputs) {
    // QTLtools nominal: probe, its chr, start, end, strand, two fields, SNP,
    // its chr, start, end, p, beta, one field.
    const std::string good = "P1 chr1 1000 1010 + 30 100 rs1 chr1 100 100 0.01 0.5 1\n";
    // The arguments and messages put {d} before the name, while the case's file list holds the
    // bare "qn.txt"; the two names have to agree or the converter is pointed at a file the case
    // never wrote.
    const std::string qn = "{d}/qn.txt";
    auto qtltools = [&](const std::string& name, const std::string& row, int status,
                        const std::vector<std::string>& messages, long rows = -1,
                        const std::vector<std::string>& table = {}) {
        return damage_case("QTLtools: " + name, {{"qn.txt", good + row}},
                           {"--eqtl-summary", qn, "--qtltools-nominal-format", "--make-besd"}, status, messages, rows,
                           table);
    };
    // Here a "chr" prefix is allowed, unlike in the query and ESD readers, so chr1 is read as 1
    // and chrX as 23. What follows the prefix is still checked: chrMT and chr0 are refused, and
    // the message quotes the field with its prefix.
    auto chr_error = [&](const std::string& table, const std::string& word) {
        return word_error("the " + table + " chromosome", word, 2, qn,
                          "X, Y or a whole number from 1, after an optional \"chr\"");
    };
    // A SNP may sit at 0 but a probe may not. This text is for one field that is no whole number,
    // such as 12x or 1e5. When both fields are readable and their midpoint is out of range,
    // another message quotes the two of them, and those cases spell it out.
    auto bp_error = [&](const std::string& table, const std::string& word) {
        return word_error("the " + table + " position", word, 2, qn,
                          table == "SNP" ? "a whole number from 0" : "a whole number from 1");
    };
    // Formats without positions: the .esi and .epi hold "NA", which the strict
    // readers refuse, so the values are read back with the independent reader.
    auto unplaced = [](const std::string& name, const std::string& file, const std::string& flag,
                       const std::string& text, int status, const std::vector<std::string>& messages, long rows) {
        DamageCase c = damage_case(name, {{file, text}}, {"--eqtl-summary", "{d}/" + file, flag, "--make-besd"}, status,
                                   messages, rows);
        // Set after the case is built, since damage_case is given no argument for it. Without the
        // flag a case that succeeds would be read back with the strict readers and fail on its NA
        // positions instead of showing which values were kept.
        c.unplaced = true;
        return c;
    };
    const std::string me_header = "SNP\tgene\tbeta\tt-stat\tp-value\tFDR\n";
    // One of three different endings without a data set. "No data row was read" belongs to an
    // empty file or a lone header, this text to rows that each lack a beta or a p-value, and "no
    // value was kept" to rows whose numbers were read and then dropped by the value rules.
    auto no_row_kept = [](const std::string& file) {
        return "ERROR: no data row was kept from the file {d}/" + file +
               " (every row lacks a beta or a p-value that is a number).\n";
    };
    // Positions are midpoints in whole numbers: 1000 and 1010 give 1005, 0 and 1 give 0, -10 and 0
    // give -5. A bad chromosome or position ends the run, as does a p-value below 0 or above 1,
    // while an unreadable effect or p-value costs just its row. A p-value of 0 is raised to the
    // smallest normal double and its row kept. The effect 1e39 is a valid double, but a float ends
    // near 3.4e38. "NA" is the plain mark for a missing value; "Na" is expected in the warning as
    // text that is not a number.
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
        // The .esi takes a SNP at 0, as every make reader does; not one below.
        qtltools("SNP midpoint 0", "P1 chr1 1000 1010 + 30 100 rs2 chr1 0 1 0.01 0.5 1\n", 0, {}, 2,
                 {"rs2\t1\t0\tNA\tNA\tNA\tP1\t1\t1005\t"}),
        qtltools("SNP midpoint -5", "P1 chr1 1000 1010 + 30 100 rs2 chr1 -10 0 0.01 0.5 1\n", 1,
                 {"ERROR: the SNP position -5, the midpoint of \"-10\" and \"0\" in line 2 of the file {d}/qn.txt, is "
                  "not a whole number from 0.\n"}),
        qtltools("effect 0.5xyz", "P1 chr1 1000 1010 + 30 100 rs2 chr1 200 200 0.01 0.5xyz 1\n", 0,
                 {not_numbers_warning(qn, "0.5xyz")}, 1),
        qtltools("p 0.01abc", "P1 chr1 1000 1010 + 30 100 rs2 chr1 200 200 0.01abc 0.5 1\n", 0,
                 {not_numbers_warning(qn, "0.01abc")}, 1),
        // Rows are named by their line in the file.
        qtltools("p -0.1 on line 2", "P1 chr1 1000 1010 + 30 100 rs2 chr1 200 200 -0.1 0.5 1\n", 1,
                 {"ERROR: p-value should be positive in row 2.\n"}),
        damage_case("QTLtools: every row without a beta",
                    {{"qn.txt", "P1 chr1 1000 1010 + 30 100 rs1 chr1 100 100 0.01 0.5xyz 1\n"}},
                    {"--eqtl-summary", qn, "--qtltools-nominal-format", "--make-besd"}, 1,
                    {not_numbers_warning(qn, "0.5xyz"), no_row_kept("qn.txt")}),
        qtltools("effect 1e39", "P1 chr1 1000 1010 + 30 100 rs2 chr1 200 200 0.01 1e39 1\n", 0,
                 {beyond_float_warning(qn)}, 1),
        unplaced("Matrix eQTL: effect abc", "me.txt", "--matrix-eqtl-format",
                 me_header + "rs1\tP1\t0.5\t2\t0.01\t0.1\nrs2\tP1\tabc\t2\t0.01\t0.1\n", 0,
                 {not_numbers_warning("{d}/me.txt", "abc")}, 1),
        unplaced("Matrix eQTL: three fields on line 3", "me.txt", "--matrix-eqtl-format",
                 me_header + "rs1\tP1\t0.5\t2\t0.01\t0.1\nrs2\tP1\t0.5\n", 1,
                 {"ERROR: the number of columns is incorrect in row 3.\n"}, -1),
        unplaced("Matrix eQTL: every row without a p-value", "me.txt", "--matrix-eqtl-format",
                 me_header + "rs1\tP1\t0.5\t2\tNA\t0.1\n", 1, {no_row_kept("me.txt")}, -1),
        unplaced("Matrix eQTL: only the header", "me.txt", "--matrix-eqtl-format", me_header, 1,
                 {"ERROR: no data row was read from the file {d}/me.txt.\n"}, -1),
        unplaced("FastQTL nominal: an empty file", "fn.txt", "--fastqtl-nominal-format", "", 1,
                 {"ERROR: no data row was read from the file {d}/fn.txt.\n"}, -1),
        unplaced("FastQTL nominal: effect Na", "fn.txt", "--fastqtl-nominal-format",
                 "P1 rs1 100 0.01 0.5\nP1 rs2 100 0.01 Na\n", 0, {not_numbers_warning("{d}/fn.txt", "Na")}, 1),
        unplaced("FastQTL nominal: every row without a beta or a p-value", "fn.txt", "--fastqtl-nominal-format",
                 "pA rs1 -100 1e-3 NA\npB rs2 -100 NA 0.5\n", 1, {no_row_kept("fn.txt")}, -1),
        unplaced("FastQTL nominal: p -0.1 on line 1", "fn.txt", "--fastqtl-nominal-format", "P1 rs1 100 -0.1 0.5\n", 1,
                 {"ERROR: p-value should be positive in row 1.\n"}, -1),
        unplaced("FastQTL nominal: p 1.5 on line 2", "fn.txt", "--fastqtl-nominal-format",
                 "P1 rs1 100 0.01 0.5\nP1 rs2 100 1.5 0.5\n", 1,
                 {"ERROR: p-value should not be larger than 1 in row 2.\n"}, -1),
        unplaced("FastQTL nominal: p 0 on line 1", "fn.txt", "--fastqtl-nominal-format",
                 "P1 rs1 100 0 0.5\nP1 rs2 100 0.01 0.5\n", 0,
                 {"WARNING: p-value of 0 found in row 1 and changed to min double value 2.225074e-308.\n"}, 2),
        unplaced("FastQTL permutations: effect -1e39", "fp.txt", "--fastqtl-permu-format",
                 "P1 30 1 1 1 rs1 100 0.01 0.5 1 0.01\nP2 30 1 1 1 rs2 100 0.01 -1e39 1 0.01\n", 0,
                 {beyond_float_warning("{d}/fp.txt")}, 1),
        unplaced("FastQTL permutations: every row without a p-value", "fp.txt", "--fastqtl-permu-format",
                 "P1 30 1 1 1 rs1 100 NA 0.5 1 0.01\n", 1, {no_row_kept("fp.txt")}, -1),
        // Pairs dropped by the value rules keep their probe and SNP, but a data
        // set without values is one the query refuses.
        unplaced("FastQTL permutations: every effect beyond single precision", "fp.txt", "--fastqtl-permu-format",
                 "P1 30 1 1 1 rs1 100 0.01 1e39 1 0.01\n", 1,
                 {beyond_float_warning("{d}/fp.txt"), "ERROR: no value was kept from the file {d}/fp.txt.\n"}, -1),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

// One text format goes through two ways of making the data set, and damage has to end the same way
// in both. Several cases therefore appear twice, differing in the dense argument alone.
TEST(DamagedTables, QueryFiles) {
    const std::string header = "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n";
    // The p-value is NA, so this value rests on b and SE alone. It has to survive each case in
    // which just the other row is dropped, which is where a count of 1 comes from.
    const std::string good = "rs1\t1\t100\tA\tG\t0.3\tP1\t1\t1000\tG1\t+\t0.5\t0.1\tNA\n";
    const std::string q = "{d}/q.txt";
    // The good row and a row of rs2 of P1 with the given chromosome, position,
    // probe position, frequency, b, SE and p.
    auto rows = [&](const std::string& chr, const std::string& bp, const std::string& probe_bp, const std::string& freq,
                    const std::string& b, const std::string& se) {
        // The p-value is fixed at NA and the probe at P1 on chromosome 1, so cases that need
        // another p-value or probe chromosome write out their own rows. P1 is already known from
        // the good row when this row is read, yet a bad probe position here must still be
        // reported: the check may not be skipped for a repeated probe.
        return header + good + "rs2\t" + chr + "\t" + bp + "\tA\tG\t" + freq + "\tP1\t1\t" + probe_bp + "\tG1\t+\t" +
               b + "\t" + se + "\tNA\n";
    };
    // The dense argument picks the option and also adds a suffix to the name, which keeps the two
    // runs of one damage apart when a failure is reported.
    auto query = [&](const std::string& name, const std::string& text, bool dense, int status,
                     const std::vector<std::string>& messages, long n = -1,
                     const std::vector<std::string>& table = {}) {
        return damage_case("query: " + name + (dense ? ", dense" : ""), {{"q.txt", text}},
                           {"--qfile", q, dense ? "--make-besd-dense" : "--make-besd"}, status, messages, n, table);
    };
    // No "chr" prefix is accepted in a query file, so chr1 is an error here although the QTLtools
    // reader takes it.
    auto chr_error = [&](const std::string& table, const std::string& word) {
        return word_error("the " + table + " chromosome", word, 3, q, "X, Y or a whole number from 1");
    };
    auto bp_error = [&](const std::string& table, const std::string& word) {
        return word_error("the " + table + " position", word, 3, q,
                          table == "SNP" ? "a whole number from 0" : "a whole number from 1");
    };
    // Meant for files in which b is missing from each row. The next text is for rows that were
    // read but whose values were then dropped, by the rule on standard errors or by the selection.
    const std::string no_row_kept = "ERROR: no data row was kept from the query file {d}/q.txt.\n";
    const std::string no_value_kept = "ERROR: no value was kept from the query file {d}/q.txt.\n";
    const std::string b_na = "rs1\t1\t100\tA\tG\t0.3\tP1\t1\t1000\tG1\t+\tNA\t0.1\tNA\n";
    const std::string probe_mt = header + good + "rs2\t1\t200\tA\tG\t0.3\tP2\tMT\t2000\tG2\t+\t0.5\t0.1\tNA\n";
    // A bad b or SE drops the value with a warning, but an unreadable frequency only turns into
    // NA, so that case still expects two values. A readable frequency outside 0 to 1, such as 1.5,
    // is an error. SE 1e-50 is positive as a double and becomes 0 as a float, so it falls under
    // the single-precision rule and not under the one for SEs that are not positive. In the case
    // with p 0 the SE is NA and one value is still expected, so its standard error has to come
    // from b and p.
    const std::vector<DamageCase> cases = {
        query("SNP chromosome MT", rows("MT", "200", "1000", "0.3", "0.5", "0.1"), false, 1, {chr_error("SNP", "MT")}),
        query("SNP chromosome chr1", rows("chr1", "200", "1000", "0.3", "0.5", "0.1"), true, 1,
              {chr_error("SNP", "chr1")}),
        query("SNP chromosome NA", rows("NA", "200", "1000", "0.3", "0.5", "0.1"), true, 1, {chr_error("SNP", "NA")}),
        query("probe chromosome MT", probe_mt, false, 1, {chr_error("probe", "MT")}),
        query("SNP position 12x", rows("1", "12x", "1000", "0.3", "0.5", "0.1"), false, 1, {bp_error("SNP", "12x")}),
        // The .esi takes a SNP at 0, as every make reader does; not one below.
        query("SNP position 0", rows("1", "0", "1000", "0.3", "0.5", "0.1"), true, 0, {}, 2,
              {"rs2\t1\t0\tA\tG\t0.3\tP1\t"}),
        query("SNP position 0", rows("1", "0", "1000", "0.3", "0.5", "0.1"), false, 0, {}, 2,
              {"rs2\t1\t0\tA\tG\t0.3\tP1\t"}),
        query("SNP position -5", rows("1", "-5", "1000", "0.3", "0.5", "0.1"), false, 1, {bp_error("SNP", "-5")}),
        query("probe position 0", rows("1", "200", "0", "0.3", "0.5", "0.1"), true, 1, {bp_error("probe", "0")}),
        query("probe position 100.7", rows("1", "200", "100.7", "0.3", "0.5", "0.1"), false, 1,
              {bp_error("probe", "100.7")}),
        query("negative SE, p NA", rows("1", "200", "1000", "0.3", "0.5", "-0.1"), false, 0,
              {se_not_positive_warning(q)}, 1),
        query("negative SE, p NA", rows("1", "200", "1000", "0.3", "0.5", "-0.1"), true, 0,
              {se_not_positive_warning(q)}, 1),
        query("SE 0.1xyz, p NA", rows("1", "200", "1000", "0.3", "0.5", "0.1xyz"), false, 0,
              {not_numbers_warning(q, "0.1xyz")}, 1),
        query("effect 1e39", rows("1", "200", "1000", "0.3", "1e39", "0.1"), true, 0, {beyond_float_warning(q)}, 1),
        query("SE 1e-50", rows("1", "200", "1000", "0.3", "0.5", "1e-50"), false, 0, {beyond_float_warning(q)}, 1),
        query("effect inf", rows("1", "200", "1000", "0.3", "inf", "0.1"), false, 0, {not_numbers_warning(q, "inf")},
              1),
        query("frequency 0.3abc", rows("1", "200", "1000", "0.3abc", "0.5", "0.1"), true, 0,
              {not_numbers_warning(q, "0.3abc")}, 2, {"rs2\t1\t200\tA\tG\tNA\tP1\t"}),
        query("only the header", header, false, 1, {"ERROR: no data row was read from the query file {d}/q.txt.\n"}),
        query("every row without b", header + b_na, false, 1, {no_row_kept}),
        query("every row without b", header + b_na, true, 1, {no_row_kept}),
        query("every SE negative", header + "rs1\t1\t100\tA\tG\t0.3\tP1\t1\t1000\tG1\t+\t0.5\t-0.1\tNA\n", true, 1,
              {se_not_positive_warning(q), no_value_kept}),
        // Values read, none kept by the cis/trans/other selection (a weak SNP on another chromosome).
        query("the selection keeps no value", header + "rs1\t2\t100\tA\tG\t0.3\tP1\t1\t1000\tG1\t+\t0.01\t0.1\t0.9\n",
              false, 1, {no_value_kept}),
        // Rows are named by their line in the file, a row left out before counted too.
        query("p -0.1 on line 3 after a row left out",
              header + b_na + "rs2\t1\t200\tA\tG\t0.3\tP1\t1\t1000\tG1\t+\t0.5\tNA\t-0.1\n", false, 1,
              {"ERROR: p-value should be positive in row 3.\n"}),
        query("p 1.5 on line 3 after a row left out",
              header + b_na + "rs2\t1\t200\tA\tG\t0.3\tP1\t1\t1000\tG1\t+\t0.5\tNA\t1.5\n", true, 1,
              {"ERROR: p-value should not be larger than 1 in row 3.\n"}),
        query("p 0 on line 3 after a row left out",
              header + b_na + "rs2\t1\t200\tA\tG\t0.3\tP1\t1\t1000\tG1\t+\t0.5\tNA\t0\n", false, 0,
              {"WARNING: p-value of 0 found in row 3 and changed to min double value 2.225074e-308.\n"}, 1),
        query("frequency 1.5 on line 3 after a row left out",
              header + b_na + "rs2\t1\t200\tA\tG\t1.5\tP1\t1\t1000\tG1\t+\t0.5\t0.1\tNA\n", false, 1,
              {"ERROR: Allele frequency should be between 0 and 1 in row 3.\n"}),
        query("five fields on line 3 after a row left out", header + b_na + "rs2\t1\t200\tA\tG\n", false, 1,
              {"ERROR: the number of columns is incorrect in row 3.\n"}),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

}  // namespace
