// End-to-end with real tool outputs: per-probe phenotypes on generated
// genotypes are tested by plink1.9 (--assoc, qassoc), GEMMA (-lmm) and
// BOLT-LMM (mixed model); the outputs are made into BESD data sets and every
// stored value is compared with what the tool printed. MERLIN is not packaged:
// its reader is tested on files of its layout made here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "besd/text/text_fixtures.h"
#include "common/chi_square.h"
#include "support/besd_read_back.h"
#include "support/qtl_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// The eight columns of a probe list; write_list() fills them in this order.
const std::string kListHeader = "Chr\tProbeID\tGeneticDistance\tProbeBP\tGene\tOrientation\tPathOfEsd\tRef\n";
// Not free to change alone: the phenotype header, the two row formats and the list of causal SNPs
// in SetUpTestSuite() are written out for three probes.
constexpr int kProbes = 3;

// The SE the readers store for a row: the SE column when p is missing, below
// 1e-150 or 1; else derived from p.
double stored_se(double beta, const std::string& se, const std::string& p) {
    // "NA" has to be caught before std::stod(), which throws on text that is not a number.
    if (p == "NA") return std::stod(se);
    const double pv = std::stod(p);
    // At p 1 the chi-square value is 0 and no SE can be derived from it. A p printed as 0 falls
    // under the lower limit, so it uses the SE column too.
    if (pv < 1e-150 || pv == 1.0) return std::stod(se);
    return expected_se(beta, pv);
}

// Splits on runs of blanks or tabs, so the padding in aligned tool output adds no empty words. An
// empty cell would vanish and shift the ones after it, so the column numbers used below hold only
// for rows with every cell filled.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// Runs a tool in `dir` with one thread, its output in LOG; the exit status.
int run_tool(const std::string& dir, const std::string& command) {
    // The log is inside the folder and is overwritten by each run, so it shows the latest command
    // only. One thread keeps the numeric work from varying with the number of cores.
    const std::string full =
        "cd '" + dir + "' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " + command + " > tool.log 2>&1";
    // This is the raw value of std::system(), not a decoded exit code. The callers compare it with
    // 0, and a tool that is not installed gives a nonzero value as well.
    return std::system(full.c_str());
}

// A reference of two chromosomes and three probes with cis effects.
class RealTools : public testing::Test {
  protected:
    // Runs once for the whole suite. The tests share the folder, the panel and the phenotypes, so
    // each test uses its own file names. The seeds are fixed, and the traits are drawn one after
    // another from one generator: adding a draw in between changes the later traits.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        std::mt19937_64 rng(21);
        panel_ = new Panel(make_panel(2, 60, 3000, 300, 9));
        write_plink(f("ref"), *panel_);
        // With 60 SNPs on each chromosome, SNPs 10 and 40 fall on chromosome 1 and SNP 75 on
        // chromosome 2. probe_chr() repeats this split and has to follow any change here.
        const int causal[kProbes] = {10, 40, 75};
        std::vector<std::vector<double>> y;
        for (int p = 0; p < kProbes; ++p) y.push_back(make_trait(*panel_, {{causal[p], 0.5}}, rng));
        std::string plink = "FID IID P1 P2 P3\n", gemma;
        // Both tools get the same values with six decimals. PLINK joins phenotypes by FID and IID,
        // so these ids have to match the ones in the genotype files; GEMMA's file has no ids and
        // relies on the row order being that of the individuals.
        for (int i = 0; i < panel_->individuals; ++i) {
            char row[128];
            std::snprintf(row, sizeof row, "F%d I%d %.6f %.6f %.6f\n", i, i, y[0][i], y[1][i], y[2][i]);
            plink += row;
            std::snprintf(row, sizeof row, "%.6f %.6f %.6f\n", y[0][i], y[1][i], y[2][i]);
            gemma += row;
        }
        write_file(f("pheno.txt"), plink);
        write_file(f("pheno_gemma.txt"), gemma);
        // A probe sits 100 bases after its causal SNP, which puts the strongest effect well within
        // the cis window.
        for (int p = 0; p < kProbes; ++p) probe_bp_[p] = panel_->bp[static_cast<size_t>(causal[p])] + 100;
    }
    static void TearDownTestSuite() {
        delete panel_;
        delete dir_;
    }
    // A path in the shared folder; usable only after SetUpTestSuite() has made dir_.
    static std::string f(const std::string& name) { return dir_->file(name); }
    static int probe_chr(int p) { return p == 2 ? 2 : 1; }

    // A list of the three probes' files (path pattern with %d for 1..3).
    static void write_list(const std::string& list, const std::string& pattern, const std::string& ref) {
        std::string text = kListHeader;
        for (int p = 0; p < kProbes; ++p) {
            std::string path = pattern;
            // The slot is replaced as plain text, not by printf, so other percent signs in a path
            // do no harm. Only the first "%d" is filled: "gemma%d.txt" becomes "gemma1.txt" for
            // the first probe.
            const size_t slot = path.find("%d");
            if (slot != std::string::npos) path.replace(slot, 2, std::to_string(p + 1));
            text += std::to_string(probe_chr(p)) + "\tP" + std::to_string(p + 1) + "\t0\t" +
                    std::to_string(probe_bp_[p]) + "\tGENE" + std::to_string(p + 1) + "\t+\t" + path + "\t" + ref +
                    "\n";
        }
        write_file(f(list), text);
    }

    // A row as the tool printed it. Empty alleles mean the output has none to compare. The effect
    // is a float because the stored one is, which allows an exact comparison; the SE is a double,
    // as it is mostly derived and compared with a tolerance.
    struct Printed {
        std::string snp, a1, a2, freq;  // freq "" when the tool prints none
        float beta;
        double se;
    };
    // Compares the stored pairs of probe p with the rows the tool printed.
    static void expect_stored(const ReadBackBesd& b, int p, const std::vector<Printed>& rows, bool swap_ok = false) {
        // Tool rows are matched to stored pairs by SNP name, through the .esi row number, so the
        // order of the tool's output does not matter.
        std::map<std::string, size_t> esi_row;
        for (size_t j = 0; j < b.esi.size(); ++j) esi_row[b.esi[j][1]] = j;
        std::map<uint32_t, ReadBackPair> stored;
        for (const ReadBackPair& v : b.probes[static_cast<size_t>(p)]) stored[v.snp] = v;
        size_t checked = 0;
        for (const Printed& r : rows) {
            // Tested before the lookup, since operator[] on a map would add an unknown name with
            // row 0 and compare the wrong SNP. A failed ASSERT leaves this helper only; the
            // calling test goes on.
            ASSERT_TRUE(esi_row.count(r.snp)) << r.snp;
            const size_t j = esi_row[r.snp];
            ASSERT_TRUE(stored.count(static_cast<uint32_t>(j))) << "P" << p + 1 << " " << r.snp;
            const ReadBackPair& v = stored[static_cast<uint32_t>(j)];
            const bool same = r.a1.empty() || (b.esi[j][4] == r.a1 && b.esi[j][5] == r.a2);
            ASSERT_TRUE(same || swap_ok) << r.snp;
            EXPECT_EQ(v.beta, same ? r.beta : -r.beta) << "P" << p + 1 << " " << r.snp;
            // Rounding to float moves a value by up to about 6e-8 of its size, so 2e-7 leaves room
            // for that and little else.
            EXPECT_NEAR(v.se, r.se, 2e-7 * r.se) << "P" << p + 1 << " " << r.snp;
            ++checked;
        }
        // The loop shows that each printed row is stored; the equal counts show that nothing
        // beyond them is.
        EXPECT_EQ(checked, stored.size()) << "P" << p + 1;
    }

    // --query lists the same pairs with the same values (six digits).
    static void expect_query_agrees(const ReadBackBesd& b, const std::string& prefix) {
        // The output prefix gets ".txt" added by the program, hence the name read back below.
        RunResult r = run_zox({"--beqtl-summary", prefix, "--query", "1", "--out", prefix + "_query"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::map<std::pair<std::string, std::string>, std::pair<double, double>> rows;
        const std::vector<std::string> lines = split_lines(read_file(prefix + "_query.txt"));
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> c = tab_cells(lines[i]);
            ASSERT_EQ(c.size(), 14u) << lines[i];
            // Keyed by probe and SNP, cells 6 and 0 of the query layout, with the effect and SE
            // from cells 11 and 12. A pair listed twice would collapse into one key.
            rows[{c[6], c[0]}] = {std::stod(c[11]), std::stod(c[12])};
        }
        size_t pairs = 0;
        for (size_t p = 0; p < b.probes.size(); ++p)
            for (const ReadBackPair& v : b.probes[p]) {
                ++pairs;
                auto it = rows.find({b.epi[p][1], b.esi[v.snp][1]});
                ASSERT_NE(it, rows.end()) << b.epi[p][1] << " " << b.esi[v.snp][1];
                // Six significant digits are off by at most 5e-6 of the value: 0.1234567 prints as
                // 0.123457, a difference of 3e-7 against a bound of 6.2e-7. The small constant
                // keeps the bound above 0 for an effect of 0.
                EXPECT_NEAR(it->second.first, v.beta, 5e-6 * std::fabs(v.beta) + 1e-12);
                EXPECT_NEAR(it->second.second, v.se, 5e-6 * v.se);
            }
        // Each stored pair was found among the rows; equal counts rule out extra rows in the query
        // output.
        EXPECT_EQ(rows.size(), pairs);
    }

    // Static because SetUpTestSuite() runs without a test object and gtest makes a new object for
    // each test.
    static TempDir* dir_;
    static Panel* panel_;
    static int probe_bp_[kProbes];
};

TempDir* RealTools::dir_ = nullptr;
Panel* RealTools::panel_ = nullptr;
int RealTools::probe_bp_[kProbes] = {};

TEST_F(RealTools, PlinkQassoc) {
    // --keep-allele-order stops PLINK from making the minor allele A1, so the effects refer to the
    // alleles as the .bim lists them. --all-pheno writes one file per phenotype column, named
    // after P1 to P3, which is the pattern the list uses.
    ASSERT_EQ(run_tool(dir_->path(),
                       "plink1.9 --bfile ref --pheno pheno.txt --all-pheno --assoc --keep-allele-order "
                       "--allow-no-sex --out pl"),
              0)
        << read_file(f("tool.log"));
    // A .qassoc file has no allele columns, so the list's last column names the reference that
    // supplies them.
    write_list("qlist", f("pl.P%d.qassoc"), f("ref"));
    RunResult r = run_zox({"--eqtl-flist", f("qlist"), "--plink-qassoc-format", "--make-besd-dense", "--out", f("q")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ReadBackBesd b = read_back_besd(f("q"));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.format_word, 5);
    ASSERT_EQ(b.esi.size(), panel_->size());
    for (size_t j = 0; j < b.esi.size(); ++j) {  // alleles from the .bim, no frequency
        EXPECT_EQ(b.esi[j][1], panel_->snp[j]);
        EXPECT_EQ(b.esi[j][4], panel_->a1[j]);
        EXPECT_EQ(b.esi[j][5], panel_->a2[j]);
        EXPECT_EQ(b.esi[j][6], "NA");
    }
    for (int p = 0; p < kProbes; ++p) {
        std::vector<Printed> rows;
        const std::vector<std::string> lines = split_lines(read_file(f("pl.P" + std::to_string(p + 1) + ".qassoc")));
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> w = words(lines[i]);
            // Lines of another width and SNPs without an estimate are left out of the expected
            // rows. The count check in expect_stored() then requires that the reader stored no
            // pair for them either.
            if (w.size() != 9 || w[4] == "NA") continue;
            // Words 1, 4, 5 and 8 are the SNP, effect, SE and p-value. The effect is narrowed to
            // float for the exact comparison, while the SE is derived from the full double.
            rows.push_back({w[1], "", "", "", std::stof(w[4]), stored_se(std::stod(w[4]), w[5], w[8])});
        }
        // Guards against a nearly empty tool output, with which the comparison would pass without
        // proving much. The panel has 120 SNPs.
        ASSERT_GT(rows.size(), 100u);
        expect_stored(b, p, rows);
    }
    expect_query_agrees(b, f("q"));
    // The selecting writer stores the same values for the pairs it keeps.
    RunResult s = run_zox({"--eqtl-flist", f("qlist"), "--plink-qassoc-format", "--make-besd", "--out", f("qs")});
    ASSERT_EQ(s.status, 0) << s.out;
    ReadBackBesd sel = read_back_besd(f("qs"));
    ASSERT_EQ(sel.error, "");
    for (int p = 0; p < kProbes; ++p) {
        std::map<uint32_t, std::pair<float, float>> dense;
        // Pairs are looked up by .esi index, so the check also requires both data sets to number
        // the SNPs alike. Both hold floats, so equality is exact, and at() throws if the selection
        // holds a pair the dense set lacks.
        for (const ReadBackPair& v : b.probes[static_cast<size_t>(p)]) dense[v.snp] = {v.beta, v.se};
        EXPECT_GE(sel.probes[static_cast<size_t>(p)].size(), 60u);  // at least the probe's chromosome
        for (const ReadBackPair& v : sel.probes[static_cast<size_t>(p)])
            EXPECT_EQ(dense.at(v.snp), std::make_pair(v.beta, v.se));
    }
}

TEST_F(RealTools, Gemma) {
    // The kinship matrix has to exist before the mixed model runs. GEMMA writes below "output" in
    // its working folder, which is why -k names output/kin.cXX.txt.
    ASSERT_EQ(run_tool(dir_->path(), "gemma -bfile ref -p pheno_gemma.txt -gk 1 -o kin"), 0)
        << read_file(f("tool.log"));
    // -n picks the phenotype column counted from 1, matching the probe numbers in the list.
    for (int p = 1; p <= kProbes; ++p) {
        const std::string n = std::to_string(p);
        ASSERT_EQ(run_tool(dir_->path(),
                           "gemma -bfile ref -p pheno_gemma.txt -n " + n + " -k output/kin.cXX.txt -lmm 1 -o lmm" + n),
                  0)
            << read_file(f("tool.log"));
    }
    for (int p = 1; p <= kProbes; ++p)
        ASSERT_EQ(run_tool(dir_->path(), "gemma -bfile ref -p pheno_gemma.txt -n " + std::to_string(p) +
                                             " -lm 1 -o lm" + std::to_string(p)),
                  0);
    // Today's -lmm output (logl_H1 added) and the -lm output are refused.
    for (const std::string kind : {"lmm", "lm"}) {
        const std::string file = "output/" + kind + "1.assoc.txt";
        write_list("glist", f("output/" + kind + "%d.assoc.txt"), "");
        RunResult r = run_zox({"--eqtl-flist", f("glist"), "--gemma-format", "--make-besd-dense", "--out", f("gbad")});
        EXPECT_EQ(r.status, 1) << file;
        // The refusal has to rest on the number of columns. The next check makes sure it is not
        // the complaint about the header's first words, which would point the user to the wrong
        // cause.
        EXPECT_NE(r.out.find("ERROR: the header of " + f(file) + " has "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("should start with"), std::string::npos) << r.out;
        EXPECT_FALSE(file_exists(f("gbad.besd")));
    }
    // The layout read: the real -lmm output without its logl_H1 column.
    std::vector<std::vector<Printed>> printed(kProbes);
    for (int p = 0; p < kProbes; ++p) {
        const std::vector<std::string> lines =
            split_lines(read_file(f("output/lmm" + std::to_string(p + 1) + ".assoc.txt")));
        ASSERT_EQ(words(lines[0]).size(), 12u);
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::vector<std::string> w = words(lines[i]);
            // The header line goes through the same step, so names and values stay aligned. With
            // column 9 gone, the later ones move down by one: the Wald p-value, word 11 as
            // printed, is w[10] below.
            w.erase(w.begin() + 9);
            for (size_t k = 0; k < w.size(); ++k) text += (k ? "\t" : "") + w[k];
            text += "\n";
            if (i > 0)
                printed[p].push_back(
                    {w[1], w[4], w[5], w[6], std::stof(w[7]), stored_se(std::stod(w[7]), w[8], w[10])});
        }
        write_file(f("gemma" + std::to_string(p + 1) + ".txt"), text);
    }
    write_list("glist", f("gemma%d.txt"), "");
    // Both storages write to prefix "g", so each round reads its result back before the next one
    // replaces it.
    for (const char* storage : {"--make-besd-dense", "--make-besd"}) {
        RunResult r = run_zox({"--eqtl-flist", f("glist"), "--gemma-format", storage, "--out", f("g")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ReadBackBesd b = read_back_besd(f("g"));
        ASSERT_EQ(b.error, "");
        expect_query_agrees(b, f("g"));
        if (std::string(storage) == "--make-besd-dense") {
            // The full comparison suits dense storage alone: the selecting writer may leave pairs
            // out, and expect_stored() would report each of them as absent.
            for (int p = 0; p < kProbes; ++p) expect_stored(b, p, printed[p]);
            // The .esi frequency is the first file's af.
            std::map<std::string, std::string> af;
            for (const Printed& r1 : printed[0]) af[r1.snp] = r1.freq;
            for (const auto& e : b.esi) {
                // SNPs absent from the first file are passed over, since their frequency has to
                // come from another one.
                if (af.count(e[1])) {
                    EXPECT_FLOAT_EQ(std::stof(e[6]), std::stof(af[e[1]])) << e[1];
                }
            }
        } else {
            EXPECT_GE(b.probes[0].size(), 60u);
        }
    }
}

TEST_F(RealTools, BoltLmm) {
    // Ends in "P" so that the probe number completes the phenotype name. --LDscoresUseChip takes
    // the LD scores from the genotypes themselves, so no reference table is needed.
    const std::string common = "bolt --bfile ref --phenoFile pheno.txt --LDscoresUseChip --numThreads 1 --phenoCol P";
    // --lmmForceNonInf makes BOLT-LMM write the non-infinitesimal p-value even when it expects no
    // gain from that model; this gives the twelfth column the reader requires.
    for (int p = 1; p <= kProbes; ++p)
        ASSERT_EQ(run_tool(dir_->path(), common + std::to_string(p) + " --lmmForceNonInf --statsFile bolt" +
                                             std::to_string(p) + ".stats"),
                  0)
            << read_file(f("tool.log"));
    // The infinitesimal model alone writes 11 columns: refused.
    ASSERT_EQ(run_tool(dir_->path(), common + "1 --lmmInfOnly --statsFile inf1.stats"), 0) << read_file(f("tool.log"));
    // The list also names inf2.stats and inf3.stats, which are not made here: the run has to be
    // refused at the first file.
    write_list("blist", f("inf%d.stats"), "");
    RunResult bad = run_zox({"--eqtl-flist", f("blist"), "--bolt-assoc-format", "--make-besd", "--out", f("bbad")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("ERROR: the header of " + f("inf1.stats") + " has 11 columns"), std::string::npos)
        << bad.out;
    EXPECT_EQ(bad.out.find("should start with"), std::string::npos) << bad.out;
    write_list("blist", f("bolt%d.stats"), "");
    RunResult r = run_zox({"--eqtl-flist", f("blist"), "--bolt-assoc-format", "--make-besd-dense", "--out", f("b")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ReadBackBesd b = read_back_besd(f("b"));
    ASSERT_EQ(b.error, "");
    for (int p = 0; p < kProbes; ++p) {
        std::vector<Printed> rows;
        const std::vector<std::string> lines = split_lines(read_file(f("bolt" + std::to_string(p + 1) + ".stats")));
        ASSERT_EQ(words(lines[0]).size(), 12u);
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> w = words(lines[i]);
            // Word 11 is the non-infinitesimal p-value; word 10, the infinitesimal one, is passed
            // over. The SE is expected to be derived from the former.
            rows.push_back({w[0], w[4], w[5], w[6], std::stof(w[8]), stored_se(std::stod(w[8]), w[9], w[11])});
        }
        ASSERT_GT(rows.size(), 100u);
        expect_stored(b, p, rows);
        // The .esi has one frequency per SNP for all probes, so it is compared with the first
        // file's.
        if (p == 0) {
            for (const Printed& row : rows) {
                for (const auto& e : b.esi) {
                    if (e[1] == row.snp) {
                        EXPECT_FLOAT_EQ(std::stof(e[6]), std::stof(row.freq)) << row.snp;
                    }
                }
            }
        }
    }
    expect_query_agrees(b, f("b"));
    RunResult s = run_zox({"--eqtl-flist", f("blist"), "--bolt-assoc-format", "--make-besd", "--out", f("bs")});
    ASSERT_EQ(s.status, 0) << s.out;
    ReadBackBesd sel = read_back_besd(f("bs"));
    ASSERT_EQ(sel.error, "");
    for (int p = 0; p < kProbes; ++p) {
        std::map<uint32_t, std::pair<float, float>> dense;
        for (const ReadBackPair& v : b.probes[static_cast<size_t>(p)]) dense[v.snp] = {v.beta, v.se};
        // As the dense set was checked against the tool's rows above, equality with it carries
        // that check over to the selected pairs.
        for (const ReadBackPair& v : sel.probes[static_cast<size_t>(p)])
            EXPECT_EQ(dense.at(v.snp), std::make_pair(v.beta, v.se));
    }
}

// MERLIN fastassoc files in the layout the reader takes (no positions; they
// come from a three-column SNP file), with the marginal effects of the panel.
TEST_F(RealTools, MerlinLayout) {
    std::string snps;
    for (size_t s = 0; s < panel_->size(); ++s)
        snps += std::to_string(panel_->chr[s]) + " " + panel_->snp[s] + " " + std::to_string(panel_->bp[s]) + "\n";
    write_file(f("merlin_snps.txt"), snps);
    std::mt19937_64 rng(5);
    std::vector<std::vector<Printed>> printed(kProbes);
    for (int p = 0; p < kProbes; ++p) {
        // New traits, unrelated to the phenotype files of the other tests. The causal SNPs are 5,
        // 25 and 45.
        const std::vector<double> y = make_trait(*panel_, {{20 * p + 5, 0.4}}, rng);
        std::vector<double> b, se;
        marginal_stats(*panel_, y, b, se);
        std::string text = "CHR MARKER ALLELE1 ALLELE2 FREQ1 N EFFECT1 SE CHISQ H2 PVALUE\n";
        for (size_t s = 0; s < panel_->size(); ++s) {
            char row[256];
            // The squared ratio of effect to SE is a chi-square value with 1 degree of freedom,
            // which ties the printed p-value to the printed effect and SE.
            const double chisq = (b[s] / se[s]) * (b[s] / se[s]);
            const double pv = chi_square_p_value(chisq, 1.0);
            std::snprintf(row, sizeof row, "%d %s %s %s %.4f 300 %.6g %.6g %.4f 0.01 %.4g\n", panel_->chr[s],
                          panel_->snp[s].c_str(), panel_->a1[s].c_str(), panel_->a2[s].c_str(), panel_->freq(s), b[s],
                          se[s], chisq, pv);
            text += row;
            char pt[32], st[32];
            // The expected values are read back from text in the same formats as the row: %.4g for
            // p, %.6g for the effect and SE. The reader sees these rounded numbers, and an SE
            // derived from the full p would differ by far more than the 2e-7 allowed. Change a
            // format in both places.
            std::snprintf(pt, sizeof pt, "%.4g", pv);
            std::snprintf(st, sizeof st, "%.6g", se[s]);
            char bt[32];
            std::snprintf(bt, sizeof bt, "%.6g", b[s]);
            printed[p].push_back(
                {panel_->snp[s], panel_->a1[s], panel_->a2[s], "", std::stof(bt), stored_se(std::stod(bt), st, pt)});
        }
        write_file(f("merlin" + std::to_string(p + 1) + ".txt"), text);
    }
    write_list("mlist", f("merlin%d.txt"), f("merlin_snps.txt"));
    RunResult r =
        run_zox({"--eqtl-flist", f("mlist"), "--merlin-fastassoc-format", "--make-besd-dense", "--out", f("m")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING: THIS OPTION IS ONLY FOR PERSONAL USE. ONLY with --make-besd-dense.\n"),
              std::string::npos);
    ReadBackBesd b = read_back_besd(f("m"));
    ASSERT_EQ(b.error, "");
    // The association files have no position column, so a match here shows that the SNP file was
    // joined in and its order kept.
    for (size_t j = 0; j < b.esi.size(); ++j) EXPECT_EQ(b.esi[j][3], std::to_string(panel_->bp[j]));
    for (int p = 0; p < kProbes; ++p) expect_stored(b, p, printed[p]);
    expect_query_agrees(b, f("m"));
}

}  // namespace
