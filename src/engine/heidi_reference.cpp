// The HEIDI forms whose LD comes from the PLINK reference genotypes.
#include <cmath>
#include <cstdio>

#include "common/console.h"
#include "engine/heidi.h"
#include "engine/heidi_core_internal.h"
#include "genotype/bfile.h"

namespace {

// LD from the reference: one genotype matrix per call, shrunk with the workspace.
struct GenotypeLd {
    const BfileData& reference;
    Eigen::MatrixXd X;

    void load(const ProbeWorkspace& w) { build_genotype_matrix(reference, w.snp_index, X, false); }
    void r2_with(int32_t h, Eigen::VectorXd& r2) {
        calculate_ld_vector(r2, h, X, false);
        r2 = r2.array().square();
    }
    void keep(const PositionList& k) {
        Eigen::MatrixXd fresh(X.rows(), static_cast<Eigen::Index>(k.size()));
        for (size_t j = 0; j < k.size(); ++j) fresh.col(static_cast<Eigen::Index>(j)) = X.col(k[j]);
        X.swap(fresh);
    }
    void ld_matrix(Eigen::MatrixXd& R) { calculate_ld_matrix(R, X); }
};

}  // namespace

double heidi_test_top_snp(const BfileData& reference, const ProbeWorkspace& ws, const HeidiSettings& settings,
                          int32_t& nsnp) {
    GenotypeLd source{reference, {}};
    return heidi_default_method(source, ws, settings, -1, nsnp);
}

double heidi_test_target_snp(const BfileData& reference, const ProbeWorkspace& ws, const HeidiSettings& settings,
                             int32_t& nsnp, int32_t target) {
    GenotypeLd source{reference, {}};
    return heidi_default_method(source, ws, settings, target, nsnp);
}

double heidi_test_top_snp_for_plot(const BfileData& reference, const ProbeWorkspace& ws, const HeidiSettings& settings,
                                   int32_t& nsnp, double phet, HeidiSnpBlocks& blocks) {
    GenotypeLd source{reference, {}};
    HeidiPlotHook hook{phet, &blocks};
    return heidi_default_method(source, ws, settings, -1, nsnp, &hook);
}

namespace {

// Steps shared by the entry points of the original method (ws: the plot
// exports' workspace, whose HEIDI SNPs go to the hook). Only the SNPs that
// pass the z^2 test (and the instrument, for its LD) get genotype columns.
double original_method(const BfileData& reference, const HeidiRegionVectors& v, int32_t instrument, double ld_upper,
                       double threshold, int32_t min_m, int32_t& nsnp, bool verbose,
                       const HeidiPlotHook* hook = nullptr, const ProbeWorkspace* ws = nullptr) {
    PositionList chisq;
    select_heidi_snps_by_chisq(chisq, v.z, threshold);
    PositionList selected;
    std::vector<int32_t> rows;
    Eigen::MatrixXd X;
    if (std::fabs(ld_upper - 1) < 1e-6 || chisq.empty()) {
        selected = chisq;
        for (int32_t j : selected) rows.push_back(v.snp_index[j]);
        build_genotype_matrix(reference, rows, X, false);
    } else {
        // Columns: the instrument first, then the z-selected SNPs.
        rows.push_back(v.snp_index[instrument]);
        for (int32_t j : chisq) rows.push_back(v.snp_index[j]);
        build_genotype_matrix(reference, rows, X, false);
        Eigen::VectorXd r;
        calculate_ld_vector(r, 0, X, false);
        // A column without variation has no LD with the instrument (the LD
        // vector shows 0 there), so it fails the LD condition; a flat
        // instrument leaves only itself.
        auto flat = [&](Eigen::Index c) { return X.rows() == 0 || X.col(c).maxCoeff() == X.col(c).minCoeff(); };
        const bool instrument_flat = flat(0);
        std::vector<double> zs, rs;
        for (size_t k = 0; k < chisq.size(); ++k) {
            const Eigen::Index c = static_cast<Eigen::Index>(k) + 1;
            zs.push_back(v.z[chisq[k]]);
            rs.push_back(instrument_flat || flat(c) ? std::nan("") : r[c]);
        }
        int32_t ref_pos = -1;
        for (size_t k = 0; k < chisq.size(); ++k)
            if (chisq[k] == instrument) ref_pos = static_cast<int32_t>(k);
        PositionList picked;
        select_heidi_snps_by_chisq_and_ld(picked, zs, threshold, rs, ref_pos, ld_upper);
        Eigen::MatrixXd kept(X.rows(), static_cast<Eigen::Index>(picked.size()));
        for (size_t k = 0; k < picked.size(); ++k) {
            selected.push_back(chisq[picked[k]]);
            kept.col(static_cast<Eigen::Index>(k)) = X.col(picked[k] + 1);
        }
        X.swap(kept);
    }
    // A negative minimum compares as a huge unsigned count and skips every probe.
    if (min_m < 0 || selected.size() < static_cast<size_t>(min_m)) {
        if (verbose)
            console_printf(
                "INFO: HEIDI test is skipped because the number of SNPs (%ld) is less than a threshold (%d).\n",
                static_cast<long>(selected.size()), min_m);
        return -9;
    }
    // A minimum of 0 with nothing selected leaves nothing to test.
    if (selected.empty()) return -9;
    const Eigen::Index m = static_cast<Eigen::Index>(selected.size());
    Eigen::VectorXd bg(m), be(m), sg(m), se(m), z(m);
    for (Eigen::Index a = 0; a < m; ++a) {
        bg[a] = v.b_gwas[selected[a]];
        sg[a] = v.se_gwas[selected[a]];
        be[a] = v.b_eqtl[selected[a]];
        se[a] = v.se_eqtl[selected[a]];
        z[a] = v.z[selected[a]];
    }
    Eigen::MatrixXd ld;
    calculate_ld_matrix(ld, X);
    X.resize(0, 0);
    nsnp = static_cast<int32_t>(m);
    const double p = static_cast<double>(compute_heidi_pvalue(bg, be, sg, se, z, ld, nsnp));
    if (hook && hook->phet <= p)
        heidi_detail::record_heidi_snps(
            *hook->blocks, static_cast<int32_t>(m), [&](int32_t a) { return ws->snp_name[selected[a]]; },
            [&](int32_t a) { return ws->z_eqtl[selected[a]]; }, [&](int32_t t, int32_t a) { return ld(t, a); });
    return p;
}

// The plain vectors of a workspace, z = b / se in double.
HeidiRegionVectors region_vectors(const ProbeWorkspace& ws) {
    HeidiRegionVectors v;
    v.z.resize(ws.size());
    for (size_t j = 0; j < ws.size(); ++j) v.z[j] = ws.b_eqtl[j] / ws.se_eqtl[j];
    v.snp_index = ws.snp_index;
    v.b_gwas = ws.b_gwas;
    v.se_gwas = ws.se_gwas;
    v.b_eqtl = ws.b_eqtl;
    v.se_eqtl = ws.se_eqtl;
    return v;
}

}  // namespace

double heidi_test_original(const BfileData& reference, const ProbeWorkspace& ws, int32_t instrument, double ld_upper,
                           double threshold, int32_t min_m, int32_t& nsnp) {
    HeidiRegionVectors v = region_vectors(ws);
    return original_method(reference, v, instrument, ld_upper, threshold, min_m, nsnp, true);
}

double heidi_test_original_for_plot(const BfileData& reference, const ProbeWorkspace& ws, int32_t instrument,
                                    double ld_upper, double threshold, int32_t min_m, int32_t& nsnp, double phet,
                                    HeidiSnpBlocks& blocks) {
    HeidiRegionVectors v = region_vectors(ws);
    HeidiPlotHook hook{phet, &blocks};
    return original_method(reference, v, instrument, ld_upper, threshold, min_m, nsnp, true, &hook, &ws);
}

double heidi_test_original_from_vectors(const BfileData& reference, const HeidiRegionVectors& region,
                                        int32_t instrument, double ld_upper, double threshold, int32_t min_m,
                                        int32_t& nsnp) {
    return original_method(reference, region, instrument, ld_upper, threshold, min_m, nsnp, false);
}
