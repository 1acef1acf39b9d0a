/*
 * Turns a BESD set read from disk and the source data it came from into maps with the same keys,
 * so that a test can compare them directly.
 */
#include "support/besd_pairs.h"

#include <gtest/gtest.h>

PairMap pairs_of(const ReadBackBesd& b) {
    EXPECT_EQ(b.error, "");
    PairMap m;
    for (size_t i = 0; i < b.probes.size() && i < b.epi.size(); ++i)
        for (const ReadBackPair& v : b.probes[i]) {
            EXPECT_LT(v.snp, b.esi.size());
            // EXPECT_LT does not stop the function, so this skip keeps the bad row from indexing
            // esi.
            if (v.snp >= b.esi.size()) continue;
            const bool entered =
                m.emplace(std::make_pair(b.epi[i].at(1), b.esi[v.snp].at(1)), std::make_pair(v.beta, v.se)).second;
            EXPECT_TRUE(entered) << "probe " << b.epi[i].at(1) << " stores SNP " << b.esi[v.snp].at(1) << " twice";
        }
    return m;
}

PairMap pairs_of(const TestQtlData& d) {
    PairMap m;
    for (size_t i = 0; i < d.probe_name.size(); ++i)
        for (size_t j = 0; j < d.snp_name.size(); ++j)
            if (d.se[i][j] != -9.0f) m[{d.probe_name[i], d.snp_name[j]}] = {d.beta[i][j], d.se[i][j]};
    return m;
}
