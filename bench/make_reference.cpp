// Writes a simulated PLINK reference (haplotype copying, real LD) for the
// --make-bld benchmark: make_reference PREFIX PEOPLE SNPS [CHROMOSOMES [MIN_GAP MAX_GAP]]
// (gaps in bp between neighbouring SNPs, default 5,000 to 35,000).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/reference_sim.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PREFIX PEOPLE SNPS [CHROMOSOMES [MIN_GAP MAX_GAP]]\n", argv[0]);
        return 1;
    }
    sim::Settings set;
    set.people = std::atoi(argv[2]);
    const int snps = std::atoi(argv[3]);
    const int chromosomes = argc > 4 ? std::atoi(argv[4]) : 10;
    for (int c = 0; c < chromosomes; ++c)
        set.chromosomes.push_back({c + 1, snps / chromosomes + (c < snps % chromosomes ? 1 : 0)});
    set.min_gap = argc > 6 ? std::atoi(argv[5]) : 5000;
    set.max_gap = argc > 6 ? std::atoi(argv[6]) : 35000;
    set.seed = 2024;
    sim::write_plink(sim::simulate(set), argv[1]);
    return 0;
}
