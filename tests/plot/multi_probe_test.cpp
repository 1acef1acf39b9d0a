// The multi-probe plot exporter, which no command reaches: its stages on small
// hand-made records, and a driver that runs it on a generated data set and
// checks one file per selected probe against an independent reading of the
// inputs (the in-line ZOX and original-method HEIDI tests computed here).
#include "plot/multi_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "common/options.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "genotype/bfile.h"
#include "plot/gene_annotation.h"
#include "plot/plot_export.h"
#include "plot/plot_fixture.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// A QTL record of one chromosome with dense values and GWAS rows to match.
struct Records {
    EqtlData e;
    GwasData g;
    GeneAnnotation genes;
    // Built from genes by dense_records; a test that changes the gene names must build it again.
    NameMap gene_index;
};

// The values are indexed by probe, then by SNP. SNP s gets the GWAS effect 0.01 * (s + 1) and the
// SE 0.02, except SNP 1, whose SE is the missing code -9. The sparse test passes empty tables and
// fills the sparse lists itself.
Records dense_records(const std::vector<int>& snp_bp, const std::vector<std::vector<float>>& beta,
                      const std::vector<std::vector<float>>& se, const std::vector<int>& probe_bp) {
    Records r;
    for (size_t s = 0; s < snp_bp.size(); ++s) {
        r.e.snp_name.push_back("s" + std::to_string(s));
        r.e.snp_chr.push_back(s + 1 < snp_bp.size() ? 1 : 2);  // the last SNP on another chromosome
        r.e.snp_bp.push_back(snp_bp[s]);
        r.g.beta.push_back(0.01 * static_cast<double>(s + 1));
        r.g.se.push_back(s == 1 ? -9 : 0.02);
    }
    r.e.snp_num = snp_bp.size();
    for (size_t p = 0; p < probe_bp.size(); ++p) {
        r.e.probe_name.push_back("p" + std::to_string(p));
        r.e.probe_chr.push_back(1);
        r.e.probe_bp.push_back(probe_bp[p]);
        // Only the first probe names a gene of the annotation below, so its row gets the bounds 10
        // and 20.
        r.e.probe_gene.push_back(p == 0 ? "G0" : "none");
        r.e.probe_orientation.push_back('-');
    }
    r.e.probe_num = probe_bp.size();
    r.e.layout = ValueLayout::Dense;
    r.e.dense_beta = beta;
    r.e.dense_se = se;
    r.g.snp_num = static_cast<uint32_t>(snp_bp.size());
    r.genes.chr = {1};
    r.genes.name = {"G0"};
    r.genes.start = {10};
    r.genes.end = {20};
    r.gene_index = gene_name_index(r.genes);
    return r;
}

// The options of a multi-probe run on the files of s, its outputs under the
// prefix name, with a probe window given.
Options scenario_options(const PlotScenario& s, const std::string& name) {
    Options o;
    o.out_prefix = s.dir.file(name);
    o.bfile = s.ref;
    o.gwas_summary = s.gwas_path;
    o.eqtl_first = s.qtl_prefix;
    o.gene_list = s.gene_path;
    // The exporter refuses a run whose probe window was not given, so the flag is set here; tests
    // that need a certain width also set probe_wind.
    o.probe_sel.probe_wind_given = true;
    return o;
}

}  // namespace

TEST(MultiProbeRegion, WindowValuesTargetAndRow) {
    // SNPs at 3,000,000 / 5,000,000 / 7,000,000 / 7,000,001 and one on chromosome 2.
    Records r = dense_records({3000000, 5000000, 7000000, 7000001, 5000000}, {{1, -9, 3, 4, 5}, {1, 2, 3, 4, 5}},
                              {{0.5f, 0.5f, -9, 0.5f, 0.5f}, {-9, -9, -9, -9, -9}}, {5000000, 5000000});
    ProbeRegion region;
    PlotProbeRows rows;
    // 2000 Kb around 5,000,000 give 3,000,000 to 7,000,000. SNP 0 lies on the lower edge and is
    // in. SNP 2 lies on the upper edge but has no SE, SNP 3 is one base too far and SNP 4 is on
    // chromosome 2, which leaves 0 and 1.
    ASSERT_TRUE(fill_probe_region(0, r.e, r.g, 2000, "", r.genes, r.gene_index, region, rows));
    // se -9 is missing, b -9 is a value, the GWAS se is not tested, the window is inclusive.
    EXPECT_EQ(region.snp_index, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(region.se_gwas, (std::vector<double>{0.02, -9}));
    EXPECT_EQ(region.min_bp, 3000000);
    EXPECT_EQ(region.max_bp, 5000000);
    EXPECT_DOUBLE_EQ(region.z_eqtl[1], -9.0 / 0.5);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.gene_start[0], 10);
    EXPECT_EQ(rows.p_zox[0], -9);
    EXPECT_EQ(rows.p_heidi[0], -9);
    // The SNP at 7,000,001 lies beyond the window; an empty region gives no row.
    r.e.dense_se[0] = {-9, -9, 0.5f, 0.5f, -9};
    // The same region object is filled again: it must hold the new SNPs alone, while rows keeps
    // growing from call to call.
    ASSERT_TRUE(fill_probe_region(0, r.e, r.g, 2000, "", r.genes, r.gene_index, region, rows));
    EXPECT_EQ(region.snp_index, std::vector<int32_t>{2});
    // The second probe has no SE at all, so the call returns false and the row count stays at 2.
    EXPECT_FALSE(fill_probe_region(1, r.e, r.g, 2000, "", r.genes, r.gene_index, region, rows));
    EXPECT_EQ(rows.size(), 2u);
    // A target outside the region gives no row; inside, its position.
    r.e.dense_se[0] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    // s3 has a value now but lies at 7,000,001, outside the window. A target that the region lacks
    // rejects the whole probe, although three other SNPs are in.
    EXPECT_FALSE(fill_probe_region(0, r.e, r.g, 2000, "s3", r.genes, r.gene_index, region, rows));
    ASSERT_TRUE(fill_probe_region(0, r.e, r.g, 2000, "s2", r.genes, r.gene_index, region, rows));
    // The target is stored as a position within the region, not as a SNP index; the two agree here
    // because the region holds SNPs 0, 1 and 2.
    EXPECT_EQ(region.target_snp_position, 2);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.gene_start.back(), 10);
}

TEST(MultiProbeRegion, SparseValuesInStoredOrder) {
    Records r = dense_records({100, 200, 300, 400}, {}, {}, {250});
    r.e.layout = ValueLayout::Sparse;
    // A probe owns two runs of the value list, first its effects and then its SEs, so one probe
    // needs three offsets. Entries 0 to 2 are effects and 3 to 5 the SEs of the same SNPs in the
    // same order.
    r.e.sparse_offsets = {0, 3, 6};
    r.e.sparse_snp_index = {2, 0, 1, 2, 0, 1};
    r.e.sparse_values = {0.3f, 0.1f, 0.2f, 0.03f, 0.01f, 0.02f};
    r.e.value_num = 6;
    ProbeRegion region;
    PlotProbeRows rows;
    ASSERT_TRUE(fill_probe_region(0, r.e, r.g, 1, "", r.genes, r.gene_index, region, rows));
    // The SNPs stay in stored order and are not sorted by position, so the lowest and highest
    // position cannot be read off the ends of the list; they come out as 100 and 300.
    EXPECT_EQ(region.snp_index, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(region.min_bp, 100);
    EXPECT_EQ(region.max_bp, 300);
    // The SNP stored first has the effect 0.3 and the SE 0.03, so z is 10. Both are single
    // precision, hence the comparison as float.
    EXPECT_FLOAT_EQ(static_cast<float>(region.z_eqtl[0]), 10.0f);
}

namespace {

// Reference genotypes of a small panel read as the exporter reads them.
struct SmallReference {
    TempDir dir;
    Panel panel;
    BfileData ref;
};

// Builds the panel once and hands out the same object afterwards. It is left on the heap until the
// process ends, so the temporary folder is not tied to the life of one test.
SmallReference& small_reference() {
    static SmallReference* s = [] {
        auto* r = new SmallReference;
        r->panel = make_panel(1, 12, 1000, 200, 5);
        write_plink(r->dir.file("ref"), r->panel);
        // The .bed file does not state how many people or SNPs it holds, so .fam and .bim must be
        // read first. The frequencies are computed from the genotypes and come last.
        Captured c = capture([&] {
            read_plink_fam(r->ref, r->dir.file("ref.fam"));
            read_plink_bim(r->ref, r->dir.file("ref.bim"));
            read_plink_bed(r->ref, r->dir.file("ref.bed"));
            calculate_allele_frequencies(r->ref);
        });
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_FALSE(c.ended) << c.message;
        return r;
    }();
    return *s;
}

// Builds a region straight from z values, without fill_probe_region. With a QTL SE of 0.1 the
// effect is z * 0.1, and the GWAS effect is 0.02 * z, so the ratio is 0.2 at each SNP with a
// nonzero z and the SNPs agree with one another. Empty se_gwas means 0.01 throughout.
ProbeRegion region_of(const std::vector<double>& z, const std::vector<double>& se_gwas) {
    ProbeRegion r;
    r.z_eqtl.resize(static_cast<Eigen::Index>(z.size()));
    for (size_t k = 0; k < z.size(); ++k) {
        r.b_eqtl.push_back(z[k] * 0.1);
        r.se_eqtl.push_back(0.1);
        r.b_gwas.push_back(0.02 * z[k]);
        r.se_gwas.push_back(se_gwas.empty() ? 0.01 : se_gwas[k]);
        r.snp_index.push_back(static_cast<int32_t>(k));
        r.z_eqtl[static_cast<Eigen::Index>(k)] = z[k];
    }
    // Fixed bounds, unrelated to the SNPs, so that a test can tell whether they were taken over
    // into the plot region.
    r.min_bp = 500;
    r.max_bp = 9000;
    return r;
}

// Fills nothing but the SNP names; these tests pass the effects and SEs through the region
// instead.
EqtlData snp_names(size_t n) {
    EqtlData e;
    for (size_t k = 0; k < n; ++k) e.snp_name.push_back("s" + std::to_string(k));
    return e;
}

}  // namespace

TEST(MultiProbeTests, GateZoxRecordsAndWidening) {
    const SmallReference& s = small_reference();
    InlineTestSettings set;
    // The p-value 1.5654e-3 corresponds to a chi-square of about 10 with one degree of freedom, so
    // a SNP needs |z| above roughly 3.16 to serve in HEIDI.
    set.heidi_threshold = chi1_critical_of(1.5654e-3);
    const EqtlData names = snp_names(12);
    TestedProbes tested;
    PlotProbeRows rows;
    // The start bounds lie inside the 500 to 9000 of region_of, so a tested probe must move both.
    int32_t lower = 1000, upper = 2000;
    // A strong instrument: tested, p_ZOX by the ratio's variance, every region SNP recorded.
    rows.add("a", 1, 1500, "g", '+', -9, -9, -9, -9);
    ProbeRegion strong = region_of({8, 7.5, 2, 6, 1, 7}, {});
    // The results go to the newest row of rows, so the row has to be added before the call. The
    // first argument is the probe's number in the data and not its row.
    test_probe_inline(4, strong, names, s.ref, set, rows, tested, lower, upper);
    ASSERT_EQ(tested.probes, std::vector<int32_t>{4});
    // The SNPs of tested probe i lie from offsets[i] up to offsets[i + 1] in the flat SNP lists.
    // The two weak SNPs with z 2 and 1 are recorded as well, which makes six.
    EXPECT_EQ(tested.offsets, (std::vector<int32_t>{0, 6}));
    EXPECT_EQ(lower, 500);
    EXPECT_EQ(upper, 9000);
    // The values of the first SNP, whose z of 8 is the largest: 0.02 * 8 = 0.16 for the GWAS and
    // 0.1 * 8 = 0.8 for the QTL.
    const double bg = 0.16, be = 0.8, sg = 0.01, se = 0.1;
    // First-order variance of the ratio bg / be: (0.000256 + 0.000064) / 0.4096 = 0.00078125. The
    // squared ratio 0.04 over it gives a chi-square of 51.2.
    const double var = (bg * bg * se * se + be * be * sg * sg) / std::pow(be, 4);
    EXPECT_NEAR(rows.p_zox[0], chi1_tail((bg / be) * (bg / be) / var), 1e-12);
    EXPECT_DOUBLE_EQ(tested.snp_r[0], 1.0);  // the instrument with itself
    std::vector<double> x(s.panel.dosage[0].begin(), s.panel.dosage[0].end());
    // Region SNP k is panel SNP k here, so the recorded r must equal the correlation of the
    // panel's own dosages.
    EXPECT_NEAR(tested.snp_r[3], pearson(s.panel.dosage[3], x), 1e-12);
    EXPECT_GE(rows.p_heidi[0], 0);
    // A weak instrument is not tested: nothing changes.
    rows.add("b", 1, 1500, "g", '+', -9, -9, -9, -9);
    // The largest z is 2, a p-value of about 0.046, far from passing the instrument gate. The row
    // stays, with -9 for its p-values.
    test_probe_inline(5, region_of({1, 2}, {}), names, s.ref, set, rows, tested, lower, upper);
    EXPECT_EQ(tested.probes.size(), 1u);
    EXPECT_EQ(rows.p_zox[1], -9);
    // With a target a weak SNP is tested too; two HEIDI SNPs stay below --heidi-min-m.
    set.target_snp = "s1";
    rows.add("c", 1, 1500, "g", '+', -9, -9, -9, -9);
    ProbeRegion weak = region_of({0.7, 5, 5}, {});
    // region_of does not look for a target, so the position that fill_probe_region would give is
    // set by hand. It makes the SNP with z 0.7 the instrument in place of the two with z 5.
    weak.target_snp_position = 0;
    test_probe_inline(6, weak, names, s.ref, set, rows, tested, lower, upper);
    // The weak probe b added no offset, so the three SNPs of this probe follow directly on the six
    // of the first one.
    EXPECT_EQ(tested.offsets, (std::vector<int32_t>{0, 6, 9}));
    EXPECT_GE(rows.p_zox[2], 0);
    EXPECT_EQ(rows.p_heidi[2], -9);
    // --heidi-min-m 0 with no HEIDI SNP: no p-value (never a test of nothing).
    set.heidi_min_m = 0;
    rows.add("d", 1, 1500, "g", '+', -9, -9, -9, -9);
    // Both other SNPs have z 1 and miss the HEIDI threshold. A minimum of 0 lets the count pass,
    // so the empty set has to be caught separately.
    ProbeRegion flat = region_of({0.7, 1, 1}, {});
    flat.target_snp_position = 0;
    test_probe_inline(7, flat, names, s.ref, set, rows, tested, lower, upper);
    EXPECT_LT(rows.p_heidi[3], 0);
}

TEST(MultiProbeTests, InstrumentWithoutGwasSeAndHeidiOff) {
    const SmallReference& s = small_reference();
    const EqtlData names = snp_names(12);
    InlineTestSettings set;
    set.heidi_threshold = chi1_critical_of(1.5654e-3);
    TestedProbes tested;
    PlotProbeRows rows;
    int32_t lower = 0, upper = 0;
    // The instrument has no GWAS SE: no p_ZOX, no HEIDI, but its region is recorded.
    rows.add("a", 1, 1500, "g", '+', -9, -9, -9, -9);
    // The first SNP has the largest z and is still the instrument: a missing GWAS SE does not move
    // the choice to the next SNP.
    test_probe_inline(0, region_of({9, 7, 6, 6.5}, {-9, 0.01, 0.01, 0.01}), names, s.ref, set, rows, tested, lower,
                      upper);
    EXPECT_EQ(rows.p_zox[0], -9);
    EXPECT_EQ(rows.p_heidi[0], -9);
    EXPECT_EQ(tested.probes.size(), 1u);
    // Under --heidi-off no LD is formed: every r is -9.
    set.heidi_off = true;
    rows.add("b", 1, 1500, "g", '+', -9, -9, -9, -9);
    test_probe_inline(1, region_of({9, 7}, {}), names, s.ref, set, rows, tested, lower, upper);
    EXPECT_GE(rows.p_zox[1], 0);
    EXPECT_EQ(rows.p_heidi[1], -9);
    // The first probe took entries 0 to 3, so 4 and 5 are the two SNPs of this one. Even the
    // instrument's r with itself is -9 here, not 1.
    EXPECT_EQ(tested.snp_r[4], -9);
    EXPECT_EQ(tested.snp_r[5], -9);
    // A statistic that is not finite never reaches the gate's tail.
    set.heidi_off = false;
    rows.add("c", 1, 1500, "g", '+', -9, -9, -9, -9);
    ProbeRegion broken = region_of({1}, {});
    broken.z_eqtl[0] = std::numeric_limits<double>::infinity();
    test_probe_inline(2, broken, names, s.ref, set, rows, tested, lower, upper);
    // The count stays at the two probes tested before, so the infinite z was neither tested nor
    // recorded.
    EXPECT_EQ(tested.probes.size(), 2u);
}

namespace {

// The expected file of one selected probe, or none.
struct ExpectedTurn {
    // Stays false when no probe of the window passes the gate, even if probe_cells has rows by
    // then.
    bool file = false;
    std::vector<std::vector<std::string>> probe_cells;  // seven cells each
    // Run parallel to probe_cells; -9 stands for an expected NA.
    std::vector<double> p_zox, p_heidi;
    std::vector<std::vector<std::string>> snps, gwas;
    std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> blocks;  // r as text or NA
    // The r of the rows in blocks, under the same two indices. They are kept as numbers because
    // they are compared within a tolerance, while the other cells must match as text.
    std::vector<std::vector<double>> block_r;
};

// The first row with the name wins, as in gene_name_index: gene_pB has two rows and starts at
// 750000, not 760000. Field 1 is the start and field 2 the end.
std::string gene_of(const std::vector<std::vector<std::string>>& genes, const std::string& name, int field) {
    for (const auto& g : genes)
        if (g[3] == name) return g[field];
    return "NA";
}

// Recomputes the file of one selected probe from the generated data without calling the exporter.
// The two windows are in base pairs, so the caller passes 300000 where the option holds 300.
ExpectedTurn expected_turn(const PlotScenario& s, const std::string& selected, int wind, int cis) {
    const TestQtlData& q = s.qtl.data;
    ExpectedTurn t;
    const size_t sel = static_cast<size_t>(index_in(q.probe_name, selected));
    const int chr = q.probe_chr[sel], bp = q.probe_bp[sel];
    int lower = std::max(0, bp - wind), upper = bp + wind;
    // The upper limit of 2^40 lies beyond the range of an int position, so the set is not cut to a
    // region; the cis window of each probe is applied in the loop below.
    const TestSet set = aligned_test_set(s.panel, s.qtl, gwas_column(s.gwas), chr, 0, 1LL << 40);
    std::vector<int> tested;
    std::vector<std::map<std::string, double>> region_r;
    for (size_t j = 0; j < q.probe_name.size(); ++j) {
        if (q.probe_chr[j] != chr || std::abs(q.probe_bp[j] - bp) > wind) continue;
        const ExampleInputs& in = set.in;
        // Holds positions within the probe's own list in.rows[j]. The row in the shared SNP tables
        // is in.rows[j][k], and mixing up the two would pair effects with the wrong SNP.
        std::vector<int> ws;
        std::vector<double> z;
        for (size_t k = 0; k < in.rows[j].size(); ++k)
            if (std::abs(in.bp[in.rows[j][k]] - q.probe_bp[j]) <= cis) {
                ws.push_back(static_cast<int>(k));
                z.push_back(static_cast<double>(in.b[j][k]) / static_cast<double>(in.se[j][k]));
            }
        // A probe without a SNP in its cis window gets no probe row, just as fill_probe_region
        // returns false for an empty region.
        if (ws.empty()) continue;
        // The row is added before the gate, so a probe that fails it is still listed, with NA for
        // both p-values.
        t.probe_cells.push_back({q.probe_name[j], std::to_string(chr), std::to_string(q.probe_bp[j]), q.probe_gene[j],
                                 gene_of(s.genes, q.probe_gene[j], 1), gene_of(s.genes, q.probe_gene[j], 2),
                                 std::string(1, q.probe_orientation[j])});
        size_t w = 0;
        // Picks the largest |z|, but a later SNP also takes over when it is less than 1e-6 behind
        // the best so far. Of two SNPs with equal |z| the later one is therefore the instrument.
        for (size_t i = 1; i < z.size(); ++i)
            if (std::fabs(z[w]) - std::fabs(z[i]) < 1e-6) w = i;
        // A p-value of 5e-8 corresponds to |z| of about 5.45.
        if (chi1_tail(z[w] * z[w]) > 5e-8) {
            t.p_zox.push_back(-9);
            t.p_heidi.push_back(-9);
            continue;
        }
        const int k = ws[w], row = in.rows[j][k];
        const double bg = in.gwas_b[row], sg = in.gwas_se[row], be = in.b[j][k], se = in.se[j][k];
        const double var = (bg * bg * se * se + be * be * sg * sg) / std::pow(be, 4);
        t.p_zox.push_back(chi1_tail((bg / be) * (bg / be) / var));
        int m = -9;
        t.p_heidi.push_back(expected_heidi_original(in, static_cast<int>(j), ws, row, HeidiOptions{}, &m));
        std::map<std::string, double> r;
        for (int kk : ws) {
            const int rr = in.rows[j][kk];
            r[in.snp[rr]] = rr == row ? 1 : pearson(in.dosage[rr], in.dosage[row]);
            // Reached by tested probes alone. For pB at 760500 the region starts as 460500 to
            // 1060500; a tested pG at 470500 has cis SNPs as far down as 270500 and can pull the
            // lower end there.
            lower = std::min(lower, in.bp[rr]);
            upper = std::max(upper, in.bp[rr]);
        }
        lower = std::min(lower, q.probe_bp[j]);
        upper = std::max(upper, q.probe_bp[j]);
        tested.push_back(static_cast<int>(j));
        region_r.push_back(r);
    }
    // This leaves file false, so the caller expects no file for the turn.
    if (tested.empty()) return t;
    t.file = true;
    // The plot data: the QTL SNPs of the widened region less those whose GWAS
    // row has other alleles, then the GWAS rows of the region.
    auto in_plot = [&](int c, int pos) { return c == chr && pos >= lower && pos <= upper; };
    std::vector<bool> qtl_snp(q.snp_name.size());
    std::vector<std::vector<std::string>> met;
    for (size_t r = 0; r < q.snp_name.size(); ++r) {
        const PlotGwasKind k = s.gwas.kind[s.qtl.panel_row[r]];
        // A QTL SNP that the GWAS lacks stays in the plot; only one with other alleles is dropped.
        qtl_snp[r] = in_plot(q.snp_chr[r], q.snp_bp[r]) && k != PlotGwasKind::Mismatched;
        if (qtl_snp[r])
            met.push_back({q.snp_name[r], std::to_string(chr), std::to_string(q.snp_bp[r]), q.snp_a1[r], q.snp_a2[r]});
    }
    std::set<std::string> listed;
    for (const auto& row : met) listed.insert(row[0]);
    for (size_t pr = 0; pr < s.panel.size(); ++pr) {
        const PlotGwasKind k = s.gwas.kind[pr];
        if (k == PlotGwasKind::Absent || !in_plot(s.panel.chr[pr], s.panel.bp[pr])) continue;
        const int r = s.qtl.table_of_panel[pr];
        // A mismatch is a matter of comparing with the QTL alleles. A SNP outside the QTL table
        // has none, so its GWAS row stays.
        if (r >= 0 && k == PlotGwasKind::Mismatched) continue;
        // The effect changes sign when exactly one of the two data sets has its alleles swapped;
        // two swaps cancel. The test of r comes first because it is negative for a SNP outside the
        // table and could not index swapped.
        const bool flip = r >= 0 && (k == PlotGwasKind::Swapped) != s.qtl.swapped[r];
        t.gwas.push_back({s.panel.snp[pr], g6(static_cast<float>(flip ? -s.gwas.b[pr] : s.gwas.b[pr])),
                          g6(static_cast<float>(s.gwas.se[pr]))});
        // A SNP already listed from the QTL table keeps the QTL alleles; a new one is listed with
        // those of the GWAS.
        if (listed.insert(s.panel.snp[pr]).second)
            met.push_back(
                {s.panel.snp[pr], std::to_string(chr), std::to_string(s.panel.bp[pr]), s.gwas.a1[pr], s.gwas.a2[pr]});
    }
    // QTL SNPs must have been added before the GWAS-only ones, because the order of adding decides
    // between SNPs at one position.
    t.snps = ordered_snp_rows(met);
    for (size_t m = 0; m < tested.size(); ++m) {
        const size_t j = static_cast<size_t>(tested[m]);
        std::vector<std::vector<std::string>> rows;
        std::vector<double> rs;
        // Goes over the whole plot region and not just the probe's cis window, so a SNP can have
        // an effect here but no r; it then gets -9.
        for (size_t r = 0; r < q.snp_name.size(); ++r) {
            if (!qtl_snp[r] || q.se[j][r] == -9.0f) continue;
            rows.push_back({q.snp_name[r], g6(q.beta[j][r]), g6(q.se[j][r])});
            auto it = region_r[m].find(q.snp_name[r]);
            rs.push_back(it == region_r[m].end() ? -9 : it->second);
        }
        t.blocks.emplace_back(q.probe_name[j], rows);
        t.block_r.push_back(rs);
    }
    return t;
}

// An ASSERT that fails in here ends this helper only; the calling test goes on to its next probe.
void expect_turn(const std::string& text, const ExpectedTurn& want, const std::string& selected) {
    const ParsedPlotFile got = parse_plot_file(text, {"eQTL"});
    // This exporter writes no Gene section, in contrast to --plot with a five-column gene list.
    EXPECT_EQ(got.order, (std::vector<std::string>{"probe", "SNP", "GWAS", "eQTL"}));
    const PlotFileSection& probes = got.at("probe");
    EXPECT_EQ(probes.header, (std::vector<std::string>{std::to_string(want.probe_cells.size()), selected}));
    ASSERT_EQ(probes.rows.size(), want.probe_cells.size());
    for (size_t i = 0; i < probes.rows.size(); ++i) {
        ASSERT_EQ(probes.rows[i].size(), 9u);
        // The first seven cells are text and must match exactly; the two p-values follow with a
        // tolerance.
        EXPECT_EQ(std::vector<std::string>(probes.rows[i].begin(), probes.rows[i].begin() + 7), want.probe_cells[i]);
        expect_p_cell(probes.rows[i][7], want.p_zox[i], 1e-5, want.probe_cells[i][0] + " p_ZOX");
        expect_p_cell(probes.rows[i][8], want.p_heidi[i], 1e-4, want.probe_cells[i][0] + " p_HEIDI");
    }
    EXPECT_EQ(got.at("SNP").rows, want.snps);
    EXPECT_EQ(got.at("GWAS").rows, want.gwas);
    const PlotFileSection& qtl = got.at("eQTL");
    EXPECT_EQ(qtl.header[0], std::to_string(want.blocks.size()));
    ASSERT_EQ(qtl.blocks.size(), want.blocks.size());
    for (size_t b = 0; b < want.blocks.size(); ++b) {
        EXPECT_EQ(qtl.blocks[b].probe, want.blocks[b].first);
        ASSERT_EQ(qtl.blocks[b].rows.size(), want.blocks[b].second.size()) << want.blocks[b].first;
        for (size_t k = 0; k < want.blocks[b].second.size(); ++k) {
            const std::vector<std::string>& c = qtl.blocks[b].rows[k];
            EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 3), want.blocks[b].second[k]);
            const double r = want.block_r[b][k];
            if (r == -9) {
                EXPECT_EQ(c[3], "NA") << want.blocks[b].first << " " << c[0];
            } else {
                // Has to stop here on NA, because std::stod throws on text that is no number.
                ASSERT_NE(c[3], "NA") << want.blocks[b].first << " " << c[0];
                EXPECT_NEAR(std::stod(c[3]), r, 2e-5) << want.blocks[b].first << " " << c[0];
            }
        }
    }
}

}  // namespace

TEST(MultiProbeExport, OneFilePerSelectedProbeMatchesTheInputs) {
    // pD and pN have no effect SNP. pF lies at the position of pB but on chromosome 2, so a window
    // test that forgot the chromosome would let it in.
    const std::vector<PlotProbeSpec> probes = {
        {"pG", 1, 470500, {{93, 0.6}}, 450000},  {"pA", 1, 680500, {{135, 0.6}}, 450000},
        {"pB", 1, 760500, {{151, 0.7}}, 450000}, {"pD", 1, 820500, {}, 450000},
        {"pC", 1, 900500, {{179, 0.5}}, 450000}, {"pE", 1, 1100500, {{219, 0.6}}, 450000},
        {"pF", 2, 760500, {{451, 0.6}}, 450000}, {"pN", 2, 250500, {}, 200000}};
    for (TestBesdWord word : {TestBesdWord::Sparse, TestBesdWord::Dense}) {
        SCOPED_TRACE(test_word_name(word));
        std::unique_ptr<PlotScenario> s = make_plot_scenario(probes, word);
        // The second gene_pB row must be ignored, and the probes whose gene is missing here must
        // show NA for its bounds.
        s->genes = {{"1", "470000", "480000", "gene_pG"},
                    {"1", "750000", "770000", "gene_pB"},
                    {"1", "760000", "790000", "gene_pB"},
                    {"2", "700000", "800000", "gene_pF"}};
        std::string text;
        for (const auto& g : s->genes) text += g[0] + " " + g[1] + " " + g[2] + " " + g[3] + "\n";
        write_file(s->gene_path, text);
        // The names are not in the order of the data, and one does not exist; in a list file that
        // does not end the run.
        write_file(s->dir.file("probes.txt"), "pE\npN\npB\npG\nmissing\n");
        Options opt = scenario_options(*s, "multi");
        opt.extract_probe = s->dir.file("probes.txt");
        opt.probe_sel.probe = "pA";  // ignored beside --extract-probe
        opt.probe_sel.probe_wind = 300;
        opt.cis_wind = 200;
        opt.heidi_mtd = 1;  // the exporter always tests by the original method
        Captured c = capture([&] { export_plot_data_multi_probe(opt); });
        // Adds the last 3000 characters of the output to a failure, as the end of the log tells
        // where the run stopped.
        ASSERT_FALSE(c.ended) << c.message << c.out.substr(c.out.size() > 3000 ? c.out.size() - 3000 : 0);
        // pN is counted here although it ends without a file: the number announces the selected
        // probes and not the results.
        EXPECT_NE(c.out.find("\nThere would create 4 plot files...\n"), std::string::npos);
        EXPECT_EQ(c.out.find("WARNING: Too many files"), std::string::npos);
        size_t written = 0;
        for (const std::string p : {"pG", "pB", "pE", "pN"}) {
            SCOPED_TRACE(p);
            const ExpectedTurn want = expected_turn(*s, p, 300000, 200000);
            const std::string file = s->dir.file("plot/multi." + p + ".txt");
            // Checks both ways, so a file written for a turn without results fails too.
            ASSERT_EQ(file_exists(file), want.file);
            if (!want.file) continue;
            ++written;
            EXPECT_NE(c.out.find("Information for plot has been saved in " + file + ".\n"), std::string::npos);
            expect_turn(read_file(file), want, p);
        }
        // Guards against a loop that skips its checks because expected_turn found nothing; pN
        // alone is meant to be skipped.
        EXPECT_EQ(written, 3u);
        EXPECT_NE(c.out.find("No ZOX results fetched.\n"), std::string::npos);
        EXPECT_FALSE(file_exists(s->dir.file("plot/multi.pA.txt")));
    }
}

TEST(MultiProbeExport, EntryChecksAndSelections) {
    std::unique_ptr<PlotScenario> s =
        make_plot_scenario({{"pB", 1, 760500, {{151, 0.7}}, 450000}}, TestBesdWord::Sparse);
    write_file(s->gene_path, "1 750000 770000 gene_pB\n");
    const Options base = scenario_options(*s, "m");
    struct Case {
        std::string name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(Options&);
        std::string message;
    } cases[] = {
        {"no window", [](Options& o) { o.probe_sel.probe_wind_given = false; },
         "Error: please input probe window by the flag --probe-wind."},
        {"no reference", [](Options& o) { o.bfile.clear(); }, "Error: please input Plink file by the flag --bfile."},
        {"no reference under --heidi-off",
         [](Options& o) {
             o.bfile.clear();
             o.heidi_off = true;
         },
         "Error: please input Plink file by the flag --bfile."},
        {"no GWAS", [](Options& o) { o.gwas_summary.clear(); },
         "Error: please input GWAS summary data  by the flag --gwas-summary."},
        {"no QTL", [](Options& o) { o.eqtl_first.clear(); },
         "Error: please input eQTL summary data  by the flag --eqtl-summary."},
        {"no genes", [](Options& o) { o.gene_list.clear(); },
         "Error: please input gene annotation file by the flag --gene-list."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Starts from a fresh copy each time, so that one setting is wrong per case and the
        // message can be tied to it.
        Options o = base;
        k.change(o);
        Captured c = capture([&] { export_plot_data_multi_probe(o); });
        ASSERT_TRUE(c.ended);
        EXPECT_EQ(c.kind, ErrorKind::Message);
        EXPECT_EQ(c.message, k.message);
        // No output yet means that the settings are checked before any input is read or announced.
        EXPECT_EQ(c.out, "");
    }
    // A single probe that the data lack ends the run; a gene list matching
    // nothing selects no probe and writes nothing.
    Options o = base;
    // An unknown name given by this option ends the run, whereas the name "missing" in the list
    // file of the test above was passed over.
    o.probe_sel.probe = "none";
    Captured c = capture([&] { export_plot_data_multi_probe(o); });
    ASSERT_TRUE(c.ended);
    EXPECT_EQ(c.message, "ERROR: Can't find probe none. Please check.\n");
    o = base;
    write_file(s->dir.file("genes_sel.txt"), "nothing\n");
    o.genes = s->dir.file("genes_sel.txt");
    c = capture([&] { export_plot_data_multi_probe(o); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_NE(c.out.find("\nThere would create 0 plot files...\n"), std::string::npos);
    // Has to come before the next run, which does write a file and so creates the folder.
    EXPECT_FALSE(file_exists(s->dir.file("plot")));
    // Under --heidi-off the turn runs without LD: every r is NA and so is p_HEIDI.
    o = base;
    o.heidi_off = true;
    c = capture([&] { export_plot_data_multi_probe(o); });
    ASSERT_FALSE(c.ended) << c.message;
    const ParsedPlotFile got = parse_plot_file(read_file(s->dir.file("plot/m.pB.txt")), {"eQTL"});
    ASSERT_EQ(got.at("probe").rows.size(), 1u);
    // p_ZOX needs no LD and is still computed.
    EXPECT_NE(got.at("probe").rows[0][7], "NA");
    EXPECT_EQ(got.at("probe").rows[0][8], "NA");
    for (const PlotFileBlock& b : got.at("eQTL").blocks)
        for (const auto& row : b.rows) EXPECT_EQ(row[3], "NA");
}

// A turn whose probes all fail the instrument gate writes no file and leaves
// no plot folder behind.
TEST(MultiProbeExport, ATurnWithoutResultsLeavesNoFolder) {
    // The data set holds this one probe without an effect, so no neighbour can pass the gate in
    // its place and cause a file.
    std::unique_ptr<PlotScenario> s = make_plot_scenario({{"pD", 1, 820500, {}, 450000}}, TestBesdWord::Sparse);
    write_file(s->gene_path, "1 810000 830000 gene_pD\n");
    const Options o = scenario_options(*s, "m");
    Captured c = capture([&] { export_plot_data_multi_probe(o); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_NE(c.out.find("No ZOX results fetched.\n"), std::string::npos) << c.out;
    EXPECT_FALSE(file_exists(s->dir.file("plot")));
}
