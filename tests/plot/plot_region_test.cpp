// The bounds of the plot regions, end to end: SNPs and probes one base pair
// inside and outside the printed plot region [L, U] and analysis region
// [A, B], with one and with two QTL data sets. The Kb bounds that the console
// names cover up to 999 bp beyond either region; nothing there may reach the
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plot/plot_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// Probe at P, --probe-wind 20, --cis-wind 10: L = P - 20000, U = P + 20000,
// A = L - 10000, B = U + 10000; none of them on a whole Kb.
constexpr int kP = 60500, kL = 40500, kU = 80500, kA = 30500, kB = 90500;

// The string members are paths inside dir, while m and e keep in memory what was written there.
// That lets the test prove that a value was stored before it asks whether the program left it out.
struct RegionData {
    TempDir dir;
    Panel panel;
    PlotQtlSet m, e;
    std::string ref, gwas, m_prefix, e_prefix, genes;

    // Matches the exact base pair and gives -1 when no SNP lies there. The result also indexes
    // panel.snp, so bp and snp must keep the same order and length.
    int row_at(int bp) const {
        auto it = std::find(panel.bp.begin(), panel.bp.end(), bp);
        return it == panel.bp.end() ? -1 : static_cast<int>(it - panel.bp.begin());
    }
    // bp has to be a position of the panel, since the -1 of row_at would turn into a huge index
    // here.
    std::string snp_at(int bp) const { return panel.snp[static_cast<size_t>(row_at(bp))]; }
};

// A SNP every Kb from 1 to 120 Kb, those next to the bounds moved onto them
// and one base pair beyond them.
std::vector<int> panel_positions() {
    // Each bound loses the whole Kb on either side and gains two positions: 40000 and 41000 give
    // way to 40499 and 40500, 80000 and 81000 to 80500 and 80501. Eight go and eight come, so the
    // panel still has 120 SNPs.
    const std::set<int> moved = {30000, 31000, 40000, 41000, 80000, 81000, 90000, 91000};
    std::vector<int> bp;
    for (int k = 1; k <= 120; ++k)
        if (!moved.count(k * 1000)) bp.push_back(k * 1000);
    for (int b : {kA - 1, kA, kL - 1, kL, kU, kU + 1, kB, kB + 1}) bp.push_back(b);
    // The bounds were appended after 120000; sorting puts them back in map order.
    std::sort(bp.begin(), bp.end());
    return bp;
}

std::unique_ptr<RegionData> make_region_data() {
    auto d = std::make_unique<RegionData>();
    const std::vector<int> bp = panel_positions();
    // The panel is made first and its positions are replaced afterwards, so the count passed in
    // must be bp.size(). The swap has to come before near, the probe sets and the files use the
    // positions.
    d->panel = make_panel(1, static_cast<int>(bp.size()), 1000, 300, 4242);
    d->panel.bp = bp;
    std::mt19937_64 rng(5);
    // Picks a whole-Kb SNP some 2 Kb from pos: 42000 for kL, 78000 for kU and 58000 for kP. None
    // of them is among the moved positions, so row_at finds each one.
    auto near = [&](int pos) { return d->row_at(pos / 1000 * 1000 + (pos < kP ? 2000 : -2000)); };
    // Every probe stores values at every SNP; each has a strong cis signal.
    const int reach = 200000;
    // The largest distance between a probe and a SNP here is 79501 bp (40499 to 120000), well
    // below reach.
    const std::vector<PlotProbeSpec> e_probes = {{"pP", 1, kP, {{near(kP), 0.8}}, reach}};
    // The two probes at each bound share their causal SNP and effect and lie one base pair apart,
    // so position is what should decide which of them is kept.
    const std::vector<PlotProbeSpec> m_probes = {{"mL1", 1, kL - 1, {{near(kL), 0.8}}, reach},
                                                 {"mL", 1, kL, {{near(kL), 0.8}}, reach},
                                                 {"mU", 1, kU, {{near(kU), 0.8}}, reach},
                                                 {"mU1", 1, kU + 1, {{near(kU), 0.8}}, reach}};
    auto all = [](int) { return true; };
    auto none = [](int) { return false; };
    d->e = make_plot_qtl_set(d->panel, e_probes, all, none, rng);
    d->m = make_plot_qtl_set(d->panel, m_probes, all, none, rng);
    d->ref = d->dir.file("ref");
    d->gwas = d->dir.file("gwas.ma");
    d->e_prefix = d->dir.file("eqtl");
    d->m_prefix = d->dir.file("mqtl");
    d->genes = d->dir.file("genes.txt");
    write_plink(d->ref, d->panel);
    write_plot_gwas(
        d->gwas, d->panel, {{near(kP), 0.4}, {near(kL), 0.3}, {near(kU), 0.3}}, [](int) { return PlotGwasKind::Same; },
        rng);
    write_test_besd_set(d->e_prefix, d->e.data, TestBesdWord::Sparse);
    write_test_besd_set(d->m_prefix, d->m.data, TestBesdWord::Sparse);
    write_file(d->genes, "1 50000 70000 gene_pP +\n");
    return d;
}

// The mQTL set goes before the eQTL set when both are given. With one set only the eQTL data
// remain, and pP, the probe asked for, is in that set.
std::vector<std::string> plot_args(const RegionData& d, bool two_sets, const std::string& out) {
    std::vector<std::string> a = {"--bfile", d.ref, "--gwas-summary", d.gwas};
    if (two_sets) a.insert(a.end(), {"--beqtl-summary", d.m_prefix});
    a.insert(a.end(), {"--beqtl-summary", d.e_prefix, "--plot", "--probe", "pP", "--probe-wind", "20", "--cis-wind",
                       "10", "--gene-list", d.genes, "--heidi-mtd", "0", "--out", out});
    return a;
}

// Column 2 of a $SNP row is compared as text with the position.
bool snp_listed(const ParsedPlotFile& f, int bp) {
    for (const auto& row : f.at("SNP").rows)
        if (row.at(2) == std::to_string(bp)) return true;
    return false;
}

bool in_rows(const std::vector<std::vector<std::string>>& rows, const std::string& name) {
    for (const auto& row : rows)
        if (row.at(0) == name) return true;
    return false;
}

// Looks through every block of the probe, so a SNP counts as present whichever block holds it.
bool in_block(const ParsedPlotFile& f, const std::string& section, const std::string& probe, const std::string& snp) {
    for (const PlotFileBlock& b : f.at(section).blocks)
        if (b.probe == probe && in_rows(b.rows, snp)) return true;
    return false;
}

}  // namespace

TEST(PlotRegion, PositionsAreComparedWithTheRegionsThemselves) {
    auto d = make_region_data();
    // Without stored values at all four positions, a SNP absent from the file could simply have
    // been missing in the data, and the checks of A - 1 and B + 1 would prove nothing.
    for (int bp : {kA - 1, kA, kB, kB + 1}) {
        const int r = d->e.table_row(d->snp_at(bp));
        ASSERT_NE(d->e.data.se[0][static_cast<size_t>(r)], -9.0f) << "pP must store a value at " << bp;
    }
    for (bool two_sets : {false, true}) {
        SCOPED_TRACE(two_sets ? "two data sets" : "one data set");
        const std::string out = d->dir.file(two_sets ? "two" : "one");
        RunResult run = run_zox(plot_args(*d, two_sets, out));
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("the plot region [" + std::to_string(kL) + " , " + std::to_string(kU) + "] is set."),
                  std::string::npos);
        EXPECT_NE(run.out.find("the analysis region [" + std::to_string(kA) + " , " + std::to_string(kB) + "] is set."),
                  std::string::npos);
        // The names passed are the two sections that the checks below read as blocks per probe;
        // the others are read as plain rows.
        const ParsedPlotFile f = parse_plot_file(
            read_file(d->dir.file(std::string("plot/") + (two_sets ? "two" : "one") + ".pP.txt")), {"eQTL", "mQTL"});
        struct Case {
            const char* what;
            int bp;
            bool kept;
        };
        // SNPs and QTL values follow the analysis region, both ends included. 30499 and 30500 both
        // truncate to 30 Kb, so a comparison in whole Kb could not tell them apart.
        const std::vector<Case> snps = {
            {"A - 1", kA - 1, false}, {"A", kA, true}, {"B", kB, true}, {"B + 1", kB + 1, false}};
        for (const Case& c : snps) {
            EXPECT_EQ(snp_listed(f, c.bp), c.kept) << "$SNP " << c.what;
            EXPECT_EQ(in_block(f, "eQTL", "pP", d->snp_at(c.bp)), c.kept) << "$eQTL " << c.what;
        }
        // GWAS rows follow the narrower plot region, so the SNPs at A and B, kept above, are not
        // the ones to test here.
        const std::vector<Case> gwas = {
            {"L - 1", kL - 1, false}, {"L", kL, true}, {"U", kU, true}, {"U + 1", kU + 1, false}};
        for (const Case& c : gwas) EXPECT_EQ(in_rows(f.at("GWAS").rows, d->snp_at(c.bp)), c.kept) << "$GWAS " << c.what;
        if (!two_sets) continue;
        const std::vector<std::pair<std::string, bool>> mprobes = {
            {"mL1", false}, {"mL", true}, {"mU", true}, {"mU1", false}};
        for (const auto& [probe, kept] : mprobes) {
            EXPECT_EQ(in_rows(f.at("mprobe").rows, probe), kept) << "$mprobe " << probe;
            EXPECT_EQ(in_rows(f.at("m2eprobe").rows, probe), kept) << "$m2eprobe " << probe;
        }
        // Only the two probes expected in the plot are looked up; their SNPs are cut at A and B,
        // not at L and U.
        for (const Case& c : snps)
            for (const char* probe : {"mL", "mU"})
                EXPECT_EQ(in_block(f, "mQTL", probe, d->snp_at(c.bp)), c.kept) << "$mQTL " << probe << " " << c.what;
    }
}
