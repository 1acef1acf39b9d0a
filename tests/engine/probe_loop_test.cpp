#include "engine/probe_loop.h"

#include <gtest/gtest.h>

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
