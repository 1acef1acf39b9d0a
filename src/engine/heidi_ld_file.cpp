// The default HEIDI method with its LD read from a .bld file.
#include "engine/heidi.h"
#include "engine/heidi_core_internal.h"
#include "genotype/ld_file.h"

namespace {

// LD of the entries of one workspace from the file, by their positions in the
// LD table's include list (the aligned SNP rows).
struct FileLd {
    const LdFileReference& ref;
    std::vector<int> positions;

    void load(const ProbeWorkspace& w) { positions.assign(w.snp_index.begin(), w.snp_index.end()); }
    void r2_with(int32_t h, Eigen::VectorXd& r2) {
        std::vector<float> v;
        read_bld_ld_vector(*ref.info, ref.bld, positions, h, v);
        r2.resize(static_cast<Eigen::Index>(v.size()));
        for (size_t k = 0; k < v.size(); ++k) {
            const double x = static_cast<double>(v[k]);
            r2[static_cast<Eigen::Index>(k)] = ref.r_squared ? x : x * x;
        }
    }
    void keep(const PositionList& k) {
        std::vector<int> kept(k.size());
        for (size_t j = 0; j < k.size(); ++j) kept[j] = positions[k[j]];
        positions.swap(kept);
    }
    // Stored r is coded on the LD file's alleles; a SNP whose alleles were
    // swapped to the QTL coding turns the sign of every r it is in.
    void ld_matrix(Eigen::MatrixXd& R) {
        read_bld_ld_matrix(R, *ref.info, ref.bld, positions, ref.r_squared);
        if (ref.r_squared || !ref.signs) return;
        const std::vector<int8_t>& signs = *ref.signs;
        const Eigen::Index n = R.rows();
        std::vector<double> s(static_cast<size_t>(n));
        for (Eigen::Index i = 0; i < n; ++i) {
            const size_t row = static_cast<size_t>(ref.info->snp_include[positions[i]]);
            s[i] = row < signs.size() ? signs[row] : 1;
        }
        for (Eigen::Index i = 0; i < n; ++i)
            for (Eigen::Index j = 0; j < n; ++j)
                if (i != j) R(i, j) *= s[i] * s[j];
    }
};

}  // namespace

double heidi_test_target_snp_ld_file(const LdFileReference& ld, const ProbeWorkspace& ws, const HeidiSettings& settings,
                                     int32_t& nsnp, int32_t target) {
    FileLd source{ld, {}};
    return heidi_default_method(source, ws, settings, target, nsnp);
}
