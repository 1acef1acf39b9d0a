/*
 * Computes for each SNP the mean, count and maximum of r squared with the other SNPs of its block.
 * calculate_ld_score loads and filters the genotypes, then compute_ld_scores cuts the SNPs into
 * blocks and makes up to two passes over them. The first pass overwrites the scores; the second,
 * over blocks running from the middle of one block to the middle of the next, merges in the pairs
 * that cross a boundary, so the order of the passes matters. Both take their r squared from
 * rsq_of_one, fed with rows of a matrix product. Bounds and scores are indexed by position in
 * snp_include.
 */
#include "genotype/ld_score.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/error.h"

namespace {

int chr_at(const BfileData& b, int p) { return b.snp_chr[b.snp_include[p]]; }
// Widened to 64 bits, so that differences of positions cannot overflow.
int64_t bp_at(const BfileData& b, int p) { return b.snp_bp[b.snp_include[p]]; }

// Whether the stretch from s to e is long enough, in bp and SNPs, to stand as
// a block of its own rather than join the previous one.
bool long_enough(const BfileData& b, int s, int e, int wind_bp, int wind_snps) {
    // Both lengths must exceed half their window. With 10000000 bp and 0 SNPs a stretch needs more
    // than 5000000 bp and at least two SNPs.
    return static_cast<double>(bp_at(b, e) - bp_at(b, s)) > 0.5 * wind_bp &&
           static_cast<double>(e - s) > 0.5 * wind_snps;
}

// The rule for one SNP k of a block against partners from row: sum, count
// and maximum of r squared = (inv_k inv_l c_kl)^2.
template <class Row>
void rsq_of_one(int k, const Row& row, int block_size, const std::vector<float>& inv, double threshold, int d, int h,
                bool overlap, float& cnt, float& sum, float& max) {
    cnt = 0.0f;
    sum = 0.0f;
    // Every square is at least 0, so -1 remains only where no partner was looked at.
    max = -1.0f;
    for (int l = 0; l < block_size; ++l) {
        if (l == k) continue;
        // In the overlap pass, pairs on the same side of the boundary were counted by the first
        // pass; taking them again would weight them twice.
        if (overlap && ((k <= d && l <= d) || (k >= h && l >= h))) continue;
        // row(l) is a plain inner product; the two inverse norms scale it to a correlation. A SNP
        // without variance has inverse norm 0 and so gives r = 0.
        float r = (inv[k] * inv[l]) * row(l);
        float q = r * r;
        if (static_cast<double>(q) >= threshold) {
            sum += q;
            cnt += 1.0f;
        }
        // The maximum covers partners below the threshold as well, unlike the sum and the count.
        if (q > max) max = q;
    }
    // From here on sum holds the mean; without a counted partner it stays 0 rather than 0/0.
    if (cnt > 0.0f) sum /= cnt;
}

}  // namespace

void check_autosomal_snps(const BfileData& bfile) {
    for (int s : bfile.snp_include) {
        if (bfile.snp_chr[s] > bfile.autosome_num) {
            throw_message(
                "Error: this option is for the autosomal SNPs only. Please check the option "
                "--autosome.");
        }
    }
}

// Walks the SNPs once, closing a block at a chromosome change, at a gap above 1000000 bp or when
// the window is full. The bounds list alternates block ends and starts, and entry j is the start
// of the open block. segment_start tells that this block follows a break or the beginning, so it
// has no neighbour to be joined to.
void partition_ld_blocks(const BfileData& bfile, std::vector<int>& block_bounds, std::vector<int>& overlap_bounds,
                         std::vector<int>& overlap_block_ends, int wind_bp, int wind_snps) {
    const int m = static_cast<int>(bfile.snp_include.size());
    block_bounds.assign(1, 0);
    if (m >= 2) {
        bool segment_start = true;
        size_t j = 0;  // entry of the current block's start
        for (int i = 1; i < m; ++i) {
            const int s = block_bounds[j];
            if (i == m - 1) {
                if (segment_start || long_enough(bfile, s, m - 1, wind_bp, wind_snps)) {
                    block_bounds.push_back(m - 1);
                } else {
                    // The short tail joins the previous block.
                    block_bounds[j - 1] = m - 1;
                    block_bounds[j] = m - 1;
                }
            } else if (chr_at(bfile, i) != chr_at(bfile, s) || bp_at(bfile, i) - bp_at(bfile, i - 1) > 1000000) {
                if (segment_start || long_enough(bfile, s, i - 1, wind_bp, wind_snps)) {
                    block_bounds.push_back(i - 1);
                    block_bounds.push_back(i);
                    j += 2;
                } else {
                    // Moves the previous block's end up to the break and reuses the open entry as
                    // the start of the next segment, so j stays.
                    block_bounds[j - 1] = i - 1;
                    block_bounds[j] = i;
                }
                segment_start = true;
            } else if (bp_at(bfile, i) - bp_at(bfile, s) > wind_bp &&
                       static_cast<uint32_t>(i - s) >= static_cast<uint32_t>(wind_snps)) {
                block_bounds.push_back(i - 1);
                block_bounds.push_back(i);
                j += 2;
                segment_start = false;
            }
        }
    }
    // A block of one SNP enters its position as both start and end, and a joined tail repeats the
    // last position. Once these repeats are gone, ends and starts no longer alternate strictly, so
    // later loops tell a real block by its length instead.
    std::stable_sort(block_bounds.begin(), block_bounds.end());
    block_bounds.erase(std::unique(block_bounds.begin(), block_bounds.end()), block_bounds.end());
    overlap_bounds.clear();
    overlap_block_ends.clear();
    if (block_bounds.size() < 3) return;
    for (size_t k = 1; k < block_bounds.size(); ++k) {
        const int a = block_bounds[k - 1], b = block_bounds[k];
        if (chr_at(bfile, a) != chr_at(bfile, b) || b - a < 2) continue;
        // Blocks 0-9 and 10-19 have the middles 4 and 14, giving overlap bounds 4, 5, 14, 15 with
        // ends 9, 9, 19, 19. The stretch 5-14 then straddles the boundary at 9.
        const int mid = (a + b) / 2;
        overlap_bounds.push_back(mid);
        overlap_bounds.push_back(mid + 1);
        overlap_block_ends.push_back(b);
        overlap_block_ends.push_back(b);
    }
}

void sum_ld_rsq_in_subblocks(int block_size, int row_block, const Eigen::MatrixXf& x,
                             const std::vector<float>& inv_norm, double rsq_threshold, std::vector<float>& count,
                             std::vector<float>& mean, std::vector<float>& max, int last_first, int first_second,
                             bool overlap) {
    // Multiplying a slice of rows at a time keeps the product at row_block by n instead of n by n.
    // With n = 25000 and 10000 rows the slices are 0-9999, 10000-17499 and 17500-24999: what is
    // left after the full slices is halved, and neither half exceeds row_block.
    const int n = block_size;
    std::vector<int> rows = {0};
    int t = 0;
    for (int i = row_block; i < n - row_block; i += row_block) {
        rows.push_back(i - 1);
        rows.push_back(i);
        t = i;
    }
    const int mid = t + (n - t) / 2;
    rows.push_back(mid - 1);
    rows.push_back(mid);
    rows.push_back(n - 1);
    Eigen::MatrixXf p;
    for (size_t r = 1; r < rows.size(); ++r) {
        const int k0 = rows[r - 1], k1 = rows[r];
        // Passes over the step from one slice's end to the next one's start, which is no slice.
        if (k1 - k0 < 2) continue;
        p.noalias() = x.middleCols(k0, k1 - k0 + 1).transpose() * x;
        for (int g = 0; g <= k1 - k0; ++g) {
            const int k = k0 + g;
            auto row = [&](int l) { return p(g, l); };
            rsq_of_one(k, row, n, inv_norm, rsq_threshold, last_first, first_second, overlap, count[k], mean[k],
                       max[k]);
        }
    }
}

void calculate_block_ld_rsq(BfileData& bfile, const std::vector<int>& bounds,
                            const std::vector<int>& overlap_block_ends, LdScores& scores, bool overlap,
                            double rsq_threshold) {
    int64_t processed = 0;
    Eigen::MatrixXf x, c;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const int s = bounds[i], e = bounds[i + 1];
        // Skips the step between neighbouring blocks, stretches across chromosomes and blocks of
        // fewer than three SNPs, whose scores stay as they were.
        if (chr_at(bfile, s) != chr_at(bfile, e) || e - s < 2) continue;
        const int n = e - s + 1;
        int d = 0, h = 0;
        if (overlap) {
            // Index within this stretch of the last SNP before the boundary. For the stretch 5-14
            // with end 9, d = 4 and h = 5.
            d = overlap_block_ends[i] - s;
            h = d + 1;
        }
        std::vector<int> positions(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) positions[k] = s + k;
        build_standardised_genotype_matrix(bfile, x, positions, true);
        std::vector<float> inv(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            float u = 0.0f;
            for (Eigen::Index r = 0; r < x.rows(); ++r) u += x(r, k) * x(r, k);
            // A column without variance gets 0 instead of a division by zero, which would spread
            // infinities or NaN into its partners' sums.
            inv[k] = static_cast<double>(u) < 1e-30 ? 0.0f : 1.0f / std::sqrt(u);
        }
        processed += n;
        std::vector<float> cnt(n, 0.0f), mean(n, 0.0f), max(n, -1.0f);
        // Up to 10000 SNPs the full product is formed at once, about 400 MB of floats at the
        // limit; longer blocks go through slices.
        if (n - 1 < 10000) {
            c.noalias() = x.transpose() * x;
            for (int k = 0; k < n; ++k) {
                auto row = [&](int l) { return c(k, l); };
                rsq_of_one(k, row, n, inv, rsq_threshold, d, h, overlap, cnt[k], mean[k], max[k]);
            }
        } else {
            sum_ld_rsq_in_subblocks(n, 10000, x, inv, rsq_threshold, cnt, mean, max, d, h, overlap);
        }
        for (int k = 0; k < n; ++k) {
            const size_t q = static_cast<size_t>(s + k);
            if (!overlap) {
                scores.mean_rsq[q] = mean[k];
                scores.rsq_count[q] = cnt[k];
                scores.max_rsq[q] = max[k];
            } else if (cnt[k] > 0.0f) {
                // Weights the two means by their counts: a mean of 0.2 over 10 partners and 0.4
                // over 5 give (2 + 2) / 15 = 0.267. The old count is needed here, so it is raised
                // afterwards.
                scores.mean_rsq[q] =
                    (scores.mean_rsq[q] * scores.rsq_count[q] + mean[k] * cnt[k]) / (scores.rsq_count[q] + cnt[k]);
                scores.rsq_count[q] += cnt[k];
                if (max[k] > scores.max_rsq[q]) scores.max_rsq[q] = max[k];
            }
        }
    }
    std::printf("%lld\n", static_cast<long long>(processed));
}

// block_size is in base pairs, and the SNP window of 0 leaves the cutting to distance alone. The
// zeros assigned here are what SNPs outside any computed block keep.
void compute_ld_scores(BfileData& bfile, int block_size, double rsq_threshold, LdScores& scores) {
    std::vector<int> block_bounds, overlap_bounds, overlap_block_ends;
    partition_ld_blocks(bfile, block_bounds, overlap_bounds, overlap_block_ends, block_size, 0);
    const size_t m = bfile.snp_include.size();
    scores.mean_rsq.assign(m, 0.0f);
    scores.rsq_count.assign(m, 0.0f);
    scores.max_rsq.assign(m, 0.0f);
    calculate_block_ld_rsq(bfile, block_bounds, overlap_block_ends, scores, false, rsq_threshold);
    if (overlap_bounds.size() >= 2) {
        calculate_block_ld_rsq(bfile, overlap_bounds, overlap_block_ends, scores, true, rsq_threshold);
    }
}

void calculate_ld_score(const std::string& prefix, const std::string& keep_file, const std::string& remove_file,
                        const std::string& extract_file, const std::string& exclude_file, int chr, double maf,
                        int block_size, double rsq_threshold) {
    BfileData bfile;
    read_plink_fam(bfile, prefix + ".fam");
    if (!keep_file.empty()) keep_bfile_individuals(bfile, keep_file);
    if (!remove_file.empty()) remove_bfile_individuals(bfile, remove_file);
    read_plink_bim(bfile, prefix + ".bim");
    if (chr != 0) extract_bfile_snps_by_chromosome(bfile, chr);
    if (!extract_file.empty()) extract_bfile_snps_by_list(bfile, extract_file);
    if (!exclude_file.empty()) exclude_bfile_snps_by_list(bfile, exclude_file);
    read_plink_bed(bfile, prefix + ".bed");
    // The MAF filter below needs the frequencies, so they are computed now unless mu is already
    // filled.
    if (bfile.mu.empty()) calculate_allele_frequencies(bfile);
    if (maf > 0.0) filter_bfile_snps_by_maf(bfile, maf);
    // Runs after all the filters because it looks at SNPs in use; selecting an autosome is thus
    // enough to pass.
    check_autosomal_snps(bfile);
    std::printf(
        "\nCalculating LD score for SNPs (block size of %dKb with an overlap of %dKb between "
        "blocks); LD rsq threshold = %g) ... \n",
        block_size / 1000, block_size / 2000, rsq_threshold);
    LdScores scores;
    compute_ld_scores(bfile, block_size, rsq_threshold, scores);
}
