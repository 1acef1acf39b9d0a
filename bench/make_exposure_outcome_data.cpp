// Writes two sparse QTL data sets over one SNP table for the exposure-to-outcome
// timing: make_exposure_outcome_data DIR PROBES CIS_SNPS
//   DIR/expo.{esi,epi,besd}, DIR/outco.{esi,epi,besd}
// PROBES exposure and PROBES outcome probes spread over 20 chromosomes, 100 kb
// apart; SNPs 1 kb apart; every probe stores its CIS_SNPS nearest SNPs. One
// probe in ten has a strong cis eQTL, shared by the outcome probe next to it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"

namespace {

// The two spacings put 100 SNPs between neighbouring probes, so the cis windows of neighbours
// overlap once CIS_SNPS exceeds 100.
constexpr int kChromosomes = 20;
constexpr int kSnpSpacing = 1000;
constexpr int kProbeSpacing = 100000;

struct Layout {
    int probes_per_chr;
    int cis_snps;
    int snps_per_chr;
    int first_probe_bp;
};

// The table depends on the layout alone, so both data sets get identical SNPs in the same order,
// which is the order the row ids count in.
void write_esi(const std::string& path, const Layout& L) {
    std::FILE* f = open_or_die(path);
    for (int c = 1; c <= kChromosomes; ++c)
        for (int k = 0; k < L.snps_per_chr; ++k)
            std::fprintf(f, "%d\trs%d_%d\t0\t%d\t%c\t%c\t%.4f\n", c, c, k, kSnpSpacing * (k + 1), "ACGT"[k % 4],
                         "GTAC"[k % 4], 0.1 + 0.8 * ((k * 37) % 100) / 100.0);
    close_or_die(f);
}

// Rows and values stay in memory until all probes are drawn, because the value count and offsets
// precede them in the .besd file.
void write_set(const std::string& prefix, const Layout& L, const char* name, uint64_t seed) {
    write_esi(prefix + ".esi", L);
    std::FILE* epi = open_or_die(prefix + ".epi");
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0, 1);
    const int probes = kChromosomes * L.probes_per_chr;
    const int32_t snps = kChromosomes * L.snps_per_chr;
    // Two offsets follow the leading 0 for each probe, the ends of its effects and of its SEs,
    // giving 2 * probes + 1 in all.
    std::vector<uint64_t> offsets = {0};
    std::vector<uint32_t> rows;
    std::vector<float> values;
    for (int c = 1; c <= kChromosomes; ++c)
        for (int i = 0; i < L.probes_per_chr; ++i) {
            const int bp = L.first_probe_bp + kProbeSpacing * i;
            std::fprintf(epi, "%d\t%s%d_%d\t0\t%d\tgene%d_%d\t+\n", c, name, c, i, bp, c, i);
            // SNP k lies at 1000 * (k + 1) bp, hence the - 1: a probe at 110000 bp has centre 109,
            // exactly on its position.
            const int centre = bp / kSnpSpacing - 1;
            const int first = centre - L.cis_snps / 2;
            const bool signal = i % 10 == 0;
            std::vector<float> b, se;
            std::vector<uint32_t> own;
            for (int k = first; k < first + L.cis_snps; ++k) {
                const int d = std::abs(k - centre);
                // The added z is 9 at the centre and about 3.3 at 20 SNPs away; with an SE of
                // 0.05, b / se gives z back.
                const double z = normal(rng) + (signal ? 9.0 * std::exp(-d / 20.0) : 0.0);
                own.push_back(static_cast<uint32_t>((c - 1) * L.snps_per_chr + k));
                b.push_back(static_cast<float>(z * 0.05));
                se.push_back(0.05f);
            }
            rows.insert(rows.end(), own.begin(), own.end());
            values.insert(values.end(), b.begin(), b.end());
            offsets.push_back(rows.size());
            // The row ids are repeated for the SEs so that rows and values stay parallel.
            rows.insert(rows.end(), own.begin(), own.end());
            values.insert(values.end(), se.begin(), se.end());
            offsets.push_back(rows.size());
        }
    close_or_die(epi);
    std::FILE* f = open_or_die(prefix + ".besd");
    int32_t header[16] = {3, -9, snps, probes};
    for (int k = 4; k < 16; ++k) header[k] = -9;
    write_or_die(f, header, sizeof header);
    const uint64_t n = values.size();
    write_or_die(f, &n, sizeof n);
    write_or_die(f, offsets.data(), offsets.size() * sizeof(uint64_t));
    write_or_die(f, rows.data(), rows.size() * sizeof(uint32_t));
    write_or_die(f, values.data(), values.size() * sizeof(float));
    close_or_die(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DIR PROBES CIS_SNPS\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    Layout L;
    // The division rounds down, so 1050 probes become 52 per chromosome, 1040 in all; fewer than
    // 20 still give one each.
    L.probes_per_chr = std::max(1, std::atoi(argv[2]) / kChromosomes);
    L.cis_snps = std::atoi(argv[3]);
    // The margin of 10 SNPs keeps window indices from going negative: with 200 cis SNPs the first
    // probe is at 110000 bp and its window starts at SNP 9.
    L.first_probe_bp = kSnpSpacing * (L.cis_snps / 2 + 10);
    L.snps_per_chr = (L.first_probe_bp + kProbeSpacing * L.probes_per_chr) / kSnpSpacing + L.cis_snps / 2 + 10;
    write_set(dir + "/expo", L, "cg", 1);
    // The shared layout aligns probes and signals across the sets, while the other seed makes the
    // noise differ.
    write_set(dir + "/outco", L, "ENSG", 2);
    return 0;
}
