/*
 * Picks the SNPs that enter the HEIDI test, by QTL strength and optionally by LD with a reference
 * SNP. The selectors append ascending positions into z and do not clear the list first.
 */
#include "common/gamma_beta_series.h"
#include "engine/heidi.h"

double heidi_z2_threshold(double peqtl_heidi) {
    return peqtl_heidi >= 1 ? 0 : StatFunc::chi_square_critical_value(1, peqtl_heidi);
}

// With threshold 3.84, z = 2 passes (4 - 3.84 = 0.16) and z = 1.9 fails (3.61). Even at threshold
// 0 a z of 0 is dropped.
void select_heidi_snps_by_chisq(PositionList& positions, const std::vector<double>& z, double threshold) {
    for (size_t j = 0; j < z.size(); ++j)
        if (z[j] * z[j] - threshold > 1e-6) positions.push_back(static_cast<int32_t>(j));
}

void select_heidi_snps_by_chisq_and_ld(PositionList& positions, const std::vector<double>& z, double threshold,
                                       const std::vector<double>& r, int32_t reference, double limit) {
    for (size_t j = 0; j < z.size(); ++j) {
        // The negated comparison also drops a z that is not a number, and it applies to the
        // reference SNP too.
        if (!(z[j] * z[j] - threshold > 1e-6)) continue;
        // The reference SNP is exempt from the LD condition; a non-finite r fails it.
        if (static_cast<int32_t>(j) == reference || r[j] * r[j] - limit < 1e-6)
            positions.push_back(static_cast<int32_t>(j));
    }
}

void select_heidi_snps_by_chisq_ranked(PositionList& positions, const std::vector<double>& z, double threshold) {
    // The ranks of the selected z take no part in the result.
    select_heidi_snps_by_chisq(positions, z, threshold);
}

void select_heidi_snps_by_chisq_and_ld_matrix(PositionList& positions, const std::vector<double>& z, double threshold,
                                              const Eigen::MatrixXd& ld, int32_t reference, double limit) {
    std::vector<double> r(z.size());
    // Reads row reference of ld, so reference must be a valid row here; -1 will not do.
    for (size_t j = 0; j < z.size(); ++j) r[j] = ld(reference, static_cast<Eigen::Index>(j));
    select_heidi_snps_by_chisq_and_ld(positions, z, threshold, r, reference, limit);
}
