// Genotype recoding and the simple regression, on a hand-made fileset.
#include "genotype/recode.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <string>

#include "common/error.h"
#include "support/capture.h"
#include "support/reference_sim.h"
#include "support/temp_files.h"

namespace {

// Four people, three SNPs; entries are copies of a1, sim::kMissing missing.
const std::vector<std::vector<uint8_t>> kGeno = {
    {0, 1, 2, 1},
    {2, sim::kMissing, 1, 0},
    {1, 1, 0, 2},
};

// Writes the hand-made genotypes as a PLINK fileset in dir and reads them back, so the tests work
// on data that passed through the real readers. The result has rs3 already swapped, which is why
// expected_value inverts index 2; the two must change together.
BfileData load_fixture(const TempDir& dir) {
    sim::Reference ref;
    for (int i = 0; i < 4; ++i) ref.people.push_back({"F" + std::to_string(i), "I" + std::to_string(i), 2});
    ref.snps = {{1, "rs1", 1000, "A", "G"}, {1, "rs2", 2000, "C", "T"}, {1, "rs3", 3000, "A", "C"}};
    ref.geno = kGeno;
    sim::write_plink(ref, dir.file("g"));
    BfileData b;
    // The bed file stores no sample or SNP counts, so fam and bim have to be read first.
    read_plink_fam(b, dir.file("g.fam"));
    read_plink_bim(b, dir.file("g.bim"));
    read_plink_bed(b, dir.file("g.bed"));
    // The third SNP counts its other allele, as after an allele swap.
    swap_ref_allele(b, 2);
    return b;
}

// Counted values by hand: copies of a1, or 2 minus them for the swapped SNP.
double expected_value(int s, int j) { return s == 2 ? 2.0 - kGeno[s][j] : kGeno[s][j]; }

}  // namespace

// Rows are people and columns are SNPs, the transpose of kGeno, hence m(j, s) against kGeno[s][j].
// After the swap rs3 should read 1, 1, 2, 0.
TEST(GenotypeRecode, IndividualMajorMatrixMarksMissingAsOneMillion) {
    TempDir dir;
    BfileData b = load_fixture(dir);
    Eigen::MatrixXf m;
    testing::internal::CaptureStdout();
    bool missing = recode_genotypes_individual_major(b, m);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Recoding genotypes (individual major mode) ...\n"), std::string::npos);
    EXPECT_TRUE(missing);
    ASSERT_EQ(m.rows(), 4);
    ASSERT_EQ(m.cols(), 3);
    for (int s = 0; s < 3; ++s) {
        for (int j = 0; j < 4; ++j) {
            float want = kGeno[s][j] == sim::kMissing ? 1000000.0f : static_cast<float>(expected_value(s, j));
            EXPECT_EQ(m(j, s), want) << s << " " << j;
        }
    }
    // Without the missing SNP nothing is missing.
    b.snp_include = {0, 2};
    // Dropping rs2 from snp_include removes the only missing entry, so the result turns false. The
    // same matrix is passed again and must shrink from three columns to two.
    EXPECT_FALSE(recode_genotypes_individual_major(b, m));
    EXPECT_EQ(m.cols(), 2);
}

TEST(GenotypeRecode, DosagesAreCountedForTheReferenceAlleleAndReleased) {
    TempDir dir;
    BfileData b = load_fixture(dir);
    testing::internal::CaptureStdout();
    calculate_allele_frequencies(b);
    testing::internal::GetCapturedStdout();
    b.dosage_mode = true;
    // Dosages are indexed by person, then SNP. The 100000 given for rs2 must come out as the
    // matrix's own missing mark, 1000000.
    b.dosage.assign(4, std::vector<float>{0.5f, 100000.0f, 1.25f});
    Eigen::MatrixXf m;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(recode_genotypes_individual_major(b, m));
    testing::internal::GetCapturedStdout();
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(m(j, 0), 0.5f);
        EXPECT_EQ(m(j, 1), 1000000.0f);
        EXPECT_EQ(m(j, 2), 0.75f);  // 2 - 1.25 for the swapped SNP
        // Recoding empties each person's dosages as it goes, so they can't be recoded a second
        // time from the same data.
        EXPECT_TRUE(b.dosage[j].empty());
    }
}

TEST(GenotypeRecode, DecodedVectorsAndBuffersUseMuForMissing) {
    TempDir dir;
    BfileData b = load_fixture(dir);
    testing::internal::CaptureStdout();
    calculate_allele_frequencies(b);
    testing::internal::GetCapturedStdout();
    // mu of rs2: the mean of its three known counts (2 + 1 + 0) / 3.
    ASSERT_NEAR(b.mu[1], 1.0, 1e-12);
    for (bool centre : {false, true}) {
        // Both outputs start with the wrong size and junk values, so the checks below also prove
        // that the decoders resize and overwrite them.
        std::vector<double> v(1, 99.0);
        std::vector<float> buffer(2, -7.0f);
        for (int i = 0; i < 3; ++i) {
            decode_snp_genotypes(b, i, v, true, centre);
            ASSERT_EQ(v.size(), 4u);
            // The second index is the slot in the buffer: slot i fills elements 4 * i to 4 * i +
            // 3, and the buffer grows to 4, 8, then 12 floats.
            decode_snp_genotypes_into_buffer(b, i, i, buffer, centre);
            ASSERT_EQ(buffer.size(), static_cast<size_t>(4 * (i + 1)));
            // mu is indexed by the SNP's place in the full list, while i is a position in
            // snp_include, so the lookup goes through that list.
            const double mu = b.mu[b.snp_include[i]];
            for (int j = 0; j < 4; ++j) {
                double want = kGeno[i][j] == sim::kMissing ? mu : expected_value(i, j);
                if (centre) want -= mu;
                EXPECT_NEAR(v[j], want, 1e-12) << i << " " << j;
                EXPECT_EQ(buffer[4 * i + j], static_cast<float>(want)) << i << " " << j;
            }
        }
        // The missing genotype: mu, or 0 once centred.
        decode_snp_genotypes(b, 1, v, true, centre);
        EXPECT_NEAR(v[1], centre ? 0.0 : b.mu[1], 1e-12);
    }
    // A copy is emptied of people; with nobody kept, the buffer must keep both its size and its
    // contents.
    BfileData none = b;
    none.indi_keep.clear();
    std::vector<float> untouched(3, 5.0f);
    decode_snp_genotypes_into_buffer(none, 0, 0, untouched, false);
    EXPECT_EQ(untouched, std::vector<float>(3, 5.0f));
}

TEST(SimpleLinearRegression, WorkedExamples) {
    struct Case {
        std::vector<double> y, x;
        // Slope and its standard error, r squared, r, then intercept and its standard error.
        double b, sb, r2, r, a, sa;
    };
    // By hand: x mean 3, Sxx 10, Sxy 19.9, Syy 39.708, RSS 0.107.
    const double rss = 0.107;
    // RSS is Syy - Sxy^2 / Sxx = 39.708 - 39.601. Dividing by 3 takes five points less two fitted
    // parameters, and 0.9 + 0.2 is mean^2 / Sxx + 1 / n.
    const std::vector<Case> cases = {
        {{2.1, 3.9, 6.2, 7.8, 10.1},
         {1, 2, 3, 4, 5},
         1.99,
         std::sqrt(rss / 3 / 10),
         19.9 * 19.9 / (10 * 39.708),
         19.9 / std::sqrt(10 * 39.708),
         0.05,
         std::sqrt(rss / 3 * (0.9 + 0.2))},
        // An exact line: no residual, standard errors 0.
        {{5, 8, 11, 14}, {1, 2, 3, 4}, 3.0, 0.0, 1.0, 1.0, 2.0, 0.0},
        // A constant predictor: slope 0, intercept the mean of y.
        {{1, 2, 4}, {2, 2, 2}, 0.0, 0.0, 0.0, 0.0, 7.0 / 3.0, 0.0},
    };
    for (const Case& c : cases) {
        // The stale 42 must be replaced, not appended to: out ends as slope, standard error,
        // p-value, r squared, r.
        std::vector<double> out = {42.0};
        Eigen::Matrix3f m = simple_linear_regression(c.y, c.x, out, true);
        ASSERT_EQ(out.size(), 5u);
        EXPECT_NEAR(out[0], c.b, 1e-12);
        EXPECT_NEAR(out[1], c.sb, 1e-12);
        EXPECT_NEAR(out[3], c.r2, 1e-12);
        EXPECT_NEAR(out[4], c.r, 1e-12);
        // The matrix holds intercept, slope and r squared in its rows, with estimate, standard
        // error and p-value across. It stores floats, hence the looser tolerance.
        EXPECT_NEAR(m(0, 0), c.a, 1e-6);
        EXPECT_NEAR(m(1, 0), c.b, 1e-6);
        EXPECT_NEAR(m(2, 0), c.r2, 1e-6);
        EXPECT_NEAR(m(0, 1), c.sa, 1e-6);
        EXPECT_NEAR(m(1, 1), c.sb, 1e-6);
        EXPECT_EQ(m(2, 1), 0.0f);
        EXPECT_EQ(m(2, 2), 0.0f);
        EXPECT_EQ(m(1, 2), static_cast<float>(out[2]));
        // Dividing the slope by a zero error is avoided, so even the exact line with slope 3
        // reports a p-value of 1.
        if (c.sb == 0.0) {
            // Without a standard error the statistic is 0 and the p-value 1.
            EXPECT_DOUBLE_EQ(out[2], 1.0);
        }
    }
    std::vector<double> out;
    // With the last argument false, a constant predictor gives an all-zero matrix, without the
    // intercept of 7/3 seen above.
    EXPECT_EQ(simple_linear_regression({1, 2, 4}, {2, 2, 2}, out, false), Eigen::Matrix3f::Zero());
}

TEST(SimpleLinearRegression, SlopeAndInterceptPValuesAreTwoTailedT) {
    std::vector<double> out;
    Eigen::Matrix3f m = simple_linear_regression({2.1, 3.9, 6.2, 7.8, 10.1}, {1, 2, 3, 4, 5}, out, true);
    // Five points less two parameters leave 3 degrees of freedom.
    boost::math::students_t t3(3);
    double tb = 1.99 / std::sqrt(0.107 / 30);
    double ta = 0.05 / std::sqrt(0.107 / 3 * 1.1);
    // The complement computes the upper tail directly; with t near 33, 1 - cdf would lose digits
    // of the tiny p-value.
    EXPECT_NEAR(out[2], 2 * boost::math::cdf(boost::math::complement(t3, tb)), 1e-12);
    EXPECT_NEAR(m(0, 2), 2 * boost::math::cdf(boost::math::complement(t3, ta)), 1e-6);
}

TEST(SimpleLinearRegression, RefusesListsOfDifferentOrNoLength) {
    std::vector<double> out;
    // The empty pair has equal lengths yet is refused with the same message.
    for (auto [y, x] :
         std::vector<std::pair<std::vector<double>, std::vector<double>>>{{{1, 2, 3}, {1, 2, 3, 4}}, {{}, {}}}) {
        EXPECT_EQ(thrown_text([&] { simple_linear_regression(y, x, out, true); }),
                  "Error: The lengths of x and y do not match.");
    }
}
