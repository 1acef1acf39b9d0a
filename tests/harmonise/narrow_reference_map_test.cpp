// The reference name map after the allele check keeps exactly the names of
// the SNPs in use, on one thread and on several (which first look for a name
// to drop, in pieces of the map).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harmonise/allele_match_internal.h"

TEST(NarrowReferenceMap, KeepsTheNamesOfTheSnpsInUse) {
    constexpr int kRows = 200000;
    struct Case {
        const char* what;
        std::vector<int> out;  // rows not in use
    };
    const std::vector<Case> cases = {
        {"every SNP stays", {}},
        {"the first row goes", {0}},
        {"a row in the middle goes", {kRows / 2}},
        {"the last row goes", {kRows - 1}},
        {"rows far apart go", {7, 150001, 199998}},
    };
    BfileData full;
    for (int i = 0; i < kRows; ++i) {
        full.snp_name.push_back("s" + std::to_string(i));
        full.snp_map.emplace(full.snp_name.back(), i);
    }
    for (const Case& c : cases)
        for (int threads : {1, 2, 7}) {
            BfileData ref;
            ref.snp_name = full.snp_name;
            ref.snp_map = full.snp_map;
            std::vector<char> in_use(kRows, 1);
            for (int r : c.out) in_use[static_cast<size_t>(r)] = 0;
            for (int i = 0; i < kRows; ++i)
                if (in_use[static_cast<size_t>(i)]) ref.snp_include.push_back(i);
            harmonise_detail::narrow_reference_map(ref, threads);
            const std::string what = std::string(c.what) + " on " + std::to_string(threads);
            ASSERT_EQ(ref.snp_map.size(), ref.snp_include.size()) << what;
            for (int r : ref.snp_include) EXPECT_EQ(ref.snp_map.at(ref.snp_name[static_cast<size_t>(r)]), r) << what;
            for (int r : c.out) EXPECT_EQ(ref.snp_map.count(ref.snp_name[static_cast<size_t>(r)]), 0u) << what;
        }
}
