// Test support of the re-makes: a small data set with cis SNPs around the
// probes and far-apart SNPs on another chromosome, its pairs' p-values
// computed independently, and the pairs a written data set holds.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/besd_pairs.h"
#include "support/besd_read_back.h"
#include "support/besd_writer.h"

// Chromosome 1: SNPs c0..c9 at 100 Kb steps from 100 Kb, all within 2 Mb of
// the three probes p0, p1, p2 (at 300, 600 and 900 Kb). Chromosome 2: SNPs
// t0..t5 10 Mb apart, farther than any trans window. Every pair has se 0.05
// and an effect of z x 0.05 with z from `z_of` (probe, SNP); a z of 0 leaves
// the pair missing.
TestQtlData make_remake_data();
// The z of each pair of make_remake_data.
float remake_z(size_t probe, size_t snp);

// The 1-df chi-square tail of (b / s)^2, from the complementary error function.
double pair_p(float b, float s);
