#include "engine/probe_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>

#include "common/chi_square.h"
#include "data/summary_data.h"
#include "genotype/bfile.h"
#include "support/capture.h"

namespace {

// Two probes and five SNPs on chromosome 1 around bp 10000, dense values:
// probe 0 has one strong SNP (row 2, z = 8), probe 1 only weak ones (|z| <= 2).
struct Loop {
    EqtlData qtl;
    GwasData gwas;
    BfileData ref;
    Loop() {
        qtl.probe_name = {"strong", "weak"};
        qtl.probe_chr = {1, 1};
        qtl.probe_bp = {10000, 10000};
        qtl.probe_gene = {"G1", "G2"};
        qtl.probe_orientation = {'+', '-'};
        qtl.probe_include = {0, 1};
        qtl.probe_num = 2;
        for (int s = 0; s < 5; ++s) {
            qtl.snp_chr.push_back(1);
            qtl.snp_bp.push_back(9000 + 500 * s);
            qtl.snp_name.push_back("s" + std::to_string(s));
            qtl.snp_allele1.push_back("A");
            qtl.snp_allele2.push_back("G");
            qtl.snp_freq.push_back(0.3f);
            qtl.snp_include.push_back(s);
            gwas.beta.push_back(0.02);
            gwas.se.push_back(0.01);
            gwas.p.push_back(0.05);
        }
        qtl.snp_num = 5;
        qtl.layout = ValueLayout::Dense;
        qtl.dense_beta = {{0.1f, 0.2f, 0.8f, 0.1f, -0.3f}, {0.1f, -0.2f, 0.15f, 0.05f, 0.1f}};
        qtl.dense_se.assign(2, std::vector<float>(5, 0.1f));
    }
    // The probes of the in-memory loop under --heidi-off, and what it printed.
    std::vector<std::string> run(const ProbeLoopSettings& s, std::string* shown = nullptr) {
        std::vector<ZoxResult> results;
        Captured c = capture([&] {
            LoopOutput out(results);
            run_zox_probe_loop(out, ref, gwas, qtl, s, {}, false);
        });
        if (shown) *shown = c.out;
        std::vector<std::string> probes;
        for (const ZoxResult& r : results) probes.push_back(r.probe_id);
        return probes;
    }
};

ProbeLoopSettings heidi_off(double peqtl) {
    ProbeLoopSettings s;
    s.heidi_off = true;
    s.cis_wind_kb = 2000;
    s.peqtl_zox = peqtl;
    return s;
}

}  // namespace

TEST(CisProbeLoop, AProbeAtTheThresholdIsTestedAndOneBelowItIsNot) {
    Loop l;
    // z of the weak probe's top SNP as the loop forms it: b and se widened.
    const double z_weak = static_cast<double>(-0.2f) / static_cast<double>(0.1f);
    const double p_weak = chi_square_p_value(z_weak * z_weak, 1);
    EXPECT_EQ(l.run(heidi_off(5e-8)), (std::vector<std::string>{"strong"}));
    EXPECT_EQ(l.run(heidi_off(p_weak)), (std::vector<std::string>{"strong", "weak"}));
    EXPECT_EQ(l.run(heidi_off(std::nextafter(p_weak, 0.0))), (std::vector<std::string>{"strong"}));
    // A strong SNP outside the window or without a usable pair does not count.
    l.qtl.dense_se[1][1] = -9;  // missing pair: the weak probe's best is now |z| = 1.5
    EXPECT_EQ(l.run(heidi_off(p_weak)), (std::vector<std::string>{"strong"}));
    l.qtl.snp_bp[2] = 10000 + 2000001;  // one base beyond the window
    EXPECT_TRUE(l.run(heidi_off(5e-8)).empty());
}

TEST(CisProbeLoop, ProbesThatCannotPassStillShowTheirTechnicalEqtl) {
    Loop l;
    l.qtl.hybridization_start = {9400, 9400};
    l.qtl.hybridization_end = {9600, 9600};  // row 1 (bp 9500) in both probes' regions
    std::string shown;
    EXPECT_EQ(l.run(heidi_off(5e-8), &shown), (std::vector<std::string>{"strong"}));
    size_t lines = 0;
    for (size_t at = shown.find("Shown below is the technical eQTL"); at != std::string::npos;
         at = shown.find("Shown below is the technical eQTL", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << shown;
    EXPECT_NE(shown.find("\tweak\t"), std::string::npos) << shown;
}

TEST(StrongestCisZSquared, BoundsTheFillOverTheStoredPairsInTheWindow) {
    Loop l;
    const double z = static_cast<double>(0.8f) / static_cast<double>(0.1f);
    EXPECT_EQ(strongest_cis_z_squared(l.qtl, 0, 2000), z * z);
    // The GWAS data are not consulted: a SNP the fill leaves out still counts.
    l.gwas.se[2] = -9;
    EXPECT_EQ(strongest_cis_z_squared(l.qtl, 0, 2000), z * z);
    l.qtl.probe_bp[0] = 20000;  // row 4 (bp 11000) lies 9000 away, the others further
    const double z4 = static_cast<double>(-0.3f) / static_cast<double>(0.1f);
    EXPECT_EQ(strongest_cis_z_squared(l.qtl, 0, 9000), z4 * z4);
    EXPECT_EQ(strongest_cis_z_squared(l.qtl, 0, 8999), -1);
    l.qtl.probe_bp[0] = 10000;
    l.qtl.layout = ValueLayout::Sparse;
    l.qtl.sparse_offsets = {0, 2, 4, 4, 4};
    l.qtl.sparse_snp_index = {4, 7, 4, 7};  // row 7 is beyond the SNP rows
    l.qtl.sparse_values = {-0.3f, 9.0f, 0.1f, 0.1f};
    EXPECT_EQ(strongest_cis_z_squared(l.qtl, 0, 2000), z4 * z4);
    EXPECT_EQ(strongest_cis_z_squared(l.qtl, 1, 2000), -1);
}

namespace {

// One stored pair per probe, each probe on chromosome 1 at bp 1000; with a
// window of 2000 the count takes SNPs at bp [0, 3000] and the fill at
// [-1000, 3000].
struct OnePairCase {
    const char* what;
    int chr;
    int bp;
    float b;
    float se;
    bool beyond_rows;  // the pair's SNP row lies beyond the included rows
    bool usable;       // taken by the fill's rules (chromosome, window, se > 0, finite float z)
    bool finite;       // taken by the count's rules (chromosome, window from 0, finite z)
};

const OnePairCase kOnePairCases[] = {
    {"ordinary", 1, 1500, 0.8f, 0.1f, false, true, true},
    {"negative se", 1, 1500, 0.5f, -0.1f, false, false, true},
    {"zero se", 1, 1500, 0.5f, 0.0f, false, false, false},
    {"before bp 0 but within the window", 1, -500, 0.4f, 0.1f, false, true, false},
    {"float quotient overflows", 1, 1500, 3e38f, 1e-3f, false, false, true},
    {"other chromosome", 2, 1500, 0.8f, 0.1f, false, false, false},
    {"row beyond the included rows", 1, 1500, 0.8f, 0.1f, true, false, false},
    {"last base of the window", 1, 3000, -0.6f, 0.2f, false, true, true},
    {"one base beyond the window", 1, 3001, 0.6f, 0.2f, false, false, false},
    {"not a number", 1, 1500, std::nanf(""), 0.1f, false, false, false},
};

// Probe k holds case k's pair alone, on SNP row k (or on the row past all
// rows for a pair beyond them).
EqtlData one_pair_probes() {
    EqtlData q;
    const size_t n = std::size(kOnePairCases);
    q.layout = ValueLayout::Sparse;
    q.sparse_offsets.push_back(0);
    for (size_t k = 0; k < n; ++k) {
        const OnePairCase& c = kOnePairCases[k];
        q.probe_name.push_back(c.what);
        q.probe_chr.push_back(1);
        q.probe_bp.push_back(1000);
        q.probe_include.push_back(static_cast<int>(k));
        q.snp_chr.push_back(c.chr);
        q.snp_bp.push_back(c.bp);
        q.snp_include.push_back(static_cast<int>(k));
        const uint32_t row = c.beyond_rows ? static_cast<uint32_t>(n) : static_cast<uint32_t>(k);
        q.sparse_snp_index.insert(q.sparse_snp_index.end(), {row, row});
        q.sparse_values.insert(q.sparse_values.end(), {c.b, c.se});
        q.sparse_offsets.push_back(2 * k + 1);
        q.sparse_offsets.push_back(2 * k + 2);
    }
    q.probe_num = n;
    q.snp_num = n;
    q.value_num = q.sparse_values.size();
    return q;
}

double z_squared(float b, float se) {
    const double z = static_cast<double>(b) / static_cast<double>(se);
    return z * z;
}

}  // namespace

TEST(CisZSquared, GivesTheFillsAndTheCountsRuleFromOnePass) {
    const EqtlData q = one_pair_probes();
    for (size_t k = 0; k < std::size(kOnePairCases); ++k) {
        const OnePairCase& c = kOnePairCases[k];
        const double z2 = z_squared(c.b, c.se);
        const CisZSquared got = cis_z_squared(q, static_cast<int>(k), 2000);
        EXPECT_EQ(got.usable, c.usable ? z2 : -1) << c.what;
        EXPECT_EQ(got.finite, c.finite ? z2 : -1) << c.what;
        EXPECT_EQ(strongest_cis_z_squared(q, static_cast<int>(k), 2000), got.usable) << c.what;
    }
}

TEST(CisZSquared, TheCountGivesEachIncludedProbeRowsStrongestPairOnAnyThreads) {
    EqtlData q = one_pair_probes();
    const size_t n = std::size(kOnePairCases);
    // Included rows out of order, one twice and two left out.
    q.probe_include = {7, 0, 3, 1, 4, 2, 9, 0};
    std::vector<bool> included(n, false);
    for (int p : q.probe_include) included[static_cast<size_t>(p)] = true;
    for (int threads : {1, 2, 7}) {
        std::vector<double> strongest;
        const uint64_t count = count_probes_with_cis_eqtl(q, 1, 2, threads, &strongest);
        EXPECT_EQ(count, q.probe_include.size()) << threads;  // at p = 1 every probe counts
        ASSERT_EQ(strongest.size(), n);
        for (size_t k = 0; k < n; ++k) {
            const OnePairCase& c = kOnePairCases[k];
            if (!included[k]) {
                EXPECT_TRUE(std::isnan(strongest[k])) << c.what;
                continue;
            }
            EXPECT_EQ(strongest[k], c.usable ? z_squared(c.b, c.se) : -1) << c.what << ", " << threads;
        }
        // At 1e-2 the pairs the count takes with p <= 1e-2 count, each time
        // its probe is listed: the edge (z = -3), ordinary (z = 8, twice),
        // negative-se (z = 5) and overflowing pairs.
        EXPECT_EQ(count_probes_with_cis_eqtl(q, 1e-2, 2, threads), 5u) << threads;
    }
}

TEST(CisProbeLoop, TheSkipOfProbesThatCannotPassFollowsTheProbeRowsInAnyOrder) {
    const double z_weak = static_cast<double>(-0.2f) / static_cast<double>(0.1f);
    const double p_weak = chi_square_p_value(z_weak * z_weak, 1);
    struct Case {
        std::vector<int> include;
        double peqtl;
        std::vector<std::string> probes;
    };
    const Case cases[] = {
        {{1, 0}, 5e-8, {"strong"}}, {{1, 0}, p_weak, {"weak", "strong"}},    {{1}, 5e-8, {}},
        {{0}, 5e-8, {"strong"}},    {{0, 1, 0}, 5e-8, {"strong", "strong"}},
    };
    for (int threads : {1, 2, 7})
        for (const Case& c : cases) {
            Loop l;
            l.qtl.probe_include = c.include;
            ProbeLoopSettings s = heidi_off(c.peqtl);
            s.threads = threads;
            EXPECT_EQ(l.run(s), c.probes) << threads;
        }
}

TEST(CisZSquared, KeepsTheExactLargestAmongManyNearlyEqualPairs) {
    // Probes of 2,000 pairs each whose |b / se| all lie within ~1e-7 of 5 (so
    // many differ by less than 1e-9), in random order, some rising slowly,
    // with a few negative, zero, infinite and NaN se or b among them; checked
    // against the rules applied pair by pair.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> se_draw(0.05f, 0.2f);
    std::uniform_int_distribution<int> odd(0, 99);
    EqtlData q;
    q.layout = ValueLayout::Sparse;
    q.snp_chr.assign(2000, 1);
    q.snp_bp.assign(2000, 1000);
    for (int s = 0; s < 2000; ++s) q.snp_include.push_back(s);
    q.snp_num = 2000;
    q.sparse_offsets.push_back(0);
    const int probes = 12;
    for (int p = 0; p < probes; ++p) {
        std::vector<float> b, se;
        for (int i = 0; i < 2000; ++i) {
            const float e = se_draw(rng);
            // Probes 0-3 rise slowly towards their last pair, the others are in random order.
            const double t = p < 4 ? 5.0 * (1 + 1e-10 * i) : 5.0;
            float v = static_cast<float>(t * e) * (odd(rng) < 50 ? 1.0f : -1.0f);
            float w = e;
            const int kind = odd(rng);
            if (kind == 0) w = -e;
            if (kind == 1) w = 0;
            if (kind == 2) v = std::nanf("");
            if (kind == 3) w = std::numeric_limits<float>::infinity();
            b.push_back(v);
            se.push_back(w);
        }
        for (int i = 0; i < 2000; ++i) q.sparse_snp_index.push_back(static_cast<uint32_t>(i));
        for (int i = 0; i < 2000; ++i) q.sparse_snp_index.push_back(static_cast<uint32_t>(i));
        q.sparse_values.insert(q.sparse_values.end(), b.begin(), b.end());
        q.sparse_values.insert(q.sparse_values.end(), se.begin(), se.end());
        const uint64_t at = q.sparse_offsets.back();
        q.sparse_offsets.push_back(at + 2000);
        q.sparse_offsets.push_back(at + 4000);
        q.probe_name.push_back("p" + std::to_string(p));
        q.probe_chr.push_back(1);
        q.probe_bp.push_back(1000);
        q.probe_include.push_back(p);
        double usable = -1, finite = -1;
        for (int i = 0; i < 2000; ++i) {
            const double z = static_cast<double>(b[i]) / static_cast<double>(se[i]);
            const float zf = b[i] / se[i];
            if (se[i] > 0 && std::isfinite(zf) && z * z > usable) usable = z * z;
            if (std::isfinite(z) && z * z > finite) finite = z * z;
        }
        const CisZSquared got = cis_z_squared(q, p, 2000);
        EXPECT_EQ(got.usable, usable) << p;
        EXPECT_EQ(got.finite, finite) << p;
    }
    q.probe_num = probes;
    q.value_num = q.sparse_values.size();
}
