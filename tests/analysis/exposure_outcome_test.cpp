// The exposure-to-outcome analysis end to end on two generated QTL data sets
// (an mQTL-like and an eQTL-like set sharing causal SNPs), against the pairs,
// signs and statistics computed here, in both directions.
#include "analysis/exposure_outcome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/example_data.h"
#include "support/multi_snp_expected.h"
#include "support/qtl_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

constexpr int kSnpsPerChr = 150;
// Half-widths in bases with both ends included. No run here passes a window option, so they have
// to equal the program's defaults. They are 64-bit to match the widened distances they are
// compared with.
constexpr int64_t kCisWindow = 2000000;
constexpr int64_t kOutcomeWindow = 2000000;

// Chromosomes count from 1 and k from 0, so row_of(2, 50) is 150 + 50 = 200. This holds as long as
// the panel lists its chromosomes in order with kSnpsPerChr SNPs on each.
int row_of(int chr, int k) { return (chr - 1) * kSnpsPerChr + k; }

struct ProbeSpec {
    std::string name;
    int chr;
    int bp;
    // Pairs of panel row and effect size for the simulated trait; an empty list is a probe without
    // a planted signal.
    std::vector<std::pair<int, double>> causal;
    std::vector<int> rows;  // panel rows with a stored value
};

// One QTL data set over (part of) the panel: its SNP table may leave panel
// SNPs out and report some SNPs on the other allele.
struct QtlSet {
    std::vector<int> panel_row;  // SNP table row -> panel row
    std::vector<bool> swapped;   // effect allele is the panel's a2
    TestQtlData data;
};

// Lays out the SNP table first, then simulates the probes one by one. Statistics are computed over
// the whole panel on its own allele coding and translated to the table's rows and alleles when
// stored. The generator is passed by reference and carries on from probe to probe, so adding or
// reordering probes changes the data of those after them.
QtlSet make_set(const Panel& panel, const std::vector<ProbeSpec>& probes, int drop_every, int swap_every,
                std::mt19937_64& rng) {
    QtlSet q;
    std::map<int, int> table_row;
    for (size_t s = 0; s < panel.size(); ++s) {
        // Zero switches dropping off, and testing it first also avoids a modulo by zero. With 7,
        // panel rows 3, 10, 17 and so on are left out; with a swap_every of 5, rows 0, 5, 10 and
        // so on are swapped.
        if (drop_every && s % drop_every == 3) continue;
        const bool sw = swap_every && s % swap_every == 0;
        table_row[static_cast<int>(s)] = static_cast<int>(q.panel_row.size());
        q.panel_row.push_back(static_cast<int>(s));
        q.swapped.push_back(sw);
        q.data.snp_chr.push_back(panel.chr[s]);
        q.data.snp_bp.push_back(panel.bp[s]);
        q.data.snp_name.push_back(panel.snp[s]);
        q.data.snp_a1.push_back(sw ? panel.a2[s] : panel.a1[s]);
        q.data.snp_a2.push_back(sw ? panel.a1[s] : panel.a2[s]);
        // The frequency belongs to the effect allele, so it becomes 1 - f when the alleles trade
        // places.
        q.data.snp_freq.push_back(static_cast<float>(sw ? 1 - panel.freq(s) : panel.freq(s)));
    }
    const size_t n = q.panel_row.size();
    for (const ProbeSpec& p : probes) {
        std::vector<double> b, se;
        marginal_stats(panel, make_trait(panel, p.causal, rng), b, se);
        q.data.probe_name.push_back(p.name);
        q.data.probe_chr.push_back(p.chr);
        q.data.probe_bp.push_back(p.bp);
        q.data.probe_gene.push_back("g_" + p.name);
        q.data.probe_orientation.push_back('-');
        // Everything starts as missing. A standard error of -9 is the mark value_at looks for, so
        // a table row that is not filled below counts as having no value.
        q.data.beta.emplace_back(n, -9.0f);
        q.data.se.emplace_back(n, -9.0f);
        for (int r : p.rows) {
            // A probe may list panel rows that this set dropped; they have no table row and are
            // passed over.
            auto it = table_row.find(r);
            if (it == table_row.end()) continue;
            const int t = it->second;
            // Counting the other allele turns the sign of the effect but leaves its standard error
            // alone.
            q.data.beta.back()[t] = static_cast<float>(q.swapped[t] ? -b[r] : b[r]);
            q.data.se.back()[t] = static_cast<float>(se[r]);
        }
    }
    return q;
}

std::vector<int> rows_on(int chr) {
    std::vector<int> r;
    for (int k = 0; k < kSnpsPerChr; ++k) r.push_back(row_of(chr, k));
    return r;
}

std::vector<int> all_rows() {
    std::vector<int> r = rows_on(1), r2 = rows_on(2);
    r.insert(r.end(), r2.begin(), r2.end());
    return r;
}

// The expected row of one exposure-outcome pair, with the values the row shows.
struct Pair {
    std::string exposure, outcome, snp, a1;
    // A negative p_heidi means that no HEIDI result is expected; check_table then wants "NA" in
    // both HEIDI cells.
    double freq, b_out, se_out, p_out, b_exp, se_exp, p_exp, b_zox, se_zox, p_zox, p_heidi;
    int nsnp;
    ExpectedMultiSnp multi;  // the multi-SNP test of the pair's cis SNPs
};

// A value of set q at panel row r for probe j in the exposure's coding, or false.
bool value_at(const QtlSet& q, const std::vector<int>& table_of_panel, int j, int r, bool flip, float& b, float& se) {
    const int t = table_of_panel[r];
    // Two ways to be missing: the SNP is not in the set's table (-1), or the probe has no value
    // there (-9). In both cases b and se are left unset, so a caller has to test the result before
    // using them.
    if (t < 0 || q.data.se[j][t] == -9.0f) return false;
    b = flip ? -q.data.beta[j][t] : q.data.beta[j][t];
    se = q.data.se[j][t];
    return true;
}

// The inverse of panel_row, with -1 for SNPs the set left out. When every seventh row from 3 on is
// dropped, panel row 3 maps to -1 and panel row 4 to table row 3.
std::vector<int> table_of_panel(const QtlSet& q, size_t panel_size) {
    std::vector<int> t(panel_size, -1);
    for (size_t i = 0; i < q.panel_row.size(); ++i) t[q.panel_row[i]] = static_cast<int>(i);
    return t;
}

// The probes and SNPs a run keeps: exposure and outcome probes by name (empty:
// all) and the reference SNPs whose a1 frequency f has f > maf and 1 - f > maf.
struct Kept {
    std::set<std::string> exposures, outcomes;
    // Zero turns the frequency filter off.
    double maf = 0;
};

// Works out the expected table without the program's code. For each outcome it collects the common
// SNPs with a value, then for each exposure probe takes the cis SNPs that have values on both
// sides, picks the strongest as instrument and derives the ratio, multi-SNP and HEIDI results. The
// pairs come out by outcome and then by exposure, both in data order, and check_table compares
// line by line in that order.
std::vector<Pair> expected_pairs(const Panel& panel, const QtlSet& ex, const QtlSet& out, bool cis_to_all,
                                 int heidi_min_m, const Kept& kept = Kept{}) {
    const std::vector<int> tex = table_of_panel(ex, panel.size()), tout = table_of_panel(out, panel.size());
    // Common SNPs, with the outcome flipped where it reports the other allele
    // than the exposure, and the reference counted on the exposure's allele.
    std::vector<bool> common(panel.size()), flip(panel.size());
    // A copy, because swapped SNPs are recoded below while the panel itself serves further calls.
    std::vector<std::vector<double>> dosage = panel.dosage;
    for (size_t r = 0; r < panel.size(); ++r) {
        const double f = panel.freq(r);
        common[r] = tex[r] >= 0 && tout[r] >= 0 && (kept.maf <= 0 || (f > kept.maf && 1 - f > kept.maf));
        if (!common[r]) continue;
        // Only a disagreement calls for a flip: if both sets report the panel's a2, their signs
        // already match.
        flip[r] = ex.swapped[tex[r]] != out.swapped[tout[r]];
        // Dosages run from 0 to 2, so 2 - d counts the other allele. This follows the exposure's
        // coding alone, which keeps the correlations between SNPs in line with the signs of the
        // effects.
        if (ex.swapped[tex[r]])
            for (double& d : dosage[r]) d = 2 - d;
    }
    std::vector<Pair> pairs;
    const size_t n_out = out.data.probe_name.size(), n_ex = ex.data.probe_name.size();
    for (size_t o = 0; o < n_out; ++o) {
        if (!kept.outcomes.empty() && !kept.outcomes.count(out.data.probe_name[o])) continue;
        // Missing outcome values carry the same -9 standard error as the stored data; the cis loop
        // below relies on it.
        std::vector<double> gb(panel.size(), 0), gs(panel.size(), -9);
        int filled = 0;
        for (size_t r = 0; r < panel.size(); ++r) {
            float b, se;
            if (common[r] && value_at(out, tout, static_cast<int>(o), static_cast<int>(r), flip[r], b, se)) {
                gb[r] = b;
                gs[r] = se;
                ++filled;
            }
        }
        // The count covers the whole panel, before any window applies. ENSG4, with two stored
        // values, stays below 3 and so gives no pair with any exposure.
        if (filled < heidi_min_m) continue;
        ExampleInputs in;
        in.gwas_b = gb;
        in.gwas_se = gs;
        in.dosage = dosage;
        in.individuals = panel.individuals;
        for (size_t e = 0; e < n_ex; ++e) {
            if (!kept.exposures.empty() && !kept.exposures.count(ex.data.probe_name[e])) continue;
            const int echr = ex.data.probe_chr[e], ebp = ex.data.probe_bp[e];
            // This window compares the two probe positions. With cis_to_all it is skipped, but the
            // SNPs are still limited to the exposure probe's own surroundings further down.
            if (!cis_to_all &&
                (echr != out.data.probe_chr[o] || std::llabs(int64_t{ebp} - out.data.probe_bp[o]) > kOutcomeWindow))
                continue;
            std::vector<int> rows;
            std::vector<float> bs, ses;
            std::vector<int> ws;
            for (size_t r = 0; r < panel.size(); ++r) {
                float b, se;
                // The exposure sets the allele coding, so its values are read unflipped; the
                // outcome's were turned to match when gb was filled.
                if (!common[r] || !value_at(ex, tex, static_cast<int>(e), static_cast<int>(r), false, b, se)) continue;
                if (panel.chr[r] != echr || std::llabs(int64_t{panel.bp[r]} - ebp) > kCisWindow) continue;
                if (gs[r] == -9) continue;
                // Ends up as 0, 1, 2 and so on: indexes into rows that offer all the cis SNPs to
                // the HEIDI test.
                ws.push_back(static_cast<int>(rows.size()));
                rows.push_back(static_cast<int>(r));
                bs.push_back(b);
                ses.push_back(se);
            }
            // A pair without a usable SNP gets no row; this also protects the reads of bs[w] and
            // ses[w] below.
            if (rows.empty()) continue;
            size_t w = 0;
            // Takes the largest |z|, and on a tie the later SNP. With |z| of 7, 6.5 and 7, the
            // second is rejected (7 - 6.5 is not below 1e-6) and the third replaces the first (the
            // difference is 0), so w ends at 2.
            for (size_t k = 1; k < rows.size(); ++k)
                if (std::fabs(double(bs[w]) / ses[w]) - std::fabs(double(bs[k]) / ses[k]) < 1e-6) w = k;
            const double ze = double(bs[w]) / ses[w];
            // The instrument must reach 5e-8, which is a |z| of about 5.45; otherwise the pair is
            // left out altogether.
            if (chi1_tail_of_z(ze) > 5e-8) continue;
            const int r = rows[w];
            Pair p;
            p.exposure = ex.data.probe_name[e];
            p.outcome = out.data.probe_name[o];
            p.snp = panel.snp[r];
            p.a1 = ex.data.snp_a1[tex[r]];
            p.freq = ex.swapped[tex[r]] ? 1 - panel.freq(r) : panel.freq(r);
            p.b_out = gb[r];
            p.se_out = gs[r];
            // Divided in float, like the outcome p-values the builder forms from stored floats,
            // whereas the exposure's z is a double division.
            p.p_out = chi1_tail_of_z(static_cast<float>(gb[r]) / static_cast<float>(gs[r]));
            p.b_exp = bs[w];
            p.se_exp = ses[w];
            p.p_exp = chi1_tail_of_z(ze);
            // The outcome effect per unit of exposure effect. Swapping the allele turns both signs
            // and leaves the ratio as it is.
            p.b_zox = p.b_out / p.b_exp;
            // The first-order variance of a ratio of two independent estimates. With b_out 0.3,
            // b_exp 0.6 and both standard errors 0.05 it is (0.000225 + 0.0009) / 0.1296 =
            // 0.00868, a standard error of about 0.093.
            const double v = (p.b_out * p.b_out * p.se_exp * p.se_exp + p.b_exp * p.b_exp * p.se_out * p.se_out) /
                             std::pow(p.b_exp, 4);
            p.se_zox = std::sqrt(v);
            p.p_zox = chi1_tail_of_z(p.b_zox / p.se_zox);
            // The candidates hold pointers into dosage, which therefore has to stay in place until
            // expected_multi_snp returns.
            std::vector<MultiSnpCandidate> cands;
            for (size_t k = 0; k < rows.size(); ++k)
                cands.push_back({&dosage[rows[k]], bs[k], ses[k], gb[rows[k]], gs[rows[k]]});
            p.multi = expected_multi_snp(cands, 5e-8, 0.1);
            // The HEIDI helper takes lists of probes; it gets one here and is called with index 0.
            // The outcome arrays and dosages in the same structure stay as they were set for this
            // outcome.
            in.rows.assign(1, rows);
            in.b.assign(1, bs);
            in.se.assign(1, ses);
            bool pruned = false;
            // Set before the call so that the count has a defined value even if the helper does
            // not write one.
            p.nsnp = -9;
            p.p_heidi = expected_heidi_default(in, 0, ws, HeidiOptions{}, &p.nsnp, &pruned);
            pairs.push_back(p);
        }
    }
    return pairs;
}

// Six significant digits can be off by up to 5e-6 of the value, so a relative 2e-5 leaves some
// room. The 1e-300 keeps the tolerance above zero when the expected value is 0. An "NA" cell makes
// std::stod throw, which fails the test.
void expect_near(const std::string& cell, double want, const std::string& what) {
    EXPECT_NEAR(std::stod(cell), want, 2e-5 * std::fabs(want) + 1e-300) << what << ": " << cell;
}

// With multi the table has the p_ZOX_multi column before the HEIDI cells;
// heidi false expects those cells "NA".
void check_table(const std::string& path, const std::vector<Pair>& want, const QtlSet& ex, const QtlSet& out,
                 bool multi = false, bool heidi = true) {
    std::vector<std::string> lines = split_lines(read_file(path));
    ASSERT_EQ(lines.size(), want.size() + 1);
    // split_lines drops the line end that the header text carries, so it is put back for the
    // comparison.
    EXPECT_EQ(lines[0] + "\n", exposure_outcome_header(multi));
    for (size_t k = 0; k < want.size(); ++k) {
        const Pair& p = want[k];
        SCOPED_TRACE(p.exposure + " -> " + p.outcome);
        std::vector<std::string> c = tab_cells(lines[k + 1]);
        ASSERT_EQ(c.size(), multi ? 26u : 25u);
        if (multi) {
            // Without a kept SNP there would be no multi-SNP test behind the expected p-value.
            ASSERT_GE(p.multi.kept, 1);
            expect_near(c[23], p.multi.p, "p_ZOX_multi");
            // With the extra column gone, the indexes below fit both layouts and the HEIDI cells
            // are again 23 and 24.
            c.erase(c.begin() + 23);
        }
        EXPECT_EQ(c[0], p.exposure);
        EXPECT_EQ(c[2], "g_" + p.exposure);
        EXPECT_EQ(c[4], p.outcome);
        EXPECT_EQ(c[6], "g_" + p.outcome);
        // Pair carries names but no probe positions, so they are looked up in the data set by
        // name.
        for (size_t i = 0; i < out.data.probe_name.size(); ++i)
            if (out.data.probe_name[i] == p.outcome) {
                EXPECT_EQ(c[7], std::to_string(out.data.probe_bp[i]));
            }
        for (size_t i = 0; i < ex.data.probe_name.size(); ++i)
            if (ex.data.probe_name[i] == p.exposure) {
                EXPECT_EQ(c[3], std::to_string(ex.data.probe_bp[i]));
            }
        EXPECT_EQ(c[8], p.snp);
        EXPECT_EQ(c[11], p.a1);
        expect_near(c[13], p.freq, "Freq");
        expect_near(c[14], p.b_out, "b_Outco");
        expect_near(c[15], p.se_out, "se_Outco");
        expect_near(c[16], p.p_out, "p_Outco");
        expect_near(c[17], p.b_exp, "b_Expo");
        expect_near(c[18], p.se_exp, "se_Expo");
        expect_near(c[19], p.p_exp, "p_Expo");
        expect_near(c[20], p.b_zox, "b_ZOX");
        expect_near(c[21], p.se_zox, "se_ZOX");
        expect_near(c[22], p.p_zox, "p_ZOX");
        if (p.p_heidi >= 0 && heidi) {
            expect_near(c[23], p.p_heidi, "p_HEIDI");
            // Compared as it stands: p.nsnp is the printed count, one more than the nsnp_heidi
            // field of a result record.
            EXPECT_EQ(c[24], std::to_string(p.nsnp));
        } else {
            EXPECT_EQ(c[23], "NA");
            EXPECT_EQ(c[24], "NA");
        }
    }
}

struct Data {
    TempDir dir;
    Panel panel;
    QtlSet mqtl, eqtl;
};

// Simulates the data and writes the input files once for the whole suite. The tests share one
// directory, so each run needs an output name of its own or it would overwrite another's table.
class ExposureOutcome : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        d = new Data;
        d->panel = make_panel(2, kSnpsPerChr, 10000, 300, 91);
        // A fixed seed makes the data repeatable. Both sets draw from this one generator, so the
        // order of the two make_set calls is part of the data.
        std::mt19937_64 rng(13);
        // These are panel rows 40 and 200. Both are multiples of 5 and neither leaves 3 when
        // divided by 7, so the eQTL-like set keeps them and reports them on the other allele. The
        // sign handling is thus tested on the causal SNPs themselves.
        const int shared1 = row_of(1, 40), shared2 = row_of(2, 50);
        // The mQTL-like set: every probe stores its own chromosome.
        d->mqtl = make_set(d->panel,
                           {{"cg1", 1, 400000, {{shared1, 0.8}}, rows_on(1)},
                            {"cg2", 1, 1000000, {{row_of(1, 100), 0.8}}, rows_on(1)},
                            {"cg3", 2, 500000, {{shared2, 0.8}}, rows_on(2)},
                            {"cg4", 1, 700000, {}, rows_on(1)}},
                           0, 0, rng);
        // The eQTL-like set: its own SNP table (some SNPs missing, some on
        // the other allele, the shared SNPs among them), values genome-wide, one probe
        // with two values.
        d->eqtl = make_set(d->panel,
                           {{"ENSG1", 1, 450000, {{shared1, 0.6}}, all_rows()},
                            {"ENSG2", 2, 600000, {{shared2, 0.6}, {row_of(1, 100), 0.4}}, all_rows()},
                            {"ENSG3", 2, 1400000, {}, all_rows()},
                            {"ENSG4", 1, 500000, {{shared1, 0.6}}, {shared1, shared1 + 1}}},
                           7, 5, rng);
        write_plink(d->dir.file("ref"), d->panel);
        write_test_besd_set(d->dir.file("mqtl"), d->mqtl.data, TestBesdWord::Sparse);
        write_test_besd_set(d->dir.file("eqtl"), d->eqtl.data, TestBesdWord::Sparse);
        // The same values in the dense layout, so that one test can compare the two outcome tables
        // byte for byte.
        write_test_besd_set(d->dir.file("eqtl_dense"), d->eqtl.data, TestBesdWord::Dense);
    }
    static void TearDownTestSuite() { delete d; }
    static Data* d;

    RunResult run(std::vector<std::string> args, const std::string& out) {
        // The reference goes in front of a test's own options and the output prefix behind them.
        // Tests that must run without a reference call run_zox directly.
        args.insert(args.begin(), {"--bfile", d->dir.file("ref")});
        args.insert(args.end(), {"--out", d->dir.file(out)});
        return run_zox(args);
    }
};
Data* ExposureOutcome::d = nullptr;

TEST_F(ExposureOutcome, MqtlOnEqtlRowsSignsAndStatistics) {
    // The 3 is the number of common SNPs an outcome probe needs. The run sets no option for it, so
    // it has to match the program's default.
    const std::vector<Pair> want = expected_pairs(d->panel, d->mqtl, d->eqtl, false, 3);
    // The planted pairs are there, and the two-value outcome probe is skipped.
    ASSERT_GE(want.size(), 3u);
    for (const Pair& p : want) EXPECT_NE(p.outcome, "ENSG4");
    // The first summary on the command line is the exposure and the second the outcome.
    RunResult r = run({"--beqtl-summary", d->dir.file("mqtl"), "--beqtl-summary", d->dir.file("eqtl")}, "m2e");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    check_table(d->dir.file("m2e.zox"), want, d->mqtl, d->eqtl);
    // The summary counts distinct outcomes, but for exposures it gives the number of rows, so a
    // probe found in several pairs is counted each time.
    std::set<std::string> outcomes;
    for (const Pair& p : want) outcomes.insert(p.outcome);
    EXPECT_NE(r.out.find("ZOX and HEIDI analyses completed.\nZOX and heterogeneity analysis results of " +
                         std::to_string(want.size()) + " exposure probes ( " + std::to_string(outcomes.size()) +
                         " outcome probes) have been saved in the file " + d->dir.file("m2e.zox") + ".\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ExposureOutcome, EqtlOnMqtlInTheOtherLoadOrder) {
    // With the roles reversed, the exposure is the set with dropped and swapped SNPs. Alleles,
    // frequencies and signs now follow its coding, which brings the dosage recoding and the 1 - f
    // branch of expected_pairs into play.
    const std::vector<Pair> want = expected_pairs(d->panel, d->eqtl, d->mqtl, false, 3);
    ASSERT_GE(want.size(), 2u);
    // One set comes in by --eqtl-summary and the other by --beqtl-summary; the position, not the
    // flag, still decides which is the exposure.
    RunResult r = run({"--eqtl-summary", d->dir.file("eqtl"), "--beqtl-summary", d->dir.file("mqtl")}, "e2m");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    check_table(d->dir.file("e2m.zox"), want, d->eqtl, d->mqtl);
}

TEST_F(ExposureOutcome, MultiSnpInBothLoadOrders) {
    // The set pointers give the expected pairs and the file names the same two sets on disk, so
    // both halves of an entry must be in the same order.
    struct Order {
        const QtlSet *ex, *out;
        std::string ex_file, out_file, name;
    };
    const std::vector<Order> orders = {{&d->mqtl, &d->eqtl, "mqtl", "eqtl", "m2e"},
                                       {&d->eqtl, &d->mqtl, "eqtl", "mqtl", "e2m"}};
    for (const Order& o : orders) {
        SCOPED_TRACE(o.name);
        const std::vector<Pair> want = expected_pairs(d->panel, *o.ex, *o.out, false, 3);
        ASSERT_GE(want.size(), 2u);
        RunResult r =
            run({"--beqtl-summary", d->dir.file(o.ex_file), "--eqtl-summary", d->dir.file(o.out_file), "--zox-multi"},
                o.name + "_multi");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string table = d->dir.file(o.name + "_multi.mzox");
        check_table(table, want, *o.ex, *o.out, true);
        std::set<std::string> outcomes;
        for (const Pair& p : want) outcomes.insert(p.outcome);
        EXPECT_NE(r.out.find("muti-SNP ZOX and HEIDI analyses completed.\nZOX and heterogeneity analysis results of " +
                             std::to_string(want.size()) + " exposure probes ( " + std::to_string(outcomes.size()) +
                             " outcome probes) have been saved in the file " + table + ".\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Performing multi-SNP based ZOX analysis..... \n"), std::string::npos);
        // A multi-SNP run writes the .mzox table in place of the .zox one, not beside it.
        EXPECT_FALSE(file_exists(d->dir.file(o.name + "_multi.zox")));
    }
    // Under --heidi-off the reference is read all the same: the same rows with
    // the reference's frequencies and no HEIDI test.
    const std::vector<Pair> want = expected_pairs(d->panel, d->mqtl, d->eqtl, false, 3);
    RunResult off = run(
        {"--beqtl-summary", d->dir.file("mqtl"), "--beqtl-summary", d->dir.file("eqtl"), "--zox-multi", "--heidi-off"},
        "multi_off");
    ASSERT_EQ(off.status, 0) << off.out << off.err;
    check_table(d->dir.file("multi_off.mzox"), want, d->mqtl, d->eqtl, true, false);
    // Shows that the genotypes were loaded although HEIDI is off: the multi-SNP test needs them
    // for the correlations between SNPs.
    EXPECT_NE(off.out.find("Reading PLINK BED file from"), std::string::npos);
}

TEST_F(ExposureOutcome, CisToAllTestsEveryExposureProbe) {
    const std::vector<Pair> windowed = expected_pairs(d->panel, d->mqtl, d->eqtl, false, 3);
    const std::vector<Pair> want = expected_pairs(d->panel, d->mqtl, d->eqtl, true, 3);
    // Makes sure the option has something to add. For instance, cg2 and ENSG2 share a causal SNP
    // but lie on different chromosomes, so the window keeps them apart.
    ASSERT_GT(want.size(), windowed.size());
    RunResult r =
        run({"--beqtl-summary", d->dir.file("mqtl"), "--beqtl-summary", d->dir.file("eqtl"), "--cis-to-all"}, "all");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    check_table(d->dir.file("all.zox"), want, d->mqtl, d->eqtl);
}

TEST_F(ExposureOutcome, DenseOutcomeAndHeidiOff) {
    // A dense outcome gives the sparse outcome's table.
    RunResult a = run({"--beqtl-summary", d->dir.file("mqtl"), "--beqtl-summary", d->dir.file("eqtl")}, "sp");
    RunResult b = run({"--beqtl-summary", d->dir.file("mqtl"), "--beqtl-summary", d->dir.file("eqtl_dense")}, "de");
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(read_file(d->dir.file("sp.zox")), read_file(d->dir.file("de.zox")));
    // Without a reference the frequency is the exposure's own and HEIDI is NA.
    RunResult off = run_zox({"--beqtl-summary", d->dir.file("mqtl"), "--beqtl-summary", d->dir.file("eqtl"),
                             "--heidi-off", "--out", d->dir.file("off")});
    ASSERT_EQ(off.status, 0) << off.out << off.err;
    std::vector<std::string> lines = split_lines(read_file(d->dir.file("off.zox")));
    std::vector<std::string> ref_lines = split_lines(read_file(d->dir.file("sp.zox")));
    ASSERT_EQ(lines.size(), ref_lines.size());
    // Starts behind the header. The instrument and the p_ZOX text must agree with the run that had
    // a reference; the frequency cell is left out, as it comes from another source here.
    for (size_t k = 1; k < lines.size(); ++k) {
        std::vector<std::string> c = tab_cells(lines[k]), rc = tab_cells(ref_lines[k]);
        EXPECT_EQ(c[8], rc[8]);
        EXPECT_EQ(c[23], "NA");
        EXPECT_EQ(c[24], "NA");
        EXPECT_EQ(c[22], rc[22]);
    }
}

TEST_F(ExposureOutcome, ExposureAndOutcomeProbeSelections) {
    write_file(d->dir.file("cg13.txt"), "cg3\ncg1\n");
    write_file(d->dir.file("cg1.txt"), "cg1\n");
    write_file(d->dir.file("ensg2.txt"), "ENSG2\n");
    write_file(d->dir.file("ensg1.txt"), "ENSG1\n");
    const std::string give_way =
        "WARNING: --extract-single-exposure-probe is not surpposed to use together with --extract-exposure-probe. "
        "--extract-single-exposure-probe will be disabled.\n";
    // An empty set means no restriction, as in Kept. The exclude options are therefore written as
    // the names that remain, and ENSG4 is among them although it yields no row.
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> exposures, outcomes;
        std::string shown;  // a line the run prints
    };
    const std::vector<Case> cases = {
        {{"--extract-exposure-probe", d->dir.file("cg13.txt")}, {"cg1", "cg3"}, {}, ""},
        {{"--exclude-exposure-probe", d->dir.file("cg1.txt")}, {"cg2", "cg3", "cg4"}, {}, ""},
        {{"--extract-outcome-probe", d->dir.file("ensg2.txt")}, {}, {"ENSG2"}, ""},
        {{"--exclude-outcome-probe", d->dir.file("ensg1.txt")}, {}, {"ENSG2", "ENSG3", "ENSG4"}, ""},
        {{"--extract-single-exposure-probe", "cg3"}, {"cg3"}, {}, "cg3 is extracted. \n"},
        {{"--exclude-single-exposure-probe", "cg1"}, {"cg2", "cg3", "cg4"}, {}, "cg1 is excluded from the dataset. \n"},
        {{"--extract-single-outcome-probe", "ENSG1"}, {}, {"ENSG1"}, "ENSG1 is extracted. \n"},
        {{"--exclude-single-outcome-probe", "ENSG2"}, {}, {"ENSG1", "ENSG3", "ENSG4"}, ""},
        // The list wins over the single probe, with a warning.
        {{"--extract-exposure-probe", d->dir.file("cg1.txt"), "--extract-single-exposure-probe", "cg3"},
         {"cg1"},
         {},
         give_way},
    };
    const std::vector<Pair> all = expected_pairs(d->panel, d->mqtl, d->eqtl, false, 3);
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Kept kept;
        kept.exposures = c.exposures;
        kept.outcomes = c.outcomes;
        const std::vector<Pair> want = expected_pairs(d->panel, d->mqtl, d->eqtl, false, 3, kept);
        // Every selection keeps some pairs and drops others.
        ASSERT_FALSE(want.empty());
        // If the selection removed nothing, the table would match even when the option had no
        // effect.
        ASSERT_LT(want.size(), all.size());
        std::vector<std::string> args = {"--beqtl-summary", d->dir.file("mqtl"), "--beqtl-summary",
                                         d->dir.file("eqtl")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string out = "sel" + std::to_string(k);
        RunResult r = run(args, out);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        check_table(d->dir.file(out + ".zox"), want, d->mqtl, d->eqtl);
        if (!c.shown.empty()) {
            EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        }
    }
}

// --maf prunes the reference, and with it the SNPs both data sets keep: the
// instruments, the HEIDI SNPs and the outcome probes' common SNPs.
TEST_F(ExposureOutcome, MafPrunesTheCommonSnps) {
    Kept kept;
    kept.maf = 0.2025;
    size_t pruned = 0;
    for (size_t r = 0; r < d->panel.size(); ++r) {
        const double f = d->panel.freq(r);
        // A SNP within rounding error of the threshold could be kept by the program and dropped by
        // expected_pairs, or the other way round, so the panel must keep clear of it.
        ASSERT_GT(std::fabs(std::min(f, 1 - f) - kept.maf), 1e-9);  // no SNP at the boundary
        // Adds 1 for each SNP that fails the strict test f > maf and 1 - f > maf, the same
        // condition expected_pairs uses.
        pruned += std::min(f, 1 - f) <= kept.maf;
    }
    ASSERT_GT(pruned, 10u);
    const std::vector<Pair> all = expected_pairs(d->panel, d->mqtl, d->eqtl, false, 3);
    const std::vector<Pair> want = expected_pairs(d->panel, d->mqtl, d->eqtl, false, 3, kept);
    ASSERT_GE(want.size(), 2u);
    // The pruning shows in the table: another instrument or another HEIDI test.
    bool differs = want.size() != all.size();
    // Entered only when both lists have the same length, since differs is otherwise already true;
    // all[k] therefore stays in range.
    for (size_t k = 0; !differs && k < want.size(); ++k)
        differs = want[k].snp != all[k].snp || want[k].nsnp != all[k].nsnp || want[k].p_heidi != all[k].p_heidi;
    EXPECT_TRUE(differs);
    RunResult r =
        run({"--beqtl-summary", d->dir.file("mqtl"), "--beqtl-summary", d->dir.file("eqtl"), "--maf", "0.2025"}, "maf");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    check_table(d->dir.file("maf.zox"), want, d->mqtl, d->eqtl);
    EXPECT_NE(r.out.find("Pruning SNPs with MAF > 0.2025 ...\n"), std::string::npos) << r.out;
}

TEST_F(ExposureOutcome, OptionChecksAndRefusals) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    const std::string m = d->dir.file("mqtl"), e = d->dir.file("eqtl");
    // The second case sets only the lower limit: 0.95 exceeds the upper one, which stands at 0.9
    // without being given. In the last case the prefix of --out plus .zox is exactly the path of
    // the SNP-probe list, so the run would write over its own input.
    const std::vector<Case> cases = {
        {{"--beqtl-summary", m, "--beqtl-summary", e},
         1,
         "Error: please input Plink file for ZOX analysis by the flag --bfile."},
        {{"--beqtl-summary", m, "--beqtl-summary", e, "--heidi-off", "--ld-lower-limit", "0.95"},
         1,
         "ERROR: --ld-min 0.950000 is larger than --ld-top 0.900000.\n"},
        // The multi-SNP test needs the reference, also when HEIDI is off.
        {{"--beqtl-summary", m, "--beqtl-summary", e, "--heidi-off", "--zox-multi"},
         1,
         "Error: please input Plink file for ZOX analysis by the flag --bfile."},
        {{"--beqtl-summary", m, "--beqtl-summary", e, "--heidi-off", "--extract-snp-probe", d->dir.file("pairs.zox"),
          "--out", d->dir.file("pairs")},
         1,
         "ERROR: the output file " + d->dir.file("pairs.zox") + " is one of the input files (" +
             d->dir.file("pairs.zox") + ")."},
    };
    // Written before the loop, so that the list exists when the last case names it as input.
    write_file(d->dir.file("pairs.zox"), "rs1_40 cg1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Not the fixture's run, which would supply --bfile and so prevent the errors about the
        // absent reference.
        RunResult r = run_zox(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // A message may go to stdout or stderr, so both are searched together.
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    }
    // The refusal has to come before the output is opened; opening it first would already have
    // emptied the list.
    EXPECT_EQ(read_file(d->dir.file("pairs.zox")), "rs1_40 cg1\n");
}

}  // namespace
