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
const std::string kListHeader = "Chr\tProbeID\tGeneticDistance\tProbeBP\tGene\tOrientation\tPathOfEsd\tRef\n";
const std::string kGoodEsdRow = "1\trs1\t100\tA\tG\t0.3\t0.5\t0.1\tNA\n";

const std::vector<std::string> kSelected = {"--eqtl-flist", "{d}/list", "--make-besd"};
const std::vector<std::string> kDense = {"--eqtl-flist", "{d}/list", "--make-besd-dense"};

std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Probe P1 with one file, `name`, holding the good row and then `row`.
DamageCase one_file(const std::string& name, const std::string& header, const std::string& good, const std::string& row,
                    const std::string& ref = "") {
    DamageCase c;
    c.files = {{name, header + good + row},
               {"list", kListHeader + "1\tP1\t0\t150\tG\t+\t{d}/" + name + (ref.empty() ? "" : "\t{d}/" + ref) + "\n"}};
    return c;
}

DamageCase esd_case(const std::string& name, const std::string& row, const std::vector<std::string>& args, int status,
                    const std::vector<std::string>& messages, long rows = -1,
                    const std::vector<std::string>& table = {}) {
    DamageCase c = one_file("p1.esd", kEsdHeader, kGoodEsdRow, row);
    c.name = name;
    c.args = args;
    c.status = status;
    c.messages = messages;
    c.rows = rows;
    c.table = table;
    return c;
}

std::string esd_chr_error(const std::string& word) {
    return "ERROR: the SNP chromosome \"" + word +
           "\" in line 3 of the file {d}/p1.esd is not X, Y or a whole number other than 0.\n";
}
std::string esd_bp_error(const std::string& word) {
    return "ERROR: the SNP position \"" + word + "\" in line 3 of the file {d}/p1.esd is not a whole number.\n";
}
const std::string kEsdNotPositive =
    "WARNING: 1 rows of the file {d}/p1.esd are omitted because their SE is not a positive number.\n";
const std::string kEsdNotNumber =
    "WARNING: 1 values in the file {d}/p1.esd are not numbers (such as 0.5xyz) and are read as missing (\"NA\").\n";
const std::string kEsdBeyond =
    "WARNING: 1 rows of the file {d}/p1.esd are omitted because their effect or SE lies beyond single precision "
    "(it would be stored as infinity or 0).\n";

TEST(DamagedTextInputs, EsdFiles) {
    const std::vector<DamageCase> cases = {
        esd_case("chromosome MT", "MT\trs2\t200\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {esd_chr_error("MT")}),
        esd_case("chromosome abc", "abc\trs2\t200\tA\tG\t0.3\t0.5\t0.1\tNA\n", kDense, 1, {esd_chr_error("abc")}),
        esd_case("chromosome 0", "0\trs2\t200\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {esd_chr_error("0")}),
        esd_case("chromosome chr1", "chr1\trs2\t200\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {esd_chr_error("chr1")}),
        esd_case("position 12x", "1\trs2\t12x\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {esd_bp_error("12x")}),
        esd_case("position 1e5", "1\trs2\t1e5\tA\tG\t0.3\t0.5\t0.1\tNA\n", kDense, 1, {esd_bp_error("1e5")}),
        esd_case("position 100.7", "1\trs2\t100.7\tA\tG\t0.3\t0.5\t0.1\tNA\n", kSelected, 1, {esd_bp_error("100.7")}),
        esd_case("negative SE, p NA", "1\trs2\t200\tA\tG\t0.3\t0.5\t-0.1\tNA\n", kSelected, 0, {kEsdNotPositive}, 1),
        esd_case("negative SE, dense", "1\trs2\t200\tA\tG\t0.3\t0.5\t-0.1\tNA\n", kDense, 0, {kEsdNotPositive}, 1),
        esd_case("SE 0, p NA", "1\trs2\t200\tA\tG\t0.3\t0.5\t0\tNA\n", kSelected, 0, {kEsdNotPositive}, 1),
        esd_case("negative SE, p 1", "1\trs2\t200\tA\tG\t0.3\t0.5\t-0.2\t1\n", kDense, 0, {kEsdNotPositive}, 1),
        esd_case("negative SE, p 1e-200", "1\trs2\t200\tA\tG\t0.3\t0.5\t-0.1\t1e-200\n", kSelected, 0,
                 {kEsdNotPositive}, 1),
        esd_case("SE nan, p NA", "1\trs2\t200\tA\tG\t0.3\t0.5\tnan\tNA\n", kSelected, 0, {kEsdNotNumber}, 1),
        esd_case("SE 0.1xyz, p NA", "1\trs2\t200\tA\tG\t0.3\t0.5\t0.1xyz\tNA\n", kDense, 0, {kEsdNotNumber}, 1),
        esd_case("effect 0.5xyz", "1\trs2\t200\tA\tG\t0.3\t0.5xyz\t0.1\tNA\n", kSelected, 0, {kEsdNotNumber}, 1),
        esd_case("effect inf", "1\trs2\t200\tA\tG\t0.3\tinf\t0.1\tNA\n", kDense, 0, {kEsdNotNumber}, 1),
        esd_case("effect 1e39", "1\trs2\t200\tA\tG\t0.3\t1e39\t0.1\tNA\n", kSelected, 0, {kEsdBeyond}, 1),
        esd_case("effect -1e39, dense", "1\trs2\t200\tA\tG\t0.3\t-1e39\t0.1\tNA\n", kDense, 0, {kEsdBeyond}, 1),
        esd_case("SE 1e39", "1\trs2\t200\tA\tG\t0.3\t0.5\t1e39\tNA\n", kSelected, 0, {kEsdBeyond}, 1),
        esd_case("SE 1e-50 (0 in single precision)", "1\trs2\t200\tA\tG\t0.3\t0.5\t1e-50\tNA\n", kSelected, 0,
                 {kEsdBeyond}, 1),
        esd_case("frequency 0.3abc", "1\trs2\t200\tA\tG\t0.3abc\t0.5\t0.1\tNA\n", kSelected, 0, {kEsdNotNumber}, 2,
                 {"rs2\t1\t200\tA\tG\tNA\tP1\t"}),
        esd_case("p 0.01xyz: the SE given", "1\trs2\t200\tA\tG\t0.3\t0.25\t0.1\t0.01xyz\n", kDense, 0, {kEsdNotNumber},
                 2, {"\t0.25\t0.1\t"}),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

// The same SNP from two files of one probe, in each of the three storages:
// the first file's value stays and the repeat is reported.
TEST(DamagedTextInputs, OnePairFromTwoFilesOfAProbe) {
    const std::string dup = "WARNING: duplicated SNP ID rs1 for the probe P1. The duplicated entry is omitted.\n";
    auto files = [](bool more_probes) {
        std::vector<std::pair<std::string, std::string>> f = {
            {"p1.esd", kEsdHeader + kGoodEsdRow + "1\trs2\t200\tA\tG\t0.3\t0.2\t0.1\tNA\n"},
            {"p1b.esd", kEsdHeader + "1\trs1\t100\tA\tG\t0.3\t0.9\t0.2\tNA\n"}};
        std::string list = kListHeader + "1\tP1\t0\t150\tG\t+\t{d}/p1.esd\n1\tP1\t0\t150\tG\t+\t{d}/p1b.esd\n";
        if (more_probes) {
            // Eight SNPs more in two probes: 11 values in 30 cells, sparse storage.
            for (int p = 2; p <= 3; ++p) {
                std::string text = kEsdHeader;
                for (int k = 0; k < 4; ++k)
                    text += std::to_string(p) + "\ts" + std::to_string(10 * p + k) + "\t" + std::to_string(100 + k) +
                            "\tA\tG\t0.3\t0.5\t0.1\tNA\n";
                f.emplace_back("p" + std::to_string(p) + ".esd", text);
                list += std::to_string(p) + "\tP" + std::to_string(p) + "\t0\t150\tG\t+\t{d}/p" + std::to_string(p) +
                        ".esd\n";
            }
        }
        f.emplace_back("list", list);
        return f;
    };
    const std::string rs1 = "rs1\t1\t100\tA\tG\t0.3\tP1\t1\t150\tG\t+\t0.5\t0.1\t";
    auto storage = [&](const std::string& name, bool more_probes, const std::vector<std::string>& args,
                       const std::string& reading, long rows) {
        DamageCase c;
        c.name = name;
        c.files = files(more_probes);
        c.args = args;
        c.messages = {dup, reading};
        c.rows = rows;
        c.table = {rs1};
        return c;
    };
    const std::vector<DamageCase> cases = {
        storage("selected sparse", false, kSelected, "\nReading 2 text file(s) of probe P1.\n", 2),
        storage("dense", false, kDense, "Reading the probe P1 from 2 text file(s).", 2),
        storage("all-values sparse", true, kDense, "\nReading 2 text file(s) of probe P1.\n", 10),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

// PLINK qassoc, GEMMA, BOLT-LMM and MERLIN outputs.
TEST(DamagedTextInputs, ToolOutputs) {
    const std::string qassoc_header = " CHR SNP BP NMISS BETA SE R2 T P\n";
    const std::string qassoc_good = "1 rs1 100 280 0.5 0.1 0.01 5 NA\n";
    const std::string gemma_header = "chr\trs\tps\tn_miss\tallele1\tallele0\taf\tbeta\tse\tl_remle\tp_wald\n";
    const std::string gemma_good = "1\trs1\t100\t0\tA\tG\t0.3\t0.5\t0.1\t1\tNA\n";
    const std::string bolt_header =
        "SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tBETA\tSE\tP_BOLT_LMM_INF\tP_BOLT_LMM\n";
    const std::string bolt_good = "rs1\t1\t100\t0\tA\tG\t0.3\t0\t0.5\t0.1\t0.2\tNA\n";
    const std::string merlin_header = "CHR SNP A1 A2 FREQ N BETA SE CHISQ H2 P\n";
    const std::string merlin_good = "1 rs1 A G 0.3 100 0.5 0.1 1 0 NA\n";
    struct Tool {
        std::string file, header, good, flag;
        std::string ref;  // column 8 of the list: the .bim prefix of qassoc, the SNP file of MERLIN
    };
    const Tool qassoc{"q.qassoc", qassoc_header, qassoc_good, "--plink-qassoc-format", "ref"};
    const Tool gemma{"g.txt", gemma_header, gemma_good, "--gemma-format", ""};
    const Tool bolt{"b.stats", bolt_header, bolt_good, "--bolt-assoc-format", ""};
    const Tool merlin{"m.txt", merlin_header, merlin_good, "--merlin-fastassoc-format", "m.snps"};
    auto tool_case = [](const Tool& t, const std::string& name, const std::string& row, bool dense, int status,
                        const std::vector<std::string>& messages, long rows = -1,
                        const std::vector<std::string>& table = {}) {
        DamageCase c = one_file(t.file, t.header, t.good, row, t.ref);
        if (t.flag == "--plink-qassoc-format")
            c.files.emplace_back("ref.bim", "1\trs1\t0\t100\tA\tG\n1\trs2\t0\t200\tA\tG\n");
        if (t.flag == "--merlin-fastassoc-format") c.files.emplace_back("m.snps", "1 rs1 100\n1 rs2 200\n");
        c.name = t.flag + ": " + name;
        c.args = plus(dense ? kDense : kSelected, {t.flag});
        c.status = status;
        for (const std::string& m : messages) c.messages.push_back(with_folder(m, "{d}/" + t.file));
        c.rows = rows;
        c.table = table;
        return c;
    };
    auto chr_error = [](const std::string& word) {
        return "ERROR: the SNP chromosome \"" + word +
               "\" in line 3 of the file {d} is not X, Y or a whole number other than 0.\n";
    };
    auto bp_error = [](const std::string& word) {
        return "ERROR: the SNP position \"" + word + "\" in line 3 of the file {d} is not a whole number.\n";
    };
    const std::string not_positive =
        "WARNING: 1 rows of the file {d} are omitted because their SE is not a positive number.\n";
    const std::string not_number =
        "WARNING: 1 values in the file {d} are not numbers (such as 0.5xyz) and are read as missing (\"NA\").\n";
    const std::string beyond =
        "WARNING: 1 rows of the file {d} are omitted because their effect or SE lies beyond "
        "single precision (it would be stored as infinity or 0).\n";
    auto dup = [](const std::string& line) {
        return "WARNING: duplicated SNP ID rs1 in file {d}. The duplicated entry is omitted:\n" + line + ".\n";
    };
    const std::string first = "\t0.5\t0.1\t";
    const std::vector<DamageCase> cases = {
        tool_case(qassoc, "chromosome chr1", "chr1 rs2 200 280 0.5 0.1 0.01 5 NA\n", false, 1, {chr_error("chr1")}),
        tool_case(qassoc, "position 100.7", "1 rs2 100.7 280 0.5 0.1 0.01 5 NA\n", true, 1, {bp_error("100.7")}),
        tool_case(qassoc, "SE 0, p NA", "1 rs2 200 280 0.5 0 0.01 5 NA\n", false, 0, {not_positive}, 1),
        tool_case(qassoc, "effect 1e39", "1 rs2 200 280 1e39 0.1 0.01 5 NA\n", true, 0, {beyond}, 1),
        tool_case(qassoc, "a SNP twice", "1 rs1 100 280 0.9 0.2 0.01 5 NA\n", false, 0,
                  {dup("1 rs1 100 280 0.9 0.2 0.01 5 NA")}, 1, {first}),
        tool_case(gemma, "chromosome MT", "MT\trs2\t200\t0\tA\tG\t0.3\t0.5\t0.1\t1\tNA\n", false, 1, {chr_error("MT")}),
        tool_case(gemma, "position 1e5", "1\trs2\t1e5\t0\tA\tG\t0.3\t0.5\t0.1\t1\tNA\n", true, 1, {bp_error("1e5")}),
        tool_case(gemma, "negative SE, p NA", "1\trs2\t200\t0\tA\tG\t0.3\t0.5\t-0.1\t1\tNA\n", false, 0, {not_positive},
                  1),
        tool_case(gemma, "frequency 0.3abc", "1\trs2\t200\t0\tA\tG\t0.3abc\t0.5\t0.1\t1\tNA\n", false, 0, {not_number},
                  2, {"rs2\t1\t200\tA\tG\tNA\t"}),
        tool_case(gemma, "a SNP twice", "1\trs1\t100\t0\tA\tG\t0.3\t0.9\t0.2\t1\tNA\n", false, 0,
                  {dup("1\trs1\t100\t0\tA\tG\t0.3\t0.9\t0.2\t1\tNA")}, 1, {first}),
        tool_case(gemma, "a SNP twice, dense", "1\trs1\t100\t0\tA\tG\t0.3\t0.9\t0.2\t1\tNA\n", true, 0,
                  {dup("1\trs1\t100\t0\tA\tG\t0.3\t0.9\t0.2\t1\tNA")}, 1, {first}),
        tool_case(bolt, "chromosome abc", "rs2\tabc\t200\t0\tA\tG\t0.3\t0\t0.5\t0.1\t0.2\tNA\n", false, 1,
                  {chr_error("abc")}),
        tool_case(bolt, "SE 1e-50", "rs2\t1\t200\t0\tA\tG\t0.3\t0\t0.5\t1e-50\t0.2\tNA\n", false, 0, {beyond}, 1),
        tool_case(bolt, "effect nan", "rs2\t1\t200\t0\tA\tG\t0.3\t0\tnan\t0.1\t0.2\tNA\n", true, 0, {not_number}, 1),
        tool_case(bolt, "a SNP twice", "rs1\t1\t100\t0\tA\tG\t0.3\t0\t0.9\t0.2\t0.2\tNA\n", false, 0,
                  {dup("rs1\t1\t100\t0\tA\tG\t0.3\t0\t0.9\t0.2\t0.2\tNA")}, 1, {first}),
        tool_case(merlin, "chromosome 0", "0 rs2 A G 0.3 100 0.5 0.1 1 0 NA\n", true, 1, {chr_error("0")}),
        tool_case(merlin, "frequency Na", "1 rs2 A G Na 100 0.5 0.1 1 0 NA\n", true, 0, {not_number}, 2,
                  {"rs2\t1\t200\tA\tG\tNA\t"}),
        tool_case(merlin, "negative SE", "1 rs2 A G 0.3 100 0.5 -1 1 0 NA\n", true, 0, {not_positive}, 1),
        tool_case(merlin, "a SNP twice", "1 rs1 A G 0.3 100 0.9 0.2 1 0 NA\n", true, 0,
                  {dup("1 rs1 A G 0.3 100 0.9 0.2 1 0 NA")}, 1, {first}),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

// The probe rows of the ESD file list.
TEST(DamagedTextInputs, EsdFileLists) {
    auto list_case = [](const std::string& name, const std::string& chr, const std::string& bp, int status,
                        const std::string& message) {
        DamageCase c;
        c.name = name;
        c.files = {{"p1.esd", kEsdHeader + kGoodEsdRow},
                   {"list", kListHeader + chr + "\tP1\t0\t" + bp + "\tG\t+\t{d}/p1.esd\n"}};
        c.args = kDense;
        c.status = status;
        c.messages = {message};
        c.rows = status == 0 ? 1 : -1;
        return c;
    };
    auto chr_error = [](const std::string& word) {
        return "ERROR: the probe chromosome \"" + word +
               "\" in line 2 of the file {d}/list is not X, Y or a whole number other than -9.\n";
    };
    auto bp_error = [](const std::string& word) {
        return "ERROR: the probe position \"" + word +
               "\" in line 2 of the file {d}/list is not a whole number other than 0.\n";
    };
    std::vector<DamageCase> cases = {
        list_case("chromosome MT", "MT", "150", 1, chr_error("MT")),
        list_case("chromosome -9", "-9", "150", 1, chr_error("-9")),
        list_case("chromosome chr1", "chr1", "150", 1, chr_error("chr1")),
        list_case("position 0", "1", "0", 1, bp_error("0")),
        list_case("position 12x", "1", "12x", 1, bp_error("12x")),
        list_case("position 1e5", "1", "1e5", 1, bp_error("1e5")),
        list_case("position 100.7", "1", "100.7", 1, bp_error("100.7")),
        // The .epi takes a probe on chromosome 0 back.
        list_case("chromosome 0", "0", "150", 0, "1 probes have been saved"),
    };
    DamageCase empty;
    empty.name = "only the header";
    empty.files = {{"list", kListHeader + "\n\n"}};
    empty.args = kSelected;
    empty.status = 1;
    empty.messages = {"ERROR: no probe was read from the ESD file list {d}/list.\n"};
    cases.push_back(empty);
    for (const DamageCase& c : cases) run_damage_case(c);
}

}  // namespace
