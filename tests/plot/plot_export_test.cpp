// --plot with one QTL data set end to end on generated data: every section of
// the plot file against the rows an independent reading of the inputs gives
// for the region (the instrument, ZOX and HEIDI statistics computed here), in
// sparse and dense storage; and the runs that must fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "plot/plot_fixture.h"
#include "support/example_data.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

using Scenario = PlotScenario;

// With pB and 300 Kb the window takes in pG at 290,000 bp, pA, pB, pD and pC. pE is 340,000 bp
// away and out, pF is on the other chromosome, and pD has no effect and should fail the gate.
std::vector<PlotProbeSpec> probe_specs() {
    return {{"pG", 1, 470500, {{93, 0.6}}, 450000},  {"pA", 1, 680500, {{135, 0.6}}, 450000},
            {"pB", 1, 760500, {{151, 0.7}}, 450000}, {"pD", 1, 820500, {}, 450000},
            {"pC", 1, 900500, {{179, 0.5}}, 450000}, {"pE", 1, 1100500, {{219, 0.6}}, 450000},
            {"pF", 2, 760500, {{451, 0.6}}, 450000}};
}

// Lays genes on the edges of the plot region: whole_region fills it exactly and is in, while
// before_start and after_end pass one edge by a single base and are out. gene_pF is on the other
// chromosome. The second gene_pB row is listed as a gene but must not supply the probe's bounds.
void write_genes(Scenario& s, int lower, int upper) {
    const std::string L = std::to_string(lower), U = std::to_string(upper);
    s.genes = {{"1", "470000", "480000", "gene_pG", "+"},
               {"1", "690000", "700000", "gene_pA", "-"},
               {"1", "750000", "770000", "gene_pB", "+"},
               {"1", L, U, "whole_region", "+"},
               {"1", std::to_string(lower - 1), "800000", "before_start", "+"},
               {"1", "800000", std::to_string(upper + 1), "after_end", "-"},
               {"2", "750000", "770000", "gene_pF", "+"},
               {"1", "780000", "790000", "gene_pB", "-"},
               {"1", "830000", "840000", "gene_pD", "+"}};
    std::string text;
    // Mixes tabs, spaces and commas within a row, which the reader has to take as equal
    // separators.
    for (const auto& g : s.genes) text += g[0] + "\t" + g[1] + " " + g[2] + "," + g[3] + "\t" + g[4] + "\n";
    write_file(s.gene_path, text);
}

std::unique_ptr<Scenario> make_scenario(TestBesdWord word) {
    std::unique_ptr<Scenario> s = make_plot_scenario(probe_specs(), word);
    // The region of the default PlotRun: 760500 less and plus 300000. A change of its probe or
    // window has to be made here as well, or the edge genes no longer sit on the edges.
    write_genes(*s, 460500, 1060500);
    return s;
}

// The run's settings that the expected values depend on.
struct PlotRun {
    std::string probe = "pB";
    // In Kb, as on the command line; expected_file multiplies by 1000.
    int probe_wind = 300, cis_wind = 200;
    // When false, plot_args adds --heidi-mtd 0 and expected_file computes HEIDI the matching way.
    bool default_heidi = false;
};

// The expected file, computed from the generated values alone.
struct ExpectedProbe {
    std::string id;
    int chr = 0, bp = 0;
    // The bounds are text, since a gene missing from the list gives NA.
    std::string gene, gene_start, gene_end;
    char orientation = '+';
    double p_zox = -9, p_heidi = -9;
};
struct ExpectedQtlRow {
    // Effect and SE are kept as they should be printed and compared exactly; r is compared as a
    // number, with -9 for NA.
    std::string snp, b, se;
    double r = -9;
};
struct ExpectedFile {
    std::string asked;
    std::vector<ExpectedProbe> probes;
    std::vector<std::vector<std::string>> snps, gwas, genes;
    // A probe without a QTL row has no block, so there may be fewer blocks than probes.
    std::vector<std::pair<std::string, std::vector<ExpectedQtlRow>>> blocks;
};

// Takes the first row with the name, so gene_pB yields 750000 and 770000 and not the bounds of its
// later row.
std::string gene_cell(const Scenario& s, const std::string& gene, int field) {
    for (const auto& g : s.genes)
        if (g[3] == gene) return g[field];
    return "NA";
}

ExpectedFile expected_file(const Scenario& s, const PlotRun& run) {
    const TestQtlData& q = s.qtl.data;
    ExpectedFile f;
    f.asked = run.probe;
    const size_t probe = static_cast<size_t>(index_in(q.probe_name, run.probe));
    const int chr = q.probe_chr[probe], bp = q.probe_bp[probe];
    const int W = run.probe_wind * 1000, C = run.cis_wind * 1000;
    // The plot region: for pB and 300 Kb it is 460500 to 1060500. A probe near the start of a
    // chromosome is cut at 0.
    const int L = std::max(0, bp - W), U = bp + W;
    // The analysis region adds the cis window on both sides, here 260500 to 1260500, so that a
    // probe at the edge of the plot region keeps its full set of cis SNPs.
    const int A = std::max(0, L - C), B = U + C;
    const TestSet t = aligned_test_set(s.panel, s.qtl, gwas_column(s.gwas), chr, A, B);
    // Probe rows of the tested probes of the window.
    std::map<std::string, std::map<std::string, double>> heidi_r;
    for (size_t j = 0; j < q.probe_name.size(); ++j) {
        if (q.probe_chr[j] != chr || std::abs(q.probe_bp[j] - bp) > W) continue;
        ExpectedProbe e;
        ProbeTest test;
        // A probe that is not tested gets no row at all. The multi-probe exporter differs here and
        // lists it with NA.
        if (!expected_probe_test(t, static_cast<int>(j), q.probe_bp[j], C, run.default_heidi, &test)) continue;
        e.p_zox = test.p_zox;
        e.p_heidi = test.p_heidi;
        e.id = q.probe_name[j];
        e.chr = q.probe_chr[j];
        e.bp = q.probe_bp[j];
        e.gene = q.probe_gene[j];
        e.gene_start = gene_cell(s, e.gene, 1);
        e.gene_end = gene_cell(s, e.gene, 2);
        e.orientation = q.probe_orientation[j];
        f.probes.push_back(e);
        // Keeps the r of the HEIDI SNPs by name for the QTL rows, which are built in a later loop.
        heidi_r[e.id] = test.heidi;
    }
    // The region's QTL SNPs less those whose GWAS row has other alleles.
    auto in_region_table = [&](int r) {
        const int pr = s.qtl.panel_row[r];
        return q.snp_chr[r] == chr && q.snp_bp[r] >= A && q.snp_bp[r] <= B &&
               s.gwas.kind[pr] != PlotGwasKind::Mismatched;
    };
    std::vector<std::vector<std::string>> snps;  // in the order first met
    std::set<std::string> listed;
    // The first call for a name decides its alleles. The QTL rows are added before the GWAS rows,
    // and a SNP shared by several probes is listed once.
    auto add_snp = [&](const std::string& name, int c, int pos, const std::string& a1, const std::string& a2) {
        if (listed.insert(name).second) snps.push_back({name, std::to_string(c), std::to_string(pos), a1, a2});
    };
    for (const ExpectedProbe& e : f.probes) {
        const size_t j = static_cast<size_t>(index_in(q.probe_name, e.id));
        std::vector<ExpectedQtlRow> rows;
        for (size_t r = 0; r < q.snp_name.size(); ++r) {
            // An SE of -9 marks a missing value; the effect is not looked at.
            if (!in_region_table(static_cast<int>(r)) || q.se[j][r] == -9.0f) continue;
            ExpectedQtlRow row{q.snp_name[r], g6(q.beta[j][r]), g6(q.se[j][r]), -9};
            auto it = heidi_r[e.id].find(q.snp_name[r]);
            if (it != heidi_r[e.id].end()) row.r = it->second;
            rows.push_back(row);
            add_snp(q.snp_name[r], q.snp_chr[r], q.snp_bp[r], q.snp_a1[r], q.snp_a2[r]);
        }
        // Empty blocks are left out, which also lowers the count in the section header.
        if (!rows.empty()) f.blocks.emplace_back(e.id, rows);
    }
    // GWAS rows of the plot region: the reference's SNPs in range that pass the check.
    for (size_t pr = 0; pr < s.panel.size(); ++pr) {
        const PlotGwasKind k = s.gwas.kind[pr];
        const int pos = s.panel.bp[pr];
        // GWAS rows cover the narrower plot region L to U, while the QTL rows above reach over the
        // analysis region A to B.
        if (k == PlotGwasKind::Absent || s.panel.chr[pr] != chr || pos < L || pos > U) continue;
        const int r = s.qtl.table_of_panel[pr];
        const bool in_table = r >= 0 && q.snp_bp[r] >= A && q.snp_bp[r] <= B;
        if (in_table && k == PlotGwasKind::Mismatched) continue;
        // One swap between GWAS and QTL alleles turns the sign and two cancel. Without QTL alleles
        // to align to, the effect is printed as the GWAS has it.
        const bool flip = in_table && (k == PlotGwasKind::Swapped) != s.qtl.swapped[r];
        const double b = flip ? -s.gwas.b[pr] : s.gwas.b[pr];
        f.gwas.push_back({s.panel.snp[pr], g6(static_cast<float>(b)), g6(static_cast<float>(s.gwas.se[pr]))});
        if (in_table)
            add_snp(s.panel.snp[pr], chr, pos, q.snp_a1[r], q.snp_a2[r]);
        else
            add_snp(s.panel.snp[pr], chr, pos, s.gwas.a1[pr], s.gwas.a2[pr]);
    }
    f.snps = ordered_snp_rows(snps);
    // A gene has to lie in the region as a whole: one that overlaps an edge is left out, even by
    // one base.
    for (const auto& g : s.genes)
        if (std::stoi(g[0]) == chr && std::stoi(g[1]) >= L && std::stoi(g[2]) <= U) f.genes.push_back(g);
    return f;
}

// The sizes are asserted before the rows are indexed, so a short section ends the check instead of
// reading past its end.
void expect_file(const ParsedPlotFile& got, const ExpectedFile& want) {
    // Gene is present only for a five-column gene list, so this helper does not fit a run with
    // four columns.
    EXPECT_EQ(got.order, (std::vector<std::string>{"probe", "SNP", "GWAS", "eQTL", "Gene"}));
    const PlotFileSection& probes = got.at("probe");
    EXPECT_EQ(probes.header, (std::vector<std::string>{std::to_string(want.probes.size()), want.asked}));
    ASSERT_EQ(probes.rows.size(), want.probes.size());
    for (size_t i = 0; i < want.probes.size(); ++i) {
        const ExpectedProbe& e = want.probes[i];
        const std::vector<std::string>& c = probes.rows[i];
        ASSERT_EQ(c.size(), 9u);
        EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 7),
                  (std::vector<std::string>{e.id, std::to_string(e.chr), std::to_string(e.bp), e.gene, e.gene_start,
                                            e.gene_end, std::string(1, e.orientation)}));
        // The p-values are recomputed apart from the program, so they are compared within a
        // tolerance and not as text.
        expect_p_cell(c[7], e.p_zox, 1e-5, e.id + " p_ZOX");
        expect_p_cell(c[8], e.p_heidi, 1e-4, e.id + " p_HEIDI");
    }
    EXPECT_EQ(got.at("SNP").header, std::vector<std::string>{std::to_string(want.snps.size())});
    EXPECT_EQ(got.at("SNP").rows, want.snps);
    EXPECT_EQ(got.at("GWAS").header, std::vector<std::string>{std::to_string(want.gwas.size())});
    EXPECT_EQ(got.at("GWAS").rows, want.gwas);
    const PlotFileSection& qtl = got.at("eQTL");
    EXPECT_EQ(qtl.header, std::vector<std::string>{std::to_string(want.blocks.size())});
    ASSERT_EQ(qtl.blocks.size(), want.blocks.size());
    for (size_t b = 0; b < want.blocks.size(); ++b) {
        EXPECT_EQ(qtl.blocks[b].probe, want.blocks[b].first);
        const auto& rows = want.blocks[b].second;
        ASSERT_EQ(qtl.blocks[b].rows.size(), rows.size()) << want.blocks[b].first;
        for (size_t k = 0; k < rows.size(); ++k) {
            const std::vector<std::string>& c = qtl.blocks[b].rows[k];
            ASSERT_EQ(c.size(), 4u);
            EXPECT_EQ(c[0], rows[k].snp);
            EXPECT_EQ(c[1], rows[k].b) << rows[k].snp;
            EXPECT_EQ(c[2], rows[k].se) << rows[k].snp;
            if (rows[k].r == -9) {
                EXPECT_EQ(c[3], "NA") << want.blocks[b].first << " " << rows[k].snp;
            } else {
                // NA here would make std::stod throw, so the helper ends before it.
                ASSERT_NE(c[3], "NA") << want.blocks[b].first << " " << rows[k].snp;
                EXPECT_NEAR(std::stod(c[3]), rows[k].r, 2e-5) << want.blocks[b].first << " " << rows[k].snp;
            }
        }
    }
    EXPECT_EQ(got.at("Gene").header, std::vector<std::string>{std::to_string(want.genes.size())});
    EXPECT_EQ(got.at("Gene").rows, want.genes);
}

std::vector<std::string> plot_args(const Scenario& s, const PlotRun& run, const std::string& out) {
    std::vector<std::string> a = {"--bfile",
                                  s.ref,
                                  "--gwas-summary",
                                  s.gwas_path,
                                  "--beqtl-summary",
                                  s.qtl_prefix,
                                  "--plot",
                                  "--probe",
                                  run.probe,
                                  "--probe-wind",
                                  std::to_string(run.probe_wind),
                                  "--cis-wind",
                                  std::to_string(run.cis_wind),
                                  "--gene-list",
                                  s.gene_path,
                                  "--out",
                                  out};
    // Added when the default is not wanted, so that the run and expected_file use the same HEIDI
    // method.
    if (!run.default_heidi) a.insert(a.end(), {"--heidi-mtd", "0"});
    return a;
}

}  // namespace

TEST(PlotExport, EverySectionMatchesTheInputsInBothStorages) {
    for (TestBesdWord word : {TestBesdWord::Sparse, TestBesdWord::Dense}) {
        SCOPED_TRACE(test_word_name(word));
        auto s = make_scenario(word);
        const PlotRun run;
        const ExpectedFile want = expected_file(*s, run);
        // The data must exercise what the file is checked for.
        ASSERT_GE(want.probes.size(), 3u);
        ASSERT_GE(want.blocks.size(), 3u);
        ASSERT_LT(want.probes.size(), 5u) << "the null probe should not be tested";
        // The program makes the plot folder but not the folder above it, so res must exist
        // beforehand.
        mkdir((s->dir.path() + "/res").c_str(), 0777);
        RunResult r = run_zox(plot_args(*s, run, s->dir.file("res/run1")));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The plot folder stands beside the output prefix: res/run1 leads to res/plot, with run1
        // and the probe in the file name.
        const std::string file = s->dir.file("res/plot/run1.pB.txt");
        EXPECT_NE(r.out.find("Information for plot has been saved in " + file + ".\n"), std::string::npos);
        EXPECT_NE(r.out.find("The position of probe pB is 760500. the plot region [460500 , 1060500] is set.\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("the analysis region [260500 , 1260500] is set.\n"), std::string::npos);
        const ParsedPlotFile got = parse_plot_file(read_file(file), {"eQTL"});
        expect_file(got, want);
        // Swapped GWAS SNPs of the region appear with negated effects, the
        // mismatched ones not at all, and the SNP at the analysis region's
        // first whole Kb (500 bp before it) is left out.
        std::set<std::string> gwas_snps;
        for (const auto& g : got.at("GWAS").rows) gwas_snps.insert(g[0]);
        EXPECT_EQ(gwas_snps.count(s->panel.snp[148]), 0u);
        EXPECT_EQ(gwas_snps.count(s->panel.snp[142]), 1u);
        bool first_kb = false;
        for (const auto& row : got.at("SNP").rows) first_kb |= row[2] == "260000";
        EXPECT_FALSE(first_kb);
        // Of two SNPs at one position the GWAS-only one, listed later, comes first.
        const auto& snps = got.at("SNP").rows;
        auto dup = std::find_if(snps.begin(), snps.end(), [](const auto& row) { return row[0] == "rsdup"; });
        ASSERT_NE(dup, snps.end());
        // Both checks are needed before dup + 1 is read: rsdup might be missing, or be the last
        // row.
        ASSERT_NE(dup + 1, snps.end());
        EXPECT_EQ((dup + 1)->at(0), s->panel.snp[150]);
        // Some rows carry the LD r of their probe's HEIDI SNPs.
        size_t with_r = 0;
        for (const PlotFileBlock& b : got.at("eQTL").blocks)
            for (const auto& row : b.rows) with_r += row[3] != "NA";
        // Without this the r comparison could pass on a file in which each value is NA.
        EXPECT_GT(with_r, 10u);
    }
}

TEST(PlotExport, DefaultHeidiMethodAndThresholds) {
    auto s = make_scenario(TestBesdWord::Sparse);
    PlotRun run;
    run.default_heidi = true;
    // expected_file knows nothing of the two thresholds, so they are applied to its values in the
    // loop below.
    const ExpectedFile want = expected_file(*s, run);
    std::vector<std::string> args = plot_args(*s, run, s->dir.file("run2"));
    args.insert(args.end(), {"--pzox", "0.5", "--phet", "0.01"});
    RunResult r = run_zox(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("eQTL probes are extracted by the estimated ZOX test threshold 5.000000e-01 and the "
                         "estimated HEIDI test threshold 0.010000.\n"),
              std::string::npos);
    const ParsedPlotFile got = parse_plot_file(read_file(s->dir.file("plot/run2.pB.txt")), {"eQTL"});
    const PlotFileSection& probes = got.at("probe");
    // The thresholds remove no probe row; they decide about the HEIDI value and the QTL block of a
    // probe.
    ASSERT_EQ(probes.rows.size(), want.probes.size());
    std::set<std::string> kept;
    for (size_t i = 0; i < want.probes.size(); ++i) {
        const ExpectedProbe& e = want.probes[i];
        EXPECT_EQ(probes.rows[i][0], e.id);
        expect_p_cell(probes.rows[i][7], e.p_zox, 1e-5, e.id);
        // HEIDI runs only where p_ZOX passes --pzox.
        expect_p_cell(probes.rows[i][8], e.p_zox <= 0.5 ? e.p_heidi : -9, 1e-4, e.id);
        // A probe without a HEIDI result holds -9 and so fails the second condition: a missing
        // p-value does not count as passing.
        if (e.p_zox <= 0.5 && e.p_heidi >= 0.01) kept.insert(e.id);
    }
    // Only probes whose p_HEIDI reaches --phet have QTL rows.
    std::set<std::string> blocks;
    for (const PlotFileBlock& b : got.at("eQTL").blocks) blocks.insert(b.probe);
    EXPECT_EQ(blocks, kept);
    EXPECT_EQ(got.at("eQTL").header[0], std::to_string(blocks.size()));
}

namespace {

// Built on first use and shared by the tests below. They write into the same temporary folder, so
// each needs output names of its own.
Scenario& shared_scenario() {
    static std::unique_ptr<Scenario> s = make_scenario(TestBesdWord::Sparse);
    return *s;
}

// The arguments of a plot run without the named options (and their values).
std::vector<std::string> without(std::vector<std::string> args, const std::set<std::string>& drop) {
    // Compares whole words, so dropping --probe leaves --probe-wind in place.
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!drop.count(args[i])) {
            out.push_back(args[i]);
            continue;
        }
        // Skips the value too, unless the next word starts with two dashes and is an option
        // itself. A value such as ../pB is still taken as a value.
        if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) ++i;
    }
    return out;
}

}  // namespace

TEST(PlotExport, RunsThatFailLeaveNoFile) {
    Scenario& s = shared_scenario();
    const PlotRun run;
    const std::string out = s.dir.file("fail/run");
    mkdir(s.dir.file("fail").c_str(), 0777);
    const std::vector<std::string> base = plot_args(s, run, out);
    // Appends options to a complete set of arguments, while probe below first removes the old
    // --probe so that the name is given once.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = base;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    auto probe = [&](const std::string& name) {
        std::vector<std::string> a = without(base, {"--probe"});
        a.insert(a.end(), {"--probe", name});
        return a;
    };
    // Even with HEIDI off, the run must insist on the reference.
    std::vector<std::string> no_reference = without(base, {"--bfile"});
    no_reference.push_back("--heidi-off");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        // Messages for missing options go to standard error; the errors of the later checks go to
        // standard output.
        bool on_stderr;
        std::string message;
    } cases[] = {
        {"no probe", without(base, {"--probe"}), true, "Error: please input probe to plot by the flag --probe."},
        {"no window", without(base, {"--probe-wind"}), true,
         "Error: please input probe window by the flag --probe-wind."},
        {"no reference under --heidi-off", no_reference, true, "Error: please input Plink file by the flag --bfile."},
        {"no GWAS", without(base, {"--gwas-summary"}), true,
         "Error: please input GWAS summary data  by the flag --gwas-summary."},
        {"no QTL data", without(base, {"--beqtl-summary"}), true,
         "Error: please input eQTL summary data  by the flag --eqtl-summary."},
        {"no gene list", without(base, {"--gene-list"}), true,
         "Error: please input gene annotation file by the flag --gene-list."},
        {"LD limits", with({"--ld-lower-limit", "0.95"}), false,
         "ERROR: --ld-min 0.950000 is larger than --ld-top 0.900000.\n"},
        {"probe name with a slash", probe("../pB"), false, "Open error " + s.dir.file("fail/plot/run.../pB.txt\n")},
        {"probe name ..", probe(".."), false, "Open error " + s.dir.file("fail/plot/run....txt\n")},
        {"probe not in the data", probe("pZ"), false, "ERROR: Can't find probe pZ in the dataset. Please check.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is put between "run." and ".txt". With ../pB this gives run.../pB.txt, which
        // points into a folder run... that does not exist; with .. it gives run....txt, which has
        // to be refused in the same way.
        RunResult r = run_zox(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE((c.on_stderr ? r.err : r.out).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(file_exists(s.dir.file("fail/plot/run.pB.txt")));
    }
}

// A run that fails after its checks leaves the plot folder as it found it:
// none when there was none, the earlier (empty) one when there was one.
TEST(PlotExport, AFailedRunLeavesNoNewPlotFolder) {
    Scenario& s = shared_scenario();
    const PlotRun run;
    struct Case {
        std::string name;
        bool two_sets;
        bool folder_before;
    } cases[] = {{"one data set", false, false},
                 {"one data set, folder there", false, true},
                 {"two data sets", true, false},
                 {"two data sets, folder there", true, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case, so that a plot folder left by one case cannot decide the next.
        const std::string at = s.dir.file("folder" + std::to_string(n++));
        mkdir(at.c_str(), 0777);
        if (c.folder_before) mkdir((at + "/plot").c_str(), 0777);
        std::vector<std::string> args = without(plot_args(s, run, at + "/run"), {"--probe"});
        // pZ satisfies the check that a probe is given and fails when it is looked up in the data,
        // which is late enough for the folder question to matter.
        args.insert(args.end(), {"--probe", "pZ"});
        // Giving the option a second time turns this into a run with two QTL data sets, here the
        // same one twice.
        if (c.two_sets) args.insert(args.end(), {"--beqtl-summary", s.qtl_prefix});
        RunResult r = run_zox(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("ERROR: Can't find probe pZ in the dataset. Please check.\n"), std::string::npos)
            << r.out << r.err;
        // The folder must exist afterwards exactly if it did before, so removing an earlier folder
        // fails as well as leaving a new one.
        EXPECT_EQ(file_exists(at + "/plot"), c.folder_before);
    }
}

TEST(PlotExport, FolderAndOutputChecks) {
    Scenario& s = shared_scenario();
    const PlotRun run;
    // A regular file named plot where the folder belongs.
    mkdir(s.dir.file("blocked").c_str(), 0777);
    write_file(s.dir.file("blocked/plot"), "not a folder\n");
    RunResult r = run_zox(plot_args(s, run, s.dir.file("blocked/run")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: " + s.dir.file("blocked/plot") + " exists and is not a folder.\n"), std::string::npos)
        << r.out;
    // The file in the way must be neither replaced nor emptied.
    EXPECT_EQ(read_file(s.dir.file("blocked/plot")), "not a folder\n");
    // A missing parent folder cannot take the plot folder (nor the frequency check's list).
    std::vector<std::string> missing = plot_args(s, run, s.dir.file("missing/run"));
    missing.push_back("--disable-freq-ck");
    r = run_zox(missing);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: can not make the folder " + s.dir.file("missing/plot")), std::string::npos) << r.out;
    // An input in the place of the plot file is refused before anything is read.
    mkdir(s.dir.file("plot").c_str(), 0777);
    // This is the path that the prefix over and the probe pB lead to, so the gene list would be
    // overwritten by its own plot.
    const std::string genes = s.dir.file("plot/over.pB.txt");
    write_file(genes, read_file(s.gene_path));
    std::vector<std::string> args = without(plot_args(s, run, s.dir.file("over")), {"--gene-list"});
    args.insert(args.end(), {"--gene-list", genes});
    r = run_zox(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("is one of the input files"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Reading gene annotation"), std::string::npos);
    // The refused run must leave the input as it was.
    EXPECT_EQ(read_file(genes), read_file(s.gene_path));
}

TEST(PlotExport, HeidiOffStillTestsAndFourColumnGenesGiveNoGeneSection) {
    Scenario& s = shared_scenario();
    const PlotRun run;
    RunResult plain = run_zox(plot_args(s, run, s.dir.file("plain")));
    ASSERT_EQ(plain.status, 0) << plain.out;
    std::vector<std::string> args = plot_args(s, run, s.dir.file("off"));
    args.push_back("--heidi-off");
    RunResult off = run_zox(args);
    ASSERT_EQ(off.status, 0) << off.out;
    const std::string with_genes = read_file(s.dir.file("plot/plain.pB.txt"));
    // The two files agree to the last byte: with one data set --plot still computes HEIDI and r
    // under --heidi-off. The multi-probe exporter gives NA in both places instead.
    EXPECT_EQ(read_file(s.dir.file("plot/off.pB.txt")), with_genes);
    // Without the strand column the file ends after the last QTL row.
    std::string four;
    for (const auto& g : s.genes) four += g[0] + " " + g[1] + " " + g[2] + " " + g[3] + "\n";
    const std::string four_path = s.dir.file("genes4.txt");
    write_file(four_path, four);
    args = without(plot_args(s, run, s.dir.file("four")), {"--gene-list"});
    args.insert(args.end(), {"--gene-list", four_path});
    RunResult r = run_zox(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string text = read_file(s.dir.file("plot/four.pB.txt"));
    // Gene is the last section, so the text before its heading is the complete rest of the file.
    // The gene bounds in the probe rows come from the first four columns and do not change.
    EXPECT_EQ(text, with_genes.substr(0, with_genes.find("$Gene ")));
}
