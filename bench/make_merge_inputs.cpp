// Writes a sparse BESD data set split by chromosome for the merge benchmark:
//   make_merge_inputs DIR PROBES CIS_SNPS FILES
// 22 chromosomes; PROBES probes in all, 20 kb apart; SNPs 1 kb apart; every
// probe stores its CIS_SNPS nearest SNPs. The chromosomes (up to 22 files) or
// the halves of each chromosome's probes (23 to 44 files) go in order to FILES
// data sets DIR/part<FILES>_K.{esi,epi,besd}, each with the SNPs its probes
// store (halves of a chromosome share SNPs), listed in DIR/parts<FILES>.list.
// The same PROBES and CIS_SNPS give the same values whatever FILES is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_files.h"

namespace {

constexpr int kChromosomes = 22;
constexpr int kSnpSpacing = 1000;
constexpr int kProbeSpacing = 20000;

struct Layout {
    int probes;
    int cis_snps;
    int probes_on(int c) const { return probes / kChromosomes + (c <= probes % kChromosomes ? 1 : 0); }
    int first_probe(int c) const {
        int n = 0;
        for (int k = 1; k < c; ++k) n += probes_on(k);
        return n;
    }
    int snps_on(int c) const { return first_snp(probes_on(c) - 1) + cis_snps; }
    // Index, among its chromosome's SNPs, of the first SNP probe k stores.
    static int first_snp(int k) { return k * (kProbeSpacing / kSnpSpacing); }
    int probe_bp(int k) const { return kSnpSpacing * (first_snp(k) + cis_snps / 2) + 500; }
};

// A chromosome's probes k0 .. k1 - 1 and the SNPs they store.
struct Piece {
    int chr;
    int k0, k1;
    int first_snp() const { return Layout::first_snp(k0); }
    int snp_count(const Layout& L) const { return Layout::first_snp(k1 - 1) + L.cis_snps - first_snp(); }
};

void write_part(const std::string& prefix, const Layout& L, const std::vector<Piece>& pieces) {
    std::FILE* esi = open_or_die(prefix + ".esi");
    std::FILE* epi = open_or_die(prefix + ".epi");
    uint64_t part_snps = 0, probes = 0;
    for (const Piece& p : pieces) {
        const int c = p.chr;
        for (int k = p.first_snp(); k < p.first_snp() + p.snp_count(L); ++k)
            std::fprintf(esi, "%d\trs%d_%d\t0\t%d\t%c\t%c\t%.4f\n", c, c, k, kSnpSpacing * (k + 1), "ACGT"[k % 4],
                         "GTAC"[k % 4], 0.1 + 0.8 * ((k * 37) % 100) / 100.0);
        for (int k = p.k0; k < p.k1; ++k)
            std::fprintf(epi, "%d\tprb%d\t0\t%d\tgene%d\t+\n", c, L.first_probe(c) + k, L.probe_bp(k),
                         L.first_probe(c) + k);
        probes += static_cast<uint64_t>(p.k1 - p.k0);
        part_snps += static_cast<uint64_t>(p.snp_count(L));
    }
    close_or_die(esi);
    close_or_die(epi);
    const uint64_t n = static_cast<uint64_t>(L.cis_snps);
    std::FILE* f = open_or_die(prefix + ".besd");
    write_uniform_sparse_head(f, 1000, static_cast<int32_t>(part_snps), probes, n);
    std::vector<uint32_t> rows(n);
    uint64_t snps = 0;
    for (const Piece& p : pieces) {
        for (int k = p.k0; k < p.k1; ++k) {
            const uint64_t first = snps + static_cast<uint64_t>(Layout::first_snp(k) - p.first_snp());
            for (uint64_t j = 0; j < n; ++j) rows[j] = static_cast<uint32_t>(first + j);
            write_or_die(f, rows.data(), 4 * n);
            write_or_die(f, rows.data(), 4 * n);
        }
        snps += static_cast<uint64_t>(p.snp_count(L));
    }
    for (const Piece& p : pieces) {
        // Values seeded by chromosome and drawn probe by probe, so that any
        // grouping stores the same ones.
        BenchValues values(1000 + static_cast<uint64_t>(p.chr));
        for (int k = 0; k < p.k1; ++k) {
            if (k < p.k0)
                values.draw_probe(n);
            else
                values.write_probe(f, n);
        }
    }
    close_or_die(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DIR PROBES CIS_SNPS FILES\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    Layout L{std::atoi(argv[2]), std::atoi(argv[3])};
    const int files = std::atoi(argv[4]);
    // Whole chromosomes, or halves of them for more than 22 files.
    const int halves = files > kChromosomes ? 2 : 1;
    if (L.probes < halves * kChromosomes || L.cis_snps < 1 || files < 1 || files > 2 * kChromosomes) return 1;
    std::vector<Piece> pieces;
    for (int c = 1; c <= kChromosomes; ++c) {
        const int n = L.probes_on(c);
        for (int h = 0; h < halves; ++h) pieces.push_back({c, n * h / halves, n * (h + 1) / halves});
    }
    std::vector<std::vector<Piece>> parts(static_cast<size_t>(files));
    for (size_t i = 0; i < pieces.size(); ++i)
        parts[i * static_cast<size_t>(files) / pieces.size()].push_back(pieces[i]);
    std::FILE* list = open_or_die(dir + "/parts" + std::to_string(files) + ".list");
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string prefix = dir + "/part" + std::to_string(files) + "_" + std::to_string(k + 1);
        write_part(prefix, L, parts[k]);
        std::fprintf(list, "%s\n", prefix.c_str());
    }
    close_or_die(list);
    return 0;
}
