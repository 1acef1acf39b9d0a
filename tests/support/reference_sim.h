// A simulated PLINK reference with real LD: every haplotype copies a mosaic of
// a few founder haplotypes, switching founders more often across larger gaps,
// with a little copying noise. Males carry one X haplotype (hemizygous).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// splitmix64: a small generator whose stream is the same everywhere.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

  private:
    uint64_t state_;
};

struct Snp {
    int chr;
    std::string name;
    int bp;
    std::string a1, a2;
};

struct Person {
    std::string fid, iid;
    int sex;  // 1 male, 2 female, 0 unknown
};

constexpr uint8_t kMissing = 3;

struct Reference {
    std::vector<Snp> snps;
    std::vector<Person> people;
    std::vector<std::vector<uint8_t>> geno;  // geno[snp][person]: copies of a1, or kMissing
};

struct Chromosome {
    int chr;
    int snps;
};

struct Settings {
    int people = 300;
    std::vector<Chromosome> chromosomes;
    int min_gap = 2000;  // bp between neighbouring SNPs
    int max_gap = 15000;
    double switch_scale = 150000;  // bp; founder switches per gap: 1 - exp(-gap / scale)
    double noise = 0.01;           // chance that a copied allele flips
    int founders = 8;
    double missing = 0;  // chance that a genotype is missing
    uint64_t seed = 1;
};

inline Reference simulate(const Settings& set) {
    Rng rng(set.seed);
    Reference ref;
    for (int i = 0; i < set.people; ++i)
        ref.people.push_back({"F" + std::to_string(i + 1), "I" + std::to_string(i + 1), 1 + (rng.below(2))});
    static const char* kAlleles[] = {"A", "C", "G", "T"};
    for (const Chromosome& c : set.chromosomes) {
        // Founder alleles with both alleles present at every SNP.
        const size_t first = ref.snps.size();
        int bp = 10000 + rng.below(5000);
        std::vector<std::vector<uint8_t>> founder(static_cast<size_t>(c.snps));
        for (int s = 0; s < c.snps; ++s) {
            const int a = rng.below(4);
            const int b = (a + 1 + rng.below(3)) % 4;
            ref.snps.push_back(
                {c.chr, "rs" + std::to_string(c.chr) + "_" + std::to_string(s + 1), bp, kAlleles[a], kAlleles[b]});
            bp += set.min_gap + rng.below(set.max_gap - set.min_gap + 1);
            const double p = 0.1 + 0.8 * rng.uniform();
            auto& f = founder[static_cast<size_t>(s)];
            do {
                f.assign(static_cast<size_t>(set.founders), 0);
                for (auto& x : f) x = rng.uniform() < p ? 1 : 0;
            } while (std::count(f.begin(), f.end(), 1) == 0 || std::count(f.begin(), f.end(), 0) == 0);
        }
        for (int s = 0; s < c.snps; ++s) ref.geno.emplace_back(ref.people.size(), 0);
        for (size_t i = 0; i < ref.people.size(); ++i) {
            const bool haploid = c.chr == 23 && ref.people[i].sex == 1;
            for (int h = 0; h < (haploid ? 1 : 2); ++h) {
                int from = rng.below(set.founders);
                for (int s = 0; s < c.snps; ++s) {
                    if (s > 0) {
                        const double gap = ref.snps[first + s].bp - ref.snps[first + s - 1].bp;
                        if (rng.uniform() < 1 - std::exp(-gap / set.switch_scale)) from = rng.below(set.founders);
                    }
                    uint8_t allele = founder[static_cast<size_t>(s)][static_cast<size_t>(from)];
                    if (rng.uniform() < set.noise) allele ^= 1;
                    ref.geno[first + s][i] += static_cast<uint8_t>(haploid ? 2 * allele : allele);
                }
            }
            for (int s = 0; s < c.snps; ++s)
                if (set.missing > 0 && rng.uniform() < set.missing) ref.geno[first + s][i] = kMissing;
        }
    }
    return ref;
}

inline void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

// Writes prefix.fam, prefix.bim and a SNP-major prefix.bed.
inline void write_plink(const Reference& ref, const std::string& prefix) {
    std::string fam, bim;
    for (const Person& p : ref.people) fam += p.fid + " " + p.iid + " 0 0 " + std::to_string(p.sex) + " -9\n";
    for (const Snp& s : ref.snps)
        bim +=
            std::to_string(s.chr) + "\t" + s.name + "\t0\t" + std::to_string(s.bp) + "\t" + s.a1 + "\t" + s.a2 + "\n";
    write_text(prefix + ".fam", fam);
    write_text(prefix + ".bim", bim);
    const size_t n = ref.people.size();
    const size_t block = (n + 3) / 4;
    std::string bed = "\x6C\x1B\x01";
    // Copies of a1 -> two-bit code: 2 -> 00, 1 -> 10, 0 -> 11, missing -> 01.
    static const uint8_t kCode[4] = {3, 2, 0, 1};
    for (const auto& g : ref.geno) {
        std::string bytes(block, '\0');
        for (size_t i = 0; i < n; ++i)
            bytes[i / 4] = static_cast<char>(static_cast<uint8_t>(bytes[i / 4]) | (kCode[g[i]] << (2 * (i % 4))));
        bed += bytes;
    }
    write_text(prefix + ".bed", bed);
}

}  // namespace sim
