// --plot with one and with two QTL data sets writes the same plot file and
// prints the same console text with 1, 2 and 7 threads, for both HEIDI methods.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plot/plot_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// Probes every 40 Kb over the plot region, most with a cis signal.
std::vector<PlotProbeSpec> probe_specs(const std::string& prefix, int first_row) {
    // Probe j sits at 5000 * (row + 1) + 500. With first_row 100, probe 6 has row 148 and position
    // 745500, and the 14 probes run from 505500 to 1025500.
    std::vector<PlotProbeSpec> specs;
    for (int j = 0; j < 14; ++j) {
        const int row = first_row + 8 * j;
        PlotProbeSpec p{prefix + std::to_string(j), 1, 5000 * (row + 1) + 500, {}, 450000};
        // Probes 3, 7 and 11 get no causal SNP; the others have effects of 0.5, 0.55 or 0.6.
        if (j % 4 != 3) p.causal.push_back({row, 0.5 + 0.05 * (j % 3)});
        specs.push_back(p);
    }
    return specs;
}

// Runs args with 1, 2 and 7 threads in folders of their own and expects the
// same status, console text and plot file.
void expect_same_plot(const TempDir& dir, const std::string& name, std::vector<std::string> args,
                      const std::string& probe) {
    std::string first_console, first_file;
    // The run with one thread must come first, because its output is the reference for the other
    // two.
    for (int n : {1, 2, 7}) {
        const std::string folder = dir.file(name + "_t" + std::to_string(n));
        ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
        std::vector<std::string> a = args;
        // The output name is the same relative one in each run and only the folder differs, so the
        // thread count does not show up in the output path given to the program.
        a.insert(a.end(), {"--thread-num", std::to_string(n), "--out", "out"});
        const RunResult r = run_zox(a, folder);
        // A failed ASSERT leaves this helper only; the calling test goes on with its next method.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string console = console_without_run_lines(r.out),
                          file = read_file(folder + "/plot/out." + probe + ".txt");
        if (n == 1) {
            first_console = console;
            first_file = file;
            // Guards the reference itself: two empty files would also compare equal.
            EXPECT_NE(file.find("$SNP"), std::string::npos);
            continue;
        }
        EXPECT_EQ(console, first_console) << n << " threads";
        // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both plot files in
        // full.
        EXPECT_TRUE(file == first_file) << n << " threads";
    }
}

TEST(PlotThreads, OneDataSetBothMethods) {
    // The plotted probe p6 is at 745500 and has a causal SNP, as 6 % 4 is 2. A 400 Kb window spans
    // 345500 to 1145500 and so takes in all 14 probes.
    std::unique_ptr<PlotScenario> s = make_plot_scenario(probe_specs("p", 100), TestBesdWord::Sparse);
    write_file(s->gene_path, "1\t600000\t610000\tgene_a\t+\n1\t700000\t720000\tgene_b\t-\n");
    for (const char* method : {"1", "0"}) {
        SCOPED_TRACE(method);
        expect_same_plot(
            s->dir, std::string("single_") + method,
            {"--bfile", s->ref, "--gwas-summary", s->gwas_path, "--beqtl-summary", s->qtl_prefix, "--plot", "--probe",
             "p6", "--probe-wind", "400", "--cis-wind", "200", "--gene-list", s->gene_path, "--heidi-mtd", method},
            "p6");
    }
}

TEST(PlotThreads, TwoDataSets) {
    TempDir dir;
    const Panel panel = make_panel(1, 300, 5000, 300, 41);
    std::mt19937_64 rng(3);
    // Starting at row 96 instead of 100 sets the m probes 20 Kb before the e probes of the same
    // number: m6 is at 725500, e6 at 745500. The row predicates differ between the sets too, so
    // they are not copies of each other.
    const PlotQtlSet m = make_plot_qtl_set(
        panel, probe_specs("m", 96), [](int r) { return r % 29 != 4; }, [](int r) { return r % 7 == 2; }, rng);
    const PlotQtlSet e = make_plot_qtl_set(
        panel, probe_specs("e", 100), [](int r) { return r % 23 != 3; }, [](int r) { return r % 3 == 1; }, rng);
    write_plink(dir.file("ref"), panel);
    // Row 148 is the causal row of e6 (100 + 8 * 6) and row 132 that of e4, so the GWAS signals
    // coincide with eQTL signals.
    write_plot_gwas(
        dir.file("gwas.ma"), panel, {{148, 0.35}, {132, 0.3}}, [](int) { return PlotGwasKind::Same; }, rng);
    // One set is written sparse and the other dense, so a single run reads both layouts.
    write_test_besd_set(dir.file("mqtl"), m.data, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("eqtl"), e.data, TestBesdWord::Dense);
    write_file(dir.file("genes.txt"), "1 740000 760000 gene_e6 +\n1 600000 620000 gene_m -\n");
    for (const char* method : {"1", "0"}) {
        SCOPED_TRACE(method);
        expect_same_plot(
            dir, std::string("two_") + method,
            {"--bfile", dir.file("ref"), "--gwas-summary", dir.file("gwas.ma"), "--beqtl-summary", dir.file("mqtl"),
             "--beqtl-summary", dir.file("eqtl"), "--plot", "--probe", "e6", "--probe-wind", "300", "--cis-wind", "200",
             "--gene-list", dir.file("genes.txt"), "--heidi-mtd", method},
            "e6");
    }
}

}  // namespace
