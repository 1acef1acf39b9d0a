// Genotype matrices of SNP lists, their LD correlations, and the 32-bit
// standardised genotypes of the LD file writer.
#include <algorithm>
#include <cmath>

#include "genotype/bfile.h"

namespace {

// A sum of squares this small against n times the raw sum of squares is
// rounding noise: the column has no variance.
constexpr double kNoVariance = 1e-10;

// The four values a genotype code (b1 | b2 << 1) maps to: 0 hom allele2,
// 1 missing, 2 het, 3 hom allele1, in ref_allele counts.
template <class T>
struct CodeValues {
    T v[4];
};

// Writes one value per kept individual, so out must have room for indi_keep.size() values. s is a
// row of the bit planes, already mapped through snp_include.
template <class T>
void fill_column(const BfileData& bfile, int s, const CodeValues<T>& values, T* out) {
    const size_t n = bfile.indi_keep.size();
    const BitPlane::Row b1 = bfile.geno_bit1[s];
    const BitPlane::Row b2 = bfile.geno_bit2[s];
    // When everyone is kept, bit k belongs to output k and whole words can be decoded without the
    // index list. Length and last entry prove this only because indi_keep is taken to be ascending
    // without repeats.
    if (n == bfile.geno_bit1.bits() && (n == 0 || bfile.indi_keep.back() == static_cast<int>(n) - 1)) {
        const uint64_t* w1 = b1.words();
        const uint64_t* w2 = b2.words();
        // Whole words in unrolled runs of 8, then the tail bit by bit.
        size_t base = 0;
        for (; base + 64 <= n; base += 64) {
            uint64_t x1 = w1[base >> 6], x2 = w2[base >> 6];
            T* o = out + base;
            for (int byte = 0; byte < 8; ++byte, o += 8, x1 >>= 8, x2 >>= 8) {
                const unsigned a = static_cast<unsigned>(x1 & 0xFF), b = static_cast<unsigned>(x2 & 0xFF);
                o[0] = values.v[(a & 1u) | ((b & 1u) << 1)];
                // Bit 1 of b already sits where the high bit of the code belongs, so it needs no
                // shift; the later lines shift b by one less than a. With a = b = 2 this picks
                // v[3].
                o[1] = values.v[((a >> 1) & 1u) | (b & 2u)];
                o[2] = values.v[((a >> 2) & 1u) | ((b >> 1) & 2u)];
                o[3] = values.v[((a >> 3) & 1u) | ((b >> 2) & 2u)];
                o[4] = values.v[((a >> 4) & 1u) | ((b >> 3) & 2u)];
                o[5] = values.v[((a >> 5) & 1u) | ((b >> 4) & 2u)];
                o[6] = values.v[((a >> 6) & 1u) | ((b >> 5) & 2u)];
                o[7] = values.v[((a >> 7) & 1u) | ((b >> 6) & 2u)];
            }
        }
        // The guard avoids reading a word past the row when n is a multiple of 64. For n = 130,
        // base stops at 128 and bits 0 and 1 of the third word remain.
        if (base < n) {
            const uint64_t x1 = w1[base >> 6], x2 = w2[base >> 6];
            for (size_t k = 0; base + k < n; ++k) out[base + k] = values.v[((x1 >> k) & 1u) | (((x2 >> k) & 1u) << 1)];
        }
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        const int j = bfile.indi_keep[k];
        out[k] = values.v[static_cast<unsigned>(b1[j]) | (static_cast<unsigned>(b2[j]) << 1)];
    }
}

bool counts_allele1(const BfileData& bfile, int s) { return ref_text_is_allele1(bfile, static_cast<size_t>(s)); }

// Raw ref_allele counts by code, missing as mu (minus mu when centred).
CodeValues<double> genotype_values(const BfileData& bfile, int s, bool centre) {
    // Without frequencies, missing counts as 0 and centring changes nothing. mu is indexed by
    // plane row, not by position in snp_include.
    const double mu = bfile.mu.empty() ? 0.0 : bfile.mu[s];
    const bool a1 = counts_allele1(bfile, s);
    // With allele1 counted, mu = 0.6 and centring, the four values become -0.6, 0, 0.4 and 1.4.
    CodeValues<double> c{{a1 ? 0.0 : 2.0, mu, 1.0, a1 ? 2.0 : 0.0}};
    if (centre)
        for (double& v : c.v) v -= mu;
    return c;
}

// Standardised values by code, and the column's 64-bit sum of 32-bit squares.
CodeValues<float> standardised_values(const BfileData& bfile, int s, bool scale) {
    // Unlike genotype_values, this needs mu to be filled beforehand.
    const double mu = bfile.mu[s];
    const bool a1 = counts_allele1(bfile, s);
    const float raw[4] = {a1 ? 0.0f : 2.0f, 0.0f, 1.0f, a1 ? 2.0f : 0.0f};
    CodeValues<float> c{};
    // The mean is subtracted in 64 bits and the result rounded once to 32. Missing becomes 0, the
    // mean of the centred column.
    for (int k = 0; k < 4; ++k) c.v[k] = k == 1 ? 0.0f : static_cast<float>(static_cast<double>(raw[k]) - mu);
    if (!scale) return c;
    // Count each code to form S = sum of the 32-bit squares.
    const size_t n = bfile.indi_keep.size();
    uint64_t count[4] = {0, 0, 0, 0};
    const BitPlane::Row b1 = bfile.geno_bit1[s];
    const BitPlane::Row b2 = bfile.geno_bit2[s];
    if (n == bfile.geno_bit1.bits() && (n == 0 || bfile.indi_keep.back() == static_cast<int>(n) - 1)) {
        const GenotypeCounts g = count_row_genotypes(bfile.geno_bit1, bfile.geno_bit2, static_cast<size_t>(s));
        count[1] = g.miss;
        count[2] = g.het;
        count[3] = g.hom;
    } else {
        for (size_t k = 0; k < n; ++k) {
            const int j = bfile.indi_keep[k];
            ++count[static_cast<unsigned>(b1[j]) | (static_cast<unsigned>(b2[j]) << 1)];
        }
    }
    double sum = 0;
    // Code 1 is left out because its value is 0. Each square is formed in 32 bits and only then
    // widened, so the sum equals that of the column's own 32-bit squares.
    for (int k = 2; k < 4; ++k) sum += static_cast<double>(count[k]) * static_cast<double>(c.v[k] * c.v[k]);
    count[0] = n - count[1] - count[2] - count[3];
    sum += static_cast<double>(count[0]) * static_cast<double>(c.v[0] * c.v[0]);
    // Missing individuals stay in n. Values 0, 1, 1, 2 with mu = 1 give a sum of 2, v = 2/3 and a
    // factor of about 1.225.
    const double v = sum / (static_cast<double>(n) - 1.0);
    // A column without variance, or a single individual, gets factor 0 and so becomes all zeros
    // instead of infinite or NaN.
    const float factor = std::fabs(v) < 1e-50 || !(v > 0) ? 0.0f : static_cast<float>(std::sqrt(1.0 / v));
    for (float& x : c.v) x *= factor;
    return c;
}

}  // namespace

void build_genotype_matrix(const BfileData& bfile, const std::vector<int>& snp_positions, Eigen::MatrixXd& geno,
                           bool centre) {
    const Eigen::Index n = static_cast<Eigen::Index>(bfile.indi_keep.size());
    const Eigen::Index m = static_cast<Eigen::Index>(snp_positions.size());
    geno.resize(n, m);
    for (Eigen::Index i = 0; i < m; ++i) {
        // The list holds positions in snp_include, which gives the plane row; columns keep the
        // order of the list.
        const int s = bfile.snp_include[snp_positions[i]];
        fill_column(bfile, s, genotype_values(bfile, s, centre), geno.col(i).data());
    }
}

LdColumnScale ld_column_scale(const Eigen::MatrixXd& geno) {
    LdColumnScale c;
    c.n = static_cast<double>(geno.rows());
    const Eigen::Index m = geno.cols();
    c.sx = geno.colwise().sum().transpose();
    const Eigen::VectorXd sxx = geno.colwise().squaredNorm().transpose();
    c.q.resize(m);
    c.flat.assign(static_cast<size_t>(m), 0);
    for (Eigen::Index k = 0; k < m; ++k) {
        // This is n squared times the variance, and the extra factor cancels in the correlation. A
        // column 0, 1, 2 has sums 3 and 5, so var = 3 * 5 - 9 = 6.
        const double var = c.n * sxx[k] - c.sx[k] * c.sx[k];
        // The negated test also marks an all-zero column and a NaN as flat. Their q of 1 only
        // keeps the division defined, since the callers overwrite those entries.
        c.flat[k] = !(var > kNoVariance * c.n * sxx[k]);
        c.q[k] = c.flat[k] ? 1.0 : std::sqrt(var);
    }
    return c;
}

void calculate_ld_matrix(Eigen::MatrixXd& ld, const Eigen::MatrixXd& geno) {
    const LdColumnScale c = ld_column_scale(geno);
    const Eigen::Index m = geno.cols();
    ld.noalias() = geno.transpose() * geno;
    ld = (c.n * ld - c.sx * c.sx.transpose()).cwiseQuotient(c.q * c.q.transpose());
    // A column without variance: r = 0 with every other column, 1 with itself.
    for (Eigen::Index k = 0; k < m; ++k) {
        if (!c.flat[k]) continue;
        ld.row(k).setZero();
        ld.col(k).setZero();
        ld(k, k) = 1.0;
    }
}

// c must come from ld_column_scale on this same geno. Computing it once lets a caller go through
// rows without holding the whole m by m matrix.
void calculate_ld_row(Eigen::VectorXd& r, Eigen::Index t, const Eigen::MatrixXd& geno, const LdColumnScale& c) {
    const Eigen::Index m = geno.cols();
    r.noalias() = geno.transpose() * geno.col(t);
    // The same rule as calculate_ld_matrix, one row at a time.
    for (Eigen::Index k = 0; k < m; ++k)
        r[k] = c.flat[t] || c.flat[k] ? 0.0 : (c.n * r[k] - c.sx[t] * c.sx[k]) / (c.q[t] * c.q[k]);
    if (c.flat[t]) r[t] = 1.0;
}

void calculate_ld_vector(Eigen::VectorXd& ld, int t, const Eigen::MatrixXd& geno, bool centred) {
    const Eigen::Index m = geno.cols();
    const double n = static_cast<double>(geno.rows());
    ld.resize(m);
    const auto x = geno.col(t);
    const double sx64 = x.sum();
    const double sxx64 = x.squaredNorm();
    // Centred columns are taken to have mean 0, so their sum of squares alone decides whether
    // there is variance.
    const bool t_flat = centred ? !(sxx64 > 0) : !(n * sxx64 - sx64 * sx64 > kNoVariance * n * sxx64);
    // The reference column's sums are carried in 32 bits.
    const float sx = static_cast<float>(sx64);
    const float sxx = static_cast<float>(sxx64);
    const float nf = static_cast<float>(geno.rows());
    const float b = nf * sxx - sx * sx;
    for (Eigen::Index e = 0; e < m; ++e) {
        const auto y = geno.col(e);
        const double sy = y.sum(), syy = y.squaredNorm(), sxy = x.dot(y);
        bool flat;
        double r;
        if (centred) {
            flat = !(syy > 0);
            r = sxy / std::sqrt(static_cast<double>(sxx) * syy);
        } else {
            flat = !(n * syy - sy * sy > kNoVariance * n * syy);
            // Rounding in 32 bits can leave b at 0 or below even when t is not flat; the resulting
            // infinity or NaN is turned into 0 below.
            r = (n * sxy - static_cast<double>(sx) * sy) / std::sqrt((n * syy - sy * sy) * static_cast<double>(b));
        }
        // The self pair is tested first, or a flat reference would get 0 with itself. Otherwise
        // its value is computed like the rest and may differ from 1 by rounding.
        if (e == t && t_flat)
            ld[e] = 1.0;
        else if (t_flat || flat || !std::isfinite(r))
            ld[e] = 0.0;
        else
            ld[e] = r;
    }
}

bool build_standardised_genotype_matrix(BfileData& bfile, Eigen::MatrixXf& out, const std::vector<int>& snp_positions,
                                        bool scale) {
    if (snp_positions.empty()) return false;
    // Filling mu here is why the record is not const; standardise_snp_into relies on it being
    // done. An empty list returns before this, leaving out untouched.
    if (bfile.mu.empty()) calculate_allele_frequencies(bfile);
    const Eigen::Index n = static_cast<Eigen::Index>(bfile.indi_keep.size());
    out.resize(n, static_cast<Eigen::Index>(snp_positions.size()));
    for (size_t c = 0; c < snp_positions.size(); ++c)
        standardise_snp_into(bfile, snp_positions[c], out.col(static_cast<Eigen::Index>(c)).data(), scale);
    return true;
}

void standardise_snp_into(const BfileData& bfile, int snp_position, float* out, bool scale) {
    const int s = bfile.snp_include[snp_position];
    fill_column(bfile, s, standardised_values(bfile, s, scale), out);
}

// With resize false, out must already hold one entry per kept individual, because the values are
// written through its raw pointer.
void build_standardised_genotype_vector(const BfileData& bfile, int snp_position, Eigen::VectorXf& out, bool resize,
                                        bool scale) {
    if (resize) out.resize(static_cast<Eigen::Index>(bfile.indi_keep.size()));
    standardise_snp_into(bfile, snp_position, out.data(), scale);
}

// The window is the first w SNPs in use, so w must not exceed the length of snp_include. A w of 0
// or less gives an empty list and leaves out as it was.
void build_window_genotype_matrix(BfileData& bfile, Eigen::MatrixXf& out, int w) {
    std::vector<int> positions(static_cast<size_t>(std::max(w, 0)));
    for (int i = 0; i < w; ++i) positions[i] = i;
    build_standardised_genotype_matrix(bfile, out, positions, true);
}
