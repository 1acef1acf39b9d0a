/*
 * Simulates QTL and GWAS data from one genotype panel, writes them as input files, parses the plot
 * files and works out the values they should hold. A scenario builds the QTL set, then the GWAS
 * file; gwas_column or probe_column turns either into a trait, aligned_test_set brings trait and
 * genotypes to the QTL alleles, and expected_probe_test computes the results from that. Three row
 * numberings are in play: panel rows, QTL table rows and test set rows, linked by table_of_panel,
 * panel_row and table_row. A standard error of -9 marks a missing value throughout.
 */
#include "plot/plot_fixture.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "support/temp_files.h"

int PlotQtlSet::table_row(const std::string& snp) const {
    for (size_t t = 0; t < data.snp_name.size(); ++t)
        if (data.snp_name[t] == snp) return static_cast<int>(t);
    return -1;
}

// keep and swap are asked about panel rows. A kept SNP gets the next table row, and panel_row and
// table_of_panel map the two numberings both ways, with -1 for a SNP left out. A swapped SNP has
// its alleles exchanged, so its frequency becomes 1 - f and its effects change sign.
PlotQtlSet make_plot_qtl_set(const Panel& panel, const std::vector<PlotProbeSpec>& probes,
                             const std::function<bool(int)>& keep, const std::function<bool(int)>& swap,
                             std::mt19937_64& rng) {
    PlotQtlSet q;
    q.table_of_panel.assign(panel.size(), -1);
    for (size_t s = 0; s < panel.size(); ++s) {
        if (!keep(static_cast<int>(s))) continue;
        const bool sw = swap(static_cast<int>(s));
        q.table_of_panel[s] = static_cast<int>(q.panel_row.size());
        q.panel_row.push_back(static_cast<int>(s));
        q.swapped.push_back(sw);
        q.data.snp_chr.push_back(panel.chr[s]);
        q.data.snp_bp.push_back(panel.bp[s]);
        q.data.snp_name.push_back(panel.snp[s]);
        q.data.snp_a1.push_back(sw ? panel.a2[s] : panel.a1[s]);
        q.data.snp_a2.push_back(sw ? panel.a1[s] : panel.a2[s]);
        q.data.snp_freq.push_back(static_cast<float>(sw ? 1 - panel.freq(s) : panel.freq(s)));
    }
    const size_t n = q.panel_row.size();
    for (const PlotProbeSpec& p : probes) {
        std::vector<double> b, se;
        // The statistics cover the whole panel and are indexed by panel row; the loop below picks
        // out the table's SNPs.
        marginal_stats(panel, make_trait(panel, p.causal, rng), b, se);
        q.data.probe_name.push_back(p.name);
        q.data.probe_chr.push_back(p.chr);
        q.data.probe_bp.push_back(p.bp);
        q.data.probe_gene.push_back("gene_" + p.name);
        // The name is already pushed, so the first probe sees size 1 and gets '+', the second '-'.
        q.data.probe_orientation.push_back(q.data.probe_name.size() % 2 ? '+' : '-');
        q.data.beta.emplace_back(n, -9.0f);
        q.data.se.emplace_back(n, -9.0f);
        for (size_t t = 0; t < n; ++t) {
            const int r = q.panel_row[t];
            // Pairs on another chromosome or beyond reach_bp stay at -9. So do panel rows 4, 15,
            // 26 and so on, which puts gaps inside the reach as well.
            if (panel.chr[r] != p.chr || std::abs(panel.bp[r] - p.bp) > p.reach_bp || r % 11 == 4) continue;
            q.data.beta.back()[t] = static_cast<float>(q.swapped[t] ? -b[r] : b[r]);
            q.data.se.back()[t] = static_cast<float>(se[r]);
        }
    }
    return q;
}

namespace {

// The text of v in one of the fixed formats the files use.
enum class Form { Precise, Fixed6, General, Sci };
std::string text_of(Form form, double v) {
    char buf[64];
    switch (form) {
        case Form::Precise:
            std::snprintf(buf, sizeof buf, "%.9g", v);
            break;
        case Form::Fixed6:
            std::snprintf(buf, sizeof buf, "%.6f", v);
            break;
        case Form::General:
            std::snprintf(buf, sizeof buf, "%g", v);
            break;
        case Form::Sci:
            std::snprintf(buf, sizeof buf, "%e", v);
            break;
    }
    return buf;
}

}  // namespace

// The returned lists have an entry for each panel SNP, absent ones included, so they can be
// indexed by panel row although the file has fewer lines.
PlotGwas write_plot_gwas(const std::string& path, const Panel& panel, const std::vector<std::pair<int, double>>& causal,
                         const std::function<PlotGwasKind(int)>& kind, std::mt19937_64& rng) {
    std::vector<double> b, se;
    marginal_stats(panel, make_trait(panel, causal, rng), b, se);
    static const std::map<std::string, std::string> complement = {{"A", "T"}, {"T", "A"}, {"C", "G"}, {"G", "C"}};
    PlotGwas g;
    std::string text = "SNP A1 A2 freq b se p n\n";
    for (size_t s = 0; s < panel.size(); ++s) {
        const PlotGwasKind k = kind(static_cast<int>(s));
        std::string a1 = panel.a1[s], a2 = panel.a2[s];
        double bv = b[s], f = panel.freq(s);
        if (k == PlotGwasKind::Swapped) {
            std::swap(a1, a2);
            bv = -bv;
            f = 1 - f;
        } else if (k == PlotGwasKind::Mismatched) {
            // The complement of A/C is T/G, which matches neither order of the panel alleles. This
            // works only for pairs other than A/T and C/G, whose complement is the swapped pair.
            a1 = complement.at(a1);
            a2 = complement.at(a2);
        }
        // The expected values are those of the text written.
        const std::string b_text = text_of(Form::Precise, bv), se_text = text_of(Form::Precise, se[s]);
        g.kind.push_back(k);
        g.a1.push_back(a1);
        g.a2.push_back(a2);
        g.b.push_back(std::stod(b_text));
        // The file says NA here and the expected value is -9, while the p-value written below
        // still comes from the real standard error.
        g.se.push_back(k == PlotGwasKind::MissingSe ? -9 : std::stod(se_text));
        // This must follow the pushes above, or later SNPs would shift away from their panel rows.
        if (k == PlotGwasKind::Absent) continue;
        text += panel.snp[s] + " " + a1 + " " + a2 + " " + text_of(Form::Fixed6, f) + " " + b_text + " " +
                (k == PlotGwasKind::MissingSe ? std::string("NA") : se_text) + " " +
                text_of(Form::Precise, chi1_tail_of_z(bv / se[s])) + " " + std::to_string(panel.individuals) + "\n";
    }
    write_file(path, text);
    return g;
}

namespace {

// Two spaces in a row give an empty cell, but a trailing space gives none, so parse_plot_file
// checks the spacing on the raw lines.
std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ' ')) cells.push_back(cell);
    return cells;
}

}  // namespace

// A section is a line "$name count ..." followed by count rows, or, for the names in qtl_sections,
// by count blocks of a "probe m" line and m rows. Problems are reported as non-fatal failures, as
// a function that returns a value cannot use ASSERT; where the layout is lost, the part read so
// far is returned.
ParsedPlotFile parse_plot_file(const std::string& text, const std::vector<std::string>& qtl_sections) {
    ParsedPlotFile f;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the file ends inside a line";
    std::vector<std::string> lines = split_lines(text);
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.empty()) << "empty line";
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
        EXPECT_EQ(line.find("  "), std::string::npos) << line;
        EXPECT_TRUE(line.empty() || (line.front() != ' ' && line.back() != ' ')) << "[" << line << "]";
    }
    size_t i = 0;
    while (i < lines.size()) {
        const std::vector<std::string> head = cells_of(lines[i++]);
        if (head.empty() || head[0].empty() || head[0][0] != '$') {
            ADD_FAILURE() << "expected a section header, got: " << lines[i - 1];
            return f;
        }
        const std::string name = head[0].substr(1);
        EXPECT_EQ(f.sections.count(name), 0u) << "section twice: " << name;
        f.order.push_back(name);
        PlotFileSection& s = f.sections[name];
        s.header.assign(head.begin() + 1, head.end());
        if (s.header.empty()) {
            ADD_FAILURE() << "header without a count: " << name;
            return f;
        }
        const size_t count = std::stoul(s.header[0]);
        const bool blocks = std::find(qtl_sections.begin(), qtl_sections.end(), name) != qtl_sections.end();
        for (size_t k = 0; k < count; ++k) {
            if (i >= lines.size()) {
                ADD_FAILURE() << "section " << name << " ends early";
                return f;
            }
            std::vector<std::string> cells = cells_of(lines[i++]);
            if (!blocks) {
                s.rows.push_back(cells);
                continue;
            }
            EXPECT_EQ(cells.size(), 2u) << "block line of " << name << ": " << lines[i - 1];
            PlotFileBlock b;
            b.probe = cells[0];
            const size_t m = std::stoul(cells.at(1));
            // The bound on i stops a cut-off file from being read past its end; the size check
            // below then reports the short block.
            for (size_t r = 0; r < m && i < lines.size(); ++r) b.rows.push_back(cells_of(lines[i++]));
            EXPECT_EQ(b.rows.size(), m) << "block " << b.probe << " ends early";
            s.blocks.push_back(b);
        }
    }
    return f;
}

std::string g6(double v) { return text_of(Form::General, v); }
std::string e6(double v) { return text_of(Form::Sci, v); }

// The complement keeps precision for tiny tails, where 1 - cdf would round to 0. Boost rejects a
// negative x, so such values return 1 first.
double chi1_tail(double x) {
    if (x <= 0) return 1;
    return boost::math::cdf(boost::math::complement(boost::math::chi_squared(1), x));
}

// The inverse of chi1_tail: p = 0.05 gives about 3.84.
double chi1_critical_of(double p) {
    return boost::math::quantile(boost::math::complement(boost::math::chi_squared(1), p));
}

double pearson(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i) mx += x[i] / n, my += y[i] / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    // A SNP without variation gives 0 instead of a division by zero.
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

// A negative want stands for a missing value. The tolerance is relative, and the added 1e-300
// keeps it above zero when want is 0. Reprinting the parsed cell checks the format: "0.05" would
// come back as "5.000000e-02" and fail.
void expect_p_cell(const std::string& cell, double want, double rel, const std::string& what) {
    if (want < 0) {
        EXPECT_EQ(cell, "NA") << what;
        return;
    }
    ASSERT_NE(cell, "NA") << what << " (want " << want << ")";
    EXPECT_NEAR(std::stod(cell), want, rel * want + 1e-300) << what;
    EXPECT_EQ(cell, e6(std::stod(cell))) << what << ": not in %e form";
}

TraitColumn gwas_column(const PlotGwas& g) {
    TraitColumn t;
    // A SNP with a missing standard error still counts as present, because it has a line in the
    // file.
    for (size_t s = 0; s < g.kind.size(); ++s) t.present.push_back(g.kind[s] != PlotGwasKind::Absent);
    t.a1 = g.a1;
    t.a2 = g.a2;
    t.b = g.b;
    t.se = g.se;
    return t;
}

// Makes probe j usable as the trait in aligned_test_set, indexed by panel row. A SNP is present if
// it lies in the range, ends included, and has a standard error; otherwise its effect is 0 and its
// error -9.
TraitColumn probe_column(const Panel& panel, const PlotQtlSet& q, int j, int chr, int64_t from_bp, int64_t to_bp) {
    TraitColumn t;
    for (size_t pr = 0; pr < panel.size(); ++pr) {
        const int r = q.table_of_panel[pr];
        const bool in = r >= 0 && q.data.snp_chr[r] == chr && q.data.snp_bp[r] >= from_bp &&
                        q.data.snp_bp[r] <= to_bp && q.data.se[j][r] != -9.0f;
        t.present.push_back(in);
        t.a1.push_back(r >= 0 ? q.data.snp_a1[r] : "");
        t.a2.push_back(r >= 0 ? q.data.snp_a2[r] : "");
        t.b.push_back(in ? q.data.beta[j][r] : 0);
        t.se.push_back(in ? q.data.se[j][r] : -9);
    }
    return t;
}

// The QTL alleles set the direction. A SNP stays only if both the panel and the trait have the
// same two alleles, in either order. A swapped trait has its effect negated, and a swapped panel
// has its dosage x replaced by 2 - x, so 2 copies become 0.
TestSet aligned_test_set(const Panel& panel, const PlotQtlSet& exposure, const TraitColumn& trait, int chr,
                         int64_t from_bp, int64_t to_bp) {
    TestSet t;
    const TestQtlData& q = exposure.data;
    for (size_t r = 0; r < q.snp_name.size(); ++r) {
        const int pr = exposure.panel_row[r];
        if (q.snp_chr[r] != chr || q.snp_bp[r] < from_bp || q.snp_bp[r] > to_bp || !trait.present[pr]) continue;
        const bool ref_same = q.snp_a1[r] == panel.a1[pr] && q.snp_a2[r] == panel.a2[pr];
        const bool ref_swapped = q.snp_a1[r] == panel.a2[pr] && q.snp_a2[r] == panel.a1[pr];
        const bool trait_same = q.snp_a1[r] == trait.a1[pr] && q.snp_a2[r] == trait.a2[pr];
        const bool trait_swapped = q.snp_a1[r] == trait.a2[pr] && q.snp_a2[r] == trait.a1[pr];
        if (!(ref_same || ref_swapped) || !(trait_same || trait_swapped)) continue;
        t.table_row.push_back(static_cast<int>(r));
        t.in.snp.push_back(q.snp_name[r]);
        t.in.chr.push_back(chr);
        t.in.bp.push_back(q.snp_bp[r]);
        t.in.gwas_b.push_back(trait_swapped ? -trait.b[pr] : trait.b[pr]);
        t.in.gwas_se.push_back(trait.se[pr]);
        // Copied, because the flip below must not change the panel.
        std::vector<double> d = panel.dosage[pr];
        if (ref_swapped)
            for (double& x : d) x = 2 - x;
        t.in.dosage.push_back(d);
    }
    t.in.individuals = panel.individuals;
    const size_t probes = q.probe_name.size();
    t.in.rows.resize(probes);
    t.in.b.resize(probes);
    t.in.se.resize(probes);
    for (size_t j = 0; j < probes; ++j)
        for (size_t i = 0; i < t.table_row.size(); ++i) {
            const int r = t.table_row[i];
            // A SNP the probe lacks stays in the set for the other probes, so rows[j] can skip
            // numbers.
            if (q.se[j][r] == -9.0f) continue;
            t.in.rows[j].push_back(static_cast<int>(i));
            t.in.b[j].push_back(q.beta[j][r]);
            t.in.se[j].push_back(q.se[j][r]);
        }
    return t;
}

namespace {

// The later entry wins unless the best so far is larger by at least 1e-6: after 5.0, a later
// 4.9999995 is taken. among must not be empty.
int top_by_abs(const std::vector<double>& z, const std::vector<int>& among) {
    int best = among[0];
    for (size_t i = 1; i < among.size(); ++i)
        if (std::fabs(z[best]) - std::fabs(z[among[i]]) < 1e-6) best = among[i];
    return best;
}

}  // namespace

// Returns false if the probe has no usable cis SNP or its strongest one has p above 5e-8. Indexes
// nest: w is a place in ws and z, k = ws[w] a place in the probe's lists, and r = rows[j][k] a
// test set row.
bool expected_probe_test(const TestSet& t, int j, int probe_bp, int cis_bp, bool default_heidi, ProbeTest* out) {
    const ExampleInputs& in = t.in;
    std::vector<int> ws;  // positions in in.rows[j]
    std::vector<double> z;
    for (size_t k = 0; k < in.rows[j].size(); ++k) {
        const int row = in.rows[j][k];
        // SNPs without a GWAS standard error are dropped here, since aligned_test_set lets them
        // through.
        if (std::abs(in.bp[row] - probe_bp) > cis_bp || in.gwas_se[row] == -9) continue;
        ws.push_back(static_cast<int>(k));
        z.push_back(static_cast<double>(in.b[j][k]) / static_cast<double>(in.se[j][k]));
    }
    if (ws.empty()) return false;
    std::vector<int> all(ws.size());
    for (size_t i = 0; i < ws.size(); ++i) all[i] = static_cast<int>(i);
    const int w = top_by_abs(z, all);
    if (chi1_tail(z[w] * z[w]) > 5e-8) return false;
    const int k = ws[w], r = in.rows[j][k];
    const double bg = in.gwas_b[r], sg = in.gwas_se[r], be = in.b[j][k], se = in.se[j][k];
    // The variance of the ratio bg / be by the delta method. With bg 0.1, sg 0.02, be 0.5 and se
    // 0.05 it is 0.002, and the statistic is 0.2 * 0.2 / 0.002 = 20.
    const double var = (bg * bg * se * se + be * be * sg * sg) / std::pow(be, 4);
    out->p_zox = chi1_tail((bg / be) * (bg / be) / var);
    HeidiOptions h;
    int m = -9;
    if (default_heidi) {
        bool pruned = false;
        out->p_heidi = expected_heidi_default(in, j, ws, h, &m, &pruned);
        return true;  // its HEIDI SNPs are checked by the engine's tests
    }
    out->p_heidi = expected_heidi_original(in, j, ws, r, h, &m);
    // A negative p_heidi means there is no HEIDI result, so the heidi map is left unfilled
    // although the test itself stands.
    if (out->p_heidi < 0) return true;
    // The HEIDI SNPs and their r with the strongest of them (float z, the later within 1e-6).
    const double threshold = chi1_critical_of(h.peqtl_heidi);
    std::vector<int> sel;
    std::vector<double> zf;
    for (size_t i = 0; i < ws.size(); ++i) {
        const int row = in.rows[j][ws[i]];
        if (!(z[i] * z[i] - threshold > 1e-6)) continue;
        const double ld = row == r ? 1 : pearson(in.dosage[row], in.dosage[r]);
        // The top SNP is exempt, as its r of 1 with itself would fail the upper limit.
        if (row != r && !(ld * ld - h.upper < 1e-6)) continue;
        sel.push_back(row);
        zf.push_back(static_cast<double>(in.b[j][ws[i]] / in.se[j][ws[i]]));
    }
    std::vector<int> idx(sel.size());
    for (size_t i = 0; i < sel.size(); ++i) idx[i] = static_cast<int>(i);
    // This choice uses the float z, so among near ties it can differ from r, which was chosen by
    // the double z.
    const int top = sel[top_by_abs(zf, idx)];
    for (int row : sel) out->heidi[in.snp[row]] = row == top ? 1 : pearson(in.dosage[row], in.dosage[top]);
    return true;
}

// met holds rows in the order they were met, with the position in cell 2. At equal positions the
// later row comes first, as in PlotSnpTable: positions 300, 100, 300 give rows 1, 2, 0.
std::vector<std::vector<std::string>> ordered_snp_rows(const std::vector<std::vector<std::string>>& met) {
    std::vector<size_t> order(met.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const long pa = std::stol(met[a][2]), pb = std::stol(met[b][2]);
        return pa != pb ? pa < pb : a > b;
    });
    std::vector<std::vector<std::string>> rows;
    for (size_t i : order) rows.push_back(met[i]);
    return rows;
}

int index_in(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

namespace {

// The order of the checks decides overlaps: row 62 has 62 % 19 = 5 and 62 % 5 = 2 and is absent,
// not swapped. Rows 148 and 160 are in the QTL table, so it is their alleles that must exclude
// them.
PlotGwasKind scenario_gwas_kind(int s) {
    if (s == 148 || s == 160) return PlotGwasKind::Mismatched;
    if (s == 141) return PlotGwasKind::MissingSe;  // a SNP the QTL data lack
    if (s % 19 == 5) return PlotGwasKind::Absent;
    if (s % 5 == 2) return PlotGwasKind::Swapped;
    return PlotGwasKind::Same;
}

}  // namespace

// Files are written only once the extra SNP is in the panel, so the reference and the GWAS file
// include it. kDupRow = 600 assumes that make_panel returns exactly 2 * 300 rows.
std::unique_ptr<PlotScenario> make_plot_scenario(const std::vector<PlotProbeSpec>& probes, TestBesdWord word) {
    constexpr int kSnpsPerChr = 300, kDupRow = 2 * kSnpsPerChr;
    auto s = std::make_unique<PlotScenario>();
    s->panel = make_panel(2, kSnpsPerChr, 5000, 300, 20240611);
    // A SNP of the reference and the GWAS data at the position of a QTL SNP.
    Panel& p = s->panel;
    p.chr.push_back(1);
    p.bp.push_back(p.bp[150]);
    p.snp.push_back("rsdup");
    p.a1.push_back("A");
    p.a2.push_back("C");
    // Sharing the genotypes of row 20 ties the SNP's r to that row, not to row 150, whose position
    // it has.
    p.dosage.push_back(p.dosage[20]);
    std::mt19937_64 rng(7);
    // The extra SNP needs its own exclusion, as 600 % 23 is 2 and the general rule would keep it.
    // That rule drops row 141, the one with the missing GWAS error.
    s->qtl = make_plot_qtl_set(
        p, probes, [](int r) { return r != kDupRow && r % 23 != 3; }, [](int r) { return r % 7 == 2; }, rng);
    s->ref = s->dir.file("ref");
    s->gwas_path = s->dir.file("gwas.ma");
    s->qtl_prefix = s->dir.file("qtl");
    s->gene_path = s->dir.file("genes.txt");
    write_plink(s->ref, p);
    // The rng has already served the QTL traits, so changing the probes can change the GWAS trait
    // too. The causal rows 151, 135 and 179 are in both data sets; 135 % 7 is 2, so that one is
    // swapped in the QTL table.
    s->gwas = write_plot_gwas(s->gwas_path, p, {{151, 0.35}, {135, 0.3}, {179, 0.2}}, scenario_gwas_kind, rng);
    write_test_besd_set(s->qtl_prefix, s->qtl.data, word);
    return s;
}
