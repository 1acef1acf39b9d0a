// Writes sparse BESD cohorts for the meta-analysis benchmark:
//   make_meta_cohorts DIR PROBES CIS_SNPS COHORTS
// DIR/cohortK.{esi,epi,besd} for K = 1..COHORTS and DIR/cohorts.list.
// PROBES probes over 20 chromosomes, 20 kb apart; SNPs 1 kb apart; every probe
// stores its CIS_SNPS nearest SNPs. Cohort K leaves out the probes i with
// i % 17 == K, and cohort 2 holds every tenth SNP with its alleles swapped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_files.h"

namespace {

constexpr int kChromosomes = 20;
constexpr int kSnpSpacing = 1000;
constexpr int kProbeSpacing = 20000;

struct Layout {
    int probes_per_chr;
    int cis_snps;
    int snps_per_chr;
    // Index of the first SNP stored by probe k of a chromosome.
    int first_snp(int k) const { return k * (kProbeSpacing / kSnpSpacing); }
    int probe_bp(int k) const { return kSnpSpacing * (first_snp(k) + cis_snps / 2) + 500; }
};

bool holds_probe(int cohort, int probe) { return probe % 17 != cohort; }

void write_tables(const std::string& prefix, const Layout& L, int cohort) {
    std::FILE* esi = open_or_die(prefix + ".esi");
    for (int c = 1; c <= kChromosomes; ++c)
        for (int k = 0; k < L.snps_per_chr; ++k) {
            const bool swap = cohort == 2 && k % 10 == 0;
            const char a1 = "ACGT"[k % 4], a2 = "GTAC"[k % 4];
            std::fprintf(esi, "%d\trs%d_%d\t0\t%d\t%c\t%c\t%.4f\n", c, c, k, kSnpSpacing * (k + 1), swap ? a2 : a1,
                         swap ? a1 : a2, 0.1 + 0.8 * ((k * 37) % 100) / 100.0);
        }
    close_or_die(esi);
    std::FILE* epi = open_or_die(prefix + ".epi");
    for (int c = 1; c <= kChromosomes; ++c)
        for (int k = 0; k < L.probes_per_chr; ++k) {
            const int i = (c - 1) * L.probes_per_chr + k;
            if (holds_probe(cohort, i)) std::fprintf(epi, "%d\tprb%d\t0\t%d\tgene%d\t+\n", c, i, L.probe_bp(k), i);
        }
    close_or_die(epi);
}

void write_besd(const std::string& prefix, const Layout& L, int cohort) {
    std::vector<int> probes;  // the cohort's probes: (chromosome - 1) * probes_per_chr + k
    for (int i = 0; i < kChromosomes * L.probes_per_chr; ++i)
        if (holds_probe(cohort, i)) probes.push_back(i);
    const uint64_t p = probes.size(), n = static_cast<uint64_t>(L.cis_snps);
    std::FILE* f = open_or_die(prefix + ".besd");
    write_uniform_sparse_head(f, -9, kChromosomes * L.snps_per_chr, p, n);
    std::vector<uint32_t> rows(n);
    for (int i : probes) {
        const int c = i / L.probes_per_chr, k = i % L.probes_per_chr;
        for (uint64_t j = 0; j < n; ++j)
            rows[j] = static_cast<uint32_t>(c * L.snps_per_chr + L.first_snp(k) + static_cast<int>(j));
        write_or_die(f, rows.data(), 4 * n);
        write_or_die(f, rows.data(), 4 * n);
    }
    BenchValues values(1000 + static_cast<uint64_t>(cohort));
    for (size_t q = 0; q < probes.size(); ++q) values.write_probe(f, n);
    close_or_die(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DIR PROBES CIS_SNPS COHORTS\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    Layout L;
    L.probes_per_chr = std::atoi(argv[2]) / kChromosomes;
    L.cis_snps = std::atoi(argv[3]);
    L.snps_per_chr = L.first_snp(L.probes_per_chr - 1) + L.cis_snps;
    const int cohorts = std::atoi(argv[4]);
    if (L.probes_per_chr < 1 || L.cis_snps < 1 || cohorts < 1) return 1;
    std::FILE* list = open_or_die(dir + "/cohorts.list");
    for (int k = 1; k <= cohorts; ++k) {
        const std::string prefix = dir + "/cohort" + std::to_string(k);
        write_tables(prefix, L, k);
        write_besd(prefix, L, k);
        std::fprintf(list, "%s\n", prefix.c_str());
    }
    close_or_die(list);
    return 0;
}
