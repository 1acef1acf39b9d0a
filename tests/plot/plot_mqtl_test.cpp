// --plot with two QTL data sets end to end: an m-data set (first) and an e-data
// set (second, holding the plotted probe) that code some SNPs on other alleles
// than each other and than the GWAS data, and two SNPs whose alleles differ
// outright. Every section of the file against an independent reading of the
// inputs: the three analyses, the kept probes' QTL rows with their LD values,
// the GWAS rows, the SNP table and the genes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "plot/plot_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

constexpr int kSnps = 300;
// Panel rows held by both QTL sets, since neither 150 nor 170 meets a leave-out rule;
// make_two_sets indexes the e-table with them unchecked. Their allele pairs must not be A/T or
// C/G, because the complement of such a pair is just the swapped pair and would be matched.
const std::set<int> kMismatchedEm = {150, 170};  // e-data alleles are the strand complement

// The inputs of one run, kept in memory beside the paths of the files written from them. The
// program reads the files and the expected values are worked out from the members, so both must
// describe the same data.
struct TwoSets {
    TempDir dir;
    Panel panel;
    PlotQtlSet m, e;
    PlotGwas gwas;
    std::vector<std::vector<std::string>> genes;
    std::string ref, gwas_path, m_prefix, e_prefix, gene_path;
};

// The order of the tests settles overlaps: row 62 fits both 62 % 19 == 5 and 62 % 5 == 2 and is
// absent. Row 148 is tested first and fits neither later rule.
PlotGwasKind gwas_kind(int s) {
    if (s == 148) return PlotGwasKind::Mismatched;
    if (s % 19 == 5) return PlotGwasKind::Absent;
    if (s % 5 == 2) return PlotGwasKind::Swapped;
    return PlotGwasKind::Same;
}

// A single generator feeds the m-data, the e-data and the GWAS trait in turn, so adding a probe or
// moving a call changes all data drawn after it. The word picks the storage form of both QTL files
// and does not enter the random draws.
std::unique_ptr<TwoSets> make_two_sets(TestBesdWord word) {
    auto t = std::make_unique<TwoSets>();
    t->panel = make_panel(1, kSnps, 5000, 300, 99);
    std::mt19937_64 rng(11);
    // mB and eB share causal row 151 with the GWAS trait, and mA shares row 135. mC has no causal
    // SNP, and mE lies beyond the upper end of the plot window, 1060500, as eD does among the
    // e-probes.
    const std::vector<PlotProbeSpec> m_probes = {{"mA", 1, 690500, {{135, 0.6}}, 450000},
                                                 {"mB", 1, 755500, {{151, 0.6}}, 450000},
                                                 {"mC", 1, 830500, {}, 450000},
                                                 {"mD", 1, 905500, {{181, 0.6}}, 450000},
                                                 {"mE", 1, 1200500, {{239, 0.6}}, 450000}};
    const std::vector<PlotProbeSpec> e_probes = {{"eA", 1, 640500, {{127, 0.6}}, 450000},
                                                 {"eB", 1, 760500, {{151, 0.7}}, 450000},
                                                 {"eC", 1, 870500, {{173, 0.6}}, 450000},
                                                 {"eD", 1, 1150500, {{229, 0.6}}, 450000}};
    // The leave-out and swap rules of the two sets have different periods, so the combinations
    // occur: row 178 is in the e-data only and swapped there, row 152 is coded alike in both, and
    // row 16 is swapped in both, which makes them agree with each other but not with the panel.
    t->m = make_plot_qtl_set(
        t->panel, m_probes, [](int r) { return r % 29 != 4; }, [](int r) { return r % 7 == 2; }, rng);
    t->e = make_plot_qtl_set(
        t->panel, e_probes, [](int r) { return r % 23 != 3; }, [](int r) { return r % 3 == 1; }, rng);
    static const std::map<std::string, std::string> complement = {{"A", "T"}, {"T", "A"}, {"C", "G"}, {"G", "C"}};
    // Only the alleles are changed, not the effects, and it has to happen before the e-data is
    // written so that the file and the expected values see the same letters.
    for (int s : kMismatchedEm) {
        const int r = t->e.table_of_panel[s];
        t->e.data.snp_a1[r] = complement.at(t->e.data.snp_a1[r]);
        t->e.data.snp_a2[r] = complement.at(t->e.data.snp_a2[r]);
    }
    t->ref = t->dir.file("ref");
    t->gwas_path = t->dir.file("gwas.ma");
    t->m_prefix = t->dir.file("mqtl");
    t->e_prefix = t->dir.file("eqtl");
    t->gene_path = t->dir.file("genes.txt");
    write_plink(t->ref, t->panel);
    t->gwas = write_plot_gwas(t->gwas_path, t->panel, {{151, 0.35}, {135, 0.3}}, gwas_kind, rng);
    write_test_besd_set(t->m_prefix, t->m.data, word);
    write_test_besd_set(t->e_prefix, t->e.data, word);
    // gene_m is listed twice at different places. gene_cell takes the first match, 680000 to
    // 700000, while the Gene section has to show both rows. The order here is also the order
    // expected in the plot file.
    t->genes = {{"1", "750000", "770000", "gene_eB", "+"},
                {"1", "630000", "650000", "gene_eA", "-"},
                {"1", "680000", "700000", "gene_m", "+"},
                {"1", "900000", "910000", "gene_eC", "+"},
                {"1", "700000", "710000", "gene_m", "-"}};
    std::string text;
    for (const auto& g : t->genes) text += g[0] + " " + g[1] + " " + g[2] + " " + g[3] + " " + g[4] + "\n";
    write_file(t->gene_path, text);
    return t;
}

// Base pairs matching the options of the run, which are given in Kb: --probe-wind 300 and
// --cis-wind 200.
constexpr int kProbeBp = 760500, kWind = 300000, kCis = 200000;
// The plot window, 460500 to 1060500: tested probes and GWAS rows must lie in it, ends included.
constexpr int kL = kProbeBp - kWind, kU = kProbeBp + kWind;
// Wider than the plot window by one cis window on both sides, 260500 to 1260500, so that a probe
// at the very edge of the plot still has its full set of cis SNPs.
constexpr int kA = kL - kCis, kB = kU + kCis;  // the analysis region

// The cells are compared as text and the p-values as numbers within a tolerance. A p_heidi of -9
// means HEIDI had too few SNPs and is expected as "NA".
struct ProbeRowWant {
    std::vector<std::string> cells;  // the seven cells before the p-values
    double p_zox, p_heidi;
};

// Field 1 is the start and 2 the end of the first gene with that name; a gene not in the list
// gives "NA" for both.
std::string gene_cell(const TwoSets& t, const std::string& gene, int field) {
    for (const auto& g : t.genes)
        if (g[3] == gene) return g[field];
    return "NA";
}

// The tested probes of one analysis, with their HEIDI SNPs.
struct Analysis {
    std::vector<ProbeRowWant> rows;
    // By probe name, then SNP name: the r with the strongest HEIDI SNP, later expected in the
    // fourth column of the mQTL rows.
    std::map<std::string, std::map<std::string, double>> heidi;
};

// The SNPs are aligned once for the whole region and each probe then takes its own cis part. Rows
// follow the probe order of the exposure data. A probe outside the window, or one without a usable
// instrument, gives no row at all rather than a row of "NA". The HEIDI flag is false to match
// --heidi-mtd 0 in the run.
Analysis expected_analysis(const TwoSets& t, const PlotQtlSet& exposure, const TraitColumn& trait,
                           const std::function<bool(int)>& probe_in_window, bool drop_last_char) {
    Analysis a;
    const TestSet set = aligned_test_set(t.panel, exposure, trait, 1, kA, kB);
    const TestQtlData& q = exposure.data;
    for (size_t j = 0; j < q.probe_name.size(); ++j) {
        if (!probe_in_window(q.probe_bp[j])) continue;
        ProbeTest test;
        if (!expected_probe_test(set, static_cast<int>(j), q.probe_bp[j], kCis, false, &test)) continue;
        std::string gene = q.probe_gene[j];
        // Only the lookup uses the shortened name; the gene cell of the row keeps the full one.
        // The name must not be empty.
        if (drop_last_char) gene.pop_back();
        a.rows.push_back({{q.probe_name[j], "1", std::to_string(q.probe_bp[j]), q.probe_gene[j], gene_cell(t, gene, 1),
                           gene_cell(t, gene, 2), std::string(1, q.probe_orientation[j])},
                          test.p_zox,
                          test.p_heidi});
        a.heidi[q.probe_name[j]] = test.heidi;
    }
    return a;
}

// The size check comes first because the loop indexes both lists. A failed ASSERT leaves this
// helper only, so the test goes on to its other sections. HEIDI gets a tolerance ten times wider
// than p_ZOX.
void expect_probe_section(const PlotFileSection& got, const std::vector<ProbeRowWant>& want, const std::string& what) {
    ASSERT_EQ(got.rows.size(), want.size()) << what;
    EXPECT_EQ(got.header[0], std::to_string(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got.rows[i].size(), 9u);
        EXPECT_EQ(std::vector<std::string>(got.rows[i].begin(), got.rows[i].begin() + 7), want[i].cells) << what;
        expect_p_cell(got.rows[i][7], want[i].p_zox, 1e-5, what + " " + want[i].cells[0] + " p_ZOX");
        expect_p_cell(got.rows[i][8], want[i].p_heidi, 1e-4, what + " " + want[i].cells[0] + " p_HEIDI");
    }
}

// Effect and standard error are held as the printed text because they must match exactly; r is
// computed separately and compared within a tolerance, with -9 standing for "NA".
struct QtlRow {
    std::string snp, b, se;
    double r;
};

// Blocks and rows are compared by position, so their order is checked along with their content,
// and the header must give the number of blocks.
void expect_blocks(const PlotFileSection& got, const std::vector<std::pair<std::string, std::vector<QtlRow>>>& want,
                   const std::string& what) {
    EXPECT_EQ(got.header[0], std::to_string(want.size())) << what;
    ASSERT_EQ(got.blocks.size(), want.size()) << what;
    for (size_t b = 0; b < want.size(); ++b) {
        EXPECT_EQ(got.blocks[b].probe, want[b].first) << what;
        ASSERT_EQ(got.blocks[b].rows.size(), want[b].second.size()) << what << " " << want[b].first;
        for (size_t k = 0; k < want[b].second.size(); ++k) {
            const QtlRow& w = want[b].second[k];
            const std::vector<std::string>& c = got.blocks[b].rows[k];
            EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 3), (std::vector<std::string>{w.snp, w.b, w.se}))
                << what << " " << want[b].first;
            if (w.r == -9) {
                EXPECT_EQ(c[3], "NA") << what << " " << w.snp;
            } else {
                // Stops before the conversion below, since std::stod would throw on "NA".
                ASSERT_NE(c[3], "NA") << what << " " << w.snp;
                EXPECT_NEAR(std::stod(c[3]), w.r, 2e-5) << what << " " << w.snp;
            }
        }
    }
}

// The order counts: a swapped pair is not the same, and callers find swaps by passing the second
// pair reversed.
bool alleles_same(const std::string& a1, const std::string& a2, const std::string& b1, const std::string& b2) {
    return a1 == b1 && a2 == b2;
}

}  // namespace

TEST(PlotWithMqtl, EverySectionMatchesTheInputs) {
    // Both storage forms hold the same generated data, so both runs must give the same kind of
    // file from one set of expectations.
    for (TestBesdWord word : {TestBesdWord::Sparse, TestBesdWord::Dense}) {
        SCOPED_TRACE(test_word_name(word));
        auto t = make_two_sets(word);
        // The order of the two --beqtl-summary options gives the data sets their roles: the first
        // is the m-data, the second the e-data in which --probe is looked up.
        RunResult r = run_zox({"--bfile",
                               t->ref,
                               "--gwas-summary",
                               t->gwas_path,
                               "--beqtl-summary",
                               t->m_prefix,
                               "--beqtl-summary",
                               t->e_prefix,
                               "--plot",
                               "--probe",
                               "eB",
                               "--probe-wind",
                               "300",
                               "--cis-wind",
                               "200",
                               "--gene-list",
                               t->gene_path,
                               "--heidi-mtd",
                               "0",
                               "--out",
                               t->dir.file("two")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string file = t->dir.file("plot/two.eB.txt");
        const ParsedPlotFile got = parse_plot_file(read_file(file), {"eQTL", "mQTL"});
        EXPECT_EQ(got.order,
                  (std::vector<std::string>{"eprobe", "mprobe", "m2eprobe", "SNP", "GWAS", "eQTL", "mQTL", "Gene"}));
        EXPECT_EQ(got.at("eprobe").header.at(1), "eB");

        // The three analyses.
        const TraitColumn gwas = gwas_column(t->gwas);
        const Analysis e1 = expected_analysis(
            *t, t->e, gwas, [](int bp) { return std::abs(bp - kProbeBp) <= kWind; }, false);
        auto m_window = [](int bp) { return bp >= kL && bp <= kU; };
        const Analysis m2 = expected_analysis(*t, t->m, gwas, m_window, true);
        const int eb = index_in(t->e.data.probe_name, "eB");
        // The stored values of eB serve as the outcome trait, which lets the m-to-e analysis use
        // the same code as the two GWAS analyses.
        const TraitColumn outcome = probe_column(t->panel, t->e, eb, 1, kA, kB);
        const Analysis m3 = expected_analysis(*t, t->m, outcome, m_window, true);
        // Guards against an empty pass: with no expected rows the section comparisons below would
        // prove nothing.
        ASSERT_GE(e1.rows.size(), 2u);
        ASSERT_GE(m2.rows.size(), 2u);
        ASSERT_GE(m3.rows.size(), 2u);
        expect_probe_section(got.at("eprobe"), e1.rows, "eprobe");
        expect_probe_section(got.at("mprobe"), m2.rows, "mprobe");
        expect_probe_section(got.at("m2eprobe"), m3.rows, "m2eprobe");

        // Kept m-probes: HEIDI ran in analysis 2 or 3; rows in .epi order.
        const TestQtlData& m = t->m.data;
        const TestQtlData& e = t->e.data;
        // A probe with a p_ZOX but p_heidi of -9 is listed in its analysis section yet gets no QTL
        // block. An m-probe is kept when either of its two analyses has a HEIDI result, an e-probe
        // only through the GWAS analysis.
        std::set<std::string> m_kept, e_kept;
        for (const Analysis* a : {&m2, &m3})
            for (const ProbeRowWant& row : a->rows)
                if (row.p_heidi >= 0) m_kept.insert(row.cells[0]);
        for (const ProbeRowWant& row : e1.rows)
            if (row.p_heidi >= 0) e_kept.insert(row.cells[0]);
        auto in_range = [](int bp) { return bp >= kA && bp <= kB; };
        // m-data SNPs of the region, less those whose GWAS row has other alleles.
        auto m_snp_kept = [&](int r) {
            return in_range(m.snp_bp[r]) && t->gwas.kind[t->m.panel_row[r]] != PlotGwasKind::Mismatched;
        };
        std::vector<std::vector<std::string>> met;
        std::set<std::string> listed;
        std::map<std::string, size_t> met_at;
        // The first caller to name a SNP fixes its alleles and its place in met; later calls for
        // it do nothing. The passes must therefore run as m-data, GWAS, e-data, because the later
        // ones code their effects on the alleles already listed and ordered_snp_rows depends on
        // the order met.
        auto add_snp = [&](const std::string& name, const std::string& bp, const std::string& a1,
                           const std::string& a2) {
            if (!listed.insert(name).second) return;
            met_at[name] = met.size();
            met.push_back({name, "1", bp, a1, a2});
        };
        std::vector<std::pair<std::string, std::vector<QtlRow>>> m_blocks;
        for (size_t j = 0; j < m.probe_name.size(); ++j) {
            if (!m_kept.count(m.probe_name[j])) continue;
            // The r of the m2e HEIDI SNPs of the probes whose p_HEIDI reached --phet (0).
            std::map<std::string, double> heidi;
            for (const ProbeRowWant& row : m3.rows)
                if (row.cells[0] == m.probe_name[j] && row.p_heidi >= 0) heidi = m3.heidi.at(m.probe_name[j]);
            std::vector<QtlRow> rows;
            for (size_t s = 0; s < m.snp_name.size(); ++s) {
                // A standard error of -9 marks a value that was not stored, and such a SNP is not
                // listed in the table by this probe either.
                if (!m_snp_kept(static_cast<int>(s)) || m.se[j][s] == -9.0f) continue;
                auto h = heidi.find(m.snp_name[s]);
                // The m-data sets the coding for the whole plot, so its effects are printed
                // unchanged. A SNP not used in this probe's m-to-e HEIDI test has "NA" for r.
                rows.push_back({m.snp_name[s], g6(m.beta[j][s]), g6(m.se[j][s]), h == heidi.end() ? -9 : h->second});
                add_snp(m.snp_name[s], std::to_string(m.snp_bp[s]), m.snp_a1[s], m.snp_a2[s]);
            }
            m_blocks.emplace_back(m.probe_name[j], rows);
        }
        // GWAS rows of the plot region, coded on the m-data's alleles where it holds the SNP.
        std::vector<std::vector<std::string>> gwas_rows;
        for (int s = 0; s < static_cast<int>(t->panel.size()); ++s) {
            const PlotGwasKind k = t->gwas.kind[s];
            const int bp = t->panel.bp[s];
            if (k == PlotGwasKind::Absent || bp < kL || bp > kU) continue;
            const int mr = t->m.table_of_panel[s];
            const bool in_m = mr >= 0 && in_range(m.snp_bp[mr]);
            if (in_m && k == PlotGwasKind::Mismatched) continue;
            // Absent and mismatched rows are already gone, so different alleles can only mean
            // swapped. Row 152 is swapped in the GWAS file but not in the m-data and is negated;
            // row 177 is swapped in both and keeps its sign.
            const bool flip = in_m && !alleles_same(m.snp_a1[mr], m.snp_a2[mr], t->gwas.a1[s], t->gwas.a2[s]);
            // Narrowed to float before formatting, because the plot file prints float values and a
            // double could differ in the sixth digit.
            gwas_rows.push_back({t->panel.snp[s], g6(static_cast<float>(flip ? -t->gwas.b[s] : t->gwas.b[s])),
                                 g6(static_cast<float>(t->gwas.se[s]))});
            if (in_m)
                add_snp(t->panel.snp[s], std::to_string(bp), m.snp_a1[mr], m.snp_a2[mr]);
            else
                add_snp(t->panel.snp[s], std::to_string(bp), t->gwas.a1[s], t->gwas.a2[s]);
        }
        // e rows: none for a SNP whose alleles differ from the m-data's; each
        // coded on the alleles its SNP shows in the table.
        std::vector<std::pair<std::string, std::vector<QtlRow>>> e_blocks;
        size_t flipped_by_table = 0;
        for (size_t j = 0; j < e.probe_name.size(); ++j) {
            if (!e_kept.count(e.probe_name[j])) continue;
            std::vector<QtlRow> rows;
            for (size_t s = 0; s < e.snp_name.size(); ++s) {
                if (!in_range(e.snp_bp[s]) || e.se[j][s] == -9.0f) continue;
                const int pr = t->e.panel_row[s];
                const int mr = t->m.table_of_panel[pr];
                // Row 148 counts as not in the m-data here, and the GWAS pass skipped it too. An
                // e-value for it therefore finds no table row and is printed on the e-data's own
                // alleles.
                const bool in_m = mr >= 0 && m_snp_kept(mr);
                // Neither order fits, as for rows 150 and 170: the SNP is left out of the e-blocks
                // even if no kept m-probe has listed it in the table.
                if (in_m && !alleles_same(e.snp_a1[s], e.snp_a2[s], m.snp_a1[mr], m.snp_a2[mr]) &&
                    !alleles_same(e.snp_a1[s], e.snp_a2[s], m.snp_a2[mr], m.snp_a1[mr]))
                    continue;
                float b = e.beta[j][s];
                auto at = met_at.find(e.snp_name[s]);
                // A SNP already in the table is coded on the alleles shown there: negated when
                // swapped, left out when neither order fits. One not yet listed keeps its own
                // coding and adds its alleles below, so later e-blocks agree with it.
                if (at != met_at.end()) {
                    const std::vector<std::string>& row = met[at->second];
                    if (alleles_same(e.snp_a1[s], e.snp_a2[s], row[4], row[3])) {
                        b = -b;
                        // Counts only the flips owed to the GWAS alleles. Row 178 is such a case:
                        // not in the m-data, swapped in the e-data and written unswapped in the
                        // GWAS file.
                        flipped_by_table += !in_m;
                    } else if (!alleles_same(e.snp_a1[s], e.snp_a2[s], row[3], row[4])) {
                        continue;
                    }
                }
                rows.push_back({e.snp_name[s], g6(b), g6(e.se[j][s]), -9});
                add_snp(e.snp_name[s], std::to_string(e.snp_bp[s]), e.snp_a1[s], e.snp_a2[s]);
            }
            e_blocks.emplace_back(e.probe_name[j], rows);
        }
        EXPECT_GT(flipped_by_table, 0u) << "the data must hold e-SNPs swapped against the GWAS rows only";
        expect_blocks(got.at("mQTL"), m_blocks, "mQTL");
        expect_blocks(got.at("eQTL"), e_blocks, "eQTL");
        EXPECT_EQ(got.at("GWAS").rows, gwas_rows);
        EXPECT_EQ(got.at("SNP").rows, ordered_snp_rows(met));
        EXPECT_EQ(got.at("SNP").header[0], std::to_string(met.size()));
        // A gene has to lie wholly inside the plot window, not merely overlap it, and the order of
        // the list is kept.
        std::vector<std::vector<std::string>> genes;
        for (const auto& g : t->genes)
            if (std::stoi(g[1]) >= kL && std::stoi(g[2]) <= kU) genes.push_back(g);
        EXPECT_EQ(got.at("Gene").rows, genes);
        // The SNPs with other alleles in the two data sets have no e rows.
        for (const PlotFileBlock& b : got.at("eQTL").blocks)
            for (const auto& row : b.rows)
                for (int s : kMismatchedEm) EXPECT_NE(row[0], t->panel.snp[s]);
    }
}

// Each case must stop with status 1 and its own message. The base arguments hold no gene list, so
// the first two cases can append the one they need.
TEST(PlotWithMqtl, OptionChecks) {
    auto t = make_two_sets(TestBesdWord::Sparse);
    const std::vector<std::string> base = {
        "--bfile",         t->ref,   "--gwas-summary", t->gwas_path, "--beqtl-summary", t->m_prefix, "--beqtl-summary",
        t->e_prefix,       "--plot", "--probe",        "eB",         "--probe-wind",    "300",       "--out",
        t->dir.file("chk")};
    // A gene list without strands.
    std::vector<std::string> args = base;
    // Four columns, with the strand column left off.
    write_file(t->dir.file("g4.txt"), "1 750000 770000 gene_eB\n");
    args.insert(args.end(), {"--gene-list", t->dir.file("g4.txt")});
    RunResult r = run_zox(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: please input the gene list file containing strand information.\n"), std::string::npos);
    // Target-SNP-probe lists are not taken.
    args = base;
    write_file(t->dir.file("pairs.txt"), "rs1_1 eB\n");
    args.insert(args.end(), {"--gene-list", t->gene_path, "--extract-target-snp-probe", t->dir.file("pairs.txt")});
    r = run_zox(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: --target-snp-probe-list can't be applied for the time being. please disable it.\n"),
              std::string::npos)
        << r.out;
    // Without a reference, also under --heidi-off.
    args = {
        "--gwas-summary", t->gwas_path, "--beqtl-summary", t->m_prefix, "--beqtl-summary", t->e_prefix,  "--plot",
        "--probe",        "eB",         "--probe-wind",    "300",       "--gene-list",     t->gene_path, "--heidi-off"};
    r = run_zox(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: please input Plink file by the flag --bfile."), std::string::npos);
    // This run has no --out, so the check covers the two earlier runs, which wrote under "chk": a
    // refused run must leave no plot file.
    EXPECT_FALSE(file_exists(t->dir.file("plot/chk.eB.txt")));
}
