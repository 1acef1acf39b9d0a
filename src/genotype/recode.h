// Numeric genotypes in shapes other than the LD matrices, and a simple linear
// regression with the t-test of its slope. Counted value: copies of
// ref_allele, 2 - (b1 + b2) once ref_allele differs from allele1.
#pragma once

#include <Eigen/Dense>
#include <vector>

#include "genotype/bfile.h"

// Fills out (kept individuals x SNPs in use, column-major) with counted values,
// or dosages in dosage mode (the individual's dosages are released row by
// row); a missing genotype is 1000000. Computes mu when empty. Returns true
// when any genotype was missing.
bool recode_genotypes_individual_major(BfileData& bfile, Eigen::MatrixXf& out);
// Fills out with the counted values of SNP snp_include[i] for the kept
// individuals, a missing genotype as mu (centred: value - mu). With resize set
// (or when out is too short) out is sized to the kept individuals. Computes mu
// when empty.
void decode_snp_genotypes(BfileData& bfile, int i, std::vector<double>& out, bool resize, bool centre);
// Writes the same values as 32-bit floats into column c of buffer, a
// column-major array with indi_num rows (entry c * indi_num + k), growing the
// buffer when it is too short; nothing when no individual is kept.
void decode_snp_genotypes_into_buffer(BfileData& bfile, int i, int c, std::vector<float>& buffer, bool centre);
// Regresses y on x: out becomes (slope, its standard error, its two-tailed
// p-value, r squared, r). With matrix set the returned 3 x 3 matrix holds
// (a, b, r squared) in column 0, (sa, sb) in column 1 and the p-values of a
// and b in column 2 (other entries 0); without it, zeros. Throws "Error: The
// lengths of x and y do not match." for lists of different or zero length.
Eigen::Matrix3f simple_linear_regression(const std::vector<double>& y, const std::vector<double>& x,
                                         std::vector<double>& out, bool matrix);
