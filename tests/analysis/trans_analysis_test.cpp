// The trans analysis end to end on a generated reference with planted trans
// eQTLs, against regions, instruments, ZOX and HEIDI values computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/example_data.h"
#include "support/qtl_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// Generates one panel with GWAS and eQTL statistics, works out which trans regions and instruments
// should be reported, and compares the program's output tables with that answer. For each probe,
// trans_entries drops the cis SNPs, expected_regions groups the rest, and expected_rows picks an
// instrument per region. The suite setup does this once and writes the input files. The tests
// share that data and each write to their own output names. Expected values start from
// single-precision effects and standard errors, because rounding can move a borderline SNP across
// the threshold.
constexpr int kSnpsPerChr = 150;
constexpr int kSpacing = 10000;
// This and kCisWindow are in base pairs, while the options in base_args are in kilobases. Change
// both places together, or the expected regions no longer describe the run.
constexpr int64_t kTransWindow = 100000;  // --trans-wind 100
constexpr int64_t kCisWindow = 500000;    // --cis-wind 500
constexpr double kThreshold = 5e-8;

// Panel row of SNP k on chromosome chr, where chr counts from 1 and k from 0: row_of(2, 75) = 1 *
// 150 + 75 = 225. Keep k below 150, or the row falls on the next chromosome.
int row_of(int chr, int k) { return (chr - 1) * kSnpsPerChr + k; }

struct Probe {
    std::string name;
    int chr;
    int bp;
    // Pairs of panel row and effect size, handed to make_trait. An empty list gives a probe with
    // no planted eQTL.
    std::vector<std::pair<int, double>> causal;
};

// One SNP left after the cis filter. Its index in the entry list differs from its panel row as
// soon as a cis SNP before it has been dropped, so row keeps the way back to the panel.
struct Entry {
    int row;
    int chr;
    int64_t bp;
    double z;  // stored float effect over stored float se
    bool significant;
};

struct Region {
    int chr;
    int64_t left, right;
    std::vector<int> members;  // entry indices, in the order the region takes them
};

// The probe's trans entries: every SNP outside its cis window, by position.
std::vector<Entry> trans_entries(const Panel& panel, const Probe& p, const std::vector<float>& b,
                                 const std::vector<float>& se) {
    std::vector<Entry> out;
    for (size_t s = 0; s < panel.size(); ++s) {
        // The bound is inclusive: for a probe at 300000 on its own chromosome, a SNP at 800000 is
        // still cis and one at 800001 is trans. SNPs on other chromosomes are kept whatever their
        // position.
        if (panel.chr[s] == p.chr && std::llabs(int64_t{panel.bp[s]} - p.bp) <= kCisWindow) continue;
        // Significance is decided on the quotient rounded to float, while z keeps the double
        // quotient for ranking instruments later. The two can disagree for a SNP right at the
        // threshold.
        const float zf = b[s] / se[s];
        out.push_back({static_cast<int>(s), panel.chr[s], panel.bp[s], static_cast<double>(b[s]) / se[s],
                       chi1_tail_of_z(zf) <= kThreshold});
    }
    return out;
}

// Regions as sets: significant entries chain while their gaps stay within the
// trans window; a chain takes the entries within the window left of its first
// member and every later entry up to the window beyond its last member, and
// joins the previous region of its chromosome when its left window reaches
// an entry at or before that region's right bound.
std::vector<Region> expected_regions(const std::vector<Entry>& e) {
    // Relies on entries being grouped by chromosome and ascending in position, the order in which
    // trans_entries walks the panel.
    std::vector<Region> regions;
    size_t i = 0;
    while (i < e.size()) {
        if (!e[i].significant) {
            ++i;
            continue;
        }
        const size_t first = i;
        size_t last_sig = i;
        // The gap is measured from the latest significant entry, not from the first, so a chain
        // can be longer than the window. Significant entries at 1000000, 1080000 and 1170000 form
        // one chain; the next at 1280000 is 110000 further on and ends it. Entries that are not
        // significant neither extend nor break the chain.
        for (size_t j = i + 1; j < e.size() && e[j].chr == e[first].chr; ++j)
            if (e[j].significant && e[j].bp - e[last_sig].bp <= kTransWindow)
                last_sig = j;
            else if (e[j].significant)
                break;
        std::vector<int> left_taken;
        bool merge = false;
        // This bound, cut off at 0, survives only when no entry lies within the window on the
        // left. Otherwise left becomes the position of the furthest entry reached.
        int64_t left = std::max<int64_t>(0, e[first].bp - kTransWindow);
        // Walks away from the first member, so the left entries are collected nearest first. That
        // order carries into members and decides ties between instruments.
        for (size_t j = first; j-- > 0 && e[j].chr == e[first].chr && e[first].bp - e[j].bp <= kTransWindow;) {
            left = e[j].bp;
            // With entries every 10000, a previous right bound of 1000000 and a chain starting at
            // 1090000, the walk takes 1080000 down to 1010000 and then meets 1000000, which merges
            // the two. That entry already belongs to the previous region, so stopping before the
            // push keeps it from being listed twice.
            if (!regions.empty() && regions.back().chr == e[first].chr && e[j].bp <= regions.back().right) {
                merge = true;
                break;
            }
            left_taken.push_back(static_cast<int>(j));
        }
        std::vector<int> right_taken;
        // As on the left, the plain window edge stays only when no entry follows within reach;
        // otherwise right is the position of the last entry taken.
        int64_t right = e[first].bp + kTransWindow;
        // The limit is counted from the last significant entry, so this loop also collects the
        // later members of the chain itself.
        for (size_t j = first + 1; j < e.size() && e[j].chr == e[first].chr && e[j].bp <= e[last_sig].bp + kTransWindow;
             ++j) {
            right_taken.push_back(static_cast<int>(j));
            right = e[j].bp;
        }
        // The first significant entry leads, then the left entries going outwards, then the right
        // ones in ascending order. expected_rows lets the later of two near-equal members win, so
        // another order could change the instrument.
        std::vector<int> members = {static_cast<int>(first)};
        members.insert(members.end(), left_taken.begin(), left_taken.end());
        members.insert(members.end(), right_taken.begin(), right_taken.end());
        // The merged region keeps its old left bound and gets the new right bound. The new members
        // go behind the existing ones, each chain in its own order.
        if (merge) {
            regions.back().right = right;
            regions.back().members.insert(regions.back().members.end(), members.begin(), members.end());
        } else {
            regions.push_back({e[first].chr, left, right, members});
        }
        // Resuming behind the last entry taken skips no significant SNP: the next one on this
        // chromosome is more than a window beyond last_sig, hence outside right_taken.
        i = right_taken.empty() ? first + 1 : static_cast<size_t>(right_taken.back()) + 1;
    }
    return regions;
}

// Holds everything the tests share. qb and qse have one vector per probe, in the order of probes,
// each indexed by panel row.
struct Fixture {
    TempDir dir;
    Panel panel;
    std::vector<Probe> probes;
    std::vector<double> gwas_b, gwas_se, gwas_p;
    std::vector<std::vector<float>> qb, qse;
    TestQtlData qtl;
};

void build(Fixture& f) {
    f.panel = make_panel(3, kSnpsPerChr, kSpacing, 300, 77);
    // The trans SNPs planted here also get an effect on the GWAS trait below. prb_c has no causal
    // SNP and serves the check for the warning about a probe without trans-eQTLs.
    f.probes = {
        {"prb_a", 1, 300000, {{row_of(2, 75), 0.7}, {row_of(1, 25), 0.8}}},  // the cis eQTL is left out
        {"prb_b", 3, 750000, {{row_of(1, 120), 0.7}, {row_of(2, 20), 0.7}}},
        {"prb_c", 2, 500000, {}},
        {"prb_d", 1, 100000, {{row_of(1, 130), 0.8}}},  // trans on its own chromosome
    };
    std::mt19937_64 rng(5);
    std::vector<double> g = make_trait(
        f.panel, {{row_of(2, 75), 0.4}, {row_of(1, 120), 0.4}, {row_of(2, 20), 0.3}, {row_of(1, 130), 0.3}}, rng);
    marginal_stats(f.panel, g, f.gwas_b, f.gwas_se);
    for (size_t s = 0; s < f.panel.size(); ++s) f.gwas_p.push_back(chi1_tail_of_z(f.gwas_b[s] / f.gwas_se[s]));
    f.qtl = qtl_data_over(f.panel);
    std::vector<int> all(f.panel.size());
    // An identity list: each probe is stored with a value for each panel SNP, so a panel row also
    // indexes its effects.
    for (size_t s = 0; s < all.size(); ++s) all[s] = static_cast<int>(s);
    for (const Probe& p : f.probes) {
        std::vector<double> b, se;
        marginal_stats(f.panel, make_trait(f.panel, p.causal, rng), b, se);
        add_probe(f.qtl, p.name, p.chr, p.bp, b, se, all);
        // Read back from the stored data rather than from b and se, so the expectations start from
        // the same single-precision numbers that go into the files.
        f.qb.push_back(f.qtl.beta.back());
        f.qse.push_back(f.qtl.se.back());
    }
}

void expect_near(const std::string& cell, double want, const std::string& what) {
    const double got = std::stod(cell);
    // The tolerance is relative: an expected 0.5 may be off by 0.00001. The tiny constant keeps it
    // above zero when the expected value is 0. std::stod throws on text such as NA, so use this
    // only for cells that must hold a number.
    EXPECT_NEAR(got, want, 2e-5 * std::fabs(want) + 1e-300) << what << ": " << cell;
}

struct ExpectedRow {
    std::string probe;
    Region region;
    std::vector<int> ws_rows;  // SNP rows of the region, in member order
    int instrument = 0;        // SNP row
    int probe_index = 0;
};

std::vector<ExpectedRow> expected_rows(const Fixture& f) {
    std::vector<ExpectedRow> rows;
    for (size_t j = 0; j < f.probes.size(); ++j) {
        const std::vector<Entry> e = trans_entries(f.panel, f.probes[j], f.qb[j], f.qse[j]);
        for (const Region& r : expected_regions(e)) {
            ExpectedRow x{f.probes[j].name, r, {}, 0, static_cast<int>(j)};
            // Indices in members refer to the entry list e, whereas ws_rows and instrument are
            // panel rows.
            int best = r.members[0];
            for (int m : r.members) {
                x.ws_rows.push_back(e[m].row);
                // Takes the largest absolute z, but a member less than 1e-6 below the current best
                // still replaces it. With 8.0000005 followed by 8.0 the difference is 5e-7, so the
                // later one wins.
                if (std::fabs(e[best].z) - std::fabs(e[m].z) < 1e-6) best = m;
            }
            x.instrument = e[best].row;
            // The region was opened on the float quotient; here the chosen instrument must pass
            // again with its double z, so a borderline region can still drop out.
            if (chi1_tail_of_z(e[best].z) <= 5e-8) rows.push_back(x);
        }
    }
    return rows;
}

// The generated data as the cis test support reads them, with the GWAS
// values narrowed to single precision as the trans analysis holds them.
ExampleInputs as_example_inputs(const Fixture& f) {
    ExampleInputs in;
    in.snp = f.panel.snp;
    in.chr = f.panel.chr;
    in.bp = f.panel.bp;
    in.a1 = f.panel.a1;
    in.a2 = f.panel.a2;
    for (size_t s = 0; s < f.panel.size(); ++s) {
        in.gwas_b.push_back(static_cast<float>(f.gwas_b[s]));
        in.gwas_se.push_back(static_cast<float>(f.gwas_se[s]));
        // The p-value stays in double precision, unlike the effect and standard error above.
        in.gwas_p.push_back(f.gwas_p[s]);
    }
    std::vector<int> all(f.panel.size());
    for (size_t s = 0; s < all.size(); ++s) all[s] = static_cast<int>(s);
    for (size_t j = 0; j < f.probes.size(); ++j) {
        in.probe.push_back(f.probes[j].name);
        in.rows.push_back(all);
        in.b.push_back(f.qb[j]);
        in.se.push_back(f.qse[j]);
    }
    in.individuals = f.panel.individuals;
    in.dosage = f.panel.dosage;
    return in;
}

// Leaves out --bfile, since runs with --heidi-off do without it; tests that need the reference
// insert it themselves.
std::vector<std::string> base_args(const Fixture& f, const std::string& qtl, const std::string& out) {
    return {"--gwas-summary",
            f.dir.file("gwas.ma"),
            "--beqtl-summary",
            qtl,
            "--trans",
            "--cis-wind",
            "500",
            "--trans-wind",
            "100",
            "--out",
            out};
}

class TransAnalysis : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        build(*fx);
        // The expected rows depend on the eQTL values only, so changing a GWAS p-value afterwards
        // leaves them valid. The change must still come before write_gwas, or the file and the
        // fixture would differ.
        rows = new std::vector<ExpectedRow>(expected_rows(*fx));
        // A GWAS p-value below the single-precision range at the first
        // instrument must reach the table as it is.
        fx->gwas_p[rows->at(0).instrument] = 3e-50;
        write_plink(fx->dir.file("ref"), fx->panel);
        write_gwas(fx->dir.file("gwas.ma"), fx->panel, fx->gwas_b, fx->gwas_se, fx->gwas_p);
        write_test_besd_set(fx->dir.file("sparse"), fx->qtl, TestBesdWord::Sparse);
        write_test_besd_set(fx->dir.file("dense"), fx->qtl, TestBesdWord::Dense);
    }
    static void TearDownTestSuite() {
        delete rows;
        delete fx;
    }
    static Fixture* fx;
    static std::vector<ExpectedRow>* rows;
};
Fixture* TransAnalysis::fx = nullptr;
std::vector<ExpectedRow>* TransAnalysis::rows = nullptr;

TEST_F(TransAnalysis, PlantedRegionsInstrumentsAndStatistics) {
    const Fixture& f = *fx;
    // The layout plants regions on the probe's own chromosome and on two others.
    ASSERT_GE(rows->size(), 4u);
    std::vector<std::string> args = base_args(f, f.dir.file("sparse"), f.dir.file("out"));
    args.insert(args.begin(), {"--bfile", f.dir.file("ref")});
    RunResult r = run_zox(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING: no trans-eQTL for probe prb_c at the p-value threshold 5.000000e-08.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Results of " + std::to_string(rows->size()) + " probes have been saved in file"),
              std::string::npos);
    // The program appends .zox to the name given with --out. The table has one header line, then
    // the rows in the order of expected_rows: by probe, then by region.
    std::vector<std::string> lines = split_lines(read_file(f.dir.file("out.zox")));
    ASSERT_EQ(lines.size(), rows->size() + 1);
    EXPECT_EQ(lines[0],
              "probeID\tProbeChr\tGene\tProbe_bp\ttrans_chr\ttrans_leftBound\ttrans_rightBound\ttopSNP\ttopSNP_chr\t"
              "topSNP_bp\tA1\tA2\tFreq\tb_GWAS\tse_GWAS\tp_GWAS\tb_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\t"
              "p_HEIDI\tnsnp_HEIDI");
    const ExampleInputs in = as_example_inputs(f);
    bool own_chromosome = false;
    for (size_t k = 0; k < rows->size(); ++k) {
        const ExpectedRow& x = (*rows)[k];
        const Probe& p = f.probes[x.probe_index];
        SCOPED_TRACE(x.probe + " region on chr " + std::to_string(x.region.chr));
        std::vector<std::string> c = tab_cells(lines[k + 1]);
        ASSERT_EQ(c.size(), 24u);
        const int s = x.instrument;
        EXPECT_EQ(c[0], p.name);
        EXPECT_EQ(c[2], "gene_" + p.name);
        EXPECT_EQ(c[4], std::to_string(x.region.chr));
        EXPECT_EQ(c[5], std::to_string(x.region.left));
        EXPECT_EQ(c[6], std::to_string(x.region.right));
        EXPECT_EQ(c[7], f.panel.snp[s]);
        EXPECT_EQ(c[9], std::to_string(f.panel.bp[s]));
        EXPECT_EQ(c[10], f.panel.a1[s]);
        own_chromosome |= x.region.chr == p.chr;
        // Narrowed to float first and then widened, so that the ratio and its variance below start
        // from the rounded values.
        const double bg = static_cast<float>(f.gwas_b[s]), sg = static_cast<float>(f.gwas_se[s]);
        const double be = f.qb[x.probe_index][s], se = f.qse[x.probe_index][s];
        expect_near(c[12], f.panel.freq(s), "Freq");
        expect_near(c[13], bg, "b_GWAS");
        expect_near(c[14], sg, "se_GWAS");
        char p_text[64];
        std::snprintf(p_text, sizeof p_text, "%e", f.gwas_p[s]);
        EXPECT_EQ(c[15], p_text);
        expect_near(c[16], be, "b_eQTL");
        expect_near(c[18], chi1_tail_of_z(be / se), "p_eQTL");
        // The variance of the ratio combines both standard errors. With bg 0.2, sg 0.05, be 0.5
        // and se 0.05, bz is 0.4 and vz is (0.0001 + 0.000625) / 0.0625 = 0.0116, giving a
        // standard error of about 0.108.
        const double bz = bg / be, vz = (bg * bg * se * se + be * be * sg * sg) / std::pow(be, 4);
        expect_near(c[19], bz, "b_ZOX");
        expect_near(c[20], std::sqrt(vz), "se_ZOX");
        expect_near(c[21], chi1_tail_of_z(bz / std::sqrt(vz)), "p_ZOX");
        int m = -9;
        bool pruned = false;
        const double ph = expected_heidi_default(in, x.probe_index, x.ws_rows, HeidiOptions{}, &m, &pruned);
        // A result that is not positive means no HEIDI p-value is expected, and the table must
        // then show NA.
        if (ph > 0) {
            expect_near(c[22], ph, "p_HEIDI");
            EXPECT_EQ(c[23], std::to_string(m));
        } else {
            EXPECT_EQ(c[22], "NA");
        }
    }
    EXPECT_TRUE(own_chromosome);
    EXPECT_EQ(tab_cells(lines[1])[15], "3.000000e-50");
}

TEST_F(TransAnalysis, DenseAndSparseStorageGiveTheSameTable) {
    const Fixture& f = *fx;
    for (const char* set : {"sparse", "dense"}) {
        std::vector<std::string> args = base_args(f, f.dir.file(set), f.dir.file(std::string("st_") + set));
        args.insert(args.begin(), {"--bfile", f.dir.file("ref")});
        RunResult r = run_zox(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // The whole files are compared as text. The test above checks the sparse table against
    // computed values, so equality here extends that check to dense storage.
    EXPECT_EQ(read_file(f.dir.file("st_sparse.zox")), read_file(f.dir.file("st_dense.zox")));
}

TEST_F(TransAnalysis, HeidiOffUsesTheQtlFrequencyAndNoReference) {
    const Fixture& f = *fx;
    std::vector<std::string> args = base_args(f, f.dir.file("sparse"), f.dir.file("off"));
    args.push_back("--heidi-off");
    RunResult r = run_zox(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("PLINK"), std::string::npos);
    EXPECT_NE(r.out.find("INFO: the HEIDI test for probe prb_a is skipped because HEIDI test is turned off"),
              std::string::npos);
    std::vector<std::string> lines = split_lines(read_file(f.dir.file("off.zox")));
    ASSERT_EQ(lines.size(), rows->size() + 1);
    for (size_t k = 0; k < rows->size(); ++k) {
        std::vector<std::string> c = tab_cells(lines[k + 1]);
        // Without a reference panel the frequency has to come from the eQTL data, whereas the run
        // with --bfile is checked against the panel's own frequency.
        expect_near(c[12], f.qtl.snp_freq[(*rows)[k].instrument], "Freq");
        EXPECT_EQ(c[22], "NA");
        EXPECT_EQ(c[23], "NA");
    }
}

TEST_F(TransAnalysis, TargetSnpTestsOnlyItsRegion) {
    const Fixture& f = *fx;
    const ExpectedRow& x = rows->at(0);
    // A member of the first region that is not its instrument.
    int target = -1;
    // Keeps the last member that is not the instrument; target stays -1 if the region has no other
    // member, and the assertion below then ends the test.
    for (int s : x.ws_rows)
        if (s != x.instrument) target = s;
    ASSERT_GE(target, 0);
    std::vector<std::string> args = base_args(f, f.dir.file("sparse"), f.dir.file("target"));
    args.insert(args.end(), {"--heidi-off", "--target-snp", f.panel.snp[target]});
    RunResult r = run_zox(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING: can't find target SNP " + f.panel.snp[target] + " for probe"), std::string::npos);
    std::vector<std::string> lines = split_lines(read_file(f.dir.file("target.zox")));
    ASSERT_GE(lines.size(), 2u);
    std::vector<std::string> c = tab_cells(lines[1]);
    EXPECT_EQ(c[0], x.probe);
    // The chosen target must stand in the instrument column although another SNP of the region was
    // selected by z.
    EXPECT_EQ(c[7], f.panel.snp[target]);
    // The header names the instrument topSNP also for a target SNP.
    EXPECT_EQ(tab_cells(lines[0])[7], "topSNP");
}

TEST_F(TransAnalysis, InputAndOptionFailures) {
    const Fixture& f = *fx;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    const std::string gwas = f.dir.file("gwas.ma"), qtl = f.dir.file("sparse");
    // The first case neither gives --bfile nor turns HEIDI off. The others turn it off, so the
    // missing reference does not hide the error they are after. In the third, 0.95 exceeds the
    // upper limit of 0.9 that applies when none is given.
    const std::vector<Case> cases = {
        {{"--gwas-summary", gwas, "--beqtl-summary", qtl, "--trans"},
         1,
         "Error: please input Plink file for ZOX analysis by the flag --bfile."},
        {{"--heidi-off", "--beqtl-summary", qtl, "--trans"},
         1,
         "Error: please input GWAS summary data for ZOX analysis by the flag --gwas-summary."},
        {{"--heidi-off", "--gwas-summary", gwas, "--beqtl-summary", qtl, "--trans", "--ld-lower-limit", "0.95"},
         1,
         "ERROR: --ld-min 0.950000 is larger than --ld-top 0.900000.\n"},
        {{"--heidi-off", "--disable-freq-ck", "--gwas-summary", gwas, "--beqtl-summary", qtl, "--trans", "--out",
          f.dir.file("nofolder/x")},
         1,
         "ERROR: can not write the output file " + f.dir.file("nofolder/x") + ".zox: the folder " +
             f.dir.file("nofolder") + " does not exist or is not writable.\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_zox(c.args);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // Both streams are searched together, so a case does not fix which of them carries the
        // message.
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    }
}

}  // namespace
