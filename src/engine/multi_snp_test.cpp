// The multi-SNP test core: instruments by QTL strength, greedy LD pruning in
// the reference, and the eigenvalue-weighted chi-square p-values.
#include "engine/multi_snp.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/chi_square.h"
#include "common/console.h"
#include "common/error.h"
#include "common/weighted_chi_square.h"
#include "genotype/bfile.h"

namespace {

// The position among remaining whose |z| is largest; a later one takes the
// place when the best |z| exceeds its own by less than 1e-6.
int32_t strongest(const std::vector<int32_t>& remaining, const std::vector<double>& z) {
    int32_t best = remaining.front();
    double top = std::fabs(z[static_cast<size_t>(best)]);
    for (size_t k = 1; k < remaining.size(); ++k) {
        const double v = std::fabs(z[static_cast<size_t>(remaining[k])]);
        if (top - v < 1e-6) {
            best = remaining[k];
            top = v;
        }
    }
    return best;
}

// The greedy pruning over the positions of z, with row_of(top) giving the LD r
// of position top with every position: each turn keeps the strongest remaining
// position (reported to on_kept) and removes the remaining ones in LD above
// r_threshold with it. removed ends ascending.
template <class RowOf, class OnKept>
void prune_greedy(const std::vector<double>& z, double r_threshold, std::vector<int32_t>& removed, RowOf&& row_of,
                  OnKept&& on_kept) {
    removed.clear();
    std::vector<int32_t> remaining(z.size()), next;
    for (size_t k = 0; k < z.size(); ++k) remaining[k] = static_cast<int32_t>(k);
    while (!remaining.empty()) {
        const int32_t top = strongest(remaining, z);
        const auto& r = row_of(top);
        on_kept(top);
        next.clear();
        for (int32_t p : remaining) {
            if (p == top) continue;
            // A correlation that is not a number removes nothing.
            if (std::fabs(r[p]) > r_threshold)
                removed.push_back(p);
            else
                next.push_back(p);
        }
        remaining.swap(next);
    }
    std::stable_sort(removed.begin(), removed.end());
}

// An LD value that is not a number counts as no correlation.
void make_finite(Eigen::VectorXd& r, Eigen::Index self) {
    for (Eigen::Index k = 0; k < r.size(); ++k)
        if (!std::isfinite(r[k])) r[k] = k == self ? 1.0 : 0.0;
}

// sum over the kept SNPs of z_g^2 z_e^2 / (z_g^2 + z_e^2); a SNP with both z
// at 0 adds nothing.
double combined_statistic(const std::vector<double>& z_g, const std::vector<double>& z_e,
                          const std::vector<int32_t>& kept) {
    double t = 0;
    for (int32_t k : kept) {
        const double g2 = z_g[k] * z_g[k], e2 = z_e[k] * z_e[k];
        if (g2 + e2 > 0) t += g2 * e2 / (g2 + e2);
    }
    return t;
}

double sum_of_squares(const std::vector<double>& z, const std::vector<int32_t>& kept) {
    double s = 0;
    for (int32_t k : kept) s += z[k] * z[k];
    return s;
}

// The tail of statistic x over the kept SNPs' LD eigenvalues.
double weighted_tail(double x, const Eigen::VectorXd& eigenvalues) {
    if (eigenvalues.size() == 1) return chi_square_p_value(x, 1);
    return x < 1e-8 ? 1.0 : weighted_chi_square_p_value(x, eigenvalues);
}

}  // namespace

void prune_snps_by_ld(const Eigen::MatrixXd& ld, double r_threshold, std::vector<int32_t>& removed,
                      const std::vector<double>& z) {
    prune_greedy(
        z, r_threshold, removed, [&](int32_t top) { return ld.row(top); }, [](int32_t) {});
}

void pruned_ld_eigenvalues(const Eigen::MatrixXd& genotypes, Eigen::VectorXd& eigenvalues, int32_t& count,
                           double r_threshold, std::vector<int32_t>& kept, const std::vector<double>& z_e) {
    const Eigen::Index n = genotypes.cols();
    std::vector<int32_t> removed;
    Eigen::MatrixXd kept_ld;
    kept.clear();
    if (r_threshold < 1) {
        // Only the rows of the SNPs kept are formed: one per turn of the pruning.
        const LdColumnScale scale = ld_column_scale(genotypes);
        std::vector<Eigen::VectorXd> rows(static_cast<size_t>(n));
        Eigen::VectorXd row;
        auto row_of = [&](int32_t top) -> const Eigen::VectorXd& {
            calculate_ld_row(row, top, genotypes, scale);
            make_finite(row, top);
            return row;
        };
        prune_greedy(z_e, r_threshold, removed, row_of, [&](int32_t top) { rows[top] = row; });
        for (Eigen::Index k = 0, r = 0; k < n; ++k) {
            if (r < static_cast<Eigen::Index>(removed.size()) && removed[r] == k)
                ++r;
            else
                kept.push_back(static_cast<int32_t>(k));
        }
        const Eigen::Index m = static_cast<Eigen::Index>(kept.size());
        kept_ld.resize(m, m);
        for (Eigen::Index a = 0; a < m; ++a)
            for (Eigen::Index b = 0; b < m; ++b) kept_ld(a, b) = rows[kept[a]][kept[b]];
    } else {
        calculate_ld_matrix(kept_ld, genotypes);
        for (Eigen::Index k = 0; k < n; ++k) {
            kept.push_back(static_cast<int32_t>(k));
            for (Eigen::Index j = 0; j < n; ++j)
                if (!std::isfinite(kept_ld(j, k))) kept_ld(j, k) = j == k ? 1.0 : 0.0;
        }
    }
    count = static_cast<int32_t>(kept.size());
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(kept_ld, Eigen::EigenvaluesOnly);
    eigenvalues = solver.eigenvalues();
}

int32_t max_abs_id(const std::vector<double>& values, const std::vector<int32_t>& ids) {
    if (ids.empty()) fail_stdout("ERROR: no id values found!\n");
    int32_t best = ids.front();
    for (size_t k = 1; k < ids.size(); ++k)
        if (std::fabs(values[best]) - std::fabs(values[ids[k]]) < 1e-6) best = ids[k];
    return best;
}

int32_t multi_snp_zox_test(const BfileData& reference, const std::vector<int32_t>& snp_positions,
                           const std::vector<double>& b_eqtl, const std::vector<double>& se_eqtl,
                           const std::vector<double>& b_gwas, const std::vector<double>& se_gwas, double p_threshold,
                           double ld_r2, double* p_multi, double* p_gwas_sum, double* p_eqtl_sum,
                           std::vector<std::string>& snp_names) {
    console_printf("Conducting multi-SNP ZOX test...\n");
    // A threshold of 0 has no quantile: the bound is not a number and no SNP passes.
    const double bound = std::sqrt(chi_square_quantile(p_threshold, 1));
    std::vector<int32_t> positions;
    std::vector<double> z_e, z_g;
    for (size_t i = 0; i < snp_positions.size(); ++i) {
        const double ze = b_eqtl[i] / se_eqtl[i];
        if (!(std::fabs(ze) >= bound)) continue;
        positions.push_back(snp_positions[i]);
        z_e.push_back(ze);
        z_g.push_back(b_gwas[i] / se_gwas[i]);
    }
    const long instruments = static_cast<long>(positions.size());
    console_printf("%ld SNPs passed the p-value threshold %6.2e and %ld SNPs are excluded.\n", instruments, p_threshold,
                   static_cast<long>(snp_positions.size()) - instruments);
    if (positions.empty()) return -9;

    Eigen::MatrixXd genotypes;
    build_genotype_matrix(reference, positions, genotypes, false);
    Eigen::VectorXd eigenvalues;
    std::vector<int32_t> kept;
    int32_t count = static_cast<int32_t>(instruments);
    pruned_ld_eigenvalues(genotypes, eigenvalues, count, std::sqrt(ld_r2), kept, z_e);
    console_printf("%ld SNPs passed LD-square threshold %6.2f and %ld SNPs are excluded.\n", static_cast<long>(count),
                   ld_r2, instruments - count);

    for (int32_t k : kept) snp_names.emplace_back(reference.snp_name[reference.snp_include[positions[k]]]);
    console_printf("%ld SNPs are included in the multi-SNP ZOX test.\n", static_cast<long>(count));
    *p_multi = weighted_tail(combined_statistic(z_g, z_e, kept), eigenvalues);
    *p_gwas_sum = weighted_tail(sum_of_squares(z_g, kept), eigenvalues);
    *p_eqtl_sum = weighted_tail(sum_of_squares(z_e, kept), eigenvalues);
    return count;
}
