/*
 * Runs the program on one generated example and compares its .zox table, messages and exit status
 * with values that the test support code computes from the same inputs. The example is built once
 * and shared; run_cis adds options to a common command line and parses the table, and two checkers
 * recompute the ZOX cells and the HEIDI cells row by row. Cells are addressed by column position,
 * so a change in the table's layout breaks the checks. A failed run yields an empty table, which
 * is why the status is checked before the table is used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/example_data.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// The generated files live in dir under the common path prefix, and in holds their contents as
// read back, from which the expected values are computed.
struct Example {
    TempDir dir;
    std::string prefix;
    ExampleInputs in;
};

// Builds the example on the first call and returns the same object afterwards. The tests therefore
// share one folder and one set of inputs: they should leave in unchanged and pick output names
// that do not collide with another test's.
Example& example() {
    static std::unique_ptr<Example> e;
    if (!e) {
        e = std::make_unique<Example>();
        e->prefix = make_example(e->dir, "demo", {});
        e->in = read_example(e->prefix);
    }
    return *e;
}

// Runs the cis analysis on the example with extra options; returns the table.
std::map<std::string, std::vector<std::string>> run_cis(const std::vector<std::string>& extra, RunResult* run,
                                                        const std::string& out_name, std::string* header = nullptr) {
    Example& e = example();
    std::vector<std::string> args = {"--bfile",         e.prefix, "--gwas-summary", e.prefix + ".ma",
                                     "--beqtl-summary", e.prefix, "--out",          e.dir.file(out_name)};
    // Extra options follow the common ones, so a case adds its options without repeating the input
    // files.
    args.insert(args.end(), extra.begin(), extra.end());
    *run = run_zox(args);
    // An empty map also stands for a failed run, so a caller that expects an empty table has to
    // check the status as well.
    if (run->status != 0) return {};
    return read_zox(e.dir.file(out_name) + ".zox", header);
}

// The tolerance is relative: a wanted 2 admits a difference of 2e-5. The added 1e-300 keeps the
// bound above zero when the wanted value is 0.
void expect_close(const std::string& cell, double want, const std::string& what) {
    double got = std::stod(cell);
    EXPECT_LE(std::fabs(got - want), 1e-5 * std::fabs(want) + 1e-300) << what << ": " << cell << " vs " << want;
}

// Returns -1 for a name that is not in the example.
int probe_index(const ExampleInputs& in, const std::string& name) {
    for (size_t j = 0; j < in.probe.size(); ++j)
        if (in.probe[j] == name) return static_cast<int>(j);
    return -1;
}

// Every probe's instrument and ZOX cells against the independent computation,
// and the set of probes in the table against the expected set.
void check_zox_cells(const std::map<std::string, std::vector<std::string>>& table, const ExpectedSettings& s) {
    const ExampleInputs& in = example().in;
    // Counts the probes that should have a row, for the comparison with the table's size at the
    // end.
    size_t expected_lines = 0;
    for (size_t j = 0; j < in.probe.size(); ++j) {
        ExpectedRow want;
        std::vector<int> ws;
        bool present = expected_zox(in, static_cast<int>(j), s, &want, &ws);
        auto it = table.find(in.probe[j]);
        // Fails in both directions, for a missing row and for an unexpected one. Being an ASSERT
        // in a void helper, it ends this helper but not the calling test.
        ASSERT_EQ(present, it != table.end()) << in.probe[j];
        if (!present) continue;
        ++expected_lines;
        const std::vector<std::string>& c = it->second;
        // Checked before the cells are read by index, since a short row would be read past its
        // end.
        ASSERT_EQ(c.size(), 21u);
        EXPECT_EQ(c[2], in.gene[j]);
        EXPECT_EQ(c[3], std::to_string(in.probe_bp[j]));
        EXPECT_EQ(c[4], want.snp) << in.probe[j];
        expect_close(c[10], want.b_gwas, "b_GWAS " + in.probe[j]);
        expect_close(c[11], want.se_gwas, "se_GWAS");
        expect_close(c[12], want.p_gwas, "p_GWAS");
        expect_close(c[13], want.b_eqtl, "b_eQTL");
        expect_close(c[14], want.se_eqtl, "se_eQTL");
        expect_close(c[15], want.p_eqtl, "p_eQTL " + in.probe[j]);
        expect_close(c[16], want.b_zox, "b_ZOX");
        expect_close(c[17], want.se_zox, "se_ZOX " + in.probe[j]);
        expect_close(c[18], want.p_zox, "p_ZOX " + in.probe[j]);
    }
    // The loop above looks up example probes only, so a row under an unknown name shows up here as
    // a surplus.
    EXPECT_EQ(table.size(), expected_lines);
}

// p_HEIDI and nsnp_HEIDI of every tested probe against the default method
// computed by the test; returns how many probes were pruned.
int check_heidi_default(const std::map<std::string, std::vector<std::string>>& table, const HeidiOptions& h,
                        int* skipped) {
    const ExampleInputs& in = example().in;
    int pruned_probes = 0;
    *skipped = 0;
    for (const auto& [name, c] : table) {
        int j = probe_index(in, name);
        // The instrument is recomputed with default settings, so this checker suits runs whose
        // options change HEIDI but not the choice of the instrument.
        ExpectedRow row;
        std::vector<int> ws;
        // expected_zox has to run before the HEIDI computation, which takes the ws it fills.
        // EXPECT is used because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(expected_zox(in, j, ExpectedSettings{}, &row, &ws));
        int m = -9;
        bool pruned = false;
        double p = expected_heidi_default(in, j, ws, h, &m, &pruned);
        pruned_probes += pruned;
        // A negative p means that the expected method did not run on this probe. The table must
        // then show NA in both HEIDI columns, and the probe counts as skipped.
        if (p < 0) {
            ++*skipped;
            EXPECT_EQ(c[19], "NA") << name;
            EXPECT_EQ(c[20], "NA") << name;
            continue;
        }
        EXPECT_EQ(c[20], std::to_string(m)) << name;
        double got = std::stod(c[19]);
        // Relative, but ten times looser than for the ZOX cells: a p of 0.01 admits a difference
        // of 1e-6.
        EXPECT_LE(std::fabs(got - p), 1e-4 * p) << name << " p_HEIDI " << c[19] << " vs " << p;
    }
    return pruned_probes;
}

}  // namespace

TEST(CisAnalysis, EveryProbeMatchesAnIndependentComputation) {
    RunResult run;
    std::string header;
    auto table = run_cis({}, &run, "plain", &header);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // rfind with position 0 can match at the start only, so this is a prefix test and leaves the
    // later columns open.
    EXPECT_EQ(header.rfind("probeID\tProbeChr\tGene\tProbe_bp\ttopSNP\ttopSNP_chr\t", 0), 0u);
    // The checks below loop over table rows and would pass on an empty table.
    ASSERT_GT(table.size(), 20u);
    check_zox_cells(table, ExpectedSettings{});
    int skipped = 0;
    int pruned = check_heidi_default(table, HeidiOptions{}, &skipped);
    // Shows that the example really exercises pruning; otherwise the comparison would not cover
    // that branch.
    EXPECT_GT(pruned, 0);
    EXPECT_NE(run.out.find("Results of " + std::to_string(table.size()) + " probes have been saved in file "),
              std::string::npos);

    // The frequency is half the reference's mean allele count at the instrument.
    const ExampleInputs& in = example().in;
    for (const auto& [name, c] : table) {
        // Finds the instrument's row by name, because the dosages are stored per SNP in the
        // example's order.
        int r = -1;
        for (size_t s = 0; s < in.snp.size(); ++s)
            if (in.snp[s] == c[4]) r = static_cast<int>(s);
        double mean = 0;
        for (double d : in.dosage[r]) mean += d;
        // Dosages count alleles, two per individual. A sum of 60 over 100 individuals gives a mean
        // of 0.6 and a frequency of 0.3.
        expect_close(c[9], mean / in.individuals / 2, "Freq " + name);
    }
}

TEST(CisAnalysis, CausalProbesPassHeidiAndPleiotropicOnesFail) {
    // HEIDI is a statistical test: a causal probe fails it at 1% one time in a
    // hundred, so the test asks for clear majorities and clearly apart medians.
    RunResult run;
    auto table = run_cis({}, &run, "classes");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<double> causal, pleiotropic;
    for (const auto& [name, c] : table) {
        const std::string& kind = example().in.truth.at(name);
        // std::stod throws on NA, so this also requires that HEIDI ran on these probes.
        if (kind == "causal") causal.push_back(std::stod(c[19]));
        if (kind == "pleiotropic") pleiotropic.push_back(std::stod(c[19]));
    }
    // Sets a minimum class size, which also keeps share from dividing by zero and median from
    // indexing an empty vector.
    ASSERT_GT(causal.size(), 5u);
    ASSERT_GT(pleiotropic.size(), 5u);
    // The fraction of p values on one side of 0.01, where 0.01 itself counts as above. Nine of ten
    // values at or above it give 0.9, which clears the 0.85 asked for below.
    auto share = [](const std::vector<double>& v, bool above) {
        double n = 0;
        for (double p : v) n += above ? p >= 0.01 : p < 0.01;
        return n / v.size();
    };
    // Takes a copy, so sorting leaves the caller's vector alone. For an even count it returns the
    // upper of the two middle values: index 3 of 6.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    EXPECT_GE(share(causal, true), 0.85);
    EXPECT_GE(share(pleiotropic, false), 0.85);
    EXPECT_GT(median(causal), 0.1);
    EXPECT_LT(median(pleiotropic), 1e-4);
}

TEST(CisAnalysis, HeidiOptionsChangeTheSelectionAsSpecified) {
    // Pairs command-line options with the same settings for the expected computation. expect_skips
    // says whether at least one probe should go without a HEIDI test.
    struct Case {
        std::vector<std::string> args;
        HeidiOptions h;
        bool expect_skips;
    } cases[] = {
        {{"--heidi-max-m", "5"},
         [] {
             // Starting from a default HeidiOptions leaves the other settings as the program has
             // them when the option is not given.
             HeidiOptions h;
             h.max_m = 5;
             return h;
         }(),
         false},
        // Nearly every SNP passes this threshold, so the 500 cap decides which go on.
        {{"--peqtl-heidi", "0.6"},
         [] {
             HeidiOptions h;
             h.peqtl_heidi = 0.6;
             return h;
         }(),
         false},
        {{"--heidi-min-m", "60", "--heidi-max-m", "100"},
         [] {
             HeidiOptions h;
             // Such a high minimum leaves some probes with too few SNPs for the test, hence the
             // expected skips. The maximum is raised along with it so that it stays above the
             // minimum.
             h.min_m = 60;
             h.max_m = 100;
             return h;
         }(),
         true},
        // A threshold p of 1 gives the z^2 threshold 0.
        {{"--peqtl-heidi", "1"},
         [] {
             HeidiOptions h;
             h.peqtl_heidi = 1;
             return h;
         }(),
         false},
        {{"--ld-upper-limit", "1", "--ld-lower-limit", "0"},
         [] {
             HeidiOptions h;
             h.upper = 1;
             h.lower = 0;
             return h;
         }(),
         false},
    };
    for (const Case& c : cases) {
        RunResult run;
        auto table = run_cis(c.args, &run, "heidi_opts");
        ASSERT_EQ(run.status, 0) << run.out;
        int skipped = 0;
        check_heidi_default(table, c.h, &skipped);
        // Works both ways: a case that expects skips must have one, and the others must have none,
        // so a threshold that wrongly blocks HEIDI is noticed too.
        EXPECT_EQ(skipped > 0, c.expect_skips) << c.args[0];
    }
    // The cap case really had more than 500 significant SNPs somewhere.
    const ExampleInputs& in = example().in;
    size_t most = 0;
    for (size_t j = 0; j < in.probe.size(); ++j) {
        size_t n = 0;
        for (size_t k = 0; k < in.b[j].size(); ++k) {
            // A SNP counts when its squared z exceeds the threshold. An effect of 0.6 with a
            // standard error of 1 gives 0.36 and counts, while 0.5 gives 0.25 and does not.
            double z = in.b[j][k] / in.se[j][k];
            n += z * z > 0.2748;  // the 1-df critical value of 0.6
        }
        most = std::max(most, n);
    }
    // If the example shrank so that no probe exceeded 500, the cap case above would still pass but
    // would no longer test the cap.
    EXPECT_GT(most, 500u);
}

TEST(CisAnalysis, OriginalHeidiMethod) {
    RunResult run;
    auto table = run_cis({"--heidi-mtd", "0"}, &run, "mtd0");
    ASSERT_EQ(run.status, 0) << run.out;
    const ExampleInputs& in = example().in;
    for (const auto& [name, c] : table) {
        int j = probe_index(in, name);
        ExpectedRow row;
        std::vector<int> ws;
        ASSERT_TRUE(expected_zox(in, j, ExpectedSettings{}, &row, &ws));
        // The original method is computed relative to the instrument, so its row is looked up from
        // the name that expected_zox returned.
        int inst = -1;
        for (size_t s = 0; s < in.snp.size(); ++s)
            if (in.snp[s] == row.snp) inst = static_cast<int>(s);
        int m = -9;
        double p = expected_heidi_original(in, j, ws, inst, HeidiOptions{}, &m);
        // In this mode every probe in the table must have a HEIDI value. There is no NA branch as
        // in check_heidi_default, and the std::stod below relies on that.
        ASSERT_GE(p, 0) << name;
        EXPECT_EQ(c[20], std::to_string(m)) << name;
        EXPECT_LE(std::fabs(std::stod(c[19]) - p), 1e-4 * p) << name;
    }
}

TEST(CisAnalysis, HeidiOffReadsNoReferenceAndUsesQtlFrequencies) {
    Example& e = example();
    // The reference path names no existing file, so a run that tried to open it could not succeed.
    RunResult run = run_zox({"--heidi-off", "--bfile", e.dir.file("no_such_reference"), "--gwas-summary",
                             e.prefix + ".ma", "--beqtl-summary", e.prefix, "--out", e.dir.file("off")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto table = read_zox(e.dir.file("off") + ".zox", nullptr);
    // The instrument and ZOX cells must equal those of a run with a reference.
    check_zox_cells(table, ExpectedSettings{});
    for (const auto& [name, c] : table) {
        EXPECT_EQ(c[19], "NA");
        EXPECT_EQ(c[20], "NA");
        // Without a reference the frequency has to come from the QTL data's own SNP list, whereas
        // the plain run takes it from the reference dosages.
        for (size_t s = 0; s < e.in.snp.size(); ++s)
            if (e.in.snp[s] == c[4]) expect_close(c[9], e.in.esi_freq[s], "Freq");
    }
}

TEST(CisAnalysis, SampleOverlapCorrection) {
    RunResult run;
    auto table = run_cis({"--sample-overlap"}, &run, "overlap");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectedSettings s;
    // Makes the expected computation apply the overlap correction too, so the corrected cells are
    // compared and not merely the exit status.
    s.overlap = true;
    check_zox_cells(table, s);
    // A tiny --pmecs keeps too few small-z SNPs: every probe is left out quietly.
    table = run_cis({"--sample-overlap", "--pmecs", "1e-300", "--mmecs", "100000"}, &run, "overlap_none");
    // run_cis returns an empty map for a failed run as well, so the status shows that the
    // emptiness below is a result and not an error.
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(table.empty());
    // --pmecs 1 keeps no SNP at all; a minimum of 0 must not reach the correlation.
    table = run_cis({"--sample-overlap", "--pmecs", "1", "--mmecs", "0"}, &run, "overlap_zero");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(table.empty());
}

TEST(CisAnalysis, ThresholdsOnTheInstrumentAndTheHeidiGate) {
    RunResult run;
    auto table = run_cis({"--peqtl-zox", "1e-60"}, &run, "strict");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectedSettings s;
    // The strict threshold also goes into the expected computation, so check_zox_cells verifies
    // which probes drop out as well as the rows that stay.
    s.peqtl_zox = 1e-60;
    check_zox_cells(table, s);

    // A HEIDI threshold stricter than the instrument's own: each probe keeps
    // its row (its top SNP, whose z^2 falls below the HEIDI threshold), and
    // HEIDI runs on what clears the threshold, if enough SNPs do.
    for (const char* strict : {"1e-20", "1e-300"}) {
        table = run_cis({"--peqtl-heidi", strict}, &run, "strict_heidi");
        ASSERT_EQ(run.status, 0) << run.out;
        // The HEIDI threshold must not affect the choice of the instrument, hence the default
        // settings here.
        check_zox_cells(table, ExpectedSettings{});
        HeidiOptions h;
        // 1e-300 still lies above the smallest normal double, about 2.2e-308, so it converts
        // without a range error.
        h.peqtl_heidi = std::stod(strict);
        int skipped = 0;
        check_heidi_default(table, h, &skipped);
        EXPECT_GT(skipped, 0) << strict;
    }

    table = run_cis({"--pzox", "1e-12"}, &run, "gate");
    ASSERT_EQ(run.status, 0) << run.out;
    int ran = 0, gated = 0;
    for (const auto& [name, c] : table) {
        // Column 18 is p_ZOX. HEIDI must be NA exactly when that value exceeds the --pzox
        // threshold, so a probe below it that lacks a HEIDI value fails the check too.
        bool above = std::stod(c[18]) > 1e-12;
        EXPECT_EQ(c[19] == "NA", above) << name;
        above ? ++gated : ++ran;
    }
    // Both groups must occur, or the comparison above would have tested one side of the gate only.
    EXPECT_GT(ran, 0);
    EXPECT_GT(gated, 0);
}

TEST(CisAnalysis, FrequencyStopAndItsSwitch) {
    Example& e = example();
    // A GWAS copy whose frequencies are complemented on a third of the SNPs.
    std::ifstream in(e.prefix + ".ma");
    std::ostringstream out;
    std::string line;
    std::vector<std::string> complemented;
    size_t snps = 0;
    // The header line is copied as it is and not counted as a SNP.
    std::getline(in, line);
    out << line << "\n";
    for (int row = 0; std::getline(in, line); ++row, ++snps) {
        std::istringstream w(line);
        std::vector<std::string> f;
        std::string x;
        while (w >> x) f.push_back(x);
        double fr = std::stod(f[3]);
        // Complementing f moves it by |1 - 2f|, and a SNP is changed only if that exceeds 0.3. A
        // frequency of 0.2 becomes 0.8, a shift of 0.6, while 0.4 would shift by 0.2 and is left
        // alone. This keeps the changed SNPs well beyond the default limit.
        if (row % 3 == 0 && std::fabs(1 - 2 * fr) > 0.3) {
            f[3] = std::to_string(1 - fr);
            complemented.push_back(f[0]);
        }
        // Puts a tab between fields and a newline after the last one.
        for (size_t i = 0; i < f.size(); ++i) out << f[i] << (i + 1 < f.size() ? "\t" : "\n");
    }
    write_file(e.dir.file("bad_freq.ma"), out.str());
    std::vector<std::string> args = {"--bfile",         e.prefix, "--gwas-summary", e.dir.file("bad_freq.ma"),
                                     "--beqtl-summary", e.prefix, "--out",          e.dir.file("freq")};
    RunResult run = run_zox(args);
    // The changed SNPs exceed the default 5% share, so the run has to stop.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ERROR: the analysis stopped because more than 5.00% of the SNPs were removed by the "
                           "allele frequency difference check."),
              std::string::npos)
        << run.out;

    // The complemented SNPs differ by more than 0.3, the others by far less than
    // the default 0.2: they are the SNPs removed, and --diff-freq-prop just above
    // or below their share decides whether the run goes on.
    ASSERT_GT(complemented.size(), 100u);
    // The share is taken over all SNP rows of the GWAS file, changed or not.
    const double share = static_cast<double>(complemented.size()) / static_cast<double>(snps);
    struct PropCase {
        double prop;
        int status;
    };
    // With a share of 0.25, a limit of 0.26 lets the run finish and 0.24 stops it. The margin of
    // 0.01 is far wider than the rounding of std::to_string, which writes six decimals.
    for (const PropCase& c : {PropCase{share + 0.01, 0}, PropCase{share - 0.01, 1}}) {
        // The expected status in the name gives the two runs separate outputs, so a table left by
        // the first cannot be taken for one written by the second.
        const std::string name = e.dir.file("prop" + std::to_string(c.status));
        std::vector<std::string> with_prop = args;
        // This second --out has to take effect over the one already in args, because the files are
        // looked for under name.
        with_prop.insert(with_prop.end(), {"--diff-freq-prop", std::to_string(c.prop), "--out", name});
        run = run_zox(with_prop);
        EXPECT_EQ(run.status, c.status) << c.prop << run.out;
        EXPECT_EQ(file_exists(name + ".zox"), c.status == 0) << c.prop;
        std::ifstream list(name + ".snp_failed_freq_ck.list");
        std::vector<std::string> failed;
        // Skips the list's header. The loop then takes the text before the first tab, the SNP
        // name.
        std::getline(list, line);
        while (std::getline(list, line)) failed.push_back(line.substr(0, line.find('\t')));
        // Both lists are sorted because the comparison is about which SNPs were removed, not their
        // order. It holds for the stopped run too, so the list must be written before the program
        // exits.
        std::sort(failed.begin(), failed.end());
        std::sort(complemented.begin(), complemented.end());
        EXPECT_EQ(failed, complemented) << c.prop;
    }
    // No difference exceeds 1: --diff-freq 1 removes nothing and the run goes on.
    std::vector<std::string> wide = args;
    // Built from args, which still points to the changed GWAS file, so the large differences are
    // present and the limit alone lets them through.
    wide.insert(wide.end(), {"--diff-freq", "1", "--out", e.dir.file("wide")});
    run = run_zox(wide);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("0 SNPs (0.00% <= 5.00%) with allele frequency differences > 1.00"), std::string::npos)
        << run.out;

    // Repeats the command that stopped at first with just the switch added, so success can be put
    // down to the switch.
    args.push_back("--disable-freq-ck");
    run = run_zox(args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(file_exists(e.dir.file("freq") + ".zox"));
}

TEST(CisAnalysis, DenseAndSparseStorageGiveTheSameTable) {
    Example& e = example();
    // A second example is generated with the dense layout. The comparison relies on the generator
    // giving the same data for both layouts.
    std::string dense = make_example(e.dir, "dense", {"--dense"});
    RunResult run;
    // The returned table is not needed; the run is made for its output file.
    run_cis({}, &run, "sparse_run");
    ASSERT_EQ(run.status, 0);
    RunResult dense_run = run_zox({"--bfile", dense, "--gwas-summary", dense + ".ma", "--beqtl-summary", dense, "--out",
                                   e.dir.file("dense_run")});
    ASSERT_EQ(dense_run.status, 0) << dense_run.out;
    // Compares the whole files as text, so even a difference in the last printed digit fails,
    // unlike the tolerances used elsewhere.
    EXPECT_EQ(read_file(e.dir.file("dense_run") + ".zox"), read_file(e.dir.file("sparse_run") + ".zox"));
}

TEST(CisAnalysis, MissingInputsAndOptionConflicts) {
    Example& e = example();
    const std::string g = e.prefix + ".ma", q = e.prefix;
    // on_stderr names the stream that must carry the message: the missing-input messages are
    // expected on stderr, the option conflicts on stdout.
    struct Case {
        std::vector<std::string> args;
        const char* message;
        bool on_stderr;
    } cases[] = {
        {{"--gwas-summary", g, "--beqtl-summary", q},
         "ERROR: please input Plink file or LD file for the ZOX analysis using the flag --bfile or --bld.",
         true},
        {{"--heidi-off"},  // the reference is tested first, then the GWAS file
         "ERROR: please input GWAS summary data for the ZOX analysis using the flag --gwas-summary.",
         true},
        {{"--bfile", q, "--gwas-summary", g},
         "ERROR: please input eQTL summary data for the ZOX analysis using the flag --eqtl-summary.",
         true},
        {{"--bfile", q, "--gwas-summary", g, "--beqtl-summary", q, "--ld-lower-limit", "0.95"},
         "ERROR: --ld-min 0.950000 is larger than --ld-top 0.900000.\n",
         false},
        {{"--bfile", q, "--gwas-summary", g, "--beqtl-summary", q, "--target-snp", "rs5", "--extract-target-snp-probe",
          g},
         "ERROR: --target-snp and --extract-target-snp-probe both found in your command. please disable one.\n",
         false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--out");
        // The cases share one output name, which works because none of them may leave a table
        // behind.
        args.push_back(e.dir.file("missing"));
        RunResult run = run_zox(args);
        EXPECT_EQ(run.status, 1) << c.message;
        // The message is searched for within the chosen stream, so other output around it does not
        // matter, but the right message on the wrong stream fails.
        EXPECT_NE((c.on_stderr ? run.err : run.out).find(c.message), std::string::npos)
            << c.message << "\nstdout: " << run.out << "\nstderr: " << run.err;
        EXPECT_FALSE(file_exists(e.dir.file("missing") + ".zox"));
    }
}
