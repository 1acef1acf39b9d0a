// --zox-multi end to end on a generated panel with LD, a GWAS trait and QTL
// probes with several causal SNPs: every row, SNP list and region line against
// the multi-SNP test computed here (instruments, greedy pruning, eigenvalues,
// weighted chi-square), in probe mode, with --set-wind and --ld-multi-snp, over
// SNP sets and gene regions; the in-memory loop returns the rows the files hold.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/driver_inputs.h"
#include "common/options.h"
#include "common/value_text.h"
#include "data/summary_data.h"
#include "engine/multi_snp.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"
#include "support/capture.h"
#include "support/example_data.h"
#include "support/multi_snp_expected.h"
#include "support/qtl_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

constexpr int kSnpsPerChr = 150;

// chr counts from 1 and k from 0, so row_of(2, 50) is (2 - 1) * 150 + 50 = 200. The result indexes
// the panel arrays directly, which holds as long as the panel is built with kSnpsPerChr SNPs on
// each chromosome.
int row_of(int chr, int k) { return (chr - 1) * kSnpsPerChr + k; }

struct ProbeSpec {
    std::string name;
    int chr, bp;
    // Pairs of panel row and effect size, handed to make_trait as they are. An empty list makes a
    // probe of pure noise.
    std::vector<std::pair<int, double>> causal;
    int every;  // values at every `every`-th SNP of the chromosome
};

// The inputs read in-process as the driver reads them.
struct Loaded {
    BfileData reference;
    GwasData gwas;
    EqtlData qtl;
};

// One instance serves the whole suite, so the tests share dir and each run needs an output prefix
// of its own. gb, gs and the probe values in qtl are all indexed by panel row.
struct Data {
    TempDir dir;
    Panel panel;
    std::vector<double> gb, gs;  // GWAS effects as written
    TestQtlData qtl;
    std::unique_ptr<Loaded> loaded;  // read on first use
};

// What a run is asked to do, as the expected rows need it.
struct Settings {
    // The defaults here have to equal the program's own defaults, because runs without options are
    // checked against Settings{}. A set_wind_kb of -9 means no window around the instrument, and
    // an empty target means the probe's top SNP is the instrument.
    double peqtl = 5e-8;
    double ld_r2 = 0.1;
    int cis_kb = 2000;
    int set_wind_kb = -9;
    std::string target;
    bool heidi = true;
};

// One expected .mzox row with its SNP list and region line.
struct Row {
    std::string name, gene, snp;
    int chr = 0, probe_bp = 0, snp_chr = 0, snp_bp = 0;
    std::string a1, a2;
    double freq = 0, b_g = 0, se_g = 0, p_g = 0, b_e = 0, se_e = 0, p_e = 0, b_zox = 0, se_zox = 0, p_zox = 0;
    // The reference result of the multi-SNP test: its p-values, the number of SNPs kept and their
    // positions in the candidate list.
    ExpectedMultiSnp multi;
    std::vector<std::string> names;  // the kept SNPs, in candidate order
    // Span of all the SNPs that entered the test, including those that pruning removed later.
    int lo_bp = 0, hi_bp = 0;
    // Stays at -9 when HEIDI is off or gives no result; check_cells then expects NA in both HEIDI
    // columns.
    double p_heidi = -9;
    int nsnp = -9;
};

// The data are built once for the suite because the panel, the trait and the probe statistics are
// costly and the tests treat them as fixed input. Tests add files to the shared directory but must
// not alter the panel or the probes, or later tests would compute other expected rows.
class MultiSnp : public testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite() { delete d; }
    static Data* d;

    // Runs the program with the shared inputs placed before the caller's options. out is a bare
    // name inside the shared directory, and the three result files take it as their prefix.
    static RunResult run(std::vector<std::string> args, const std::string& out) {
        const std::vector<std::string> inputs = {
            "--bfile",          d->dir.file("ref"), "--gwas-summary", d->dir.file("gwas.ma"), "--beqtl-summary",
            d->dir.file("qtl"), "--zox-multi",      "--out",          d->dir.file(out)};
        args.insert(args.begin(), inputs.begin(), inputs.end());
        return run_zox(args);
    }
};
Data* MultiSnp::d = nullptr;

// The order matters twice: it sets the probe index that probe_index returns, and it sets the order
// in which random numbers are drawn for the probes. p4 has no causal SNP and stands for a probe
// that fails the threshold; p5 has values at k = 0, 2, ..., 148 only, which is 75 SNPs.
const std::vector<ProbeSpec>& probe_specs() {
    static const std::vector<ProbeSpec> specs = {
        {"p1", 1, 400000, {{row_of(1, 40), 1.5}, {row_of(1, 90), 1.2}, {row_of(1, 130), 1.0}}, 1},
        {"p2", 1, 1000000, {{row_of(1, 100), 1.5}}, 1},
        {"p3", 2, 500000, {{row_of(2, 50), 1.5}, {row_of(2, 110), 1.2}}, 1},
        {"p4", 2, 900000, {}, 1},
        {"p5", 1, 700000, {{row_of(1, 20), 1.2}, {row_of(1, 60), 1.2}}, 2},
    };
    return specs;
}

void MultiSnp::SetUpTestSuite() {
    d = new Data;
    d->panel = make_panel(2, kSnpsPerChr, 10000, 300, 77);
    // A single generator feeds the GWAS trait first and then each probe in turn. Adding a draw or
    // moving a probe therefore changes all the data made after it.
    std::mt19937_64 rng(5);
    // The trait shares causal SNPs with p1 (40 and 90) and p3 (50), so those probes have a signal
    // in both data sets, while p2's causal SNP is not one of the trait's.
    const std::vector<double> y =
        make_trait(d->panel, {{row_of(1, 40), 0.25}, {row_of(1, 90), 0.2}, {row_of(2, 50), 0.3}}, rng);
    marginal_stats(d->panel, y, d->gb, d->gs);
    std::vector<double> p(d->panel.size());
    for (size_t s = 0; s < p.size(); ++s) p[s] = chi1_tail_of_z(d->gb[s] / d->gs[s]);
    write_gwas(d->dir.file("gwas.ma"), d->panel, d->gb, d->gs, p);
    d->qtl = qtl_data_over(d->panel);
    for (const ProbeSpec& spec : probe_specs()) {
        std::vector<double> b, se;
        // The statistics cover the whole panel; rows below then limits which of them the probe
        // gets, so p5 lacks half of its chromosome.
        marginal_stats(d->panel, make_trait(d->panel, spec.causal, rng), b, se);
        std::vector<int> rows;
        for (int k = 0; k < kSnpsPerChr; k += spec.every) rows.push_back(row_of(spec.chr, k));
        add_probe(d->qtl, spec.name, spec.chr, spec.bp, b, se, rows);
    }
    write_plink(d->dir.file("ref"), d->panel);
    // The same probes are stored in both layouts, so that a run on either can be compared file by
    // file.
    write_test_besd_set(d->dir.file("qtl"), d->qtl, TestBesdWord::Sparse);
    write_test_besd_set(d->dir.file("qtl_dense"), d->qtl, TestBesdWord::Dense);
}

// Relies on SetUpTestSuite adding the probes in the order of the specs, which makes a position in
// the list an index into qtl as well. An unknown name gives -1, which callers must not use as an
// index.
int probe_index(const std::string& name) {
    const auto& specs = probe_specs();
    for (size_t j = 0; j < specs.size(); ++j)
        if (specs[j].name == name) return static_cast<int>(j);
    return -1;
}

// The tests of probe j on the panel rows of selection (instrument at t),
// named name on chromosome chr; false when the multi-SNP test has no instrument.
bool expected_tests(const Data& data, int j, const std::vector<int>& selection, int t, const std::string& name, int chr,
                    const Settings& s, Row* row) {
    const Panel& pn = data.panel;
    const TestQtlData& q = data.qtl;
    // Candidates are filled in the order of selection, so the positions in kept_candidates can be
    // looked up in selection later.
    std::vector<MultiSnpCandidate> cands;
    ExampleInputs in;
    in.gwas_b = data.gb;
    in.gwas_se = data.gs;
    in.dosage = pn.dosage;
    in.individuals = pn.individuals;
    // The HEIDI helper takes a list of probes, and this one is entry 0. The b and se lists run
    // parallel to selection, while the GWAS arrays and dosages stay indexed by panel row and are
    // reached through rows.
    in.rows.assign(1, selection);
    in.b.assign(1, {});
    in.se.assign(1, {});
    for (int r : selection) {
        // The candidate holds a pointer to the panel's dosages, so the panel must outlive the call
        // to expected_multi_snp.
        cands.push_back({&pn.dosage[r], q.beta[j][r], q.se[j][r], data.gb[r], data.gs[r]});
        in.b[0].push_back(q.beta[j][r]);
        in.se[0].push_back(q.se[j][r]);
    }
    row->multi = expected_multi_snp(cands, s.peqtl, s.ld_r2);
    // A negative count means that no SNP qualified as an instrument. The row then has nothing but
    // its multi part filled in and the caller must drop it.
    if (row->multi.kept < 0) return false;
    // t is a position in selection, not a panel row, so it has to be translated before any panel
    // array is read.
    const int r = selection[t];
    row->name = name;
    row->chr = chr;
    row->gene = q.probe_gene[j];
    row->probe_bp = q.probe_bp[j];
    row->snp = pn.snp[r];
    row->snp_chr = pn.chr[r];
    row->snp_bp = pn.bp[r];
    row->a1 = pn.a1[r];
    row->a2 = pn.a2[r];
    row->freq = pn.freq(r);
    row->b_g = data.gb[r];
    row->se_g = data.gs[r];
    row->p_g = chi1_tail_of_z(row->b_g / row->se_g);
    row->b_e = q.beta[j][r];
    row->se_e = q.se[j][r];
    row->p_e = chi1_tail_of_z(row->b_e / row->se_e);
    row->b_zox = row->b_g / row->b_e;
    // Delta-method error of the ratio b_g / b_e. With b_g 0.2, b_e 0.5 and both errors 0.05, the
    // numerator is 0.0001 + 0.000625 and the divisor 0.0625, which gives sqrt(0.0116), about
    // 0.108, for a ratio of 0.4.
    row->se_zox =
        std::sqrt((row->b_g * row->b_g * row->se_e * row->se_e + row->b_e * row->b_e * row->se_g * row->se_g) /
                  std::pow(row->b_e, 4));
    row->p_zox = chi1_tail_of_z(row->b_zox / row->se_zox);
    for (int k : row->multi.kept_candidates) row->names.push_back(pn.snp[selection[k]]);
    // The span starts from the first SNP and is widened by minimum and maximum, because a SNP set
    // may list its SNPs out of position order, as p3's set does with rs2_50 before rs2_49.
    row->lo_bp = row->hi_bp = pn.bp[selection[0]];
    for (int x : selection) {
        row->lo_bp = std::min(row->lo_bp, pn.bp[x]);
        row->hi_bp = std::max(row->hi_bp, pn.bp[x]);
    }
    if (s.heidi) {
        // HEIDI gets the whole selection, not the SNPs that survived pruning for the multi-SNP
        // test. The instrument t is not passed on either; the helper works from the values alone.
        std::vector<int> all(selection.size());
        for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
        bool pruned = false;
        row->p_heidi = expected_heidi_default(in, 0, all, HeidiOptions{}, &row->nsnp, &pruned);
    }
    return true;
}

// The row of probe j in probe mode, or false when it gives none.
bool expected_probe_row(const Data& data, int j, const Settings& s, Row* row) {
    const TestQtlData& q = data.qtl;
    const Panel& pn = data.panel;
    // The wider of the two windows decides which SNPs are read: --cis-wind 500 with --set-wind 900
    // gives 900000 bp. Without a set window the second term is -9000 and never wins. The 64-bit
    // factors keep large kb values from overflowing when multiplied.
    const int64_t cis = std::max<int64_t>(int64_t{s.cis_kb} * 1000, int64_t{s.set_wind_kb} * 1000);
    std::vector<int> ws;
    std::vector<double> z;
    int target = -1;
    for (size_t r = 0; r < pn.size(); ++r) {
        // A standard error of -9 marks a SNP at which the probe has no value, as at every second
        // SNP for p5. The distance test keeps SNPs that lie exactly on the edge of the window.
        if (q.se[j][r] == -9.0f || pn.chr[r] != q.probe_chr[j] || std::llabs(int64_t{pn.bp[r]} - q.probe_bp[j]) > cis)
            continue;
        // Has to come before the push: the current size of ws is the position this SNP is about to
        // take.
        if (pn.snp[r] == s.target) target = static_cast<int>(ws.size());
        ws.push_back(static_cast<int>(r));
        z.push_back(static_cast<double>(q.beta[j][r]) / q.se[j][r]);
    }
    // A named target that the probe lacks drops the probe rather than falling back to its top SNP.
    // With rs1_90 this removes p3 and p4, which lie on chromosome 2.
    if (ws.empty() || (!s.target.empty() && target < 0)) return false;
    std::vector<int> all(ws.size());
    for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
    const int t = s.target.empty() ? top_abs(z, all) : target;
    // The early threshold check applies to a top SNP only. A named target skips it, and the probe
    // can then still be dropped when expected_tests finds no instrument.
    if (s.target.empty() && chi1_tail_of_z(z[t]) > s.peqtl) return false;
    std::vector<int> selection;
    // t counts in ws and ts in selection. They are equal unless a window drops SNPs in front of
    // the instrument: with t at 50 and the first kept SNP at 30, ts becomes 20.
    int ts = t;
    if (s.set_wind_kb != -9) {
        // For an instrument at 200000 bp and a 300 kb window the bounds are max(0, -100000) = 0
        // and 500000, both inclusive.
        const int64_t w = int64_t{s.set_wind_kb} * 1000, bp = pn.bp[ws[t]];
        for (size_t k = 0; k < ws.size(); ++k) {
            // Recorded before the push, while the size of selection still equals the position the
            // instrument will get. The next condition keeps the instrument whatever the bounds
            // say, so ts always points at it.
            if (static_cast<int>(k) == t) ts = static_cast<int>(selection.size());
            if (static_cast<int>(k) == t || (pn.bp[ws[k]] >= std::max<int64_t>(0, bp - w) && pn.bp[ws[k]] <= bp + w))
                selection.push_back(ws[k]);
        }
    } else {
        selection = ws;
    }
    return expected_tests(data, j, selection, ts, q.probe_name[j], q.probe_chr[j], s, row);
}

// Rows come in probe order and dropped probes leave no gap, which is the order check_files expects
// of the lines in the files.
std::vector<Row> expected_probe_rows(const Data& data, const Settings& s) {
    std::vector<Row> rows;
    for (size_t j = 0; j < data.qtl.probe_name.size(); ++j) {
        Row r;
        if (expected_probe_row(data, static_cast<int>(j), s, &r)) rows.push_back(r);
    }
    return rows;
}

// The tolerance is relative because the cells hold rounded text: a wanted 0.5 may differ by 1e-5.
// The tiny constant keeps the bound above zero when the wanted value is 0.
void expect_near(const std::string& cell, double want, const std::string& what) {
    EXPECT_NEAR(std::stod(cell), want, 2e-5 * std::fabs(want) + 1e-300) << what << ": " << cell;
}

void check_cells(const std::vector<std::string>& c, const Row& w) {
    SCOPED_TRACE(w.name);
    // Guards the indexing below. A failed ASSERT leaves this function alone, so the caller goes on
    // to the next row.
    ASSERT_EQ(c.size(), 22u);
    EXPECT_EQ(c[0], w.name);
    EXPECT_EQ(c[1], std::to_string(w.chr));
    EXPECT_EQ(c[2], w.gene);
    EXPECT_EQ(c[3], std::to_string(w.probe_bp));
    EXPECT_EQ(c[4], w.snp);
    EXPECT_EQ(c[5], std::to_string(w.snp_chr));
    EXPECT_EQ(c[6], std::to_string(w.snp_bp));
    EXPECT_EQ(c[7], w.a1);
    EXPECT_EQ(c[8], w.a2);
    expect_near(c[9], w.freq, "Freq");
    expect_near(c[10], w.b_g, "b_GWAS");
    expect_near(c[11], w.se_g, "se_GWAS");
    expect_near(c[12], w.p_g, "p_GWAS");
    expect_near(c[13], w.b_e, "b_eQTL");
    expect_near(c[14], w.se_e, "se_eQTL");
    expect_near(c[15], w.p_e, "p_eQTL");
    expect_near(c[16], w.b_zox, "b_ZOX");
    expect_near(c[17], w.se_zox, "se_ZOX");
    expect_near(c[18], w.p_zox, "p_ZOX");
    // The program's tail of the independent statistic and eigenvalues, and
    // the tests' own saddle point (the program's normal tail is a polynomial
    // approximation good to about 1% this far out).
    expect_near(c[19], w.multi.p, "p_ZOX_multi");
    // Below 1e-15 the saddle point comparison is skipped and the cell is checked against w.multi.p
    // alone.
    if (w.multi.p_saddle > 1e-15) {
        EXPECT_NEAR(std::stod(c[19]), w.multi.p_saddle, 0.01 * w.multi.p_saddle) << "saddle point";
    }
    if (w.p_heidi > 0) {
        expect_near(c[20], w.p_heidi, "p_HEIDI");
        EXPECT_EQ(c[21], std::to_string(w.nsnp));
    } else {
        EXPECT_EQ(c[20], "NA");
        EXPECT_EQ(c[21], "NA");
    }
}

// Checks the three files of prefix against the expected rows (region lines
// only in probe mode).
void check_files(const std::string& prefix, const std::vector<Row>& want, bool regions) {
    const std::vector<std::string> lines = split_lines(read_file(prefix + ".mzox"));
    // One header line plus one line per row. The check must stop the function on failure, since
    // the loop reads lines[k + 1] without looking at the size again.
    ASSERT_EQ(lines.size(), want.size() + 1);
    EXPECT_EQ(lines[0],
              "probeID\tProbeChr\tGene\tProbe_bp\ttopSNP\ttopSNP_chr\ttopSNP_bp\tA1\tA2\tFreq\tb_GWAS\tse_GWAS\tp_"
              "GWAS\tb_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\tp_ZOX_multi\tp_HEIDI\tnsnp_HEIDI");
    std::string lists, region_lines;
    for (size_t k = 0; k < want.size(); ++k) {
        check_cells(tab_cells(lines[k + 1]), want[k]);
        // Each row adds a block to the SNP list: the probe's name, its kept SNPs one per line,
        // then the word end. The whole text is compared at once, so order and line breaks count
        // too.
        lists += want[k].name + "\n";
        for (const std::string& n : want[k].names) lists += n + "\n";
        lists += "end\n";
        region_lines += std::to_string(want[k].chr) + "\t" + std::to_string(want[k].lo_bp) + "\t" +
                        std::to_string(want[k].hi_bp) + "\t" + want[k].name + "\n";
    }
    EXPECT_EQ(read_file(prefix + ".snps4mzox.list"), lists);
    // Sets and gene regions are given by the user, so their runs are expected to leave the region
    // list without text.
    EXPECT_EQ(read_file(prefix + ".prbregion4mzox.list"), regions ? region_lines : "");
}

TEST_F(MultiSnp, ProbeModeAgreesWithTheTestComputedHere) {
    const std::vector<Row> want = expected_probe_rows(*d, Settings{});
    // The planted probes are there, with several SNPs kept after pruning.
    ASSERT_GE(want.size(), 4u);
    size_t several = 0;
    for (const Row& r : want) several += r.multi.kept >= 2;
    EXPECT_GE(several, 3u);
    RunResult r = run({}, "probes");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    check_files(d->dir.file("probes"), want, true);
    EXPECT_NE(
        r.out.find("\nMultiple-SNP ZOX and HEIDI analyses completed.\nZOX and heterogeneity analysis results of " +
                   std::to_string(want.size()) + " sets have been saved in the file [" + d->dir.file("probes.mzox") +
                   "].\nSNP sets included in multi-SNP ZOX have been saved in the "
                   "file [" +
                   d->dir.file("probes.snps4mzox.list") + "].\n"),
        std::string::npos)
        << r.out;
    // The driver's probe mode is quiet about probes that fail the threshold.
    EXPECT_EQ(r.out.find("WARNING: no SNP passed"), std::string::npos);
    // Dense storage gives the same files.
    RunResult dense =
        run_zox({"--bfile", d->dir.file("ref"), "--gwas-summary", d->dir.file("gwas.ma"), "--beqtl-summary",
                 d->dir.file("qtl_dense"), "--zox-multi", "--out", d->dir.file("dense")});
    ASSERT_EQ(dense.status, 0) << dense.out;
    // Compared as text, not within a tolerance: the storage layout must not change a single digit.
    for (const char* suffix : {".mzox", ".snps4mzox.list", ".prbregion4mzox.list"})
        EXPECT_EQ(read_file(d->dir.file("dense") + suffix), read_file(d->dir.file("probes") + suffix)) << suffix;
}

TEST_F(MultiSnp, WindowsThresholdsTargetAndHeidiOff) {
    struct Case {
        std::vector<std::string> args;
        Settings s;
        std::string shown;  // a line the run prints
    };
    // Each set of settings mirrors the options of one case below and has to be changed together
    // with them.
    Settings narrow, wide, unpruned, loose, target, off;
    narrow.set_wind_kb = 300;
    wide.cis_kb = 500;
    wide.set_wind_kb = 900;
    // A squared correlation cannot exceed 1, so this threshold removes nothing, which is why the
    // run must report 0 excluded SNPs.
    unpruned.ld_r2 = 1;
    loose.peqtl = 1e-3;
    target.target = "rs1_90";
    off.heidi = false;
    const std::vector<Case> cases = {
        {{"--set-wind", "300"}, narrow, "Extracting SNPs in a specified window around top-SNP/ref-SNP....\n"},
        {{"--cis-wind", "500", "--set-wind", "900"}, wide, "Cis-region window size is extended to 900Kb.\n"},
        {{"--ld-multi-snp", "1"}, unpruned, " SNPs passed LD-square threshold   1.00 and 0 SNPs are excluded.\n"},
        {{"--peqtl-zox", "1e-3"}, loose, "passed the p-value threshold 1.00e-03 and"},
        {{"--target-snp", "rs1_90"}, target, "WARNING: can't find target SNP rs1_90 for probe p3.\n"},
        {{"--heidi-off"}, off, "Extracting SNPs in the cis-region....\n"},
    };
    // Rows of a run without options, used to show that each case really changes something.
    const std::vector<Row> base = expected_probe_rows(*d, Settings{});
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.args[0]);
        const std::vector<Row> want = expected_probe_rows(*d, c.s);
        ASSERT_FALSE(want.empty());
        // Each case shows in the rows: other SNPs or other statistics.
        bool differs = want.size() != base.size();
        for (size_t i = 0; !differs && i < want.size(); ++i)
            differs = want[i].names != base[i].names || want[i].snp != base[i].snp ||
                      want[i].multi.p != base[i].multi.p || want[i].p_heidi != base[i].p_heidi;
        EXPECT_TRUE(differs);
        const std::string out = "case" + std::to_string(k);
        RunResult r = run(c.args, out);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        check_files(d->dir.file(out), want, true);
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        // 300 kb lies inside the default cis window of 2000 kb, so the run must not claim to have
        // extended it.
        if (c.s.set_wind_kb == 300) {
            EXPECT_EQ(r.out.find("extended"), std::string::npos);
        }
    }
}

TEST_F(MultiSnp, SnpSetsAndGeneRegions) {
    // p1's set names an unknown SNP and one SNP twice; p3's set spans two lines
    // of one; a set for a probe the data lack; a set without a known SNP; words
    // after the last end word.
    write_file(d->dir.file("sets.txt"),
               "p1\nrs1_40\nrs1_41\nrs1_90\nrs1_90\nrs_unknown\nrs1_130\nrs1_131\nEND\n\n"
               "p3 rs2_50 rs2_49\nrs2_110 rs2_111 end end\nnosuch rs1_10 END\np2 rs9_9 end\np5 rs1_20 rs1_60\n");
    struct Set {
        std::string name;
        std::vector<std::string> snps;
    };
    // What the reader should make of the file: the repeated rs1_90 counts once, rs_unknown is
    // dropped, and the order is that of the file, not of the panel.
    const std::vector<Set> sets = {{"p1", {"rs1_40", "rs1_41", "rs1_90", "rs1_130", "rs1_131"}},
                                   {"p3", {"rs2_50", "rs2_49", "rs2_110", "rs2_111"}}};
    std::vector<Row> want;
    const Panel& pn = d->panel;
    for (const Set& set : sets) {
        const int j = probe_index(set.name);
        // The selection follows the order in which the set names its SNPs, because expected_tests
        // takes its candidates in that order and the SNP list is written in it.
        std::vector<int> selection;
        std::vector<double> z;
        for (const std::string& n : set.snps)
            for (size_t r = 0; r < pn.size(); ++r)
                if (pn.snp[r] == n) {
                    selection.push_back(static_cast<int>(r));
                    z.push_back(static_cast<double>(d->qtl.beta[j][r]) / d->qtl.se[j][r]);
                }
        std::vector<int> all(z.size());
        for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
        Row row;
        // No top SNP threshold is applied first, unlike in probe mode. The assertion makes sure
        // the chosen SNPs still contain an instrument, since a dropped set would have no row to
        // compare.
        ASSERT_TRUE(expected_tests(*d, j, selection, top_abs(z, all), set.name, d->qtl.probe_chr[j], Settings{}, &row));
        want.push_back(row);
    }
    // With both files only the SNP sets are read.
    write_file(d->dir.file("genes.txt"), "1,300000,900000,p1\n2;450000;1200000;p3\nX 100 200 nogene\n");
    RunResult r = run({"--set-list", d->dir.file("sets.txt"), "--gene-list", d->dir.file("genes.txt")}, "sets");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    check_files(d->dir.file("sets"), want, false);
    // The count is taken before sets are matched to probes: 5 SNPs for p1, 4 for p3 and 1 for
    // nosuch make 10 in 3 sets. p2's set has no known SNP, and p5's words after the last end word
    // form no set.
    EXPECT_NE(r.out.find("\nReading SNP sets from [" + d->dir.file("sets.txt") +
                         "].\n10 SNPs in 3 sets have been "
                         "matched and included.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("nosuch is not found in BESD file.\n"), std::string::npos);

    EXPECT_EQ(r.out.find("Reading physical positions"), std::string::npos);

    // Gene regions: the probe's SNPs between start and end.
    std::vector<Row> genes;
    for (const auto& [name, lo, hi] :
         std::vector<std::tuple<std::string, int, int>>{{"p1", 300000, 900000}, {"p3", 450000, 1200000}}) {
        const int j = probe_index(name);
        std::vector<int> selection;
        std::vector<double> z;
        // Missing values need no check here because p1 and p3 have a value at each SNP of their
        // chromosome. A region for p5 would need the -9 test that probe mode makes.
        for (size_t r = 0; r < pn.size(); ++r)
            if (pn.chr[r] == d->qtl.probe_chr[j] && pn.bp[r] >= lo && pn.bp[r] <= hi) {
                selection.push_back(static_cast<int>(r));
                z.push_back(static_cast<double>(d->qtl.beta[j][r]) / d->qtl.se[j][r]);
            }
        std::vector<int> all(z.size());
        for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
        Row row;
        ASSERT_TRUE(expected_tests(*d, j, selection, top_abs(z, all), name, d->qtl.probe_chr[j], Settings{}, &row));
        genes.push_back(row);
    }
    RunResult g = run({"--gene-list", d->dir.file("genes.txt")}, "genes");
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    check_files(d->dir.file("genes"), genes, false);
    // All three regions are counted when they are read, nogene included, although it gives no row.
    EXPECT_NE(g.out.find("Physical positions of 3 genes have been include.\n"), std::string::npos);
    EXPECT_NE(g.out.find("nogene is not found in BESD file.\n"), std::string::npos);
}

TEST_F(MultiSnp, FailuresLeaveNoFiles) {
    write_file(d->dir.file("wrong_chr.txt"), "X 100 200 p2\n");  // p2 lies on chromosome 1, X is 23
    write_file(d->dir.file("two_chr.txt"), "p1 rs1_40 rs2_40 END\n");
    write_file(d->dir.file("bad_gene.txt"), "1 100 200 p1 +\n");
    struct Case {
        std::vector<std::string> args;
        // True when run supplies the shared inputs. False is for the case that leaves out --bfile,
        // which run would otherwise add.
        bool with_inputs;
        int status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"--gene-list", d->dir.file("wrong_chr.txt")},
         true,
         1,
         "Error: Inconsistency of probe chromosome of probe p2 in the BESD file and the set file.\nCurrently this "
         "software only supports multi-SNP ZOX analysis for the cis-region.\n"},
        {{"--set-list", d->dir.file("two_chr.txt")},
         true,
         1,
         "ERROR: SNPs from different chromosomes found in SNP set: p1.\n"},
        {{"--gene-list", d->dir.file("bad_gene.txt")}, true, 1, "Error: in line \"1 100 200 p1 +\"."},
        {{"--set-list", d->dir.file("missing.txt")},
         true,
         1,
         "Error: can not open the file [" + d->dir.file("missing.txt") + "] to read."},
        {{"--ld-lower-limit", "0.95"}, true, 1, "ERROR: --ld-min 0.950000 is larger than --ld-top 0.900000.\n"},
        // The reference is needed also when HEIDI is off.
        {{"--gwas-summary", d->dir.file("gwas.ma"), "--beqtl-summary", d->dir.file("qtl"), "--heidi-off"},
         false,
         1,
         "Error: please input Plink file for ZOX analysis by the flag --bfile."},
        // p3 has no value at a SNP of chromosome 1.
        {{"--extract-probe", d->dir.file("p3.txt"), "--extract-snp", d->dir.file("rs1_0.txt")},
         true,
         1,
         "No data included from " + d->dir.file("qtl") + " in the analysis.\n"},
    };
    // The cases above hold just the paths, so these files can be written late, but they must exist
    // before the loop starts the runs.
    write_file(d->dir.file("p3.txt"), "p3\n");
    write_file(d->dir.file("rs1_0.txt"), "rs1_0\n");
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.text);
        const std::string out = "fail" + std::to_string(k);
        std::vector<std::string> args = c.args;
        // Arguments that bypass run lack the analysis flag and the output prefix, so both are
        // added here.
        if (!c.with_inputs) args.insert(args.end(), {"--zox-multi", "--out", d->dir.file(out)});
        RunResult r = c.with_inputs ? run(args, out) : run_zox(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The two streams are joined because the cases do not say on which one a message appears.
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
        // A failed run must leave none of the three files, so that a partial result cannot be
        // mistaken for a finished one.
        for (const char* suffix : {".mzox", ".snps4mzox.list", ".prbregion4mzox.list"})
            EXPECT_FALSE(file_exists(d->dir.file(out) + suffix)) << suffix;
    }
}

// Reads the inputs on the first call and hands the same objects to each later caller, so the tests
// that use it can run in any order or alone.
Loaded& loaded(Data& data) {
    if (data.loaded) return *data.loaded;
    data.loaded = std::make_unique<Loaded>();
    Loaded* l = data.loaded.get();
    Options opt;
    opt.bfile = data.dir.file("ref");
    opt.gwas_summary = data.dir.file("gwas.ma");
    opt.eqtl_first = data.dir.file("qtl");
    opt.out_prefix = data.dir.file("loaded");
    GwasAnalysisInputs how;
    how.reference_always = true;
    // EXPECT is used because ASSERT needs a function that returns void. A failed read is reported
    // here, yet the object is still returned to the test.
    Captured c = capture([&] { read_gwas_analysis_inputs(opt, l->reference, l->gwas, l->qtl, how); });
    EXPECT_FALSE(c.ended) << c.message;
    return *l;
}

TEST_F(MultiSnp, InMemoryRecordsAreTheRowsOfTheFiles) {
    Loaded& l = loaded(*d);
    // Left at its defaults, which have to agree with those of Settings{} for the comparison with
    // expected_probe_rows below.
    ProbeLoopSettings s;
    // Starting with three records shows that the loop clears the vector: if it appended, the size
    // check against the file's lines would fail.
    std::vector<ZoxResult> records(3);  // replaced by the loop
    LoopOutput mem_out(records);
    Captured mem = capture([&] { run_multi_snp_probe_loop(mem_out, l.reference, l.gwas, l.qtl, s); });
    ASSERT_FALSE(mem.ended) << mem.message;
    // The routine prints its skip warning; nothing at its end in memory.
    EXPECT_NE(mem.out.find("WARNING: no SNP passed the p-value threshold 5.000000e-08 for Multiple-SNP ZOX analysis "
                           "for probe p4.\n"),
              std::string::npos);
    EXPECT_EQ(mem.out.find("analyses completed"), std::string::npos);
    // The routine's file form writes the files the driver writes.
    const std::string prefix = d->dir.file("routine");
    // The SNP list comes first and the region list second; swapping them would put each text into
    // the other file.
    LoopOutput files(prefix + ".mzox", {prefix + ".snps4mzox.list", prefix + ".prbregion4mzox.list"});
    Captured file = capture([&] { run_multi_snp_probe_loop(files, l.reference, l.gwas, l.qtl, s); });
    ASSERT_FALSE(file.ended) << file.message;
    // Ties the files to the independent results first, so the comparison of records with file text
    // below rests on checked rows.
    check_files(prefix, expected_probe_rows(*d, Settings{}), true);

    const std::vector<std::string> lines = split_lines(read_file(prefix + ".mzox"));
    ASSERT_EQ(records.size() + 1, lines.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const ZoxResult& r = records[k];
        const std::vector<std::string> c = tab_cells(lines[k + 1]);
        SCOPED_TRACE(r.probe_id);
        EXPECT_EQ(c[0], r.probe_id);
        EXPECT_EQ(c[1], std::to_string(r.probe_chr));
        EXPECT_EQ(c[2], r.gene);
        EXPECT_EQ(c[3], std::to_string(r.probe_bp));
        EXPECT_EQ(c[4], r.snp);
        EXPECT_EQ(c[6], std::to_string(r.snp_bp));
        EXPECT_EQ(c[7], r.a1);
        EXPECT_EQ(r.orientation, '+');
        // Index i stands for column 9 + i. The zeros fill the places of the two p-value columns 12
        // and 15, which the loop skips because they are compared as exact text afterwards.
        const float reals[] = {r.freq, r.b_gwas, r.se_gwas, 0, r.b_eqtl, r.se_eqtl, 0, r.b_zox, r.se_zox};
        for (int i : {0, 1, 2, 4, 5, 7, 8}) EXPECT_NEAR(std::stod(c[9 + i]), reals[i], 1e-5 * std::fabs(reals[i])) << i;
        EXPECT_EQ(c[12], double_to_sci_string(r.p_gwas));
        EXPECT_EQ(c[15], double_to_sci_string(r.p_eqtl));
        EXPECT_EQ(c[18], double_to_sci_string(r.p_zox));
        EXPECT_EQ(c[19], double_to_sci_string(r.p_zox_multi));
        if (r.p_heidi > 0) {
            EXPECT_EQ(c[20], double_to_sci_string(r.p_heidi));
            // The record holds one less than the printed count: a stored 19 appears as 20 in the
            // file.
            EXPECT_EQ(c[21], std::to_string(r.nsnp_heidi + 1));
        } else {
            EXPECT_EQ(c[20], "NA");
        }
    }
}

TEST_F(MultiSnp, OverlapCorrelationOfTheRoutine) {
    Loaded& l = loaded(*d);
    ProbeLoopSettings s;
    s.sample_overlap = true;
    // A minimum of 0 common SNPs would let an empty list through if the loop compared the count
    // with the minimum alone, which makes this the edge case to test.
    s.mmecs = 0;
    // No SNP has both |z| below the bound of pmecs 0.999: every probe is
    // skipped, also with a minimum count of 0.
    s.pmecs = 0.999;
    std::vector<ZoxResult> records;
    LoopOutput none(records);
    Captured c = capture([&] { run_multi_snp_probe_loop(none, l.reference, l.gwas, l.qtl, s); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_TRUE(records.empty());
    // The message prints the minimum count, hence the odd wording "less than 0".
    EXPECT_NE(c.out.find("WARNING: less than 0 common SNPs obtained from the cis-region of probe p1 at a p-value "
                         "threshold 9.99e-01.\n probe p1 is skipped.\n "),
              std::string::npos)
        << c.out;
    // With the default the correlation is estimated and only HEIDI uses it.
    s.pmecs = 0.01;
    s.mmecs = 2;
    LoopOutput some(records);
    Captured e = capture([&] { run_multi_snp_probe_loop(some, l.reference, l.gwas, l.qtl, s); });
    ASSERT_FALSE(e.ended) << e.message;
    EXPECT_NE(e.out.find("The estimated correlation is "), std::string::npos);
    // These rows are computed without any overlap correlation and still apply, because the
    // single-SNP and multi-SNP p-values must not depend on it. HEIDI values are left out of the
    // comparison for that reason.
    const std::vector<Row> want = expected_probe_rows(*d, Settings{});
    ASSERT_EQ(records.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(records[k].snp, want[k].snp);
        // The tolerance is tighter than for the files, since stored numbers are compared here and
        // not rounded text.
        EXPECT_NEAR(records[k].p_zox_multi, want[k].multi.p, 1e-6 * want[k].multi.p);
        EXPECT_NEAR(records[k].p_zox, want[k].p_zox, 1e-6 * want[k].p_zox);
    }
}

}  // namespace
