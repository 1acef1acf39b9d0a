// End-to-end: damaged frequencies in --update-freq and --update-esi. A
// frequency is checked as the .esi will hold it (a float, written with six
// significant digits): one that becomes 0 or 1 there is refused like 0 and 1,
// with the file left as it was; text that is not a number is refused by
// --update-freq and read as missing by --update-esi, as the .esi reader reads it.
// Chromosome and position words of --update-esi and --update-epi follow the
// rule of the make readers, refused with the file and the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/damage_table.h"

namespace {

const std::string kEsdHeader = "Chr\tSNP\tBp\tA1\tA2\tFreq\tBeta\tse\tp\n";

// A data set {d}/o of rs1 (A/G, frequency 0.3) and rs2 (C/T, 0.6) for probe P1.
DamageCase on_data_set(const std::string& name, const std::string& update_name, const std::string& update,
                       const std::string& flag, int status, const std::vector<std::string>& messages,
                       const std::vector<std::string>& table = {}) {
    const TestFiles files = {
        {"p1.esd", kEsdHeader + "1\trs1\t100\tA\tG\t0.3\t0.5\t0.1\tNA\n1\trs2\t200\tC\tT\t0.6\t0.2\t0.1\tNA\n"},
        {"list",
         "Chr\tProbeID\tGeneticDistance\tProbeBP\tGene\tOrientation\tPathOfEsd\n1\tP1\t0\t150\tG\t+\t{d}/p1.esd\n"},
        {update_name, update}};
    DamageCase c = damage_case(flag + ": " + name, files, {"--beqtl-summary", "{d}/o", flag, "{d}/" + update_name},
                               status, messages, status == 0 ? 2 : -1, table);
    c.setup = {{"--eqtl-flist", "{d}/list", "--make-besd-dense", "--out", "{d}/o"}};
    c.out = false;
    c.left_on_failure = {update_name + ".unmatched.snp.list"};
    return c;
}

TEST(DamagedUpdates, Frequencies) {
    const std::string freq_row1 = "ERROR: frequency should be between (0 , 1) in row 1.\n";
    auto freq = [&](const std::string& name, const std::string& text, int status,
                    const std::vector<std::string>& messages, const std::vector<std::string>& table = {}) {
        return on_data_set(name, "f.txt", text, "--update-freq", status, messages, table);
    };
    auto esi = [&](const std::string& name, const std::string& freq_word, int status,
                   const std::vector<std::string>& messages, const std::vector<std::string>& table = {}) {
        return on_data_set(name, "u.esi", "1\trs1\t0\t150\tA\tG\t" + freq_word + "\n", "--update-esi", status, messages,
                           table);
    };
    auto esi_error = [](const std::string& freq_word) {
        return "ERROR: frequency should be between (0 , 1) in line:\n1\trs1\t0\t150\tA\tG\t" + freq_word + "\n";
    };
    const std::vector<DamageCase> cases = {
        freq("0.25", "rs1 A G 0.25\n", 0, {"1 SNPs hitted"}, {"rs1\t1\t100\tA\tG\t0.25\t"}),
        freq("1e-50: 0 as a float", "rs1 A G 1e-50\n", 1, {freq_row1}),
        freq("0.99999999: 1 as a float", "rs1 A G 0.99999999\n", 1, {freq_row1}),
        freq("0.9999997: 1 with six digits", "rs1 A G 0.9999997\n", 1, {freq_row1}),
        freq("4e-7 of the other allele: 0.9999996 stored", "rs1 G A 4e-7\n", 1, {freq_row1}),
        freq("4e-7", "rs1 A G 4e-7\n", 0, {"1 SNPs hitted"}, {"rs1\t1\t100\tA\tG\t4e-07\t"}),
        freq("0.3abc", "rs1 A G 0.3abc\n", 1, {freq_row1}),
        esi("0.4", "0.4", 0, {"1 of 2 SNPs are updated."}, {"rs1\t1\t150\tA\tG\t0.4\t"}),
        esi("1e-50: 0 as a float", "1e-50", 1, {esi_error("1e-50")}),
        esi("0.9999997: 1 with six digits", "0.9999997", 1, {esi_error("0.9999997")}),
        esi("0.99999999: 1 as a float", "0.99999999", 1, {esi_error("0.99999999")}),
        // Read as the .esi reader reads it: missing, so the frequency stays.
        esi("0.3abc", "0.3abc", 0, {not_numbers_warning("{d}/u.esi", "0.3abc")}, {"rs1\t1\t150\tA\tG\t0.3\t"}),
        esi("nan", "nan", 0, {not_numbers_warning("{d}/u.esi", "nan")}, {"rs1\t1\t150\tA\tG\t0.3\t"}),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

TEST(DamagedUpdates, ChromosomesAndPositions) {
    // Line 1 names no row of the data set; line 2 updates rs1 or P1.
    auto esi = [](const std::string& name, const std::string& chr, const std::string& bp, int status,
                  const std::vector<std::string>& messages, const std::vector<std::string>& table = {}) {
        return on_data_set(name, "u.esi", "1\trs9\t0\t5\tA\tG\n" + chr + "\trs1\t0\t" + bp + "\tA\tG\n", "--update-esi",
                           status, messages, table);
    };
    auto epi = [](const std::string& name, const std::string& chr, const std::string& bp, int status,
                  const std::vector<std::string>& messages, const std::vector<std::string>& table = {}) {
        return on_data_set(name, "u.epi", "1\tP9\t0\t5\tG9\t+\n" + chr + "\tP1\t0\t" + bp + "\tG1\t-\n", "--update-epi",
                           status, messages, table);
    };
    auto word = [](const std::string& what, const std::string& w, const std::string& file, const std::string& forms) {
        return word_error(what, w, 2, "{d}/" + file, forms);
    };
    const std::string chromosomes = "X, Y or a whole number from 1";
    auto snp_chr = [&](const std::string& w) { return word("the SNP chromosome", w, "u.esi", chromosomes); };
    auto snp_bp = [&](const std::string& w) { return word("the SNP position", w, "u.esi", "a whole number from 0"); };
    auto probe_chr = [&](const std::string& w) { return word("the probe chromosome", w, "u.epi", chromosomes); };
    auto probe_bp = [&](const std::string& w) {
        return word("the probe position", w, "u.epi", "a whole number from 1");
    };
    const std::vector<DamageCase> cases = {
        esi("chromosome 2, position 300", "2", "300", 0, {"1 of 2 SNPs are updated."}, {"rs1\t2\t300\tA\tG\t"}),
        esi("chromosome 12x", "12x", "300", 1, {snp_chr("12x")}),
        esi("chromosome -5", "-5", "300", 1, {snp_chr("-5")}),
        esi("chromosome abc: refused by name", "abc", "300", 1, {"ERROR: unrecongized chromomose found:\n"}),
        esi("position 12x", "1", "12x", 1, {snp_bp("12x")}),
        esi("position 1e5", "1", "1e5", 1, {snp_bp("1e5")}),
        esi("position 100.7", "1", "100.7", 1, {snp_bp("100.7")}),
        esi("position -5", "1", "-5", 1, {snp_bp("-5")}),
        // The .esi reader takes a SNP at 0, as the make readers do.
        esi("position 0", "1", "0", 0, {"1 of 2 SNPs are updated."}, {"rs1\t1\t0\tA\tG\t"}),
        epi("chromosome X, position 300", "X", "300", 0, {"1 of 1 probes are updated."}, {"P1\t23\t300\tG1\t-"}),
        epi("chromosome 1.5", "1.5", "300", 1, {probe_chr("1.5")}),
        epi("position 12x", "1", "12x", 1, {probe_bp("12x")}),
        epi("position 1e5", "1", "1e5", 1, {probe_bp("1e5")}),
        epi("position 0: refused by name", "1", "0", 1, {"ERROR: probe BP must be a positive number:\n"}),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

}  // namespace
