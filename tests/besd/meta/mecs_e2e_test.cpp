// --mecs through the zox binary: cohorts simulated with a known sample
// overlap against an independent generalised least-squares computation, and
// cohorts whose null effects are uncorrelated against inverse variance.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "besd/meta/meta_test_support.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {
// The 1-df chi-square with upper tail 0.01 (the default --pmecs).
constexpr double kNullBound = 6.6348966010212145;

// One probe over `snps` SNPs with no values; SNPs every 1 kb from 1000.
TestQtlData one_probe_cohort(int snps) {
    TestQtlData d = make_test_qtl_data(1, snps, 1, 0.0);
    d.probe_bp[0] = 1000 * snps / 2;
    for (int j = 0; j < snps; ++j) d.snp_a1[j] = "A", d.snp_a2[j] = "G";
    return d;
}

// Least-squares effects and SEs of every SNP on one phenotype in the samples
// [from, to) of a population.
void regress(const std::vector<std::vector<double>>& geno, const std::vector<double>& y, int from, int to,
             TestQtlData& d) {
    const int n = to - from;
    for (size_t j = 0; j < geno.size(); ++j) {
        double mg = 0, my = 0;
        for (int i = from; i < to; ++i) mg += geno[j][i], my += y[i];
        mg /= n, my /= n;
        double sgg = 0, sgy = 0, syy = 0;
        for (int i = from; i < to; ++i) {
            sgg += (geno[j][i] - mg) * (geno[j][i] - mg);
            sgy += (geno[j][i] - mg) * (y[i] - my);
            syy += (y[i] - my) * (y[i] - my);
        }
        const double b = sgy / sgg;
        const double resid = (syy - b * sgy) / (n - 2);
        d.beta[0][j] = static_cast<float>(b);
        d.se[0][j] = static_cast<float>(std::sqrt(resid / sgg));
    }
}

double pearson(const std::vector<double>& x, const std::vector<double>& y) {
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
    mx /= x.size(), my /= y.size();
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i)
        sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx), syy += (y[i] - my) * (y[i] - my);
    return sxy / std::sqrt(sxx * syy);
}

void write_list(const std::string& path, const std::vector<std::string>& prefixes) {
    std::string text;
    for (const auto& p : prefixes) text += p + "\n";
    write_file(path, text);
}

RunResult run_mecs(const TempDir& dir, const std::vector<std::string>& prefixes,
                   const std::vector<std::string>& extra = {}, const std::string& out = "o") {
    write_list(dir.file("list"), prefixes);
    std::vector<std::string> args = {"--besd-flist", dir.file("list"), "--mecs",     "--cis-wind",
                                     "1000",         "--out",          dir.file(out)};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_zox(args, dir.path());
}
}  // namespace

TEST(Mecs, KnownSampleOverlapMatchesIndependentComputation) {
    // 800 people with genotypes at 400 SNPs and one phenotype. Cohorts of 600
    // sharing 400 people: the null effects correlate by about 400/600; cohorts
    // of 400 sharing nobody: by about 0.
    const int people = 800, snps = 400;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 1);
    std::vector<std::vector<double>> geno(snps, std::vector<double>(people));
    for (auto& g : geno) {
        std::binomial_distribution<int> count(2, 0.1 + 0.8 * std::uniform_real_distribution<double>(0, 1)(rng));
        for (double& x : g) x = count(rng);
    }
    std::vector<double> y(people);
    for (int i = 0; i < people; ++i) y[i] = noise(rng) + 0.6 * geno[7][i] + 0.5 * geno[300][i];
    struct Case {
        int a_from, a_to, b_from, b_to;
        double overlap;
    };
    for (const Case& k : {Case{0, 600, 200, 800, 400.0 / 600.0}, Case{0, 400, 400, 800, 0.0}}) {
        TestQtlData a = one_probe_cohort(snps), b = one_probe_cohort(snps);
        regress(geno, y, k.a_from, k.a_to, a);
        regress(geno, y, k.b_from, k.b_to, b);
        TempDir dir;
        write_test_besd_set(dir.file("a"), a, TestBesdWord::Sparse);
        write_test_besd_set(dir.file("b"), b, TestBesdWord::Dense);
        const RunResult r = run_mecs(dir, {dir.file("a"), dir.file("b")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;

        std::vector<double> x, z;
        for (int j = 0; j < snps; ++j) {
            const double za = a.beta[0][j] / a.se[0][j], zb = b.beta[0][j] / b.se[0][j];
            if (za * za < kNullBound && zb * zb < kNullBound) x.push_back(a.beta[0][j]), z.push_back(b.beta[0][j]);
        }
        ASSERT_GE(x.size(), 300u);
        const double rho = pearson(x, z);
        EXPECT_NEAR(rho, k.overlap, 0.1);  // the overlap shows in the estimate

        const ReadMeta out = read_meta_output(dir.file("o"));
        const auto& got = out.values.at("prb0");
        ASSERT_EQ(got.size(), static_cast<size_t>(snps));
        for (int j = 0; j < snps; ++j) {
            // Generalised least squares with the 2 x 2 covariance inverted by hand.
            const double s1 = a.se[0][j], s2 = b.se[0][j], b1 = a.beta[0][j], b2 = b.beta[0][j];
            const double det = s1 * s1 * s2 * s2 * (1 - rho * rho);
            const double w1 = (s2 * s2 - rho * s1 * s2) / det, w2 = (s1 * s1 - rho * s1 * s2) / det;
            const double g = w1 + w2, beta = (w1 * b1 + w2 * b2) / g;
            const auto v = got.at("rs" + std::to_string(j));
            EXPECT_NEAR(v.first, beta, 1e-5 * std::fabs(beta) + 1e-7) << j;
            EXPECT_NEAR(v.second, 1 / std::sqrt(g), 1e-5 / std::sqrt(g)) << j;
        }
        EXPECT_FALSE(file_exists(dir.file("o.nmecs100.probe.list")));
        EXPECT_FALSE(file_exists(dir.file("o.non-invertible.probe.list")));
        EXPECT_FALSE(file_exists(dir.file("o.negative.probe.list")));
    }
}

TEST(Mecs, UncorrelatedCohortsGiveInverseVarianceValues) {
    // 120 null SNPs whose effects have an exactly zero sample correlation, then
    // strong SNPs, some with SEs below 0.001 (their covariance eigenvalues are
    // all tiny, yet they keep their values).
    const int null_snps = 120, snps = 130;
    TestQtlData a = one_probe_cohort(snps), b = one_probe_cohort(snps);
    for (int j = 0; j < null_snps; ++j) {
        a.beta[0][j] = j % 2 ? -0.01f : 0.01f;
        b.beta[0][j] = j % 4 < 2 ? 0.01f : -0.01f;
        a.se[0][j] = b.se[0][j] = 0.1f;
    }
    for (int j = null_snps; j < snps; ++j) {
        a.beta[0][j] = 0.02f + 0.001f * j, b.beta[0][j] = 0.03f;
        a.se[0][j] = j % 2 ? 0.0005f : 0.002f;
        b.se[0][j] = j % 3 ? 0.0008f : 0.004f;
    }
    TempDir dir;
    write_test_besd_set(dir.file("a"), a, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("b"), b, TestBesdWord::Sparse);
    const RunResult r = run_mecs(dir, {dir.file("a"), dir.file("b")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ReadMeta out = read_meta_output(dir.file("o"));
    const auto& got = out.values.at("prb0");
    ASSERT_EQ(got.size(), static_cast<size_t>(snps));
    for (int j = 0; j < snps; ++j) {
        const double s1 = a.se[0][j], s2 = b.se[0][j];
        const double w = 1 / (s1 * s1) + 1 / (s2 * s2);
        const double beta = (a.beta[0][j] / (s1 * s1) + b.beta[0][j] / (s2 * s2)) / w;
        const auto v = got.at("rs" + std::to_string(j));
        EXPECT_NEAR(v.first, beta, 1e-6 * std::fabs(beta)) << j;
        EXPECT_NEAR(v.second, 1 / std::sqrt(w), 1e-6 / std::sqrt(w)) << j;
    }
    EXPECT_FALSE(file_exists(dir.file("o.non-invertible.probe.list")));
    EXPECT_FALSE(file_exists(dir.file("o.negative.probe.list")));
}

TEST(Mecs, ProbeListsOfTheThreeOutcomes) {
    // prb0: enough null SNPs in both cohorts (identical: r = 1, a singular
    // covariance at every SNP); prb1: fewer than --nmecs usable SNPs, so no
    // correlation: its output is the first cohort's values.
    TestQtlData a = make_test_qtl_data(2, 150, 41, 1.0);
    for (auto& row : a.se)
        for (float& s : row) s = 0.5f;
    for (int j = 10; j < 150; ++j) a.beta[1][j] = 3.0f;  // z = 6: not null
    TestQtlData b = a;
    for (int j = 0; j < 150; ++j) b.beta[1][j] = a.beta[1][j] + 0.25f;
    TempDir dir;
    write_test_besd_set(dir.file("a"), a, TestBesdWord::Dense);
    write_test_besd_set(dir.file("b"), b, TestBesdWord::Sparse);
    const RunResult r = run_mecs(dir, {dir.file("a"), dir.file("b")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("o.nmecs100.probe.list")), "prb1\n");
    EXPECT_EQ(read_file(dir.file("o.non-invertible.probe.list")), "prb0\n");
    EXPECT_FALSE(file_exists(dir.file("o.negative.probe.list")));
    const ReadMeta out = read_meta_output(dir.file("o"));
    for (int j = 0; j < 150; ++j) {
        const std::string snp = "rs" + std::to_string(j);
        // r = 1 and equal SEs: the plain mean with the common SE.
        EXPECT_NEAR(out.values.at("prb0").at(snp).first, a.beta[0][j], 1e-6) << j;
        EXPECT_NEAR(out.values.at("prb0").at(snp).second, 0.5, 1e-6) << j;
        EXPECT_EQ(out.values.at("prb1").at(snp), std::make_pair(a.beta[1][j], a.se[1][j])) << j;
    }
}

TEST(Mecs, NmecsSetsTheSnpCountThatACorrelationNeeds) {
    // Two probes of 150 SNPs each: with --nmecs 151 neither has enough SNPs for
    // the correlation, so both are listed under the option's value and both
    // keep the first cohort's values; no probe reaches the inversion.
    TestQtlData a = make_test_qtl_data(2, 150, 43, 1.0);
    for (auto& row : a.se)
        for (float& s : row) s = 0.5f;
    TestQtlData b = a;
    for (auto& row : b.beta)
        for (float& v : row) v += 0.25f;
    TempDir dir;
    write_test_besd_set(dir.file("a"), a, TestBesdWord::Dense);
    write_test_besd_set(dir.file("b"), b, TestBesdWord::Sparse);
    const RunResult r = run_mecs(dir, {dir.file("a"), dir.file("b")}, {"--nmecs", "151"}, "n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("n.nmecs151.probe.list")), "prb0\nprb1\n");
    EXPECT_FALSE(file_exists(dir.file("n.nmecs100.probe.list")));
    EXPECT_FALSE(file_exists(dir.file("n.non-invertible.probe.list")));
    const ReadMeta out = read_meta_output(dir.file("n"));
    for (const char* probe : {"prb0", "prb1"}) {
        const size_t i = probe[3] == '1';
        for (int j = 0; j < 150; ++j)
            EXPECT_EQ(out.values.at(probe).at("rs" + std::to_string(j)), std::make_pair(a.beta[i][j], a.se[i][j]))
                << probe << " " << j;
    }
}
