// LD scores in blocks: for every SNP in use, the mean r squared of its
// partners at or above a threshold, their count, and the largest r squared,
// over the other SNPs of its block; a second pass over blocks that straddle
// each boundary adds the cross-boundary pairs. Positions are positions in
// snp_include. Genotypes and r squared are 32-bit floats.
#pragma once

#include <Eigen/Dense>
#include <string>
#include <vector>

#include "genotype/bfile.h"

// Per-SNP results, one entry per position in snp_include.
struct LdScores {
    std::vector<float> mean_rsq;
    std::vector<float> rsq_count;
    std::vector<float> max_rsq;
};

// Reads the fileset at prefix (list files may be empty strings, chromosome 0
// means all, maf 0 no filter), checks that every SNP is autosomal, prints the
// banner and computes the scores, which it then releases. Throws the readers'
// messages and the autosome message.
void calculate_ld_score(const std::string& prefix, const std::string& keep_file, const std::string& remove_file,
                        const std::string& extract_file, const std::string& exclude_file, int chr, double maf,
                        int block_size, double rsq_threshold);
// Steps after the banner: partitions, runs the block pass and the overlap
// pass into scores. Prints each pass's count of SNPs processed.
void compute_ld_scores(BfileData& bfile, int block_size, double rsq_threshold, LdScores& scores);
// Throws "Error: this option is for the autosomal SNPs only. Please check the
// option --autosome." when a SNP in use lies above autosome_num.
void check_autosomal_snps(const BfileData& bfile);
// Fills the block bounds (ascending, distinct, starting at 0), the overlap
// bounds and the end of the block behind each overlap bound, for a window of
// wind_bp base pairs and wind_snps SNPs.
void partition_ld_blocks(const BfileData& bfile, std::vector<int>& block_bounds, std::vector<int>& overlap_bounds,
                         std::vector<int>& overlap_block_ends, int wind_bp, int wind_snps);
// One pass over the blocks of bounds into the scores (overwriting, or with
// overlap set merging the cross-boundary pairs); prints the SNPs processed.
void calculate_block_ld_rsq(BfileData& bfile, const std::vector<int>& bounds,
                            const std::vector<int>& overlap_block_ends, LdScores& scores, bool overlap,
                            double rsq_threshold);
// The per-SNP rule for one block of size block_size whose standardised matrix
// is x, in row sub-blocks of at most row_block SNPs against every column.
// With overlap set only pairs across last_first (d) / first_second (h) count.
void sum_ld_rsq_in_subblocks(int block_size, int row_block, const Eigen::MatrixXf& x,
                             const std::vector<float>& inv_norm, double rsq_threshold, std::vector<float>& count,
                             std::vector<float>& mean, std::vector<float>& max, int last_first, int first_second,
                             bool overlap);
