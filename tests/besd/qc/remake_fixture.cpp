/*
 * Builds a fixed set of three probes and sixteen SNPs whose pair strengths all come from one
 * function, so that a test can work out which pairs a selection keeps. The builder turns each z
 * into an effect and a standard error, and pair_p goes back from these to a p-value without the
 * program's own chi-square code.
 */
#include "besd/qc/remake_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

float remake_z(size_t probe, size_t snp) {
    // Near the probes z runs from 0.5 to 10 and is 0 just for the missing pair, so the builder can
    // test for exactly 0.
    if (snp < 10) {
        if (probe == 1 && snp == 4) return 0;  // missing
        return 0.5f + static_cast<float>(snp) + 0.25f * static_cast<float>(probe);
    }
    switch (snp - 10) {
        case 0:
            return 8;  // p about 1e-15: a trans region of its own
        case 1:
            return -5;  // p about 5.7e-7: an other SNP
        case 2:
            return 1;  // dropped by the selection
        case 3:
            return probe == 1 ? 7.0f : 2.0f;
        case 4:
            return probe == 0 ? 0.0f : 4.8f;
        default:
            return 3;
    }
}

TestQtlData make_remake_data() {
    TestQtlData d;
    const char* bases = "ACGT";
    for (int j = 0; j < 16; ++j) {
        const bool cis = j < 10;
        d.snp_chr.push_back(cis ? 1 : 2);
        d.snp_name.push_back(cis ? "c" + std::to_string(j) : "t" + std::to_string(j - 10));
        d.snp_bp.push_back(cis ? 100000 * (j + 1) : 10000000 * (j - 9));
        d.snp_a1.push_back(std::string(1, bases[j % 4]));
        d.snp_a2.push_back(std::string(1, bases[(j + 2) % 4]));
        d.snp_freq.push_back(cis ? 0.1f + 0.05f * static_cast<float>(j) : 0.3f);
    }
    for (int i = 0; i < 3; ++i) {
        d.probe_chr.push_back(1);
        d.probe_name.push_back("p" + std::to_string(i));
        d.probe_bp.push_back(300000 * (i + 1));
        d.probe_gene.push_back("g" + std::to_string(i));
        d.probe_orientation.push_back(i == 1 ? '-' : '+');
        // Rows start out as missing, and a pair whose z is 0 keeps the -9 in both places.
        d.beta.emplace_back(16, -9.0f);
        d.se.emplace_back(16, -9.0f);
        for (size_t j = 0; j < 16; ++j) {
            const float z = remake_z(static_cast<size_t>(i), j);
            if (z == 0) continue;
            d.beta[static_cast<size_t>(i)][j] = z * 0.05f;
            d.se[static_cast<size_t>(i)][j] = 0.05f;
        }
    }
    return d;
}

double pair_p(float b, float s) {
    // Both values are widened before the division, so the result can differ in its last digits
    // from a quotient taken in float.
    const double z = static_cast<double>(b) / static_cast<double>(s);
    return std::erfc(std::fabs(z) / std::sqrt(2.0));
}
