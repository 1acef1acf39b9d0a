// Writes a deterministic demonstration data set for the cis analysis:
//   PREFIX.bed/.bim/.fam  reference genotypes with real LD (a mosaic of a few
//                         founder haplotypes along each chromosome)
//   PREFIX.ma             GWAS summary data
//   PREFIX.besd/.esi/.epi QTL summary data (sparse; dense with --dense)
//   PREFIX.truth          the class of every probe and its causal SNPs
// Summary statistics are drawn as z = sqrt(n) R beta + R^(1/2) e, where R is
// the LD of the reference itself, so the HEIDI test sees the LD it expects.
// Probe classes: causal (one SNP drives the probe and the trait), pleiotropic
// (two different SNPs in moderate LD drive them), eQTL only, and null.
//
// Usage: zox_make_example PREFIX [--individuals N] [--chromosomes C]
//        [--snps-per-chr S] [--spacing-bp B] [--probes P] [--cis-kb K]
//        [--seed X] [--signal-share F] [--dense]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Settings {
    std::string prefix;
    int individuals = 400;
    int chromosomes = 4;
    int snps_per_chr = 4000;
    int spacing_bp = 1000;
    int probes = 48;
    int cis_kb = 2000;
    uint64_t seed = 20240601;
    bool dense = false;
    int founders = 6;
    double switch_prob = 0.02;  // founder change between neighbouring SNPs
    double mutation = 0.01;     // allele noise on the mosaic
    int n_eqtl = 1000;          // QTL sample size
    int n_gwas = 100000;        // GWAS sample size
    double signal_share = 0.7;  // probes with a cis eQTL (3:2:2 causal, pleiotropic, eQTL only)
};

// xoshiro256** seeded by splitmix64: the same numbers on every platform.
class Rng {
  public:
    explicit Rng(uint64_t seed) {
        for (uint64_t& w : s_) {
            seed += 0x9e3779b97f4a7c15ULL;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            w = z ^ (z >> 31);
        }
    }
    uint64_t next() {
        const uint64_t r = rotl(s_[1] * 5, 7) * 9, t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return r;
    }
    double uniform() { return (next() >> 11) * 0x1.0p-53; }
    int below(int n) { return static_cast<int>(uniform() * n); }
    double normal() {
        double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u + 1e-300)) * std::cos(6.283185307179586 * v);
    }

  private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "zox_make_example: %s\n", what.c_str());
    std::exit(1);
}

FILE* open_out(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot write " + path);
    return f;
}

void close_out(FILE* f, const std::string& path) {
    if (std::ferror(f) || std::fclose(f) != 0) die("failed writing " + path);
}

void write_all(FILE* f, const void* data, size_t bytes, const std::string& path) {
    if (bytes && std::fwrite(data, 1, bytes, f) != bytes) die("failed writing " + path);
}

const char* kBases[4] = {"A", "C", "G", "T"};

struct Genome {
    int snps = 0;
    std::vector<int> chr, bp;
    std::vector<int> a1, a2;   // base codes; allele1 is the counted one
    std::vector<uint8_t> bed;  // SNP-major .bed body
    size_t bytes_per_snp = 0;
    std::vector<float> freq;                // allele1 frequency in the reference
    std::vector<std::vector<float>> noise;  // z noise bases with covariance R
};

// Dosage of allele1 for individual i at SNP s from the .bed body.
int dosage(const Genome& g, int s, int i) {
    uint8_t code = (g.bed[static_cast<size_t>(s) * g.bytes_per_snp + i / 4] >> (2 * (i % 4))) & 3;
    return code == 0 ? 2 : code == 2 ? 1 : 0;
}

// Simulates the mosaic haplotypes SNP by SNP, fills the .bed body and the noise
// bases u_q[s] = sum_i x_is e_qi / sqrt(N) with x the standardised genotype.
void simulate_genome(const Settings& st, Genome& g, Rng& rng) {
    const int n = st.individuals, K = st.founders, nb = 4;
    g.snps = st.chromosomes * st.snps_per_chr;
    g.bytes_per_snp = static_cast<size_t>((n + 3) / 4);
    g.bed.assign(g.bytes_per_snp * g.snps, 0);
    g.noise.assign(nb, std::vector<float>(g.snps));
    std::vector<std::vector<double>> e(nb, std::vector<double>(n));
    for (auto& v : e)
        for (double& x : v) x = rng.normal();
    std::vector<int> state(2 * n), founder(K), geno(n);
    for (int s = 0; s < g.snps; ++s) {
        int c = s / st.snps_per_chr, k = s % st.snps_per_chr;
        g.chr.push_back(c + 1);
        g.bp.push_back(10000 + k * st.spacing_bp);
        int b1 = rng.below(4), b2 = (b1 + 1 + rng.below(3)) % 4;
        g.a1.push_back(b1);
        g.a2.push_back(b2);
        double p = 0.08 + 0.84 * rng.uniform();
        int ones = 0;
        while (ones == 0 || ones == K) {
            ones = 0;
            for (int f = 0; f < K; ++f) ones += founder[f] = rng.uniform() < p;
        }
        double sum = 0;
        for (int h = 0; h < 2 * n; ++h) {
            if (k == 0 || rng.uniform() < st.switch_prob) state[h] = rng.below(K);
        }
        for (int i = 0; i < n; ++i) {
            int d = 0;
            for (int h = 2 * i; h < 2 * i + 2; ++h) d += founder[state[h]] ^ (rng.uniform() < st.mutation);
            geno[i] = d;
            sum += d;
            uint8_t code = d == 2 ? 0 : d == 1 ? 2 : 3;
            g.bed[static_cast<size_t>(s) * g.bytes_per_snp + i / 4] |= static_cast<uint8_t>(code << (2 * (i % 4)));
        }
        double mean = sum / n, var = 0;
        for (int i = 0; i < n; ++i) var += (geno[i] - mean) * (geno[i] - mean);
        double sd = std::sqrt(var / n);
        g.freq.push_back(static_cast<float>(mean / 2));
        for (int q = 0; q < nb; ++q) {
            double acc = 0;
            if (sd > 0)
                for (int i = 0; i < n; ++i) acc += (geno[i] - mean) / sd * e[q][i];
            g.noise[q][s] = static_cast<float>(acc / std::sqrt(static_cast<double>(n)));
        }
    }
}

// Correlations of SNP c with SNPs [lo, hi) over the reference individuals;
// beyond 300 SNPs from c the mosaic leaves no LD worth computing (0).
std::vector<double> ld_with(const Genome& g, int n, int c, int lo, int hi) {
    const int reach = 300;
    auto standardised = [&](int s, std::vector<double>& x) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += x[i] = dosage(g, s, i);
        double mean = sum / n, var = 0;
        for (int i = 0; i < n; ++i) var += (x[i] - mean) * (x[i] - mean);
        double sd = std::sqrt(var);
        for (int i = 0; i < n; ++i) x[i] = sd > 0 ? (x[i] - mean) / sd : 0;
    };
    std::vector<double> xc(n), xs(n), r(hi - lo, 0.0);
    standardised(c, xc);
    for (int s = std::max(lo, c - reach); s < std::min(hi, c + reach + 1); ++s) {
        standardised(s, xs);
        double acc = 0;
        for (int i = 0; i < n; ++i) acc += xc[i] * xs[i];
        r[s - lo] = acc;
    }
    return r;
}

struct Probe {
    int chr = 0, bp = 0;
    int lo = 0, hi = 0;  // SNP rows of its cis window
    int kind = 0;        // 0 causal, 1 pleiotropic, 2 eQTL only, 3 null
    int qtl_snp = -1, trait_snp = -1;
    std::vector<float> z;  // QTL z over [lo, hi)
};

const char* kKinds[4] = {"causal", "pleiotropic", "eqtl_only", "null"};

// Places the probes, picks their causal SNPs and draws their QTL z; adds the
// trait signals to gwas_z.
void simulate_probes(const Settings& st, const Genome& g, Rng& rng, std::vector<Probe>& probes,
                     std::vector<double>& gwas_z) {
    const int64_t window = static_cast<int64_t>(st.cis_kb) * 1000;
    const int margin = std::min(st.snps_per_chr / 4, 300);
    for (int j = 0; j < st.probes; ++j) {
        Probe p;
        // A low-discrepancy sequence spreads the classes evenly over the probes.
        double u = std::fmod(0.5 + j * 0.6180339887498949, 1.0), q = st.signal_share;
        p.kind = u < q * 3 / 7 ? 0 : u < q * 5 / 7 ? 1 : u < q ? 2 : 3;
        const int c = j % st.chromosomes;
        const int per_chr = (st.probes + st.chromosomes - 1) / st.chromosomes;
        const int span = st.snps_per_chr - 2 * margin;
        const int centre =
            c * st.snps_per_chr + margin + static_cast<int>((j / st.chromosomes + rng.uniform()) * span / per_chr);
        p.chr = g.chr[centre];
        p.bp = g.bp[centre] + st.spacing_bp / 2;
        p.lo = centre;
        while (p.lo > c * st.snps_per_chr && p.bp - g.bp[p.lo - 1] <= window) --p.lo;
        p.hi = centre;
        while (p.hi < (c + 1) * st.snps_per_chr && g.bp[p.hi] - p.bp <= window) ++p.hi;
        std::vector<float> mix(3);
        double norm = 0;
        for (float& m : mix) {
            m = static_cast<float>(rng.normal());
            norm += m * m;
        }
        std::vector<double> signal(p.hi - p.lo, 0.0);
        if (p.kind != 3) {
            // A common variant near the probe drives its expression.
            do p.qtl_snp = centre - 40 + rng.below(80);
            while (g.freq[p.qtl_snp] < 0.1 || g.freq[p.qtl_snp] > 0.9);
            double strength = 12 + 12 * rng.uniform();
            std::vector<double> r = ld_with(g, st.individuals, p.qtl_snp, p.lo, p.hi);
            for (size_t k = 0; k < r.size(); ++k) signal[k] = strength * r[k];
            double trait = (rng.uniform() < 0.5 ? -1 : 1) * (8 + 4 * rng.uniform());
            if (p.kind == 0) {
                p.trait_snp = p.qtl_snp;
                for (size_t k = 0; k < r.size(); ++k) gwas_z[p.lo + k] += trait * r[k];
            } else if (p.kind == 1) {
                // A second variant in moderate LD with the first drives the trait.
                int best = -1;
                for (int s = std::max(p.lo, p.qtl_snp - 60); s < std::min(p.hi, p.qtl_snp + 60); ++s) {
                    double a = std::fabs(r[s - p.lo]);
                    if (s != p.qtl_snp && a > 0.35 && a < 0.7 &&
                        (best < 0 || std::fabs(a - 0.5) < std::fabs(std::fabs(r[best - p.lo]) - 0.5)))
                        best = s;
                }
                p.trait_snp = best >= 0 ? best : std::min(p.hi - 1, p.qtl_snp + 30);
                std::vector<double> r2 = ld_with(g, st.individuals, p.trait_snp, p.lo, p.hi);
                for (size_t k = 0; k < r2.size(); ++k) gwas_z[p.lo + k] += trait * r2[k];
            }
        }
        p.z.resize(p.hi - p.lo);
        for (int s = p.lo; s < p.hi; ++s) {
            double e = 0;
            for (int q = 0; q < 3; ++q) e += mix[q] * g.noise[q][s];
            p.z[s - p.lo] = static_cast<float>(signal[s - p.lo] + e / std::sqrt(norm));
        }
        probes.push_back(std::move(p));
    }
}

// Per-allele effect and standard error of a z statistic at frequency f for a
// trait of unit variance: se = 1 / sqrt(2 f (1 - f) n), so b is proportional to
// the standardised marginal effect.
void effect_of(double z, double f, int n, double* b, double* se) {
    double h = 2 * f * (1 - f);
    *se = 1.0 / std::sqrt(h * n);
    *b = z * *se;
}

void write_plink(const Settings& st, const Genome& g) {
    std::string path = st.prefix + ".fam";
    FILE* f = open_out(path);
    for (int i = 0; i < st.individuals; ++i) std::fprintf(f, "F%d I%d 0 0 %d -9\n", i + 1, i + 1, 1 + i % 2);
    close_out(f, path);
    path = st.prefix + ".bim";
    f = open_out(path);
    for (int s = 0; s < g.snps; ++s)
        std::fprintf(f, "%d rs%d 0 %d %s %s\n", g.chr[s], s + 1, g.bp[s], kBases[g.a1[s]], kBases[g.a2[s]]);
    close_out(f, path);
    path = st.prefix + ".bed";
    f = open_out(path);
    const uint8_t magic[3] = {0x6c, 0x1b, 0x01};
    write_all(f, magic, 3, path);
    write_all(f, g.bed.data(), g.bed.size(), path);
    close_out(f, path);
}

// GWAS file: every 7th SNP is reported on the other strand order (alleles
// swapped, effect negated, frequency complemented) to exercise the alignment.
void write_gwas(const Settings& st, const Genome& g, const std::vector<double>& gwas_z) {
    std::string path = st.prefix + ".ma";
    FILE* f = open_out(path);
    std::fprintf(f, "SNP\tA1\tA2\tfreq\tb\tse\tp\tn\n");
    for (int s = 0; s < g.snps; ++s) {
        double z = gwas_z[s] + g.noise[3][s];
        // The reported frequency differs slightly from the reference's; the
        // effect scale follows the reference so that effects stay proportional.
        double fr = std::min(0.99, std::max(0.01, g.freq[s] + 0.01 * std::sin(s)));
        double b, se;
        effect_of(z, g.freq[s], st.n_gwas, &b, &se);
        double p = std::erfc(std::fabs(z) / std::sqrt(2.0));
        int x = g.a1[s], y = g.a2[s];
        if (s % 7 == 3) {
            std::swap(x, y);
            b = -b;
            fr = 1 - fr;
        }
        std::fprintf(f, "rs%d\t%s\t%s\t%.4f\t%.6g\t%.6g\t%.6g\t%d\n", s + 1, kBases[x], kBases[y], fr, b, se, p,
                     st.n_gwas);
    }
    close_out(f, path);
}

void write_header(FILE* f, int32_t format, const Settings& st, int snps, int probes, const std::string& path) {
    int32_t h[16];
    for (int32_t& w : h) w = -9;
    h[0] = format;
    h[1] = st.n_eqtl;
    h[2] = snps;
    h[3] = probes;
    write_all(f, h, sizeof h, path);
}

void write_besd(const Settings& st, const Genome& g, const std::vector<Probe>& probes) {
    std::string path = st.prefix + ".esi";
    FILE* f = open_out(path);
    for (int s = 0; s < g.snps; ++s)
        std::fprintf(f, "%d\trs%d\t0\t%d\t%s\t%s\t%.4f\n", g.chr[s], s + 1, g.bp[s], kBases[g.a1[s]], kBases[g.a2[s]],
                     std::min(0.99, std::max(0.01, g.freq[s] - 0.01 * std::cos(s))));
    close_out(f, path);
    path = st.prefix + ".epi";
    f = open_out(path);
    for (size_t j = 0; j < probes.size(); ++j)
        std::fprintf(f, "%d\tprobe%zu\t0\t%d\tGENE%zu\t%c\n", probes[j].chr, j + 1, probes[j].bp, j + 1,
                     j % 2 ? '-' : '+');
    close_out(f, path);
    path = st.prefix + ".besd";
    f = open_out(path);
    write_header(f, st.dense ? 5 : 3, st, g.snps, static_cast<int>(probes.size()), path);
    if (st.dense) {
        std::vector<float> beta(g.snps), se(g.snps);
        for (const Probe& p : probes) {
            std::fill(beta.begin(), beta.end(), -9.0f);
            std::fill(se.begin(), se.end(), -9.0f);
            for (int s = p.lo; s < p.hi; ++s) {
                double b, e;
                effect_of(p.z[s - p.lo], g.freq[s], st.n_eqtl, &b, &e);
                beta[s] = static_cast<float>(b);
                se[s] = static_cast<float>(e);
            }
            write_all(f, beta.data(), 4 * beta.size(), path);
            write_all(f, se.data(), 4 * se.size(), path);
        }
        close_out(f, path);
        return;
    }
    uint64_t values = 0;
    std::vector<uint64_t> offsets{0};
    for (const Probe& p : probes) {
        values += 2 * static_cast<uint64_t>(p.hi - p.lo);
        offsets.push_back(offsets.back() + (p.hi - p.lo));
        offsets.push_back(values);
    }
    write_all(f, &values, 8, path);
    write_all(f, offsets.data(), 8 * offsets.size(), path);
    std::vector<uint32_t> ids;
    for (const Probe& p : probes) {
        ids.clear();
        for (uint32_t s = p.lo; s < static_cast<uint32_t>(p.hi); ++s) ids.push_back(s);
        write_all(f, ids.data(), 4 * ids.size(), path);
        write_all(f, ids.data(), 4 * ids.size(), path);
    }
    std::vector<float> b_half, se_half;
    for (const Probe& p : probes) {
        b_half.clear();
        se_half.clear();
        for (int s = p.lo; s < p.hi; ++s) {
            double b, e;
            effect_of(p.z[s - p.lo], g.freq[s], st.n_eqtl, &b, &e);
            b_half.push_back(static_cast<float>(b));
            se_half.push_back(static_cast<float>(e));
        }
        write_all(f, b_half.data(), 4 * b_half.size(), path);
        write_all(f, se_half.data(), 4 * se_half.size(), path);
    }
    close_out(f, path);
}

void write_truth(const Settings& st, const std::vector<Probe>& probes) {
    std::string path = st.prefix + ".truth";
    FILE* f = open_out(path);
    std::fprintf(f, "probe\tclass\tqtl_snp\ttrait_snp\n");
    for (size_t j = 0; j < probes.size(); ++j) {
        const Probe& p = probes[j];
        std::string q = p.qtl_snp < 0 ? "NA" : "rs" + std::to_string(p.qtl_snp + 1);
        std::string t = p.trait_snp < 0 ? "NA" : "rs" + std::to_string(p.trait_snp + 1);
        std::fprintf(f, "probe%zu\t%s\t%s\t%s\n", j + 1, kKinds[p.kind], q.c_str(), t.c_str());
    }
    close_out(f, path);
}

int die_index(const std::string& a) { die("missing value after " + a); }

Settings parse(int argc, char** argv) {
    Settings st;
    if (argc < 2 || argv[1][0] == '-') die("usage: zox_make_example PREFIX [options]");
    st.prefix = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> long long {
            if (i + 1 >= argc) die("missing value after " + a);
            return std::atoll(argv[++i]);
        };
        if (a == "--individuals")
            st.individuals = static_cast<int>(value());
        else if (a == "--chromosomes")
            st.chromosomes = static_cast<int>(value());
        else if (a == "--snps-per-chr")
            st.snps_per_chr = static_cast<int>(value());
        else if (a == "--spacing-bp")
            st.spacing_bp = static_cast<int>(value());
        else if (a == "--probes")
            st.probes = static_cast<int>(value());
        else if (a == "--cis-kb")
            st.cis_kb = static_cast<int>(value());
        else if (a == "--seed")
            st.seed = static_cast<uint64_t>(value());
        else if (a == "--signal-share")
            st.signal_share = std::atof(argv[++i < argc ? i : die_index(a)]);
        else if (a == "--dense")
            st.dense = true;
        else
            die("unknown option " + a);
    }
    if (st.individuals < 10 || st.chromosomes < 1 || st.chromosomes > 22 || st.snps_per_chr < 200 ||
        st.spacing_bp < 1 || st.probes < 1 || st.cis_kb < 1 || st.signal_share < 0 || st.signal_share > 1)
        die("option value out of range");
    return st;
}

}  // namespace

int main(int argc, char** argv) {
    Settings st = parse(argc, argv);
    Rng rng(st.seed);
    Genome g;
    simulate_genome(st, g, rng);
    std::vector<Probe> probes;
    std::vector<double> gwas_z(g.snps, 0.0);
    simulate_probes(st, g, rng, probes, gwas_z);
    write_plink(st, g);
    write_gwas(st, g, gwas_z);
    write_besd(st, g, probes);
    write_truth(st, probes);
    std::printf("Wrote %s.{bed,bim,fam,ma,besd,esi,epi,truth}: %d individuals, %d SNPs, %zu probes.\n",
                st.prefix.c_str(), st.individuals, g.snps, probes.size());
    return 0;
}
