// Writes the ESD files of the make-BESD benchmark and their two lists:
//   make_esd_files DIR [FILES [SNPS]]   (defaults 2000 files of 20000 SNPs)
// File i holds the SNPs i * 250 ... i * 250 + SNPS - 1 of one chromosome, 200 bp
// apart, around its probe: the cis region of a probe, as a QTL study writes it
// (p-values and effects with six significant digits). DIR/list names the plain
// files, DIR/list_gz the same names with ".gz" (the script compresses them).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [FILES [SNPS]]\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    const long files = argc > 2 ? std::atol(argv[2]) : 2000;
    const long snps = argc > 3 ? std::atol(argv[3]) : 20000;
    const long step = 250;
    mkdir((dir + "/esd").c_str(), 0755);
    const long total = (files - 1) * step + snps;
    std::mt19937_64 rng(2026);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> z(0.0, 1.0);
    static const char* kPairs[6][2] = {{"A", "G"}, {"C", "T"}, {"A", "C"}, {"G", "T"}, {"A", "T"}, {"C", "G"}};
    std::vector<float> freq(static_cast<size_t>(total));
    for (float& f : freq) f = static_cast<float>(0.05 + 0.9 * u(rng));
    std::string list = "Chr\tProbeID\tGeneticDistance\tProbeBP\tGene\tOrientation\tPathOfEsd\n", list_gz = list;
    std::vector<char> buf(1 << 22);
    for (long i = 0; i < files; ++i) {
        const std::string path = dir + "/esd/probe" + std::to_string(i) + ".esd";
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return 1;
        std::setvbuf(f, buf.data(), _IOFBF, buf.size());
        std::fputs("Chr\tSNP\tBp\tA1\tA2\tFreq\tBeta\tse\tp\n", f);
        const long first = i * step;
        for (long k = 0; k < snps; ++k) {
            const long j = first + k;
            const double se = 0.02 + 0.08 * u(rng);
            const double beta = se * z(rng);
            const double p = std::erfc(std::fabs(beta / se) / std::sqrt(2.0));
            std::fprintf(f, "1\trs%ld\t%ld\t%s\t%s\t%.4f\t%.6g\t%.6g\t%.6g\n", 1000000 + j, 10000 + 200 * j,
                         kPairs[j % 6][0], kPairs[j % 6][1], static_cast<double>(freq[static_cast<size_t>(j)]), beta,
                         se, p);
        }
        if (std::fclose(f) != 0) return 1;
        const long bp = 10000 + 200 * (first + snps / 2);
        const std::string row =
            "1\tprobe" + std::to_string(i) + "\t0\t" + std::to_string(bp) + "\tgene" + std::to_string(i) + "\t+\t";
        list += row + path + "\n";
        list_gz += row + path + ".gz\n";
    }
    for (const auto& [name, text] : {std::make_pair("/list", &list), std::make_pair("/list_gz", &list_gz)}) {
        std::FILE* f = std::fopen((dir + name).c_str(), "w");
        if (!f || std::fwrite(text->data(), 1, text->size(), f) != text->size() || std::fclose(f) != 0) return 1;
    }
    return 0;
}
