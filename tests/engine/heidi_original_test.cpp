// The original HEIDI method on a small PLINK reference: which SNPs it hands to
// the p-value routine when a SNP, or the instrument, has no variation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/heidi.h"
#include "genotype/bfile.h"
#include "support/capture.h"
#include "support/reference_sim.h"
#include "support/temp_files.h"

namespace {

// 40 people and six SNPs with independent random genotypes, except SNP 3,
// which every person carries twice.
void small_reference(const TempDir& dir, BfileData& b) {
    sim::Reference ref;
    sim::Rng rng(11);
    for (int i = 0; i < 40; ++i) ref.people.push_back({"F" + std::to_string(i), "I" + std::to_string(i), 2});
    for (int s = 0; s < 6; ++s) {
        ref.snps.push_back({1, "rs" + std::to_string(s + 1), 1000 * (s + 1), "A", "G"});
        std::vector<uint8_t> g(40);
        for (uint8_t& x : g) x = s == 3 ? 2 : static_cast<uint8_t>(rng.below(3));
        ref.geno.push_back(g);
    }
    const std::string prefix = dir.file("ref");
    sim::write_plink(ref, prefix);
    Captured c = capture([&] {
        read_plink_fam(b, prefix + ".fam");
        read_plink_bim(b, prefix + ".bim");
        read_plink_bed(b, prefix + ".bed");
        calculate_allele_frequencies(b);
    });
    ASSERT_FALSE(c.ended) << c.message;
}

// Every SNP passes the default z^2 threshold; the effect ratio is shared.
ProbeWorkspace six_snps() {
    ProbeWorkspace ws;
    const double b[6] = {0.9, 0.5, -0.6, 0.7, 0.45, 0.55};
    for (int s = 0; s < 6; ++s) {
        ws.b_eqtl.push_back(b[s]);
        ws.se_eqtl.push_back(0.1);
        ws.z_eqtl.push_back(b[s] / 0.1);
        ws.b_gwas.push_back(0.1 * b[s] + 0.002 * (s % 3));
        ws.se_gwas.push_back(0.01);
        ws.p_gwas.push_back(0.5);
        ws.freq.push_back(0.5);
        ws.snp_index.push_back(s);
        ws.snp_bp.push_back(1000 * (s + 1));
        ws.snp_chr.push_back(1);
        ws.snp_name.push_back("rs" + std::to_string(s + 1));
        ws.a1.push_back("A");
        ws.a2.push_back("G");
    }
    return ws;
}

}  // namespace

TEST(HeidiOriginalMethod, SnpsWithoutVariationHaveNoLdWithTheInstrument) {
    TempDir dir;
    BfileData ref;
    small_reference(dir, ref);
    const ProbeWorkspace ws = six_snps();
    struct Case {
        int instrument;
        double ld_upper;
        int32_t nsnp;      // differences tested, -9 when skipped
        std::string info;  // the skip line, if any
    } cases[] = {
        // The flat SNP 3 is left out while the LD limit applies ...
        {0, 0.9, 4, ""},
        // ... but can be taken without it.
        {0, 1.0, 5, ""},
        // A flat instrument has no LD with any SNP: only itself is selected.
        {3, 0.9, -9, "INFO: HEIDI test is skipped because the number of SNPs (1) is less than a threshold (3).\n"},
    };
    for (const Case& c : cases) {
        int32_t nsnp = -9;
        double p = 0;
        Captured out = capture([&] { p = heidi_test_original(ref, ws, c.instrument, c.ld_upper, 10.0, 3, nsnp); });
        ASSERT_FALSE(out.ended) << out.message;
        EXPECT_EQ(nsnp, c.nsnp) << c.instrument << " " << c.ld_upper;
        EXPECT_EQ(out.out, c.info) << c.instrument << " " << c.ld_upper;
        if (c.nsnp > 0) {
            EXPECT_GE(p, 0);
        } else {
            EXPECT_EQ(p, -9);
        }
    }
}

TEST(HeidiOriginalMethod, PlotBlockTakesTheTopSnpBySinglePrecisionZ) {
    TempDir dir;
    BfileData ref;
    small_reference(dir, ref);
    ProbeWorkspace ws = six_snps();
    // In double, SNP 1 falls 1.2e-6 short of SNP 0 and SNP 0 stays on top; its
    // single-precision z is within 1e-6 of SNP 0's, so SNP 1 is the top SNP.
    ws.b_eqtl[0] = 0.9;
    ws.b_eqtl[1] = 0.89999988;
    for (int s : {0, 1}) ws.z_eqtl[s] = static_cast<float>(ws.b_eqtl[s] / ws.se_eqtl[s]);
    ASSERT_LT(std::fabs(ws.z_eqtl[0]) - std::fabs(ws.z_eqtl[1]), 1e-6);
    ASSERT_GE(ws.b_eqtl[0] / ws.se_eqtl[0] - ws.b_eqtl[1] / ws.se_eqtl[1], 1e-6);
    HeidiSnpBlocks blocks;
    int32_t nsnp = -9;
    Captured out = capture([&] { heidi_test_original_for_plot(ref, ws, 0, 0.9, 10.0, 3, nsnp, 0, blocks); });
    ASSERT_FALSE(out.ended) << out.message;
    // The block lists SNPs 0, 1, 2, 4, 5 with their r to the top SNP, 1 for itself.
    ASSERT_EQ(blocks.names, (std::vector<std::string>{"rs1", "rs2", "rs3", "rs5", "rs6"}));
    EXPECT_NEAR(blocks.r[1], 1.0, 1e-12);
    EXPECT_LT(std::fabs(blocks.r[0]), 0.9);
}
