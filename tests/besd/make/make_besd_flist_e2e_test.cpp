// End-to-end: --make-besd and --make-besd-dense on ESD file lists, checked
// through an independent reader of the data set made.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "besd/text/text_fixtures.h"
#include "common/chi_square.h"
#include "support/besd_read_back.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

const std::string kEsdHeader = "Chr\tSNP\tBp\tA1\tA2\tFreq\tBeta\tse\tp\n";
const std::string kListHeader = "Chr\tProbeID\tGeneticDistance\tProbeBP\tGene\tOrientation\tPathOfEsd\n";

// The pairs of a probe keyed by SNP name.
std::map<std::string, std::pair<float, float>> pairs_of(const ReadBackBesd& r, size_t probe) {
    std::map<std::string, std::pair<float, float>> m;
    for (const ReadBackPair& p : r.probes[probe]) m[r.esi[p.snp][1]] = {p.beta, p.se};
    return m;
}

class MakeBesdFlist : public testing::Test {
  protected:
    TempDir dir;
    std::string f(const std::string& name) const { return dir.file(name); }
    RunResult make(const std::vector<std::string>& extra, const std::string& list = "list",
                   const std::string& out = "o") {
        std::vector<std::string> args = {"--eqtl-flist", f(list), "--out", f(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_zox(args);
    }
    // Three probes; P2 and P3 share a position and P2 has two files listed
    // apart; P1's file gives rs3 on chromosome X once as "X" and once as "23".
    void write_fixture() {
        write_file(f("p1.esd"), kEsdHeader +
                                    "1\trs1\t1000\ta\tg\t0.2\t0.5\t0.1\tNA\n"
                                    "1\trs2\t2000\tC\tT\tNA\t-0.2\t0.05\t0.01\n"
                                    "X\trs3\t3000\tA\tC\t0.4\t0.3\t0.1\tNA\n"
                                    "23\trs3\t3000\tA\tC\t0.4\t0.3\t0.1\tNA\n");
        write_file(f("p2a.esd"), kEsdHeader + "1\trs2\t2000\tT\tC\t0.6\t0.25\t0.05\tNA\n");
        write_file(f("p2b.esd"), kEsdHeader +
                                     "1\trs1\t1000\tG\tA\t0.8\t-0.7\t0.2\tNA\n"
                                     "1\trs4\t4000\tA\tT\t0.1\tNA\t0.2\t0.3\n");
        write_file(f("p3.esd"), kEsdHeader + "1\trs4\t4000\tA\tT\t0.1\t0.9\t0.3\tNA\n");
        write_file(f("list"), kListHeader + "1\tP2\t7\t2500\tG2\t-\t" + f("p2a.esd") + "\n" +
                                  "1\tP3\t0\t2500\tG3\t+\t" + f("p3.esd") + "\n" + "1\tP1\t0\t1500\tG1\t+\t" +
                                  f("p1.esd") + "\n" + "1\tP2\t7\t2500\tG2\t-\t" + f("p2b.esd") + "\n");
    }
};

TEST_F(MakeBesdFlist, SelectedSparseDataSet) {
    write_fixture();
    RunResult r = make({"--make-besd", "--add-n", "321"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("4 ESD files of total 3 probes to be included from"), std::string::npos);
    EXPECT_NE(r.out.find("3 probes have been saved in the file \"" + f("o.epi") + "\"."), std::string::npos);
    EXPECT_NE(r.out.find("4 SNPs have been saved in the file [" + f("o.esi") + "]."), std::string::npos);
    EXPECT_NE(r.out.find("Saving sample size 321 to the file " + f("o.besd") + "."), std::string::npos);
    EXPECT_NE(r.out.find("\nReading 2 text file(s) of probe P2.\n"), std::string::npos);
    ReadBackBesd b = read_back_besd(f("o"));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.format_word, 3);
    EXPECT_EQ(b.sample_size, 321);
    // Probes sorted by position, the rows of one probe kept together.
    ASSERT_EQ(b.epi.size(), 3u);
    EXPECT_EQ(b.epi[0], (std::vector<std::string>{"1", "P1", "0", "1500", "G1", "+"}));
    EXPECT_EQ(b.epi[1], (std::vector<std::string>{"1", "P2", "0", "2500", "G2", "-"}));
    EXPECT_EQ(b.epi[2][1], "P3");
    // SNPs sorted by position; X and 23 are one SNP; the first file decides.
    ASSERT_EQ(b.esi.size(), 4u);
    EXPECT_EQ(b.esi[0], (std::vector<std::string>{"1", "rs1", "0", "1000", "A", "G", "0.2"}));
    EXPECT_EQ(b.esi[1], (std::vector<std::string>{"1", "rs2", "0", "2000", "C", "T", "NA"}));
    EXPECT_EQ(b.esi[2][1], "rs4");
    EXPECT_EQ(b.esi[3], (std::vector<std::string>{"23", "rs3", "0", "3000", "A", "C", "0.4"}));
    // rs3 (on X) is outside P1's cis window and far from significant.
    auto p1 = pairs_of(b, 0);
    ASSERT_EQ(p1.size(), 2u);
    EXPECT_EQ(p1["rs1"], std::make_pair(0.5f, 0.1f));
    EXPECT_EQ(p1["rs2"].first, -0.2f);
    EXPECT_NEAR(p1["rs2"].second, expected_se(0.2, 0.01), 1e-7);
    // P2: rs2 from its first file with swapped alleles (beta negated), rs1 from
    // its second file, swapped too.
    auto p2 = pairs_of(b, 1);
    ASSERT_EQ(p2.size(), 2u);
    EXPECT_EQ(p2["rs2"], std::make_pair(-0.25f, 0.05f));
    EXPECT_EQ(p2["rs1"], std::make_pair(0.7f, 0.2f));
    // Entries stored by position: rs1 before rs2.
    EXPECT_EQ(b.probes[1][0].snp, 0u);
    EXPECT_EQ(pairs_of(b, 2)["rs4"], std::make_pair(0.9f, 0.3f));
    const std::vector<std::string> summary = split_lines(read_file(f("o.summary")));
    ASSERT_GE(summary.size(), 3u);
    EXPECT_EQ(summary[summary.size() - 3], "{P1,1,1500}\t[1,1000,2000,2]\t<>\t()");
    EXPECT_EQ(summary[summary.size() - 2], "{P2,1,2500}\t[1,1000,2000,2]\t<>\t()");
    EXPECT_EQ(summary[summary.size() - 1], "{P3,1,2500}\t[1,4000,4000,1]\t<>\t()");
}

// Dense, all-values sparse and selected sparse storage store the same pairs.
TEST_F(MakeBesdFlist, TheThreeStoragesAgree) {
    write_fixture();
    ASSERT_EQ(make({"--make-besd"}, "list", "sel").status, 0);
    RunResult dense = make({"--make-besd-dense"}, "list", "den");  // 8 rows of 12 cells: dense
    ASSERT_EQ(dense.status, 0) << dense.out;
    EXPECT_NE(dense.out.find("Reading the probe P2 from 2 text file(s).\n"), std::string::npos);
    // Twenty more SNPs of P3: 28 rows of 72 cells is below 0.4, all-values sparse.
    std::string p3 = kEsdHeader + "1\trs4\t4000\tA\tT\t0.1\t0.9\t0.3\tNA\n";
    for (int k = 5; k < 25; ++k)
        p3 += "1\trs" + std::to_string(k) + "\t" + std::to_string(1000 * k) + "\tA\tT\t0.1\t0.1\t0.3\tNA\n";
    write_file(f("p3.esd"), p3);
    ASSERT_EQ(make({"--make-besd"}, "list", "sel5").status, 0);
    ASSERT_EQ(make({"--make-besd-dense"}, "list", "all").status, 0);
    ReadBackBesd sel = read_back_besd(f("sel")), den = read_back_besd(f("den")), sel5 = read_back_besd(f("sel5")),
                 all = read_back_besd(f("all"));
    ASSERT_EQ(den.error + all.error + sel.error + sel5.error, "");
    EXPECT_EQ(den.format_word, 5);
    EXPECT_EQ(all.format_word, 3);
    // Every pair the selection keeps is stored alike; the selection leaves out
    // only rs3, outside P1's cis window.
    for (size_t p = 0; p < 3; ++p) {
        auto d = pairs_of(den, p), a = pairs_of(all, p);
        for (const auto& [snp, v] : pairs_of(sel, p)) EXPECT_EQ(d.at(snp), v) << p << snp;
        for (const auto& [snp, v] : pairs_of(sel5, p)) EXPECT_EQ(a.at(snp), v) << p << snp;
        EXPECT_EQ(d.size(), pairs_of(sel, p).size() + (p == 0)) << p;
        EXPECT_EQ(a.size(), pairs_of(sel5, p).size() + (p == 0)) << p;
    }
    EXPECT_EQ(pairs_of(den, 0)["rs3"], std::make_pair(0.3f, 0.1f));
    // The all-values writer keeps the order of the files: P3's rs4 before rs5,
    // P2's rs2 (first file) before rs1.
    EXPECT_EQ(all.esi[all.probes[1][0].snp][1], "rs2");
    EXPECT_EQ(all.probes[2].size(), 21u);
}

TEST_F(MakeBesdFlist, DensityDecidesTheStorage) {
    // 10 probes, 100 SNPs: 400 data rows fill exactly 0.4 of the cells.
    for (int rows : {400, 399}) {
        std::string list = kListHeader;
        int row = 0;
        for (int p = 0; p < 10; ++p) {
            std::string text = kEsdHeader;
            for (int k = 0; k < 40 && row < rows; ++k, ++row) {
                const int snp = p == 0 ? k + 60 * (k >= 20) : (p * 40 + k) % 100;  // probe 0 names all 100 SNPs
                text +=
                    "1\trs" + std::to_string(snp) + "\t" + std::to_string(1000 + snp) + "\tA\tG\t0.3\t0.1\t0.1\tNA\n";
            }
            const std::string path = f("d" + std::to_string(p) + ".esd");
            write_file(path, text);
            list += "1\tP" + std::to_string(p) + "\t0\t" + std::to_string(1000 + p) + "\tG\t+\t" + path + "\n";
        }
        write_file(f("dlist"), list);
        RunResult r = make({"--make-besd-dense"}, "dlist", "d" + std::to_string(rows));
        ASSERT_EQ(r.status, 0) << r.out;
        ReadBackBesd b = read_back_besd(f("d" + std::to_string(rows)));
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(b.esi.size(), 100u);
        EXPECT_EQ(b.format_word, rows == 400 ? 5 : 3) << rows;
    }
}

TEST_F(MakeBesdFlist, RepeatsKeepTheFirstValue) {
    write_file(f("a.esd"), kEsdHeader + "1\trs1\t100\tA\tG\t0.2\t0.5\t0.1\tNA\n1\trs2\t200\tA\tG\t0.2\t0.4\t0.1\tNA\n");
    // rs1 again without values; rs2 again with swapped alleles.
    write_file(f("b.esd"), kEsdHeader + "1\trs1\t100\tA\tG\t0.2\tNA\t0.1\tNA\n1\trs2\t200\tG\tA\t0.8\t0.9\t0.3\tNA\n");
    const std::string p1 = "1\tP1\t0\t150\tG\t+\t" + f("a.esd") + "\n1\tP1\t0\t150\tG\t+\t" + f("b.esd") + "\n";
    write_file(f("list"), kListHeader + p1);
    ASSERT_EQ(make({"--make-besd-dense"}, "list", "den").status, 0);
    // Two probes of ten SNPs of their own make the data sparse (24 rows of 66 cells).
    std::string list = kListHeader + p1;
    for (int p = 2; p <= 3; ++p) {
        std::string text = kEsdHeader;
        for (int k = 0; k < 10; ++k)
            text += "1\trs" + std::to_string(10 * p + k) + "\t" + std::to_string(1000 * p + k) +
                    "\tA\tG\t0.3\t0.1\t0.1\tNA\n";
        write_file(f("q" + std::to_string(p)), text);
        list += "1\tP" + std::to_string(p) + "\t0\t" + std::to_string(1000 * p) + "\tG\t+\t" +
                f("q" + std::to_string(p)) + "\n";
    }
    write_file(f("list2"), list);
    RunResult all = make({"--make-besd-dense"}, "list2", "all");
    ASSERT_EQ(all.status, 0) << all.out;
    EXPECT_NE(all.out.find("WARNING: SNP rs1  with \"NA\" value is found and skipped.\n"), std::string::npos);
    EXPECT_NE(all.out.find("WARNING: duplicated SNP ID rs2 for the probe P1. The duplicated entry is omitted.\n"),
              std::string::npos);
    for (const char* name : {"den", "all"}) {
        ReadBackBesd b = read_back_besd(f(name));
        ASSERT_EQ(b.error, "") << name;
        EXPECT_EQ(b.format_word, std::string(name) == "den" ? 5 : 3);
        auto p = pairs_of(b, 0);
        EXPECT_EQ(p.size(), 2u) << name;
        EXPECT_EQ(p["rs1"], std::make_pair(0.5f, 0.1f)) << name;
        EXPECT_EQ(p["rs2"], std::make_pair(0.4f, 0.1f)) << name;
    }
}

// ESD SNPs are told apart by chromosome and name: one name on two
// chromosomes gives two .esi lines, and each file's value goes to its own.
TEST_F(MakeBesdFlist, OneNameOnTwoChromosomes) {
    write_file(f("a.esd"), kEsdHeader + "1\trs1\t100\tA\tG\t0.2\t0.5\t0.1\tNA\n");
    write_file(f("b.esd"), kEsdHeader + "2\trs1\t100\tC\tT\t0.3\t0.7\t0.2\tNA\n");
    write_file(f("list"),
               kListHeader + "1\tP1\t0\t150\tG\t+\t" + f("a.esd") + "\n2\tP2\t0\t150\tG\t+\t" + f("b.esd") + "\n");
    for (const char* storage : {"--make-besd", "--make-besd-dense"}) {
        RunResult r = make({storage});
        ASSERT_EQ(r.status, 0) << r.out;
        ReadBackBesd b = read_back_besd(f("o"));
        ASSERT_EQ(b.error, "");
        ASSERT_EQ(b.esi.size(), 2u);
        EXPECT_EQ(b.esi[1], (std::vector<std::string>{"2", "rs1", "0", "100", "C", "T", "0.3"}));
        ASSERT_EQ(b.probes[1].size(), 1u) << storage;
        EXPECT_EQ(b.probes[1][0].snp, 1u) << storage;
        EXPECT_EQ(b.probes[1][0].beta, 0.7f) << storage;
        EXPECT_EQ(b.probes[0][0].snp, 0u) << storage;
    }
}

// Files are read once, by the scan; the writer's pass still prints each
// file's reader lines with the warnings of its rows without values, and a
// file with another warning is read again in its turn, so every message
// comes after the lines of the files before it.
TEST_F(MakeBesdFlist, ReaderLinesAndWarningsInFileOrder) {
    const std::string no_values = "1\trs4\t4000\tA\tG\t0.2\tNA\t0.1\tNA";
    const std::string no_values_warning =
        "WARNING: this row is omitted because beta is missing or both SE and P are missing (\"NA\").\n" + no_values +
        "\n";
    write_file(f("a.esd"), kEsdHeader +
                               "1\trs1\t1000\tA\tG\t0.2\t0.5\t0.1\tNA\n1\trs2\t2000\tC\tT\t0.3\t-0.2\t0.05\tNA\n" +
                               no_values + "\n");
    write_file(f("b1.esd"), kEsdHeader + "1\trs2\t2000\tT\tC\t0.7\t0.25\t0.05\tNA\n");
    write_file(f("b2.esd"), kEsdHeader + "1\trs3\t3000\tA\tC\t0.4\t0.3\t0.1\t0\n");
    write_gz_file(f("c.esd.gz"), kEsdHeader + "1\trs1\t1000\tA\tG\t0.2\t0.4\t0.1\tNA\n");
    write_file(f("list"), kListHeader + "1\tP1\t0\t1500\tG1\t+\t" + f("a.esd") + "\n1\tP2\t0\t2500\tG2\t-\t" +
                              f("b1.esd") + "\n1\tP2\t0\t2500\tG2\t-\t" + f("b2.esd") + "\n1\tP3\t0\t3500\tG3\t+\t" +
                              f("c.esd.gz") + "\n");
    for (const bool dense : {false, true}) {
        RunResult r = make({dense ? "--make-besd-dense" : "--make-besd"});  // 6 rows of 12 cells: dense
        ASSERT_EQ(r.status, 0) << r.out;
        auto probe_line = [&](const std::string& id, int files) {
            return dense ? "Reading the probe " + id + " from " + std::to_string(files) + " text file(s).\n"
                         : "\nReading " + std::to_string(files) + " text file(s) of probe " + id + ".\n";
        };
        auto file_lines = [&](const std::string& name, const std::string& inside) {
            const std::string path = f(name);
            return (dense ? "Reading eQTL summary data from [" : "Reading eQTL information from [") + path + "].\n" +
                   inside + "1" + (dense ? " SNPs to be included from [" : " SNPs infomation to be included from [") +
                   path + "].\n";
        };
        std::string a = file_lines("a.esd", no_values_warning);
        a.replace(a.find("\n1 SNPs") + 1, 1, "3");
        const std::string expected =
            "Scaning 4 ESD files to generate BESD file...\n  0%\r" + probe_line("P1", 1) + a + " 50%\r" +
            probe_line("P2", 2) + file_lines("b1.esd", "") +
            file_lines("b2.esd",
                       "WARNING: p-value of 0 found in row 2 and changed to min double value 2.225074e-308.\n"
                       "1\trs3\t3000\tA\tC\t0.4\t0.3\t0.1\t0\n") +
            "100%\r" + probe_line("P3", 1) + file_lines("c.esd.gz", "");
        const size_t from = r.out.find("Scaning 4 ESD files to generate BESD file...");
        ASSERT_NE(from, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(from, expected.size()), expected);
        ReadBackBesd b = read_back_besd(f("o"));
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(b.format_word, dense ? 5 : 3);
        auto p1 = pairs_of(b, 0), p2 = pairs_of(b, 1), p3 = pairs_of(b, 2);
        EXPECT_EQ(p1, (std::map<std::string, std::pair<float, float>>{{"rs1", {0.5f, 0.1f}}, {"rs2", {-0.2f, 0.05f}}}));
        EXPECT_EQ(p2,
                  (std::map<std::string, std::pair<float, float>>{{"rs2", {-0.25f, 0.05f}}, {"rs3", {0.3f, 0.1f}}}));
        EXPECT_EQ(p3, (std::map<std::string, std::pair<float, float>>{{"rs1", {0.4f, 0.1f}}}));
        if (dense) continue;
        const std::vector<std::string> summary = split_lines(read_file(f("o.summary")));
        ASSERT_GE(summary.size(), 3u);
        EXPECT_EQ(summary[summary.size() - 3], "{P1,1,1500}\t[1,1000,2000,2]\t<>\t()");
        EXPECT_EQ(summary[summary.size() - 2], "{P2,1,2500}\t[1,2000,3000,2]\t<>\t()");
        EXPECT_EQ(summary[summary.size() - 1], "{P3,1,3500}\t[1,1000,1000,1]\t<>\t()");
    }
    // A probe of twenty SNPs of its own makes the data sparse: the all-values
    // writer reports P1's row without values after the file's lines.
    std::string p4 = kEsdHeader;
    for (int k = 10; k < 30; ++k)
        p4 += "2\trs" + std::to_string(k) + "\t" + std::to_string(1000 * k) + "\tA\tT\t0.1\t0.1\t0.3\tNA\n";
    write_file(f("p4.esd"), p4);
    write_file(f("list"), read_file(f("list")) + "2\tP4\t0\t5000\tG4\t+\t" + f("p4.esd") + "\n");
    RunResult all = make({"--make-besd-dense"});
    ASSERT_EQ(all.status, 0) << all.out;
    const std::string p1 = "  0%\r\nReading 1 text file(s) of probe P1.\nReading eQTL summary data from [" +
                           f("a.esd") + "].\n" + no_values_warning + "3 SNPs to be included from [" + f("a.esd") +
                           "].\nWARNING: SNP rs4  with \"NA\" value is found and skipped.\n 33%\r\nReading 2 text";
    EXPECT_NE(all.out.find(p1), std::string::npos) << all.out;
    ReadBackBesd b = read_back_besd(f("o"));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.format_word, 3);
    EXPECT_EQ(pairs_of(b, 0),
              (std::map<std::string, std::pair<float, float>>{{"rs1", {0.5f, 0.1f}}, {"rs2", {-0.2f, 0.05f}}}));
    EXPECT_EQ(b.probes[3].size(), 20u);
}

// The selection keeps a SNP name once per probe, also where the name is on
// two chromosomes (two .esi lines): a file read once and one read again alike.
TEST_F(MakeBesdFlist, SelectionKeepsANameOnce) {
    const std::string rows =
        "1\trs1\t100\tA\tG\t0.2\t0.5\t0.1\tNA\n"
        "2\trs1\t100\tA\tG\t0.2\t0.9\t0.1\t1e-10\n"
        "2\trs7\t200\tA\tG\t0.2\t0.8\t0.1\t1e-10\n";
    write_file(f("clean.esd"), kEsdHeader + rows);
    write_file(f("warned.esd"), kEsdHeader + rows + "3\trs8\t300\tA\tG\t0.2\t0.01\t0.1\t0\n");
    write_file(f("list"), kListHeader + "1\tP1\t0\t150\tG\t+\t" + f("clean.esd") + "\n1\tP2\t0\t150\tG\t+\t" +
                              f("warned.esd") + "\n");
    RunResult r = make({"--make-besd"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("WARNING: p-value of 0 found in row 5"), std::string::npos);
    ReadBackBesd b = read_back_besd(f("o"));
    ASSERT_EQ(b.error, "");
    const std::vector<std::string> summary = split_lines(read_file(f("o.summary")));
    ASSERT_GE(summary.size(), 2u);
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(b.probes[p].size(), 2u) << p;
        EXPECT_EQ(b.esi[b.probes[p][0].snp], (std::vector<std::string>{"1", "rs1", "0", "100", "A", "G", "0.2"}));
        EXPECT_EQ(b.esi[b.probes[p][1].snp][1], "rs7");
        EXPECT_EQ(b.probes[p][1].beta, 0.8f);
        EXPECT_EQ(summary[summary.size() - 2 + p],
                  "{P" + std::to_string(p + 1) + ",1,150}\t[1,100,100,1]\t<2,0,200,1>\t()");
    }
}

TEST_F(MakeBesdFlist, EmptyListsAndFiles) {
    // A list without rows names no data set: an error, and nothing is written.
    write_file(f("list"), kListHeader);
    RunResult none = make({"--make-besd"});
    EXPECT_EQ(none.status, 1) << none.out << none.err;
    EXPECT_NE(none.out.find("ERROR: no probe was read from the ESD file list " + f("list") + ".\n"), std::string::npos)
        << none.out;
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"list"});
    // Probes whose files hold no data row beside one whose file has one: no
    // value for them; one value in three cells, sparse storage.
    write_file(f("h.esd"), kEsdHeader);
    write_file(f("h2.esd"), kEsdHeader);
    write_file(f("g.esd"), kEsdHeader + "1\trs1\t100\tA\tG\t0.3\t0.5\t0.1\tNA\n");
    write_file(f("list"), kListHeader + "1\tP1\t0\t150\tG\t+\t" + f("h.esd") + "\n1\tP2\t0\t160\tG\t+\t" + f("g.esd") +
                              "\n1\tP3\t0\t170\tG\t+\t" + f("h2.esd") + "\n");
    RunResult empty = make({"--make-besd-dense"});
    ASSERT_EQ(empty.status, 0) << empty.out << empty.err;
    ReadBackBesd b = read_back_besd(f("o"));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.format_word, 3);
    EXPECT_EQ(b.offsets, (std::vector<uint64_t>{0, 0, 0, 1, 2, 2, 2}));
}

}  // namespace
