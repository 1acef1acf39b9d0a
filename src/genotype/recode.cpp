/*
 * Turns the genotype bits or dosages of a BfileData into numbers, and fits a one-predictor
 * regression. Both value readers count copies of the reference allele and report a missing entry
 * by returning false, which leaves the fill to the caller: the whole-matrix recoding writes a
 * marker, while the per-SNP decoders put in the SNP's mean from mu. The decoders therefore need mu
 * filled before their loops, and compute it when it is empty. The regression shares no state with
 * the rest and works only on the two lists given to it.
 */
#include "genotype/recode.h"

#include <cmath>
#include <cstdio>

#include "common/error.h"
#include "common/gamma_beta_series.h"

namespace {

// Lies above the 100000 cut-off of dosage_value, so it cannot be confused with a value accepted
// there, and a float holds it exactly.
constexpr float kMissingCode = 1000000.0f;

// Counted value of SNP s for individual j; false when missing.
bool counted_value(const BfileData& bfile, int s, int j, double& value) {
    bool b1 = bfile.geno_bit1[s][j];
    bool b2 = bfile.geno_bit2[s][j];
    // First bit set with the second clear marks a missing genotype; the other three pairs sum to
    // 0, 1 or 2. Both bits set give 2, or 0 once the reference allele is not allele1, while a
    // heterozygote gives 1 either way.
    if (b1 && !b2) return false;
    double v = static_cast<double>(b1) + static_cast<double>(b2);
    value = ref_text_is_allele1(bfile, static_cast<size_t>(s)) ? v : 2.0 - v;
    return true;
}

// Dosage of individual j at SNP s counted for ref_allele; false when missing
// (100000 or more, or no dosage held there).
bool dosage_value(const BfileData& bfile, int s, int j, double& value) {
    // Rows are individuals and columns SNPs. A row already emptied by the recoding fails the size
    // test below and reads as missing.
    if (j < 0 || static_cast<size_t>(j) >= bfile.dosage.size()) return false;
    const std::vector<float>& row = bfile.dosage[j];
    if (static_cast<size_t>(s) >= row.size()) return false;
    double v = row[s];
    if (v >= 100000.0) return false;
    value = ref_text_is_allele1(bfile, static_cast<size_t>(s)) ? v : 2.0 - v;
    return true;
}

// Reads the genotype bits even in dosage mode. A missing genotype takes the mean, so centring
// turns it into exactly 0.
double decoded(const BfileData& bfile, int s, int j, bool centre) {
    double v = 0.0;
    if (!counted_value(bfile, s, j, v)) v = bfile.mu[s];
    return centre ? v - bfile.mu[s] : v;
}

}  // namespace

bool recode_genotypes_individual_major(BfileData& bfile, Eigen::MatrixXf& out) {
    if (bfile.mu.empty()) calculate_allele_frequencies(bfile);
    std::printf("Recoding genotypes (individual major mode) ...\n");
    const Eigen::Index n = static_cast<Eigen::Index>(bfile.indi_keep.size());
    const Eigen::Index m = static_cast<Eigen::Index>(bfile.snp_include.size());
    out.resize(n, m);
    bool missing = false;
    for (Eigen::Index row = 0; row < n; ++row) {
        const int j = bfile.indi_keep[row];
        for (Eigen::Index col = 0; col < m; ++col) {
            const int s = bfile.snp_include[col];
            double v = 0.0;
            bool ok = bfile.dosage_mode ? dosage_value(bfile, s, j, v) : counted_value(bfile, s, j, v);
            if (!ok) missing = true;
            out(row, col) = ok ? static_cast<float>(v) : kMissingCode;
        }
        // Swapping with an empty vector gives the memory back, which clear() would not, so the
        // matrix and all dosages need not be held at once. A second recoding would find these
        // individuals missing.
        if (bfile.dosage_mode && static_cast<size_t>(j) < bfile.dosage.size()) {
            std::vector<float>().swap(bfile.dosage[j]);
        }
    }
    return missing;
}

void decode_snp_genotypes(BfileData& bfile, int i, std::vector<double>& out, bool resize, bool centre) {
    if (bfile.mu.empty()) calculate_allele_frequencies(bfile);
    const size_t n = bfile.indi_keep.size();
    if (resize || out.size() < n) out.resize(n);
    const int s = bfile.snp_include[i];
    for (size_t k = 0; k < n; ++k) out[k] = decoded(bfile, s, bfile.indi_keep[k], centre);
}

void decode_snp_genotypes_into_buffer(BfileData& bfile, int i, int c, std::vector<float>& buffer, bool centre) {
    const size_t n = bfile.indi_keep.size();
    if (n == 0) return;
    if (bfile.mu.empty()) calculate_allele_frequencies(bfile);
    // 64-bit index: c * indi_num can pass 2^31 for large panels.
    const size_t rows = static_cast<size_t>(bfile.indi_num);
    const size_t base = static_cast<size_t>(c) * rows;
    // Columns start indi_num entries apart but only the first n are written. With indi_num 5,
    // three kept and c = 2, entries 10 to 12 are filled and the buffer grows to 13, short of a
    // full column.
    if (buffer.size() < base + n) buffer.resize(base + n, 0.0f);
    const int s = bfile.snp_include[i];
    for (size_t k = 0; k < n; ++k) {
        buffer[base + k] = static_cast<float>(decoded(bfile, s, bfile.indi_keep[k], centre));
    }
}

namespace {

// Two-tailed p-value of |estimate / se| on df degrees of freedom (1 without
// a standard error or without residual degrees).
double slope_p_value(double estimate, double se, double df) {
    if (!(df > 0.0)) return 1.0;
    // A zero standard error gives t = 0 rather than a division by zero, hence a p-value of 1.
    double t = se > 0.0 ? std::fabs(estimate / se) : 0.0;
    return StatFunc::t_test_p_value(df, t, true);
}

}  // namespace

Eigen::Matrix3f simple_linear_regression(const std::vector<double>& y, const std::vector<double>& x,
                                         std::vector<double>& out, bool matrix) {
    if (x.size() != y.size() || x.empty()) {
        throw_message("Error: The lengths of x and y do not match.");
    }
    const double n = static_cast<double>(x.size());
    double mx = 0.0, my = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
        mx += x[k];
        my += y[k];
    }
    mx /= n;
    my /= n;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
        sxx += (x[k] - mx) * (x[k] - mx);
        syy += (y[k] - my) * (y[k] - my);
        sxy += (x[k] - mx) * (y[k] - my);
    }
    // With one point the divisor n - 1 is 0: no spread, no slope.
    const double vx = n > 1 ? sxx / (n - 1) : 0.0;
    const double vy = n > 1 ? syy / (n - 1) : 0.0;
    const double cov = n > 1 ? sxy / (n - 1) : 0.0;
    // A constant x gets slope 0, which makes the intercept the mean of y.
    const double b = vx > 0.0 ? cov / vx : 0.0;
    const double a = my - mx * b;
    double rss = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
        double e = y[k] - a - b * x[k];
        rss += e * e;
    }
    // With two points there are no residual degrees of freedom: standard
    // errors 0 and p-values 1.
    double sa = 0.0, sb = 0.0;
    if (vx > 0.0 && n > 2) {
        // (n - 1) * vx is sxx again. For x = 0, 1, 2 and y = 0, 2, 1: slope 0.5, intercept 0.5,
        // rss 1.5, so sa = sqrt(1.5 * (1/2 + 1/3)) = 1.118 and sb = sqrt(0.75) = 0.866.
        sa = std::sqrt(rss / (n - 2) * (mx * mx / ((n - 1) * vx) + 1.0 / n));
        sb = std::sqrt(rss / vx / (n - 1) / (n - 2));
    }
    double r = 0.0, r2 = 0.0;
    // A constant x or y would make this 0 / 0, so r and r2 stay 0.
    if (vx > 0.0 && vy > 0.0) {
        r = cov / std::sqrt(vx * vy);
        r2 = r * r;
    }
    const double pb = slope_p_value(b, sb, n - 2);
    out.clear();
    out.push_back(b);
    out.push_back(sb);
    out.push_back(pb);
    out.push_back(r2);
    out.push_back(r);
    Eigen::Matrix3f result = Eigen::Matrix3f::Zero();
    if (matrix) {
        result(0, 0) = static_cast<float>(a);
        result(1, 0) = static_cast<float>(b);
        result(2, 0) = static_cast<float>(r2);
        result(0, 1) = static_cast<float>(sa);
        result(1, 1) = static_cast<float>(sb);
        result(0, 2) = static_cast<float>(slope_p_value(a, sa, n - 2));
        result(1, 2) = static_cast<float>(pb);
    }
    return result;
}
