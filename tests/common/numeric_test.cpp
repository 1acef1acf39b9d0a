/*
 * Pins the small numeric helpers to hand-worked answers, with the weight on edge cases: near ties,
 * NaN, empty or one-element input, and lists of unequal length. Tables of cases drive the index
 * and rank tests, where one row feeds several variants that have to agree. Exact equality is used
 * where the result is exact in binary, and a tolerance where a square root or division may round.
 */
#include "common/numeric.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/error.h"

TEST(MaxAbsIndex, TieRuleTable) {
    struct Case {
        std::vector<double> x;
        int32_t want;
    };
    const Case cases[] = {
        {{}, 0},
        {{2.0}, 0},
        {{0.5, -0.5}, 1},
        {{1.0, 0.9999995}, 1},
        {{1.0, 0.99}, 0},
        {{-3.0, 1.0, 2.9999999, 0.1}, 2},
        // Each near tie lowers the best a little, so a falling run ends on its last value.
        {{1.0, 0.9999993, 0.9999986, 0.9999979}, 3},
        {{1.0, NAN, 0.5}, 0},
        {{NAN, 0.5, 0.2}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(max_abs_index(c.x), c.want);
        if (!c.x.empty()) {
            // The Eigen variant must give the same index as the vector one, but is only asked
            // about non-empty input.
            Eigen::VectorXd v = Eigen::Map<const Eigen::VectorXd>(c.x.data(), static_cast<Eigen::Index>(c.x.size()));
            EXPECT_EQ(max_abs_index_eigen(v), c.want);
        }
    }
}

TEST(NumericHelpers, SmallRoutines) {
    EXPECT_TRUE(nearly_equal(1.0, 1.0));
    // 1 + 2^-52 is the next double after 1.0, so even a one-step difference counts as unequal
    // here.
    EXPECT_FALSE(nearly_equal(1.0, 1.0 + std::ldexp(1.0, -52)));
    EXPECT_FALSE(nearly_equal(NAN, NAN));
    EXPECT_TRUE(not_nearly_equal(1.0, 1.0 + std::ldexp(1.0, -52)));
    // Negative zero counts as non-negative; std::copysign would give -3.0 instead.
    EXPECT_EQ(sign_transfer(3.0, -0.0), 3.0);
    EXPECT_EQ(sign_transfer(3.0, -1.0), -3.0);
    EXPECT_EQ(sign_transfer(-3.0, 2.0), 3.0);
    EXPECT_EQ(max_value(1.0, 2.0), 2.0);
    EXPECT_EQ(min_value(1.0, 2.0), 1.0);
    EXPECT_EQ(vector_sum({}), 0.0);
    EXPECT_EQ(sample_variance({4.0}), 0.0);
    EXPECT_EQ(sample_variance({1.0, 2.0, 3.0}), 1.0);
    // The surplus 100.0 is ignored: over the first three pairs the deviation products sum to 5,
    // and 5 / 2 = 2.5.
    EXPECT_DOUBLE_EQ(sample_covariance({1.0, 2.0, 3.0}, {2.0, 4.0, 7.0, 100.0}), 2.5);
    std::vector<double> odd = {3.0, 1.0, 2.0};
    EXPECT_EQ(vector_median(odd), 2.0);
    // The median must leave the caller's order untouched.
    EXPECT_EQ(odd, (std::vector<double>{3.0, 1.0, 2.0}));
    EXPECT_EQ(vector_median({4.0, 1.0, 3.0, 2.0}), 2.5);
}

TEST(Ranks, Table) {
    struct Case {
        std::vector<int32_t> x, min_rank, distinct;
    };
    // The minimum rank counts strictly smaller values, so ties share it. Distinct ranks split ties
    // with the last position lowest: the 2s at positions 0, 2 and 5 get 2, 1 and 0.
    const Case cases[] = {
        {{7, 7, 7}, {0, 0, 0}, {2, 1, 0}},
        {{1, 3, 2}, {0, 2, 1}, {0, 2, 1}},
        {{5, 5, 3}, {1, 1, 0}, {2, 1, 0}},
        {{2, 9, 2, 4, 9, 2}, {0, 4, 0, 3, 4, 0}, {2, 5, 1, 3, 4, 0}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> r;
        min_ranks_int(c.x, r);
        EXPECT_EQ(r, c.min_rank);
        std::vector<double> xd(c.x.begin(), c.x.end());
        min_ranks(xd, r);
        EXPECT_EQ(r, c.min_rank);
        distinct_ranks(c.x, r);
        EXPECT_EQ(r, c.distinct);
    }
}

TEST(UintLists, SortUniqueAndMatch) {
    std::vector<uint32_t> v = {5, 1, 5, 4294967295u, 0, 1};
    sort_unique_uints(v);
    EXPECT_EQ(v, (std::vector<uint32_t>{0, 1, 5, 4294967295u}));
    std::vector<int32_t> r = {77};
    // Results follow the first list: 4 is first found at index 1, 9 at index 0. The old 77 must
    // vanish, and a value not found gives -9.
    match_uint_values({4, 9}, {9, 4, 4}, r);
    EXPECT_EQ(r, (std::vector<int32_t>{1, 0}));
    match_uint_values({4, 9}, {1}, r);
    EXPECT_EQ(r, (std::vector<int32_t>{-9, -9}));
}

TEST(PearsonCorrelation, ValuesAndLengthError) {
    EXPECT_DOUBLE_EQ(pearson_correlation({1, 2, 3}, {2, 4, 6}), 1.0);
    EXPECT_DOUBLE_EQ(pearson_correlation({1, 2, 3}, {6, 4, 2}), -1.0);
    // A constant list has no variance, and the result is 0 rather than NaN.
    EXPECT_EQ(pearson_correlation({1, 2, 3}, {5, 5, 5}), 0.0);
    EXPECT_EQ(pearson_correlation({1}, {2}), 0.0);
    // (1,2,3,4) with (1,3,2,5): sums of products of deviations 5.5, 5 and 8.75.
    EXPECT_NEAR(pearson_correlation({1, 2, 3, 4}, {1, 3, 2, 5}), 5.5 / std::sqrt(5.0 * 8.75), 1e-15);
    // Two empty lists raise the same error, although their lengths are equal.
    for (auto lists : {std::make_pair(std::vector<double>{1, 2, 3}, std::vector<double>{1, 2, 3, 4}),
                       std::make_pair(std::vector<double>{}, std::vector<double>{})}) {
        try {
            pearson_correlation(lists.first, lists.second);
            FAIL() << "no error";
        } catch (const ZoxError& e) {
            EXPECT_EQ(e.status(), 1);
            EXPECT_STREQ(e.what(), "Error: The lengths of x and y do not match.\n");
        }
    }
}

TEST(VectorCorrelation, ThreeForms) {
    Eigen::VectorXd x(3), y(3);
    x << 1, 2, 3;
    y << 2, 4, 7;
    // Not centred: the products sum to 31, divided by n - 1 = 2.
    EXPECT_DOUBLE_EQ(vector_correlation(x, y, false, true), (2 + 8 + 21) / 2.0);
    EXPECT_DOUBLE_EQ(vector_correlation(x, y, true, false), 31.0 / std::sqrt(14.0 * 69.0));
    EXPECT_NEAR(vector_correlation(x, y, false, false), pearson_correlation({1, 2, 3}, {2, 4, 7}), 1e-14);
    Eigen::VectorXd z(2);
    EXPECT_THROW(vector_correlation(x, z, false, false), ZoxError);
}
