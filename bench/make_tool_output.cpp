// Writes a simulated genome-wide FastQTL nominal output (probe, SNP, distance,
// p, slope; six significant digits as the tool prints them) for the converter
// benchmark: make_tool_output FILE ROWS [SNPS_PER_PROBE]
// Probes a tenth of a window apart share the SNPs of their overlapping windows.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE ROWS [SNPS_PER_PROBE]\n", argv[0]);
        return 1;
    }
    const long rows = std::atol(argv[2]);
    const long per_probe = argc > 3 ? std::atol(argv[3]) : 2000;
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 22);
    std::mt19937_64 rng(2027);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> z(0.0, 1.0);
    long written = 0;
    for (long probe = 0; written < rows; ++probe) {
        const long first = probe * (per_probe / 10);
        for (long k = 0; k < per_probe && written < rows; ++k, ++written) {
            const double beta = 0.2 * z(rng);
            const double p = u(rng);
            std::fprintf(f, "ENSG%011ld.%ld\trs%ld\t%ld\t%g\t%g\n", probe, probe % 20, 1000000 + first + k,
                         (k - per_probe / 2) * 500, p, beta);
        }
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
