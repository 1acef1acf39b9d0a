// End-to-end: BESD data sets holding a pair that a .besd may not hold (an
// effect or SE that is not finite, an SE of 0 or below other than the missing
// code -9), in sparse and in dense storage, given to every task that writes
// values it read from a .besd: the merge through each of its writers, the two
// re-makes (with quality control and technical probes too), the meta-analysis
// and MeCS; and combinations whose result single precision cannot hold. Each
// run exits 0, counts what it dropped in one warning naming the data set, and
// writes a data set that reads back with --query holding only finite values
// and positive SEs, with the pairs counted here from the inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/besd_writer.h"
#include "support/damage_table.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();

struct Damage {
    std::string name;
    float beta, se;
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> d = {
        {"effect inf", kInf, 0.05f},
        {"effect -inf", -kInf, 0.05f},
        {"effect nan", std::nanf(""), 0.05f},
        {"SE nan", 0.3f, std::nanf("")},
        {"SE inf", 0.3f, kInf},
        {"SE 0", 0.3f, 0.0f},
        {"SE -1", 0.3f, -1.0f},
        {"SE -20 (below the missing code)", 0.3f, -20.0f},
    };
    return d;
}

// Probes prb0 and prb1 over SNPs rs0 to rs7 (chromosome 1, bp 1000 (j + 1)):
// prb0 holds rs0 to rs3, prb1 rs4 and rs5, each 0.1 (i + 1) + 0.01 j with SE
// 0.05 (under 0.4 of the cells: a dense merge of sparse inputs stays sparse);
// then prb0-rs1 is (beta, se).
TestQtlData six_pairs(float beta, float se) {
    TestQtlData d = make_test_qtl_data(2, 8, 7, 0.0);
    auto set = [&d](size_t i, size_t j) {
        d.beta[i][j] = 0.1f * static_cast<float>(i + 1) + 0.01f * static_cast<float>(j);
        d.se[i][j] = 0.05f;
    };
    for (size_t j = 0; j < 4; ++j) set(0, j);
    set(1, 4);
    set(1, 5);
    d.beta[0][1] = beta;
    d.se[0][1] = se;
    return d;
}

// A second holder of prb0 (same position), over two SNPs of its own.
TestQtlData second_holder() {
    TestQtlData d = make_test_qtl_data(1, 2, 3, 1.0);
    d.snp_name = {"ys0", "ys1"};
    d.snp_bp = {20000, 21000};
    return d;
}

TestFiles set_files(const std::string& name, const TestQtlData& d, TestBesdWord w) {
    return {
        {name + ".esi", test_esi_text(d)}, {name + ".epi", test_epi_text(d)}, {name + ".besd", test_besd_bytes(d, w)}};
}

TestFiles joined(TestFiles a, const TestFiles& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kFromX = "of the data set {d}/x";

// One damaged data set x in storage w through one task.
struct Task {
    std::string name;
    std::vector<std::string> args;
    long rows;                            // pairs the written data set holds
    bool with_second = false;             // y (the second holder of prb0) is listed after x
    bool with_twin = false;               // z (x undamaged) is listed after x
    std::vector<std::string> table = {};  // parts of the query table
};

std::vector<DamageCase> cases_of(const std::vector<Task>& tasks) {
    std::vector<DamageCase> cases;
    for (TestBesdWord w : {TestBesdWord::Sparse, TestBesdWord::Dense})
        for (const Damage& damage : damages())
            for (const Task& t : tasks) {
                TestFiles files = set_files("x", six_pairs(damage.beta, damage.se), w);
                std::string list = "{d}/x\n";
                if (t.with_second) {
                    files = joined(files, set_files("y", second_holder(), TestBesdWord::Sparse));
                    list += "{d}/y\n";
                }
                if (t.with_twin) {
                    files = joined(files, set_files("z", six_pairs(0.11f, 0.05f), TestBesdWord::Sparse));
                    list += "{d}/z\n";
                }
                files.push_back({"x.list", list});
                files.push_back({"regions.txt", "1 prb0 1500 2500\n"});
                cases.push_back(damage_case(t.name + ", " + test_word_name(w) + " input, " + damage.name, files, t.args,
                                            0, {unstorable_pairs_warning(kFromX)}, t.rows, t.table));
            }
    return cases;
}

TEST(UnstorablePairs, TheMergeDropsThemInEveryWriter) {
    const std::vector<std::string> flist = {"--besd-flist", "{d}/x.list"};
    auto with = [&flist](std::vector<std::string> more) {
        more.insert(more.begin(), flist.begin(), flist.end());
        return more;
    };
    // Sparse x: the planned sparse writer (a probe of one data set, then of
    // two) and the selected one with --geno-uni; dense x: the selected and the
    // dense writers. --make-besd-dense: sparse x stays sparse, dense x is dense.
    const std::vector<Task> tasks = {
        {"merge", flist, 5},
        {"merge, --make-besd-dense", with({"--make-besd-dense"}), 5},
        {"merge with a second holder of the probe", flist, 7, true},
        {"merge with a second holder of the probe, --make-besd-dense", with({"--make-besd-dense"}), 7, true},
        {"merge, --geno-uni", with({"--geno-uni"}), 5},
        {"merge, --geno-uni --make-besd-dense", with({"--geno-uni", "--make-besd-dense"}), 5},
    };
    for (const DamageCase& c : cases_of(tasks)) run_damage_case(c);
}

TEST(UnstorablePairs, TheRemakesDropThemBeforeTheirFilters) {
    const std::vector<std::string> remake = {"--beqtl-summary", "{d}/x", "--make-besd"};
    auto with = [&remake](std::vector<std::string> more) {
        more.insert(more.begin(), remake.begin(), remake.end());
        return more;
    };
    // rs1, the damaged pair, lies in prb0's region: it must not mark the probe
    // technical (which would remove its cis pairs). The quality control trims
    // one estimate at each end of each probe: prb0 keeps 1 of 3, prb1 none of 2.
    const std::vector<Task> tasks = {
        {"--make-besd", remake, 5},
        {"--make-besd --rm-technical", with({"--rm-technical", "{d}/regions.txt"}), 5},
        {"--make-besd --beqtl-qc 0", with({"--beqtl-qc", "0"}), 1},
        {"--make-besd-dense", {"--beqtl-summary", "{d}/x", "--make-besd-dense"}, 5},
    };
    for (const DamageCase& c : cases_of(tasks)) run_damage_case(c);
}

TEST(UnstorablePairs, TheMetaAnalysesLeaveThemOut) {
    // x first: without a correlation (too few SNPs for MeCS) the first cohort's
    // values are written as they are, so the damaged one would be too; the
    // meta-analysis takes prb0-rs1 from z alone.
    const std::string rs1 = "\tprb0\t1\t1500\tgene0\t+\t0.11\t0.05\t";
    const std::vector<Task> tasks = {
        {"--meta", {"--besd-flist", "{d}/x.list", "--meta"}, 6, false, true, {rs1}},
        {"--mecs", {"--besd-flist", "{d}/x.list", "--mecs"}, 5, false, true},
    };
    for (const DamageCase& c : cases_of(tasks)) run_damage_case(c);
}

TEST(UnstorablePairs, CombinationsBeyondSinglePrecisionAreNotWritten) {
    const std::string combined = unstorable_pairs_warning("combined from the data sets");
    // Four cohorts whose SE of prb0-rs1 is the least positive float: the
    // combined SE, half of it, is 0 in single precision.
    TestFiles four;
    std::string four_list;
    for (const char* name : {"c1", "c2", "c3", "c4"}) {
        four = joined(
            four, set_files(name, six_pairs(0.11f, std::numeric_limits<float>::denorm_min()), TestBesdWord::Sparse));
        four_list += std::string("{d}/") + name + "\n";
    }
    four.push_back({"c.list", four_list});
    // Two cohorts of one probe whose null SNPs rs0 to rs3 (SE 1) correlate
    // closely (r about 0.99): generalised least squares of rs4, 3e38 (SE 1)
    // and -3e38 (SE 2), gives ((4 - 2r) 3e38 + (2r - 1) 3e38) / (5 - 4r),
    // beyond the largest float for any r above 0.59.
    auto cohort = [](const std::vector<float>& betas, float last_se) {
        TestQtlData d = make_test_qtl_data(1, 5, 11, 1.0);
        for (size_t j = 0; j < 5; ++j) {
            d.beta[0][j] = betas[j];
            d.se[0][j] = j == 4 ? last_se : 1.0f;
        }
        return d;
    };
    TestFiles two = joined(set_files("a", cohort({0.1f, 0.2f, 0.3f, 0.4f, 3e38f}, 1.0f), TestBesdWord::Sparse),
                           set_files("b", cohort({0.11f, 0.19f, 0.31f, 0.4f, -3e38f}, 2.0f), TestBesdWord::Dense));
    two.push_back({"c.list", "{d}/a\n{d}/b\n"});
    const std::vector<DamageCase> cases = {
        damage_case("--meta: an SE that becomes 0", four, {"--besd-flist", "{d}/c.list", "--meta"}, 0, {combined}, 5),
        damage_case("--mecs: an effect that becomes infinite", two,
                    {"--besd-flist", "{d}/c.list", "--mecs", "--nmecs", "3"}, 0, {combined}, 4),
    };
    for (const DamageCase& c : cases) run_damage_case(c);
}

}  // namespace
