// End-to-end: failed runs of --make-besd with an ESD file list leave nothing
// behind; --geno-uni; a made data set runs through the cis analysis.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/besd_read_back.h"
#include "support/besd_writer.h"
#include "support/qtl_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// Rows below follow this column order, tab-separated, with SE eighth and p ninth. The header is
// row 1, so a fault in the first data row is reported in row 2.
const std::string kEsdHeader = "Chr\tSNP\tBp\tA1\tA2\tFreq\tBeta\tse\tp\n";
const std::string kListHeader = "Chr\tProbeID\tGeneticDistance\tProbeBP\tGene\tOrientation\tPathOfEsd\n";

// Skips names that start with a dot, which drops . and .. along with hidden files. A directory
// that cannot be opened gives an empty list, and the order is whatever readdir returns, so a
// caller must sort before comparing.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// One failing command. message is looked for as a part of the output, so it may be just the start
// of a longer line; on_stderr picks the one stream that must hold it.
struct BadCase {
    const char* name;
    std::vector<std::string> args;  // before --out; "LIST" is the list's path
    std::string list;               // the list's text ("" keeps the good one)
    std::string message;
    bool on_stderr = false;
};

TEST(MakeBesdFlistFailures, EveryBadInputStopsWithNoDataSetLeft) {
    TempDir dir;
    auto f = [&](const std::string& n) { return dir.file(n); };
    write_file(f("a.esd"), kEsdHeader + "1\trs1\t100\tA\tG\t0.2\t0.5\t0.1\tNA\n1\trs2\t200\tA\tG\t0.2\t0.4\t0.1\tNA\n");
    // C/T is A/G read from the other strand and swapped, and the case that lists this file beside
    // a.esd still expects a refusal.
    write_file(f("b.esd"), kEsdHeader + "1\trs1\t100\tC\tT\t0.2\t0.5\t0.1\tNA\n");
    write_file(f("c.esd"), kEsdHeader + "1\trs3\t300\tA\tG\t0.2\t0.5\t0.1\t1.5\n");
    write_file(f("d.esd"), "");
    write_file(f("e.esd"), kEsdHeader + "1\trs9\t900\tA\tG\t0.2\t0.5\t0.1\tNA\n");
    write_file(f("gemma_lm.txt"),
               "chr\trs\tps\tn_mis\tn_obs\tallele1\tallele0\taf\tbeta\tse\tp_wald\n"
               "1\trs1\t100\t0\t300\tA\tG\t0.3\t0.1\t0.1\t0.5\n");
    // Seven fields and one probe. Cases with an empty list text fall back on this, so their
    // failure has to come from the flags or paths or, for qassoc, from the eighth field that this
    // list does not have.
    const std::string good = kListHeader + "1\tP1\t0\t150\tG\t+\t" + f("a.esd") + "\n";
    auto list_of = [&](const std::string& rows) { return kListHeader + rows; };
    // Under --geno-uni the P1 row at 150 sorts before P2 at 950, so only a.esd is scanned and the
    // SNP set is rs1 and rs2; rs9 from e.esd then has no place in it. The probe listed twice keeps
    // position 150 in both rows, so the chromosome alone makes the difference.
    const std::vector<BadCase> cases = {
        {"no list",
         {"--make-besd", "--eqtl-flist"},
         "",
         "Error: please input eQTL file list by the flag --eqtl-flist.",
         true},
        {"two formats",
         {"--gemma-format", "--eqtl-flist", "LIST", "--make-besd"},
         "",
         "ERROR: please verify the file format flags. Only one flag can be specified.",
         true},
        {"the ESD layout asked for beside a tool format",
         {"--eqtl-flist", "LIST", "--gemma-format", "--zox-format", "--make-besd"},
         "",
         "ERROR: please verify the file format flags. Only one flag can be specified.",
         true},
        {"MERLIN without dense storage",
         {"--eqtl-flist", "LIST", "--merlin-fastassoc-format", "--make-besd"},
         "",
         "ERROR: --merlin-fastassoc-format works only with --make-besd-dense"},
        {"probe on two chromosomes",
         {"--eqtl-flist", "LIST", "--make-besd"},
         list_of("1\tP1\t0\t150\tG\t+\t" + f("a.esd") + "\n2\tP1\t0\t150\tG\t+\t" + f("e.esd") + "\n"),
         "ERROR: probe P1 has multiple positions.\n"},
        {"qassoc row without its reference",
         {"--eqtl-flist", "LIST", "--plink-qassoc-format", "--make-besd"},
         "",
         "ERROR: the reference file (column 8) of probe P1 is missing in row 2"},
        {"p above 1",
         {"--eqtl-flist", "LIST", "--make-besd-dense"},
         list_of("1\tP1\t0\t150\tG\t+\t" + f("c.esd") + "\n"),
         "ERROR: p-value should not be above 1 in row 2.\n"},
        {"empty ESD file",
         {"--eqtl-flist", "LIST", "--make-besd"},
         list_of("1\tP1\t0\t150\tG\t+\t" + f("d.esd") + "\n"),
         "ERROR: the first row of the file " + f("d.esd") + " is empty.\n"},
        {"GEMMA -lm output",
         {"--eqtl-flist", "LIST", "--gemma-format", "--make-besd"},
         list_of("1\tP1\t0\t150\tG\t+\t" + f("gemma_lm.txt") + "\n"),
         "ERROR: the header of " + f("gemma_lm.txt") + " has 11 columns"},
        {"missing text file",
         {"--eqtl-flist", "LIST", "--make-besd"},
         list_of("1\tP1\t0\t150\tG\t+\t" + f("none.esd") + "\n"),
         "Error: can not open the file [" + f("none.esd") + "] to read.",
         true},
        {"alleles that match neither way",
         {"--eqtl-flist", "LIST", "--make-besd"},
         list_of("1\tP1\t0\t150\tG\t+\t" + f("a.esd") + "\n1\tP2\t0\t150\tG\t+\t" + f("b.esd") + "\n"),
         "ERROR: inconsistent allele pairs of SNP rs1 found.\nDiscrepant Allele pairs: (A,G) with (C,T).\n"},
        {"a SNP outside the one file scanned under --geno-uni",
         {"--eqtl-flist", "LIST", "--make-besd", "--geno-uni"},
         list_of("1\tP1\t0\t150\tG\t+\t" + f("a.esd") + "\n1\tP2\t0\t950\tG\t+\t" + f("e.esd") + "\n"),
         "ERROR: SNP rs9 is not in the output SNP set. If you are using --geno-uni"},
        {"an output over the list",
         {"--eqtl-flist", f("out/o.epi"), "--make-besd"},
         "",
         "ERROR: the output file " + f("out/o.epi") + " is one of the input files"},
        {"an output over a listed file",
         {"--eqtl-flist", "LIST", "--make-besd"},
         list_of("1\tP1\t0\t150\tG\t+\t" + f("out/o.besd") + "\n"),
         "ERROR: the output file " + f("out/o.besd") + " is one of the input files"},
    };
    // The outputs get a directory of their own, so the listing after a run does not mix them with
    // the inputs.
    ASSERT_EQ(mkdir(f("out").c_str(), 0755), 0);
    for (const BadCase& c : cases) {
        write_file(f("list"), c.list.empty() ? good : c.list);
        // The listed output names exist as inputs (the good list's text).
        write_file(f("out/o.epi"), good);
        // A real ESD text, since one case lists out/o.besd as its input; likewise o.epi holds a
        // usable list for the case that passes it to --eqtl-flist. The refusal then cannot be put
        // down to unreadable input.
        write_file(f("out/o.besd"), read_file(f("a.esd")));
        const std::string before_epi = read_file(f("out/o.epi"));
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "LIST" ? f("list") : a);
        // Appended last for each case. In the case without a list this puts --out right after
        // --eqtl-flist, so that flag is followed by another flag and has no value.
        args.insert(args.end(), {"--out", f("out/o")});
        RunResult r = run_zox(args);
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_NE((c.on_stderr ? r.err : r.out).find(c.message), std::string::npos) << c.name << "\n--- stdout\n"
                                                                                    << r.out << "--- stderr\n"
                                                                                    << r.err;
        std::vector<std::string> left = files_in(f("out"));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"o.besd", "o.epi"})) << c.name;  // nothing new, nothing replaced
        EXPECT_EQ(read_file(f("out/o.epi")), before_epi) << c.name;
        // The next case writes both files afresh. A stray file is not removed here, so it would
        // also show in the listings of later cases.
        std::remove(f("out/o.epi").c_str());
        std::remove(f("out/o.besd").c_str());
    }
}

TEST(MakeBesdFlistRuns, GenoUniScansTheFirstFileOnly) {
    TempDir dir;
    auto f = [&](const std::string& n) { return dir.file(n); };
    // rs2 has frequency 0.3 here and 0.9 in b.esd, which lets the test tell which file supplied
    // the SNP's information.
    write_file(f("a.esd"), kEsdHeader + "1\trs1\t100\tA\tG\t0.2\t0.5\t0.1\tNA\n1\trs2\t200\tA\tG\t0.3\t0.4\t0.1\tNA\n");
    write_file(f("b.esd"), kEsdHeader + "1\trs2\t200\tA\tG\t0.9\t0.1\t0.2\tNA\n");
    // P2 at 900 is listed ahead of P1 at 150. Sorting by position turns them round, so a.esd is
    // the file scanned although b.esd comes first in the list.
    write_file(f("list"),
               kListHeader + "1\tP2\t0\t900\tG\t+\t" + f("b.esd") + "\n1\tP1\t0\t150\tG\t+\t" + f("a.esd") + "\n");
    // 2 rows scanned (the first file after sorting), counted for both files:
    // 4 values of 4 cells, dense.
    RunResult r = run_zox({"--eqtl-flist", f("list"), "--make-besd-dense", "--geno-uni", "--out", f("o")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING: --geno-uni is enabled. Please ensure the SNPs and their alleles identical across "
                         "all the text files.\n"),
              std::string::npos);
    ReadBackBesd b = read_back_besd(f("o"));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.format_word, 5);
    ASSERT_EQ(b.esi.size(), 2u);
    EXPECT_EQ(b.esi[1][6], "0.3");  // from the first sorted row's file
    // P2 is second after sorting. It was counted with two rows like the scanned file, but b.esd
    // has just one, and only that one is stored, with its own SE.
    ASSERT_EQ(b.probes[1].size(), 1u);
    EXPECT_EQ(b.probes[1][0].se, 0.2f);
}

// A data set made from ESD files gives the cis analysis the same results as
// the same values written by the tests' own BESD writer.
TEST(MakeBesdFlistRuns, MadeDataSetRunsThroughTheCisAnalysis) {
    TempDir dir;
    auto f = [&](const std::string& n) { return dir.file(n); };
    std::mt19937_64 rng(11);
    const Panel panel = make_panel(1, 80, 4000, 400, 5);
    write_plink(f("ref"), panel);
    TestQtlData d = qtl_data_over(panel);
    // The ESD text below prints frequencies with two decimals. Rounding first keeps the values in
    // d, which go to the data set written by the tests, equal to those in the text.
    for (float& q : d.snp_freq) q = std::round(q * 100.0f) / 100.0f;  // exact in six digits
    std::vector<int> rows(panel.size());
    for (size_t s = 0; s < rows.size(); ++s) rows[s] = static_cast<int>(s);
    std::string list = kListHeader;
    std::vector<double> gwas_effect(panel.size(), 0.0);
    for (int p = 0; p < 4; ++p) {
        // The causal SNPs are 10, 28, 46 and 64. The first three probes get an effect of 0.6 and
        // P3 just 0.05, so P3 is not counted on in the last check.
        const int causal = 10 + 18 * p;
        const std::vector<double> y = make_trait(panel, {{causal, p == 3 ? 0.05 : 0.6}}, rng);
        std::vector<double> b, se;
        marginal_stats(panel, y, b, se);
        const std::string name = "P" + std::to_string(p);
        add_probe(d, name, 1, panel.bp[static_cast<size_t>(causal)] + 500, b, se, rows);
        std::string text = kEsdHeader;
        // The text is printed from the floats held in d, not from the doubles b and se, so both
        // data sets start from the same numbers.
        const std::vector<float>& fb = d.beta.back();
        const std::vector<float>& fs = d.se.back();
        for (size_t s = 0; s < panel.size(); ++s) {
            char line[256];
            // Nine significant digits are enough to bring a float back unchanged, so beta and SE
            // survive the trip through text.
            std::snprintf(line, sizeof line, "1\t%s\t%d\t%s\t%s\t%.2f\t%.9g\t%.9g\tNA\n", panel.snp[s].c_str(),
                          panel.bp[s], panel.a1[s].c_str(), panel.a2[s].c_str(), static_cast<double>(d.snp_freq[s]),
                          static_cast<double>(fb[s]), static_cast<double>(fs[s]));
            text += line;
        }
        write_file(f(name + ".esd"), text);
        list += "1\t" + name + "\t0\t" + std::to_string(d.probe_bp.back()) + "\tG" + std::to_string(p) + "\t+\t" +
                f(name + ".esd") + "\n";
        gwas_effect[static_cast<size_t>(causal)] = 0.3;
    }
    std::vector<std::pair<int, double>> gwas_causal;
    for (size_t s = 0; s < panel.size(); ++s)
        if (gwas_effect[s] != 0) gwas_causal.emplace_back(static_cast<int>(s), gwas_effect[s]);
    const std::vector<double> g = make_trait(panel, gwas_causal, rng);
    std::vector<double> gb, gse, gp;
    marginal_stats(panel, g, gb, gse);
    for (size_t s = 0; s < panel.size(); ++s) gp.push_back(chi1_tail_of_z(gb[s] / gse[s]));
    write_gwas(f("gwas.ma"), panel, gb, gse, gp);
    write_file(f("list"), list);
    // The same gene names as in the list, G0 to G3, so that the two data sets agree in this column
    // too.
    for (size_t i = 0; i < d.probe_gene.size(); ++i) d.probe_gene[i] = "G" + std::to_string(i);
    write_test_besd_set(f("own"), d, TestBesdWord::Sparse);

    RunResult made = run_zox({"--eqtl-flist", f("list"), "--make-besd", "--out", f("made")});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // Both runs have the same genotype and GWAS input; they differ in the QTL data set and the
    // output name alone.
    for (const char* qtl : {"made", "own"}) {
        RunResult r = run_zox({"--bfile", f("ref"), "--gwas-summary", f("gwas.ma"), "--beqtl-summary", f(qtl), "--out",
                               f(std::string(qtl) + "_cis")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    const std::string ours = read_file(f("made_cis.zox"));
    EXPECT_EQ(ours, read_file(f("own_cis.zox")));
    // Equality would also hold for two outputs with nothing but a header; this rules that out.
    EXPECT_GE(split_lines(ours).size(), 4u) << ours;  // the header and the three strong probes
}

}  // namespace
