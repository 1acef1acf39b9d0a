// End-to-end tests of the cis analysis around target SNPs and SNP-probe pairs,
// and of the technical-eQTL exclusion, against the instrument and ZOX cells
// computed here from the generated files.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/example_data.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

constexpr int kWindow = 200000;  // --cis-wind 200

struct Fixture {
    TempDir dir;
    std::string prefix;
    ExampleInputs in;
};

Fixture& fixture() {
    static std::unique_ptr<Fixture> f;
    if (!f) {
        f = std::make_unique<Fixture>();
        f->prefix = make_example(f->dir, "ex",
                                 {"--chromosomes", "2", "--snps-per-chr", "800", "--probes", "16", "--cis-kb", "200",
                                  "--individuals", "300", "--seed", "77"});
        f->in = read_example(f->prefix);
    }
    return *f;
}

using Table = std::map<std::string, std::vector<std::string>>;

Table run_cis(const std::vector<std::string>& extra, const std::string& out, RunResult* run,
              std::string* header = nullptr) {
    Fixture& f = fixture();
    std::vector<std::string> args = {"--bfile",         f.prefix,       "--gwas-summary", f.prefix + ".ma",
                                     "--beqtl-summary", f.prefix,       "--cis-wind",     "200",
                                     "--out",           f.dir.file(out)};
    args.insert(args.end(), extra.begin(), extra.end());
    *run = run_zox(args);
    if (run->status != 0) return {};
    return read_zox(f.dir.file(out) + ".zox", header);
}

int snp_row(const std::string& name) {
    const ExampleInputs& in = fixture().in;
    for (size_t s = 0; s < in.snp.size(); ++s)
        if (in.snp[s] == name) return static_cast<int>(s);
    return -1;
}

double chi1_tail(double x) { return std::erfc(std::sqrt(x / 2)); }

constexpr int kUntested = -2;  // a centre that leaves the probe without a line
constexpr int kProbeWindow = -1;

// The expected line of probe j: the region holds the stored SNPs on the
// centre's chromosome within the window of its position (the probe's own
// position for kProbeWindow), less those in [skip_lo, skip_hi]; the instrument
// is the target, or else the largest |z| under the p threshold. False when the
// probe gives no line.
bool expected_line(int j, int centre_row, const std::string& target, ExpectedRow* row, int skip_lo = 1,
                   int skip_hi = 0) {
    const ExampleInputs& in = fixture().in;
    if (centre_row == kUntested) return false;
    const int chr = centre_row >= 0 ? in.chr[centre_row] : in.probe_chr[j];
    const int bp = centre_row >= 0 ? in.bp[centre_row] : in.probe_bp[j];
    int best = -1;
    double best_z = 0;
    for (size_t k = 0; k < in.rows[j].size(); ++k) {
        const int r = in.rows[j][k];
        if (in.chr[r] != chr || std::abs(in.bp[r] - bp) > kWindow) continue;
        if (in.bp[r] >= skip_lo && in.bp[r] <= skip_hi) continue;
        const double z = static_cast<double>(in.b[j][k]) / in.se[j][k];
        if (!target.empty()) {
            if (in.snp[r] == target) best = static_cast<int>(k);
        } else if (best < 0 || best_z - std::fabs(z) < 1e-6) {
            best = static_cast<int>(k);
            best_z = std::fabs(z);
        }
    }
    if (best < 0) return false;
    const int r = in.rows[j][best];
    const double be = in.b[j][best], se = in.se[j][best], bg = in.gwas_b[r], sg = in.gwas_se[r];
    row->snp = in.snp[r];
    row->p_eqtl = chi1_tail(be * be / (se * se));
    if (target.empty() && row->p_eqtl > 5e-8) return false;
    row->b_gwas = bg;
    row->b_eqtl = be;
    row->b_zox = bg / be;
    row->se_zox = std::sqrt((bg * bg * se * se + be * be * sg * sg) / std::pow(be, 4));
    row->p_zox = chi1_tail(row->b_zox * row->b_zox / (row->se_zox * row->se_zox));
    return true;
}

void expect_close(const std::string& cell, double want, const std::string& what) {
    EXPECT_LE(std::fabs(std::stod(cell) - want), 1e-5 * std::fabs(want)) << what << ": " << cell << " vs " << want;
}

// The table holds exactly the expected lines of the probes, with centre and
// target per probe given by the callbacks.
template <class Centre, class Target>
void check_table(const Table& table, Centre centre_of, Target target_of, const std::string& what) {
    const ExampleInputs& in = fixture().in;
    size_t lines = 0;
    for (size_t j = 0; j < in.probe.size(); ++j) {
        ExpectedRow want;
        const bool present = expected_line(static_cast<int>(j), centre_of(j), target_of(j), &want);
        auto it = table.find(in.probe[j]);
        ASSERT_EQ(present, it != table.end()) << what << " " << in.probe[j];
        if (!present) continue;
        ++lines;
        const std::vector<std::string>& c = it->second;
        EXPECT_EQ(c[4], want.snp) << what << " " << in.probe[j];
        expect_close(c[10], want.b_gwas, what + " b_GWAS");
        expect_close(c[13], want.b_eqtl, what + " b_eQTL");
        expect_close(c[15], want.p_eqtl, what + " p_eQTL");
        expect_close(c[16], want.b_zox, what + " b_ZOX");
        expect_close(c[17], want.se_zox, what + " se_ZOX");
        expect_close(c[18], want.p_zox, what + " p_ZOX");
    }
    EXPECT_EQ(table.size(), lines) << what;
}

std::string write_pairs(const std::string& name, const std::string& text) {
    const std::string path = fixture().dir.file(name);
    write_file(path, text);
    return path;
}

const Table& top_table() {
    static Table t;
    if (t.empty()) {
        RunResult run;
        t = run_cis({}, "top", &run);
        EXPECT_EQ(run.status, 0) << run.out;
    }
    return t;
}

}  // namespace

TEST(CisTarget, TargetSnpCentresEveryRegionAndIsTheInstrument) {
    const ExampleInputs& in = fixture().in;
    const Table& top = top_table();
    ASSERT_GT(top.size(), 5u);
    const std::string target = top.begin()->second[4];
    const int t = snp_row(target);
    RunResult run;
    std::string header;
    Table table = run_cis({"--target-snp", target}, "target", &run, &header);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(header.rfind("probeID\tProbeChr\tGene\tProbe_bp\ttargetSNP\ttargetSNP_chr\ttargetSNP_bp\t", 0), 0u);
    check_table(
        table, [&](size_t) { return t; }, [&](size_t) { return target; }, "target");
    // Some probes hold the target without it being their top SNP, some do not
    // hold it at all (their regions around it are empty of it).
    int not_top = 0;
    for (const auto& [probe, c] : table) {
        auto it = top.find(probe);
        not_top += it == top.end() || it->second[4] != target;
    }
    EXPECT_GT(not_top, 0);
    EXPECT_LT(table.size(), in.probe.size());
    // A target that the QTL data do not hold gives the header alone.
    table = run_cis({"--target-snp", "no_such_snp"}, "target_absent", &run, &header);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(header.rfind("probeID\tProbeChr\tGene\tProbe_bp\ttargetSNP\t", 0), 0u);
}

TEST(CisTarget, PairFilesCentreEachProbeOnItsSnp) {
    const ExampleInputs& in = fixture().in;
    const Table& top = top_table();
    // Probe j is paired with a stored SNP that is not its top SNP (the one
    // furthest from the probe), or with a SNP of the other chromosome, or with
    // a name the data lack.
    std::map<std::string, std::string> pairs;
    std::string text;
    for (size_t j = 0; j < in.probe.size(); ++j) {
        std::string snp;
        if (j % 5 == 3) {
            snp = "no_such_snp";
        } else if (j % 5 == 4) {
            for (size_t s = 0; s < in.snp.size() && snp.empty(); ++s)
                if (in.chr[s] != in.probe_chr[j]) snp = in.snp[s];
        } else if (!in.rows[j].empty()) {
            int far = in.rows[j][0];
            for (int r : in.rows[j])
                if (std::abs(in.bp[r] - in.probe_bp[j]) > std::abs(in.bp[far] - in.probe_bp[j])) far = r;
            snp = in.snp[far];
        }
        if (snp.empty()) continue;
        pairs[in.probe[j]] = snp;
        text += snp + " " + in.probe[j] + "\r\n";
    }
    const std::string file = write_pairs("pairs.txt", text);
    // Unpaired probes are not tested; a centre the data lack gives no region.
    auto centre = [&](size_t j) {
        auto it = pairs.find(in.probe[j]);
        const int row = it == pairs.end() ? -1 : snp_row(it->second);
        return row < 0 ? kUntested : row;
    };
    auto paired = [&](size_t j) {
        auto it = pairs.find(in.probe[j]);
        return it == pairs.end() ? std::string() : it->second;
    };
    RunResult run;
    std::string header;
    Table targeted = run_cis({"--extract-target-snp-probe", file}, "pair_target", &run, &header);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(header.rfind("probeID\tProbeChr\tGene\tProbe_bp\ttargetSNP\t", 0), 0u);
    check_table(targeted, centre, paired, "pair-target");
    int not_top = 0;
    for (const auto& [probe, c] : targeted) not_top += !top.count(probe) || top.at(probe)[4] != c[4];
    EXPECT_GT(not_top, 0);

    Table plain = run_cis({"--extract-snp-probe", file}, "pairs", &run, &header);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(header.rfind("probeID\tProbeChr\tGene\tProbe_bp\ttopSNP\t", 0), 0u);
    check_table(
        plain, centre, [](size_t) { return std::string(); }, "pairs");
    EXPECT_FALSE(plain.empty());
}

TEST(CisTarget, PairFileAndOptionErrors) {
    const std::string good = write_pairs("good.txt", "rs1 probe1\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--extract-snp-probe", write_pairs("three.txt", "rs1 probe1\nrs2 probe2 note\n")},
         "ERROR: line 2 doesn't have 2 items.\n"},
        {{"--extract-target-snp-probe", write_pairs("blank.txt", "rs1 probe1\n\nrs2 probe2\n")},
         "ERROR: line 2 doesn't have 2 items.\n"},
        {{"--extract-snp-probe", write_pairs("twice.txt", "rs1 probe1\nrs2 probe1\n")},
         "ERROR: Duplicate probe found : probe1.\n"},
        {{"--target-snp", "rs1", "--extract-target-snp-probe", good},
         "ERROR: --target-snp and --extract-target-snp-probe both found in your command. please disable one.\n"},
        {{"--extract-snp-probe", good, "--extract-target-snp-probe", good},
         "ERROR: --extract-target-snp-probe and --extract-snp-probe both found in your command. please disable "
         "one.\n"},
    };
    for (const Case& c : cases) {
        RunResult run;
        run_cis(c.args, "errors", &run);
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args[0] << "\n" << run.out;
    }
}

TEST(CisTarget, TechnicalEqtlAreLeftOutAndShown) {
    const ExampleInputs& in = fixture().in;
    const Table& top = top_table();
    ASSERT_GT(top.size(), 2u);
    // The region of the first tested probe covers its top SNP and everything up
    // to 1 bp before the next stored SNP above it.
    const std::string probe = top.begin()->first;
    const int j = [&] {
        for (size_t i = 0; i < in.probe.size(); ++i)
            if (in.probe[i] == probe) return static_cast<int>(i);
        return -1;
    }();
    const int top_bp = std::stoi(top.begin()->second[6]);
    int next_bp = INT32_MAX;
    for (int r : in.rows[j])
        if (in.bp[r] > top_bp) next_bp = std::min(next_bp, in.bp[r]);
    const std::string regions = fixture().dir.file("hyb.txt");
    write_file(regions, "1\t" + probe + "\t" + std::to_string(top_bp) + "\t" + std::to_string(next_bp - 1) +
                            "\n1 not_a_probe 1 2\n");
    RunResult run;
    Table table = run_cis({"--rm-technical", regions, "--heidi-off"}, "technical", &run);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("2 rows are included from " + regions + " and 1 of them are matched with"),
              std::string::npos);
    EXPECT_NE(run.out.find("Shown below is the technical eQTL and will be excluded from the analysis.\n" +
                           top.begin()->second[4] + "\t"),
              std::string::npos);
    // The probe's instrument is now the strongest SNP outside the region.
    ExpectedRow want;
    const bool present = expected_line(j, kProbeWindow, "", &want, top_bp, next_bp - 1);
    ASSERT_EQ(present, table.count(probe) > 0);
    if (present) {
        EXPECT_EQ(table.at(probe)[4], want.snp);
    }
    // The other probes keep their lines.
    for (const auto& [p, c] : top)
        if (p != probe) {
            EXPECT_EQ(table.at(p)[4], c[4]) << p;
        }

    // With a target the exclusion does not apply, and the run says so.
    run_cis({"--rm-technical", regions, "--target-snp", top.begin()->second[4]}, "technical_target", &run);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("WARNING: --rm-technical is not applied with --target-snp"), std::string::npos);
    EXPECT_EQ(run.out.find("Shown below is the technical eQTL"), std::string::npos);

    write_file(regions, "1 " + probe + " 100 2OO\n");
    run_cis({"--rm-technical", regions}, "technical_bad", &run);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ERROR: line 1 of " + regions + ": the end position \"2OO\" is not a whole number.\n"),
              std::string::npos)
        << run.out;
}
