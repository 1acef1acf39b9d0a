// Allele frequencies (mean count of ref_allele, chromosome X weighted by sex)
// and the MAF filter.
#include <algorithm>
#include <cstdio>

#include "common/error.h"
#include "common/parallel_jobs.h"
#include "genotype/bfile.h"

// The popcount instruction where the processor has it. The clones' resolver
// runs before the ThreadSanitizer runtime is up, so that build keeps one form.
#if defined(__SANITIZE_THREAD__)
#define ZOX_POPCOUNT_CLONES
#else
#define ZOX_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#endif

namespace {

// Counts over the bits selected by mask of one SNP: non-missing genotypes and
// the copies of allele1 among them (b2 counts one copy, b1 & b2 a second).
struct AlleleCounts {
    double genotyped = 0;
    double allele1 = 0;
};

ZOX_POPCOUNT_CLONES AlleleCounts count_alleles(const BfileData& bfile, int s, const std::vector<uint64_t>* mask) {
    const uint64_t* b1 = bfile.geno_bit1.row_words(s);
    const uint64_t* b2 = bfile.geno_bit2.row_words(s);
    uint64_t genotyped = 0, copies = 0;
    const size_t words = bfile.geno_bit1.words_per_row();
    for (size_t w = 0; w < words; ++w) {
        uint64_t in_use = mask ? (*mask)[w] : ~uint64_t{0};
        if (w == words - 1 && (bfile.geno_bit1.bits() & 63))
            in_use &= (uint64_t{1} << (bfile.geno_bit1.bits() & 63)) - 1;
        const uint64_t present = (~b1[w] | b2[w]) & in_use;
        genotyped += static_cast<uint64_t>(__builtin_popcountll(present));
        copies += static_cast<uint64_t>(__builtin_popcountll(b2[w] & present)) +
                  static_cast<uint64_t>(__builtin_popcountll(b1[w] & b2[w] & present));
    }
    return {static_cast<double>(genotyped), static_cast<double>(copies)};
}

// True when indi_keep is 0 .. n - 1, so that bit k is kept individual k.
bool keep_is_identity(const BfileData& bfile) {
    const size_t n = bfile.indi_keep.size();
    return n == bfile.geno_bit1.bits() && (n == 0 || bfile.indi_keep.back() == static_cast<int>(n) - 1);
}

// mu of SNP s from weighted allele counts; the counted allele is allele2 when
// ref_allele has its text.
void set_mu(BfileData& bfile, int s, double weighted_copies, double weighted_total) {
    if (weighted_total <= 0) return;
    if (ref_text_is_allele2(bfile, static_cast<size_t>(s))) weighted_copies = 2 * weighted_total - weighted_copies;
    bfile.mu[s] = weighted_copies / weighted_total;
}

}  // namespace

ZOX_POPCOUNT_CLONES GenotypeCounts count_row_genotypes(const BitPlane& b1, const BitPlane& b2, size_t s) {
    const uint64_t* x1 = b1.row_words(s);
    const uint64_t* x2 = b2.row_words(s);
    GenotypeCounts c;
    for (size_t w = 0; w < b1.words_per_row(); ++w) {
        c.het += static_cast<uint64_t>(__builtin_popcountll(~x1[w] & x2[w]));
        c.hom += static_cast<uint64_t>(__builtin_popcountll(x1[w] & x2[w]));
        c.miss += static_cast<uint64_t>(__builtin_popcountll(x1[w] & ~x2[w]));
    }
    return c;
}

namespace {

// mu of SNP snp_include[i] from weights, one per entry of indi_keep (left as
// it is when no weighted individual is genotyped).
void snp_frequency(BfileData& bfile, int i, const std::vector<double>& weights) {
    const int s = bfile.snp_include[i];
    const bool swapped = ref_text_is_allele2(bfile, static_cast<size_t>(s));
    const BitPlane::Row b1 = bfile.geno_bit1[s];
    const BitPlane::Row b2 = bfile.geno_bit2[s];
    double sum = 0, total = 0;
    for (size_t k = 0; k < bfile.indi_keep.size(); ++k) {
        const int j = bfile.indi_keep[k];
        const bool x1 = b1[j], x2 = b2[j];
        if (x1 && !x2) continue;
        double x = static_cast<double>(x1) + static_cast<double>(x2);
        if (swapped) x = 2 - x;
        sum += x * weights[k];
        total += weights[k];
    }
    if (total > 0) bfile.mu[s] = sum / total;
}

}  // namespace

void calculate_snp_allele_frequency(BfileData& bfile, int i, const std::vector<double>& weights) {
    bfile.dosage_mode = false;
    if (bfile.indi_keep.empty()) return;
    snp_frequency(bfile, i, weights);
}

void calculate_allele_frequencies(BfileData& bfile, int threads) {
    const size_t n = bfile.indi_keep.size();
    std::printf("Calculating allele frequencies ...\n");
    bfile.mu.assign(bfile.snp_num, 0.0);
    if (n == 0) return;
    bfile.dosage_mode = false;
    const int x_chr = bfile.autosome_num + 1;
    const size_t snps = bfile.snp_include.size();
    // Each SNP's mu on its own, in pieces on the threads.
    if (!keep_is_identity(bfile)) {
        // General path: one weight per kept individual.
        std::vector<double> auto_w(n, 1.0), x_w(n), other_w(n, 0.5);
        for (size_t k = 0; k < n; ++k) {
            const int sex = bfile.sex[bfile.indi_keep[k]];
            x_w[k] = sex == 1 ? 0.5 : (sex == 2 ? 1.0 : 0.0);
        }
        run_in_pieces(snps, threads, 64, [&](int, size_t first, size_t last) {
            for (size_t i = first; i < last; ++i) {
                const int c = bfile.snp_chr[bfile.snp_include[i]];
                const std::vector<double>& w = c <= bfile.autosome_num ? auto_w : (c == x_chr ? x_w : other_w);
                snp_frequency(bfile, static_cast<int>(i), w);
            }
        });
        return;
    }
    // Bit-count path: with weights 1 (or all 0.5) and 0.5/1/0 by sex on X every
    // partial sum is a multiple of 0.5, so the counts give the same doubles.
    const size_t words = bfile.geno_bit1.words_per_row();
    std::vector<uint64_t> male(words, 0), female(words, 0);
    for (size_t k = 0; k < n; ++k) {
        if (bfile.sex[k] == 1) male[k >> 6] |= uint64_t{1} << (k & 63);
        if (bfile.sex[k] == 2) female[k >> 6] |= uint64_t{1} << (k & 63);
    }
    run_in_pieces(snps, threads, 64, [&](int, size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            const int s = bfile.snp_include[i];
            if (bfile.snp_chr[s] == x_chr) {
                const AlleleCounts m = count_alleles(bfile, s, &male);
                const AlleleCounts f = count_alleles(bfile, s, &female);
                set_mu(bfile, s, 0.5 * m.allele1 + f.allele1, 0.5 * m.genotyped + f.genotyped);
            } else {
                const AlleleCounts a = count_alleles(bfile, s, nullptr);
                set_mu(bfile, s, a.allele1, a.genotyped);
            }
        }
    });
}

void filter_bfile_snps_by_maf(BfileData& bfile, double threshold) {
    if (bfile.mu.empty()) calculate_allele_frequencies(bfile);
    std::printf("Pruning SNPs with MAF > %g ...\n", threshold);
    const size_t before = bfile.snp_include.size();
    std::vector<int> kept;
    kept.reserve(before);
    for (int s : bfile.snp_include) {
        const double f = bfile.mu[s] * 0.5;
        if (f > threshold && 1 - f > threshold) kept.push_back(s);
    }
    if (kept.empty()) throw_message("Error: No SNP is retained for analysis.");
    bfile.snp_map.clear();
    bfile.snp_map.reserve(kept.size());
    for (int s : kept) bfile.snp_map.emplace(bfile.snp_name[s], s);
    std::sort(kept.begin(), kept.end());
    bfile.snp_include.swap(kept);
    std::printf("After pruning SNPs with MAF > %g, there are %zu SNPs (%zu SNPs with MAF < %g).\n", threshold,
                bfile.snp_include.size(), before - bfile.snp_include.size(), threshold);
}
