// End-to-end: damaged per-probe text files and ESD file lists made into BESD
// data sets. Every case ends either with an error naming the file and the line
// and no data set, or with a data set that --query reads back holding only
// finite values and positive standard errors, what was dropped counted in a
// warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/damage_table.h"

namespace {

const std::string kEsdHeader = "Chr\tSNP\tBp\tA1\tA2\tFreq\tBeta\tse\tp\n";
// The eighth name, Ref, is in the header even when a row ends after the seventh column; formats
// that need no second file leave that field out.
const std::string kListHeader = "Chr\tProbeID\tGeneticDistance\tProbeBP\tGene\tOrientation\tPathOfEsd\tRef\n";
// The p-value is NA, so the value rests on the given effect and SE. Cases that expect a count of 1
// expect this row to be the survivor.
const std::string kGoodEsdRow = "1\trs1\t100\tA\tG\t0.3\t0.5\t0.1\tNA\n";
// The whole text is part of the expected message. It offers no "chr" prefix, so chr1 is refused
// for SNPs and for the probes of the list alike.
const std::string kChromosomes = "X, Y or a whole number from 1";
const std::string kSnpPositions = "a whole number from 0";

// This command keeps values by the cis/trans/other selection, so a value can be readable and still
// be left out.
const std::vector<std::string> kSelected = {"--eqtl-flist", "{d}/list", "--make-besd"};
// This one applies no selection. It does not promise dense storage either: when few of the cells
// are filled the result is stored sparse, which the test of repeated SNPs relies on.
const std::vector<std::string> kDense = {"--eqtl-flist", "{d}/list", "--make-besd-dense"};

// Probe P1 with one file, `name`, holding the good row and then `row`; `ref`
// is the list's eighth column.
TestFiles one_file(const std::string& name, const std::string& header, const std::string& good, const std::string& row,
                   const std::string& ref = "") {
    return {{name, header + good + row},
            {"list", kListHeader + "1\tP1\t0\t150\tG\t+\t{d}/" + name + (ref.empty() ? "" : "\t{d}/" + ref) + "\n"}};
}

TEST(DamagedTextInputs, EsdFiles) {
    const std::string esd = "{d}/p1.esd";
    // The caller picks the command through args, and nothing is added to the name for it, so a
    // damage tested with both commands needs "dense" written into one of its names.
    auto esd_case = [&](const std::string& name, const std::string& row, const std::vector<std::string>& args,
                        int status, const std::vector<std::string>& messages, long rows = -1,
                        const std::vector<std::string>& table = {}) {
        return damage_case("ESD: " + name, one_file("p1.esd", kEsdHeader, kGoodEsdRow, row), args, status, messages,
                           rows, table);
    };
    auto chr_error = [&](const std::string& word) {
        return word_error("the SNP chromosome", word, 3, esd, kChromosomes);
    };
    auto bp_error = [&](const std::string& word) {
        return word_error("the SNP position", word, 3, esd, kSnpPositions);
    };
    // These two warnings must not be mixed up: SE 0 or -0.1 is not positive as written, while
    // 1e-50 is positive but becomes 0 in single precision and belongs to the second one, together
    // with 1e39.
    const std::string not_positive = se_not_positive_warning(esd), beyond = beyond_float_warning(esd);
    auto not_number = [&](const std::string& first) { return not_numbers_warning(esd, first); };
    const std::vector<DamageCase> cases = {
        esd_case("chromosome MT", "MT\trs2\t200\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {chr_error("MT")}),
        esd_case("chromosome abc", "abc\trs2\t200\tA\tG\t0.3\t0.5\t0.1\tNA\n", kDense, 1, {chr_error("abc")}),
        esd_case("chromosome 0", "0\trs2\t200\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {chr_error("0")}),
        esd_case("chromosome chr1", "chr1\trs2\t200\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {chr_error("chr1")}),
        esd_case("position 12x", "1\trs2\t12x\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {bp_error("12x")}),
        esd_case("position 1e5", "1\trs2\t1e5\tA\tG\t0.3\t0.5\t0.1\tNA\n", kDense, 1, {bp_error("1e5")}),
        esd_case("position 100.7", "1\trs2\t100.7\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {bp_error("100.7")}),
        // One rule for every make reader: a SNP position from 0 (the .esi takes 0), a chromosome from 1.
        esd_case("position -5", "1\trs2\t-5\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {bp_error("-5")}),
        esd_case("position -5, dense", "1\trs2\t-5\tA\tG\t0.3\t0.5\t0.1\tNA\n", kDense, 1, {bp_error("-5")}),
        esd_case("position 0", "1\trs2\t0\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 0, {}, 2,
                 {"rs2\t1\t0\tA\tG\t0.3\tP1\t"}),
        esd_case("chromosome -5", "-5\trs2\t200\tA\tG\t0.3\t0.5\t0.1\tNA\n", kDense, 1, {chr_error("-5")}),
        // Rows are named by their line, blank lines and repeated SNPs counted.
        esd_case("p -0.1 on line 5", "\n" + kGoodEsdRow + "1\trs2\t200\tA\tG\t0.3\t0.5\t0.1\t-0.1\n", kSelected, 1,
                 {"ERROR: p-value should be positive in row 5.\n"}),
        esd_case("p 2 on line 5", "\n" + kGoodEsdRow + "1\trs2\t200\tA\tG\t0.3\t0.5\t0.1\t2\n", kDense, 1,
                 {"ERROR: p-value should not be above 1 in row 5.\n"}),
        esd_case("negative SE, p NA", "1\trs2\t200\tA\tG\t0.3\t0.5\t-0.1\tNA\n", kSelected, 0, {not_positive}, 1),
        esd_case("negative SE, dense", "1\trs2\t200\tA\tG\t0.3\t0.5\t-0.1\tNA\n", kDense, 0, {not_positive}, 1),
        esd_case("SE 0, p NA", "1\trs2\t200\tA\tG\t0.3\t0.5\t0\tNA\n", kSelected, 0, {not_positive}, 1),
        esd_case("negative SE, p 1", "1\trs2\t200\tA\tG\t0.3\t0.5\t-0.2\t1\n", kDense, 0, {not_positive}, 1),
        esd_case("negative SE, p 1e-200", "1\trs2\t200\tA\tG\t0.3\t0.5\t-0.1\t1e-200\n", kSelected, 0, {not_positive},
                 1),
        esd_case("SE nan, p NA", "1\trs2\t200\tA\tG\t0.3\t0.5\tnan\tNA\n", kSelected, 0, {not_number("nan")}, 1),
        esd_case("SE 0.1xyz, p NA", "1\trs2\t200\tA\tG\t0.3\t0.5\t0.1xyz\tNA\n", kDense, 0, {not_number("0.1xyz")}, 1),
        esd_case("effect 0.5xyz", "1\trs2\t200\tA\tG\t0.3\t0.5xyz\t0.1\tNA\n", kSelected, 0, {not_number("0.5xyz")}, 1),
        esd_case("effect inf", "1\trs2\t200\tA\tG\t0.3\tinf\t0.1\tNA\n", kDense, 0, {not_number("inf")}, 1),
        esd_case("effect 1e39", "1\trs2\t200\tA\tG\t0.3\t1e39\t0.1\tNA\n", kSelected, 0, {beyond}, 1),
        esd_case("effect -1e39, dense", "1\trs2\t200\tA\tG\t0.3\t-1e39\t0.1\tNA\n", kDense, 0, {beyond}, 1),
        esd_case("SE 1e39", "1\trs2\t200\tA\tG\t0.3\t0.5\t1e39\tNA\n", kSelected, 0, {beyond}, 1),
        esd_case("SE 1e-50 (0 in single precision)", "1\trs2\t200\tA\tG\t0.3\t0.5\t1e-50\tNA\n", kSelected, 0, {beyond},
                 1),
        esd_case("frequency 0.3abc", "1\trs2\t200\tA\tG\t0.3abc\t0.5\t0.1\tNA\n", kSelected, 0, {not_number("0.3abc")},
                 2, {"rs2\t1\t200\tA\tG\tNA\tP1\t"}),
        esd_case("p 0.01xyz: the SE given", "1\trs2\t200\tA\tG\t0.3\t0.25\t0.1\t0.01xyz\n", kDense, 0,
                 {not_number("0.01xyz")}, 2, {"\t0.25\t0.1\t"}),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

// The same SNP from two files of one probe, in each of the three storages:
// the first file's value stays and the repeat is reported.
TEST(DamagedTextInputs, OnePairFromTwoFilesOfAProbe) {
    // A repeat across files is reported by SNP and probe. A repeat inside one tool file has
    // another text, which quotes the line, so the two expectations cannot share a helper.
    const std::string dup = "WARNING: duplicated SNP ID rs1 for the probe P1. The duplicated entry is omitted.\n";
    // The flag changes how full the table is. Without it there are one probe and two SNPs, both
    // cells filled; with it two more probes bring SNPs of their own, and most cells stay empty.
    auto files = [](bool more_probes) {
        // The two files disagree on rs1, 0.5 with SE 0.1 against 0.9 with SE 0.2, so the value
        // read back tells which file won.
        TestFiles f = {{"p1.esd", kEsdHeader + kGoodEsdRow + "1\trs2\t200\tA\tG\t0.3\t0.2\t0.1\tNA\n"},
                       {"p1b.esd", kEsdHeader + "1\trs1\t100\tA\tG\t0.3\t0.9\t0.2\tNA\n"}};
        // P1 has two rows in the list with the same position and gene; these are one probe with
        // two files, not two probes.
        std::string list = kListHeader + "1\tP1\t0\t150\tG\t+\t{d}/p1.esd\n1\tP1\t0\t150\tG\t+\t{d}/p1b.esd\n";
        // With eight SNPs more in two probes, 11 values in 30 cells: sparse storage.
        for (int p = 2; more_probes && p <= 3; ++p) {
            const std::string n = std::to_string(p);
            std::string text = kEsdHeader;
            // Probe 2 gets s20 to s23 at 100 to 103 on chromosome 2, and probe 3 gets s30 to s33
            // on chromosome 3. No name is shared between probes, so rs1 stays the one repeat.
            for (int k = 0; k < 4; ++k)
                text +=
                    n + "\ts" + n + std::to_string(k) + "\t" + std::to_string(100 + k) + "\tA\tG\t0.3\t0.5\t0.1\tNA\n";
            f.emplace_back("p" + n + ".esd", text);
            list += n + "\tP" + n + "\t0\t150\tG\t+\t{d}/p" + n + ".esd\n";
        }
        // Added last because its text grows with each probe file made in the loop.
        f.emplace_back("list", list);
        return f;
    };
    const std::vector<std::string> rs1 = {"rs1\t1\t100\tA\tG\t0.3\tP1\t1\t150\tG\t+\t0.5\t0.1\t"};
    // The sparse ways of writing print this line, and the dense one prints a different text. The
    // third case uses the dense command but expects this line, which shows that it really went
    // through sparse storage. Its count of 10 is 2 + 4 + 4, the repeat of rs1 left out.
    const std::string reading = "\nReading 2 text file(s) of probe P1.\n";
    const std::vector<DamageCase> cases = {
        damage_case("two files: selected sparse", files(false), kSelected, 0, {dup, reading}, 2, rs1),
        damage_case("two files: dense", files(false), kDense, 0, {dup, "Reading the probe P1 from 2 text file(s)."}, 2,
                    rs1),
        damage_case("two files: all-values sparse", files(true), kDense, 0, {dup, reading}, 10, rs1),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

// PLINK qassoc, GEMMA, BOLT-LMM and MERLIN outputs.
TEST(DamagedTextInputs, ToolOutputs) {
    // Holds what is fixed for a tool, so that a case adds just the tested row. The good rows all
    // carry the effect 0.5 and SE 0.1, which the expected fragment for repeated SNPs depends on.
    struct Tool {
        std::string file, header, good, flag;
        std::string ref;  // column 8 of the list: the .bim prefix of qassoc, the SNP file of MERLIN
    };
    // This layout has no allele columns, which is why the list must name a .bim. Column 8 takes
    // the prefix "ref", and the file itself is ref.bim.
    const Tool qassoc{"q.qassoc", " CHR SNP BP NMISS BETA SE R2 T P\n", "1 rs1 100 280 0.5 0.1 0.01 5 NA\n",
                      "--plink-qassoc-format", "ref"};
    const Tool gemma{"g.txt", "chr\trs\tps\tn_miss\tallele1\tallele0\taf\tbeta\tse\tl_remle\tp_wald\n",
                     "1\trs1\t100\t0\tA\tG\t0.3\t0.5\t0.1\t1\tNA\n", "--gemma-format", ""};
    const Tool bolt{"b.stats",
                    "SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tBETA\tSE\tP_BOLT_LMM_INF\tP_BOLT_LMM\n",
                    "rs1\t1\t100\t0\tA\tG\t0.3\t0\t0.5\t0.1\t0.2\tNA\n", "--bolt-assoc-format", ""};
    // This layout has no position column, so the positions come from a second file. Here column 8
    // is the full file name and not a prefix.
    const Tool merlin{"m.txt", "CHR SNP A1 A2 FREQ N BETA SE CHISQ H2 P\n", "1 rs1 A G 0.3 100 0.5 0.1 1 0 NA\n",
                      "--merlin-fastassoc-format", "m.snps"};
    // The messages name "{f}", the tool's file.
    auto tool_case = [](const Tool& t, const std::string& name, const std::string& row, bool dense, int status,
                        const std::vector<std::string>& messages, long rows = -1,
                        const std::vector<std::string>& table = {}) {
        TestFiles files = one_file(t.file, t.header, t.good, row, t.ref);
        // Both reference files know rs1 and rs2, so a tested row for either SNP is judged by its
        // own damage and not by a failed lookup.
        if (t.ref == "ref") files.emplace_back("ref.bim", "1\trs1\t0\t100\tA\tG\n1\trs2\t0\t200\tA\tG\n");
        if (t.ref == "m.snps") files.emplace_back("m.snps", "1 rs1 100\n1 rs2 200\n");
        // A copy, because the tool's option is appended and the shared lists must stay as they are
        // for the next case.
        std::vector<std::string> args = dense ? kDense : kSelected;
        args.push_back(t.flag);
        std::vector<std::string> named;
        // The loop takes each message by value since replace changes it. Only the first "{f}" is
        // replaced, and a message without one would make replace throw std::out_of_range, so each
        // expected message has to name the file exactly once.
        for (std::string m : messages) named.push_back(m.replace(m.find("{f}"), 3, "{d}/" + t.file));
        return damage_case(t.flag + ": " + name, files, args, status, named, rows, table);
    };
    auto chr_error = [](const std::string& word) {
        return word_error("the SNP chromosome", word, 3, "{f}", kChromosomes);
    };
    auto bp_error = [](const std::string& word) {
        return word_error("the SNP position", word, 3, "{f}", kSnpPositions);
    };
    const std::string not_positive = se_not_positive_warning("{f}"), beyond = beyond_float_warning("{f}");
    auto not_number = [](const std::string& first) { return not_numbers_warning("{f}", first); };
    // The argument is the repeated row without its line break, because the warning puts a full
    // stop right after the quoted text.
    auto dup = [](const std::string& line) {
        return "WARNING: duplicated SNP ID rs1 in file {f}. The duplicated entry is omitted:\n" + line + ".\n";
    };
    // The repeated rows carry 0.9 and 0.2, so finding 0.5 and 0.1 proves that the earlier row
    // stayed; the count of 1 alone would not show which of the two it was.
    const std::vector<std::string> first = {"\t0.5\t0.1\t"};
    // The tools share the rules on chromosomes, positions and values with plain ESD files, and the
    // cases sample those rules across the layouts instead of repeating the full list for each. The
    // repeated SNP is tried with all four, because the quoted line follows the tool's own columns
    // and separators.
    const std::vector<DamageCase> cases = {
        tool_case(qassoc, "chromosome chr1", "chr1 rs2 200 280 0.5 0.1 0.01 5 NA\n", false, 1, {chr_error("chr1")}),
        tool_case(qassoc, "position 100.7", "1 rs2 100.7 280 0.5 0.1 0.01 5 NA\n", true, 1, {bp_error("100.7")}),
        tool_case(qassoc, "SE 0, p NA", "1 rs2 200 280 0.5 0 0.01 5 NA\n", false, 0, {not_positive}, 1),
        tool_case(qassoc, "effect 1e39", "1 rs2 200 280 1e39 0.1 0.01 5 NA\n", true, 0, {beyond}, 1),
        tool_case(qassoc, "a SNP twice", "1 rs1 100 280 0.9 0.2 0.01 5 NA\n", false, 0,
                  {dup("1 rs1 100 280 0.9 0.2 0.01 5 NA")}, 1, first),
        tool_case(gemma, "chromosome MT", "MT\trs2\t200\t0\tA\tG\t0.3\t0.5\t0.1\t1\tNA\n", false, 1, {chr_error("MT")}),
        tool_case(gemma, "position 1e5", "1\trs2\t1e5\t0\tA\tG\t0.3\t0.5\t0.1\t1\tNA\n", true, 1, {bp_error("1e5")}),
        tool_case(gemma, "negative SE, p NA", "1\trs2\t200\t0\tA\tG\t0.3\t0.5\t-0.1\t1\tNA\n", false, 0, {not_positive},
                  1),
        tool_case(gemma, "frequency 0.3abc", "1\trs2\t200\t0\tA\tG\t0.3abc\t0.5\t0.1\t1\tNA\n", false, 0,
                  {not_number("0.3abc")}, 2, {"rs2\t1\t200\tA\tG\tNA\t"}),
        tool_case(gemma, "a SNP twice", "1\trs1\t100\t0\tA\tG\t0.3\t0.9\t0.2\t1\tNA\n", false, 0,
                  {dup("1\trs1\t100\t0\tA\tG\t0.3\t0.9\t0.2\t1\tNA")}, 1, first),
        tool_case(gemma, "a SNP twice, dense", "1\trs1\t100\t0\tA\tG\t0.3\t0.9\t0.2\t1\tNA\n", true, 0,
                  {dup("1\trs1\t100\t0\tA\tG\t0.3\t0.9\t0.2\t1\tNA")}, 1, first),
        tool_case(bolt, "chromosome abc", "rs2\tabc\t200\t0\tA\tG\t0.3\t0\t0.5\t0.1\t0.2\tNA\n", false, 1,
                  {chr_error("abc")}),
        tool_case(bolt, "SE 1e-50", "rs2\t1\t200\t0\tA\tG\t0.3\t0\t0.5\t1e-50\t0.2\tNA\n", false, 0, {beyond}, 1),
        tool_case(bolt, "effect nan", "rs2\t1\t200\t0\tA\tG\t0.3\t0\tnan\t0.1\t0.2\tNA\n", true, 0, {not_number("nan")},
                  1),
        tool_case(bolt, "a SNP twice", "rs1\t1\t100\t0\tA\tG\t0.3\t0\t0.9\t0.2\t0.2\tNA\n", false, 0,
                  {dup("rs1\t1\t100\t0\tA\tG\t0.3\t0\t0.9\t0.2\t0.2\tNA")}, 1, first),
        tool_case(merlin, "chromosome 0", "0 rs2 A G 0.3 100 0.5 0.1 1 0 NA\n", true, 1, {chr_error("0")}),
        tool_case(merlin, "frequency Na", "1 rs2 A G Na 100 0.5 0.1 1 0 NA\n", true, 0, {not_number("Na")}, 2,
                  {"rs2\t1\t200\tA\tG\tNA\t"}),
        tool_case(merlin, "negative SE", "1 rs2 A G 0.3 100 0.5 -1 1 0 NA\n", true, 0, {not_positive}, 1),
        tool_case(merlin, "a SNP twice", "1 rs1 A G 0.3 100 0.9 0.2 1 0 NA\n", true, 0,
                  {dup("1 rs1 A G 0.3 100 0.9 0.2 1 0 NA")}, 1, first),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

// Lists whose files give no SNP, and files whose every row the value rules drop.
TEST(DamagedTextInputs, FilesWithoutRows) {
    struct Format {
        // An empty flag also means that no option is appended to the command and that the case is
        // called ESD in its name.
        std::string flag, file, header, dropped;  // flag "" for ESD; `dropped`: a row whose SE is not positive
        std::string ref;                          // as in ToolOutputs
    };
    const std::vector<Format> formats = {
        {"", "e.esd", kEsdHeader, "1\trs1\t100\tA\tG\t0.3\t0.5\t-0.1\tNA\n", ""},
        {"--gemma-format", "g.txt", "chr\trs\tps\tn_miss\tallele1\tallele0\taf\tbeta\tse\tl_remle\tp_wald\n",
         "1\trs1\t100\t0\tA\tG\t0.3\t0.5\t-0.1\t1\tNA\n", ""},
        {"--bolt-assoc-format", "b.stats",
         "SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tBETA\tSE\tP_BOLT_LMM_INF\tP_BOLT_LMM\n",
         "rs1\t1\t100\t0\tA\tG\t0.3\t0\t0.5\t-0.1\t0.2\tNA\n", ""},
        {"--plink-qassoc-format", "q.qassoc", " CHR SNP BP NMISS BETA SE R2 T P\n",
         "1 rs1 100 280 0.5 -0.1 0.01 5 NA\n", "ref"},
    };
    // This error is for files from which no SNP came at all. The next one is for SNPs that were
    // read while each of their values was dropped or not selected.
    const std::string no_snp = "ERROR: no SNP was read from the files of the ESD file list {d}/list.\n";
    const std::string no_value = "ERROR: no value was kept from the files of the ESD file list {d}/list.\n";
    std::vector<DamageCase> cases;
    // Four formats, two commands and two kinds of file give 16 cases, and two more follow the
    // loops.
    for (const Format& f : formats) {
        for (bool dense : {false, true}) {
            std::vector<std::string> args = dense ? kDense : kSelected;
            if (!f.flag.empty()) args.push_back(f.flag);
            const std::string name = (f.flag.empty() ? "ESD" : f.flag) + (dense ? ", dense" : "");
            // It captures the current format by reference, which is enough because the case is
            // built within the same pass of the loop. The probe list is the same whether the text
            // is a bare header or has a row.
            auto files = [&](const std::string& text) {
                TestFiles t = {{f.file, text},
                               {"list", kListHeader + "1\tP1\t0\t62500\tGENE1\t+\t{d}/" + f.file +
                                            (f.ref.empty() ? "" : "\t{d}/" + f.ref) + "\n"}};
                if (f.ref == "ref") t.emplace_back("ref.bim", "1\trs1\t0\t100\tA\tG\n");
                return t;
            };
            // For the qassoc format ref.bim still lists rs1 here, and the error is expected all
            // the same: a SNP counts when it is read from the association file, not from the
            // reference.
            cases.push_back(damage_case(name + ": only headers", files(f.header), args, 1, {no_snp}));
            // The SNP is read, its pair dropped: a data set without values, which the query refuses.
            cases.push_back(damage_case(name + ": every row dropped", files(f.header + f.dropped), args, 1,
                                        {se_not_positive_warning("{d}/" + f.file), no_value}));
        }
    }
    // Two probes, each file a header only.
    cases.push_back(damage_case("ESD: two files of headers only",
                                {{"e1.txt", kEsdHeader},
                                 {"e2.txt", kEsdHeader},
                                 {"list", kListHeader + "1\tprobe1\t0\t62500\tGENE1\t+\t{d}/e1.txt\n1\tprobe2\t0\t"
                                                        "62600\tGENE2\t+\t{d}/e2.txt\n"}},
                                kSelected, 1, {no_snp}));
    // Values read, none kept by the cis/trans/other selection (a weak SNP on another chromosome).
    cases.push_back(damage_case("ESD: the selection keeps no value",
                                one_file("p1.esd", kEsdHeader, "2\trs1\t100\tA\tG\t0.3\t0.01\t0.1\t0.9\n", ""),
                                kSelected, 1, {no_value}));
    for (const DamageCase& c : cases) run_damage_case(c);
}

// The probe rows of the ESD file list.
TEST(DamagedTextInputs, EsdFileLists) {
    // The status also decides the count: success means the one value of the good row, and failure
    // means -1. The text file is undamaged here, so an error can only come from the probe row.
    auto list_case = [](const std::string& name, const std::string& chr, const std::string& bp, int status,
                        const std::string& message) {
        // The probe is the list's second line, below the header, hence the 2 in both error
        // lambdas.
        const TestFiles files = {{"p1.esd", kEsdHeader + kGoodEsdRow},
                                 {"list", kListHeader + chr + "\tP1\t0\t" + bp + "\tG\t+\t{d}/p1.esd\n"}};
        return damage_case("list: " + name, files, kDense, status, {message}, status == 0 ? 1 : -1);
    };
    // The file named must be the list and not p1.esd, and the wording says probe where the ESD
    // cases say SNP.
    auto chr_error = [](const std::string& word) {
        return word_error("the probe chromosome", word, 2, "{d}/list", kChromosomes);
    };
    // A probe position starts at 1, so 0 is refused here although an ESD row may place a SNP
    // there.
    auto bp_error = [](const std::string& word) {
        return word_error("the probe position", word, 2, "{d}/list", "a whole number from 1");
    };
    // The accepted case puts the probe on X while its SNP is on chromosome 1. The dense command
    // selects nothing, so the value is still there to count. In the last case the blank lines
    // after the header must not be taken for probes or for rows with missing columns; the list
    // simply has no probe.
    const std::vector<DamageCase> cases = {
        list_case("chromosome MT", "MT", "150", 1, chr_error("MT")),
        list_case("chromosome -9", "-9", "150", 1, chr_error("-9")),
        list_case("chromosome chr1", "chr1", "150", 1, chr_error("chr1")),
        list_case("position 0", "1", "0", 1, bp_error("0")),
        list_case("position 12x", "1", "12x", 1, bp_error("12x")),
        list_case("position 1e5", "1", "1e5", 1, bp_error("1e5")),
        list_case("position 100.7", "1", "100.7", 1, bp_error("100.7")),
        // One rule for every make reader: chromosomes and probe positions from 1.
        list_case("chromosome 0", "0", "150", 1, chr_error("0")),
        list_case("position -5", "1", "-5", 1, bp_error("-5")),
        list_case("chromosome X", "X", "150", 0, "1 probes have been saved"),
        damage_case("list: only the header", {{"list", kListHeader + "\n\n"}}, kSelected, 1,
                    {"ERROR: no probe was read from the ESD file list {d}/list.\n"}),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

}  // namespace
