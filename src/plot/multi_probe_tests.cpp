// The multi-probe exporter's probe loop: the cis region of each probe of a
// turn's window and its ZOX and HEIDI tests in line.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/chi_square.h"
#include "common/gamma_beta_series.h"
#include "common/numeric.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/heidi.h"
#include "engine/zox_result.h"
#include "genotype/bfile.h"
#include "plot/gene_annotation.h"
#include "plot/multi_probe.h"

// Collects the SNPs near probe i and adds the probe's row to rows. Returns false, with no row
// added, when no SNP qualifies or the wanted target SNP is not among them. On true the new row is
// the last one, which test_probe_inline relies on when it writes through back().
bool fill_probe_region(int32_t i, const EqtlData& e, const GwasData& gwas, int64_t cis_wind_kb,
                       const std::string& target_snp, const GeneAnnotation& genes, const NameMap& gene_index,
                       ProbeRegion& region, PlotProbeRows& rows) {
    const size_t p = static_cast<size_t>(i);
    const int32_t chr = e.probe_chr[p], bp = e.probe_bp[p];
    // The caller reuses one region for all probes of a turn, so the previous probe's SNPs have to
    // be cleared out first.
    region.b_eqtl.clear();
    region.se_eqtl.clear();
    region.b_gwas.clear();
    region.se_gwas.clear();
    region.snp_index.clear();
    region.target_snp_position = -9;
    // The bounds start at the probe itself, so the region covers it even when its SNPs lie on one
    // side. A probe at 1000 with SNPs at 1200 and 1500 gives 1000 to 1500.
    region.min_bp = region.max_bp = bp;
    const int64_t window = cis_wind_kb * 1000;
    const bool targeted = !target_snp.empty();
    // One row number s addresses both the QTL SNP columns and the GWAS effects, so the two data
    // sets must already be aligned row by row. The shorter length limits s to rows that both hold.
    const size_t rows_held = std::min<size_t>(e.snp_name.size(), gwas.beta.size());
    for (const auto& v : probe_values(e, p)) {
        const uint32_t s = v.snp();
        if (s >= rows_held || e.snp_chr[s] != chr) continue;
        const int32_t snp_bp = e.snp_bp[s];
        // The difference is taken in 64 bits so that it cannot overflow. A SNP exactly at the
        // window's edge is kept: with a window of 2000 kb, a probe at 5000000 accepts 3000000 to
        // 7000000.
        if (std::llabs(int64_t{bp} - snp_bp) > window) continue;
        region.min_bp = std::min(region.min_bp, snp_bp);
        region.max_bp = std::max(region.max_bp, snp_bp);
        region.b_eqtl.push_back(static_cast<double>(v.beta()));
        region.se_eqtl.push_back(static_cast<double>(v.se()));
        region.b_gwas.push_back(gwas.beta[s]);
        region.se_gwas.push_back(gwas.se[s]);
        region.snp_index.push_back(static_cast<int32_t>(s));
        // This is the place within the region's vectors, not the SNP's row number, because the
        // tests index those vectors.
        if (targeted && e.snp_name[s] == target_snp)
            region.target_snp_position = static_cast<int32_t>(region.snp_index.size()) - 1;
    }
    if (targeted && region.target_snp_position < 0) return false;
    if (region.snp_index.empty()) return false;
    int32_t start = -9, end = -9;
    gene_bounds(genes, gene_index, e.probe_gene[p], start, end);
    // The last two values are p_zox and p_heidi. They start as -9 and stay so unless
    // test_probe_inline replaces them; the plot file shows a negative p-value as NA.
    rows.add(e.probe_name[p], chr, bp, e.probe_gene[p], e.probe_orientation[p], start, end, -9, -9);
    const Eigen::Index n = static_cast<Eigen::Index>(region.size());
    if (region.z_eqtl.size() != n) region.z_eqtl.resize(n);
    for (Eigen::Index k = 0; k < n; ++k)
        region.z_eqtl[k] = region.b_eqtl[static_cast<size_t>(k)] / region.se_eqtl[static_cast<size_t>(k)];
    return true;
}

// The settings do not vary between probes, so the caller builds them once per turn. The HEIDI
// p-value limit is converted here to a threshold on z squared.
InlineTestSettings inline_test_settings(const Options& opt) {
    InlineTestSettings s;
    s.target_snp = opt.target_snp;
    s.peqtl_zox = opt.peqtl_zox;
    s.heidi_threshold = heidi_z2_threshold(opt.peqtl_heidi);
    s.ld_upper = opt.ld_upper_limit;
    s.heidi_min_m = opt.heidi_min_m;
    s.heidi_off = opt.heidi_off;
    return s;
}

namespace {

// A standard error of -9 marks missing GWAS data, compared with a small tolerance. NaN counts as
// missing too, because the comparison is then false.
bool gwas_se_present(double se) { return std::fabs(se + 9) > 1e-6; }

// The 1-df tail of z^2; a statistic that is not finite gives NaN (no tail).
double tail_of_z(double z) {
    // Squaring drops the sign, so z = 2 and z = -2 both give 4 and a p-value of about 0.0455.
    const double chi = z * z;
    return std::isfinite(chi) ? chi_square_p_value(chi, 1) : std::numeric_limits<double>::quiet_NaN();
}

// The original HEIDI method over the region SNPs that have GWAS data.
double inline_heidi(const ProbeRegion& region, int32_t instrument, const BfileData& reference,
                    const InlineTestSettings& s) {
    HeidiRegionVectors v;
    int32_t t = -1;
    for (size_t k = 0; k < region.size(); ++k) {
        if (!gwas_se_present(region.se_gwas[k])) continue;
        // The instrument's index must be counted among the kept SNPs. If it is 3 in the region and
        // one SNP before it has no GWAS data, it becomes 2 here.
        if (static_cast<int32_t>(k) == instrument) t = static_cast<int32_t>(v.z.size());
        v.z.push_back(region.z_eqtl[static_cast<Eigen::Index>(k)]);
        v.snp_index.push_back(region.snp_index[k]);
        v.b_gwas.push_back(region.b_gwas[k]);
        v.se_gwas.push_back(region.se_gwas[k]);
        v.b_eqtl.push_back(region.b_eqtl[k]);
        v.se_eqtl.push_back(region.se_eqtl[k]);
    }
    // The instrument itself had no GWAS data, so there is nothing to test against; -9 stands for
    // no result.
    if (t < 0) return -9;
    int32_t nsnp = -9;
    return heidi_test_original_from_vectors(reference, v, t, s.ld_upper, s.heidi_threshold, s.heidi_min_m, nsnp);
}

}  // namespace

// Tests the probe whose row fill_probe_region has just added, so the two calls must alternate for
// the same probe. A probe that passes is recorded in tested and may widen lower and upper, which
// later set the region of the plot data.
void test_probe_inline(int32_t j, const ProbeRegion& region, const EqtlData& e, const BfileData& reference,
                       const InlineTestSettings& s, PlotProbeRows& rows, TestedProbes& tested, int32_t& lower,
                       int32_t& upper) {
    const bool targeted = !s.target_snp.empty();
    const int32_t t = targeted ? region.target_snp_position : max_abs_index_eigen(region.z_eqtl);
    const double p_eqtl = tail_of_z(region.z_eqtl[t]);
    // Written as a negated comparison so that a NaN p-value also rejects the probe. A given target
    // SNP skips this limit, and the probe is then tested whatever its p-value.
    if (!targeted && !(p_eqtl <= s.peqtl_zox)) return;
    lower = std::min(lower, region.min_bp);
    upper = std::max(upper, region.max_bp);
    const size_t w = static_cast<size_t>(t);
    const bool usable = gwas_se_present(region.se_gwas[w]);
    if (usable) {
        const ZoxStatistic zox =
            compute_zox_statistic(region.b_gwas[w], region.se_gwas[w], region.b_eqtl[w], region.se_eqtl[w], false, 0);
        rows.p_zox.back() = zox.valid() ? zox.p : -9;
    }
    // Every region SNP with its LD r with the instrument, before HEIDI.
    Eigen::VectorXd r;
    // Under heidi_off no reference genotypes were loaded for the turn, so no LD can be computed
    // and the r values below are stored as -9.
    if (!s.heidi_off) {
        Eigen::MatrixXd X;
        build_genotype_matrix(reference, region.snp_index, X, false);
        calculate_ld_vector(r, t, X, false);
    }
    tested.probes.push_back(j);
    // Each offset is the end of one probe's SNPs and the start of the next one's. If the last
    // offset is 3 and this region has 2 SNPs, 5 is added.
    tested.offsets.push_back(tested.offsets.back() + static_cast<int32_t>(region.size()));
    for (size_t k = 0; k < region.size(); ++k) {
        tested.snp_name.push_back(e.snp_name[static_cast<size_t>(region.snp_index[k])]);
        tested.snp_r.push_back(s.heidi_off ? -9 : r[static_cast<Eigen::Index>(k)]);
    }
    // The probe and its SNPs are already recorded at this point, so it still appears in the plot
    // with p_heidi left at -9.
    if (s.heidi_off || !usable) return;
    // The result passes through single precision, which keeps about seven digits and turns values
    // too small for a float into 0.
    rows.p_heidi.back() = static_cast<double>(static_cast<float>(inline_heidi(region, t, reference, s)));
}
