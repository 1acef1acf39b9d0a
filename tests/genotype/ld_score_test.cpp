// LD scores in blocks on small simulated filesets, against r squared
// computed here from the raw genotype counts in double precision.
#include "genotype/ld_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/error.h"
#include "support/capture.h"
#include "support/reference_sim.h"
#include "support/temp_files.h"

namespace {

// Chromosome 1: nine SNPs 1 kb apart (SNP 1 monomorphic); chromosome 2: two SNPs.
sim::Reference fixture() {
    sim::Settings set;
    set.people = 60;
    set.chromosomes = {{1, 9}, {2, 2}};
    set.seed = 11;
    sim::Reference ref = sim::simulate(set);
    for (size_t s = 0; s < ref.snps.size(); ++s) {
        ref.snps[s].bp = s < 9 ? 1000 * static_cast<int>(s + 1) : 5000 * static_cast<int>(s);
    }
    for (uint8_t& g : ref.geno[1]) g = 2;
    return ref;
}

BfileData load(const sim::Reference& ref, const TempDir& dir) {
    sim::write_plink(ref, dir.file("r"));
    BfileData b;
    read_plink_fam(b, dir.file("r.fam"));
    read_plink_bim(b, dir.file("r.bim"));
    read_plink_bed(b, dir.file("r.bed"));
    calculate_allele_frequencies(b);
    return b;
}

// Pearson r squared of two SNPs' counts; 0 when either has no variance.
double rsq(const sim::Reference& ref, int a, int b) {
    const auto& x = ref.geno[a];
    const auto& y = ref.geno[b];
    double n = x.size(), sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (size_t j = 0; j < x.size(); ++j) {
        sx += x[j];
        sy += y[j];
        sxx += double(x[j]) * x[j];
        syy += double(y[j]) * y[j];
        sxy += double(x[j]) * y[j];
    }
    double vx = n * sxx - sx * sx, vy = n * syy - sy * sy;
    if (vx <= 0 || vy <= 0) return 0.0;
    double r = (n * sxy - sx * sy) / std::sqrt(vx * vy);
    return r * r;
}

struct Expected {
    std::vector<double> mean, count, max;
};

// The rule over explicit partner sets: mean and count of r2 >= t, max of all.
void apply(const sim::Reference& ref, int k, const std::vector<int>& partners, double t, double& mean, double& count,
           double& max) {
    mean = 0;
    count = 0;
    max = -1;
    for (int l : partners) {
        double q = rsq(ref, k, l);
        if (q >= t) {
            mean += q;
            count += 1;
        }
        max = std::max(max, q);
    }
    if (count > 0) mean /= count;
}

// Blocks {0..4} and {5..8}, then the cross pairs {3, 4} x {5, 6}.
Expected expected_scores(const sim::Reference& ref, double t) {
    Expected e{std::vector<double>(11, 0.0), std::vector<double>(11, 0.0), std::vector<double>(11, 0.0)};
    const std::vector<std::vector<int>> blocks = {{0, 1, 2, 3, 4}, {5, 6, 7, 8}};
    for (const auto& block : blocks) {
        for (int k : block) {
            std::vector<int> partners;
            for (int l : block)
                if (l != k) partners.push_back(l);
            apply(ref, k, partners, t, e.mean[k], e.count[k], e.max[k]);
        }
    }
    const std::vector<int> left = {3, 4}, right = {5, 6};
    for (int k : {3, 4, 5, 6}) {
        double mean, count, max;
        apply(ref, k, k <= 4 ? right : left, t, mean, count, max);
        if (count == 0) continue;
        e.mean[k] = (e.mean[k] * e.count[k] + mean * count) / (e.count[k] + count);
        e.count[k] += count;
        e.max[k] = std::max(e.max[k], max);
    }
    return e;
}

}  // namespace

TEST(LdScore, PartitionsByWindowChromosomeAndGap) {
    TempDir dir;
    sim::Reference ref = fixture();
    BfileData b = load(ref, dir);
    std::vector<int> bounds, overlap, ends;
    partition_ld_blocks(b, bounds, overlap, ends, 4000, 0);
    EXPECT_EQ(bounds, (std::vector<int>{0, 4, 5, 8, 9, 10}));
    EXPECT_EQ(overlap, (std::vector<int>{2, 3, 6, 7}));
    EXPECT_EQ(ends, (std::vector<int>{4, 4, 8, 8}));
    // A stretch too short to stand alone before a chromosome change joins the
    // block before it: 8 joins 4..7.
    partition_ld_blocks(b, bounds, overlap, ends, 3500, 0);
    EXPECT_EQ(bounds, (std::vector<int>{0, 3, 4, 8, 9, 10}));
    EXPECT_EQ(overlap, (std::vector<int>{1, 2, 6, 7}));
    EXPECT_EQ(ends, (std::vector<int>{3, 3, 8, 8}));
    // So does a short tail at the last SNP: 6..8 joins 0..5.
    BfileData one = b;
    one.snp_include.resize(9);
    partition_ld_blocks(one, bounds, overlap, ends, 5000, 0);
    EXPECT_EQ(bounds, (std::vector<int>{0, 8}));
    EXPECT_TRUE(overlap.empty());
    // A gap of more than 1 Mb ends a block as a chromosome change does.
    for (int p = 5; p < 9; ++p) b.snp_bp[b.snp_include[p]] = 2000000 + 1000 * (p - 5);
    partition_ld_blocks(b, bounds, overlap, ends, 1000000, 0);
    EXPECT_EQ(bounds, (std::vector<int>{0, 4, 5, 8, 9, 10}));
}

TEST(LdScore, BlockAndOverlapPassesMatchAnIndependentComputation) {
    TempDir dir;
    sim::Reference ref = fixture();
    BfileData b = load(ref, dir);
    for (double t : {0.0, 0.05, 0.2, 0.99}) {
        LdScores s;
        testing::internal::CaptureStdout();
        compute_ld_scores(b, 4000, t, s);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "9\n4\n");  // SNPs processed by the block pass, then the overlap pass
        Expected e = expected_scores(ref, t);
        for (int k = 0; k < 11; ++k) {
            EXPECT_NEAR(s.mean_rsq[k], e.mean[k], 2e-5) << "t=" << t << " k=" << k;
            EXPECT_EQ(s.rsq_count[k], e.count[k]) << "t=" << t << " k=" << k;
            EXPECT_NEAR(s.max_rsq[k], e.max[k], 2e-5) << "t=" << t << " k=" << k;
        }
        // The monomorphic SNP: r2 0 with every partner.
        EXPECT_EQ(s.max_rsq[1], 0.0f);
        EXPECT_EQ(s.rsq_count[1], t == 0.0 ? 4.0f : 0.0f);
        // The two SNPs of chromosome 2 form no block.
        for (int k : {9, 10}) {
            EXPECT_EQ(s.mean_rsq[k], 0.0f);
            EXPECT_EQ(s.rsq_count[k], 0.0f);
            EXPECT_EQ(s.max_rsq[k], 0.0f);
        }
        if (t == 0.0) {
            // Every partner counts: block partners plus two across the boundary.
            EXPECT_EQ(s.rsq_count[0], 4.0f);
            EXPECT_EQ(s.rsq_count[3], 6.0f);
            EXPECT_EQ(s.rsq_count[6], 5.0f);
            EXPECT_EQ(s.rsq_count[8], 3.0f);
        }
    }
}

TEST(LdScore, RowSubBlocksGiveTheWholeBlockResult) {
    sim::Settings set;
    set.people = 40;
    set.chromosomes = {{1, 30}};
    set.seed = 5;
    sim::Reference ref = sim::simulate(set);
    TempDir dir;
    BfileData b = load(ref, dir);
    std::vector<int> positions(30);
    for (int k = 0; k < 30; ++k) positions[k] = k;
    Eigen::MatrixXf x;
    ASSERT_TRUE(build_standardised_genotype_matrix(b, x, positions, true));
    std::vector<float> inv(30);
    for (int k = 0; k < 30; ++k) inv[k] = 1.0f / std::sqrt(x.col(k).squaredNorm());
    for (bool overlap : {false, true}) {
        // Row sub-blocks of 7 over 30 SNPs: 0-6, 7-13, 14-20, then 21-24 and 25-29.
        std::vector<float> cnt(30, 0), mean(30, 0), max(30, -1);
        sum_ld_rsq_in_subblocks(30, 7, x, inv, 0.1, cnt, mean, max, 11, 12, overlap);
        for (int k = 0; k < 30; ++k) {
            std::vector<int> partners;
            for (int l = 0; l < 30; ++l) {
                if (l == k) continue;
                if (overlap && ((k <= 11 && l <= 11) || (k >= 12 && l >= 12))) continue;
                partners.push_back(l);
            }
            double m, c, mx;
            apply(ref, k, partners, 0.1, m, c, mx);
            EXPECT_NEAR(mean[k], m, 2e-5) << k;
            EXPECT_EQ(cnt[k], c) << k;
            EXPECT_NEAR(max[k], mx, 2e-5) << k;
        }
    }
}

TEST(LdScore, DriverPrintsItsBannerAndRefusesNonAutosomalSnps) {
    TempDir dir;
    sim::Reference ref = fixture();
    sim::write_plink(ref, dir.file("r"));
    testing::internal::CaptureStdout();
    calculate_ld_score(dir.file("r"), "", "", "", "", 1, 0.0, 4000, 0.2);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string banner =
        "\nCalculating LD score for SNPs (block size of 4Kb with an overlap of 2Kb between "
        "blocks); LD rsq threshold = 0.2) ... \n";
    ASSERT_NE(out.find(banner), std::string::npos) << out;
    // Chromosome 1 alone: the same two blocks and one overlap block.
    EXPECT_EQ(out.substr(out.find(banner) + banner.size()), "9\n4\n");

    for (auto& snp : ref.snps)
        if (snp.chr == 2) snp.chr = 23;
    sim::write_plink(ref, dir.file("x"));
    testing::internal::CaptureStdout();
    std::string text = thrown_text([&] { calculate_ld_score(dir.file("x"), "", "", "", "", 0, 0.0, 4000, 0.2); });
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text,
              "Error: this option is for the autosomal SNPs only. Please check the option "
              "--autosome.");
    EXPECT_EQ(out.find("Calculating LD score"), std::string::npos);
}

TEST(LdScore, NoSnpGivesAnEmptyBlockPass) {
    BfileData b;
    b.autosome_num = 22;
    LdScores s;
    testing::internal::CaptureStdout();
    compute_ld_scores(b, 4000, 0.2, s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\n");
    EXPECT_TRUE(s.mean_rsq.empty());
}
