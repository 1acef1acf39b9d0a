#include "engine/probe_loop.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/chi_square.h"
#include "common/console.h"
#include "common/error.h"
#include "common/gamma_beta_series.h"
#include "common/numeric.h"
#include "common/ordered_jobs.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "common/weighted_chi_square.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/heidi.h"
#include "engine/loop_internal.h"
#include "genotype/bfile.h"

ProbeLoopSettings probe_loop_settings(const Options& opt) {
    ProbeLoopSettings s;
    s.cis_wind_kb = opt.cis_wind;
    s.heidi_off = opt.heidi_off;
    s.target_snp = opt.target_snp;
    s.peqtl_heidi = opt.peqtl_heidi;
    s.ld_upper = opt.ld_upper_limit;
    s.heidi_min_m = opt.heidi_min_m;
    s.peqtl_zox = opt.peqtl_zox;
    s.pzox = opt.pzox;
    s.heidi_default_method = opt.heidi_mtd == 1;
    s.ld_lower = opt.ld_lower_limit;
    s.heidi_max_m = opt.heidi_max_m;
    s.sample_overlap = opt.sample_overlap;
    s.pmecs = opt.pmecs;
    s.mmecs = opt.mmecs;
    s.trans_wind_kb = opt.trans_wind;
    s.peqtl_trans = opt.peqtl_trans;
    s.set_wind_kb = opt.set_wind;
    s.ld_multi_snp = opt.ld_multi_snp;
    s.threads = opt.thread_num;
    return s;
}

void check_values_extracted(const EqtlData& qtl) {
    if (qtl.is_sparse() && qtl.value_num != 0 && qtl.sparse_values.empty() && !qtl.sparse_store)
        fail_stdout("Error: No data extracted from the input, please check.\n");
}

namespace {

// Whether a probe whose largest cis z^2 under the count's rule is `best` counts.
bool counts_as_cis_eqtl(double best, double p_threshold) {
    // The smallest p-value belongs to the largest z^2, so one tail per probe suffices.
    double m = 1;
    if (best >= 0) {
        double pv = chi_square_p_value(best, 1);
        if (pv >= 0 && pv <= m) m = pv;
    }
    return p_threshold >= m;
}

}  // namespace

uint64_t count_probes_with_cis_eqtl(const EqtlData& qtl, double p_threshold, int cis_wind_kb, int threads,
                                    std::vector<double>* strongest) {
    check_values_extracted(qtl);
    const int64_t window = static_cast<int64_t>(cis_wind_kb) * 1000;
    const std::vector<int>& probes = qtl.probe_include;
    std::vector<double> by_position(strongest ? probes.size() : 0);
    constexpr int64_t kChunk = 64;  // probes per job
    const int64_t chunks = (static_cast<int64_t>(probes.size()) + kChunk - 1) / kChunk;
    uint64_t count = 0;
    run_ordered_jobs<uint64_t>(
        {threads, chunks, 0},
        [&](int, int64_t c, uint64_t& found) {
            found = 0;
            const size_t end = std::min(probes.size(), static_cast<size_t>((c + 1) * kChunk));
            for (size_t i = static_cast<size_t>(c * kChunk); i < end; ++i) {
                const CisZSquared z2 = cis_z_squared(qtl, probes[i], window);
                found += counts_as_cis_eqtl(z2.finite, p_threshold) ? 1 : 0;
                if (strongest) by_position[i] = z2.usable;
            }
        },
        [](int64_t) {}, [&](int64_t, uint64_t found) { count += found; });
    if (strongest) {
        strongest->assign(qtl.probe_bp.size(), std::numeric_limits<double>::quiet_NaN());
        for (size_t i = 0; i < by_position.size(); ++i) (*strongest)[static_cast<size_t>(probes[i])] = by_position[i];
    }
    return count;
}

int32_t select_candidate_instrument(const ProbeWorkspace& ws, double p_threshold) {
    console_printf("selecting candidiate instrument ...\n");
    std::vector<int32_t> candidates;
    for (size_t k = 0; k < ws.size(); ++k) {
        double z = ws.b_eqtl[k] / ws.se_eqtl[k];
        if (p_threshold >= chi_square_p_value(z * z, 1)) candidates.push_back(static_cast<int32_t>(k));
    }
    console_printf("%ld eQTLs found in this region that passed a p value threshold %e.\n",
                   static_cast<long>(candidates.size()), p_threshold);
    double top_eqtl = -9, top_zox = -9;
    int32_t eqtl_pos = -9, zox_pos = -9;
    for (int32_t k : candidates) {
        double ze = ws.b_eqtl[k] / ws.se_eqtl[k], zg = ws.b_gwas[k] / ws.se_gwas[k];
        double e2 = ze * ze, g2 = zg * zg;
        double t = e2 * g2 / (g2 + e2);
        if (e2 > top_eqtl) {
            top_eqtl = e2;
            eqtl_pos = k;
        }
        if (t > top_zox) {
            top_zox = t;
            zox_pos = k;
        }
    }
    if (eqtl_pos == -9 || zox_pos == -9) {
        console_printf("NO eQTLs found in this region that passed a p value threshold %e.\n", p_threshold);
        return -9;
    }
    if (eqtl_pos == zox_pos)
        console_printf("SNP %s is the top eQTL and the top ZOX as well.\n", ws.snp_name[zox_pos].c_str());
    else
        console_printf("SNP %s is the top eQTL and SNP %s is the top ZOX. We pick up SNP %s as the instrument.\n",
                       ws.snp_name[eqtl_pos].c_str(), ws.snp_name[zox_pos].c_str(), ws.snp_name[zox_pos].c_str());
    return zox_pos;
}

namespace {

// What one worker of a cis loop keeps from probe to probe.
struct CisWorker {
    ProbeWorkspace ws;
    Eigen::VectorXd z;
    HeidiSettings heidi;
};

// The row of one probe, when it gives one.
struct CisProbeRow {
    bool present = false;
    ZoxRow row;
};

// One call of the loop: its settings, its output and the state shared by probes.
// The LD reference is either the PLINK genotypes or an LD file (ld set).
class CisProbeLoop {
  public:
    CisProbeLoop(LoopOutput& out, const BfileData* reference, const LdFileReference* ld, const GwasData& gwas,
                 const EqtlData& qtl, const ProbeLoopSettings& s)
        : out_(out), reference_(reference), ld_(ld), gwas_(gwas), qtl_(qtl), s_(s) {}

    // Tests the probe rows listed, in order, on s.threads threads.
    void run(const std::vector<int>& probes, const ProbeSnpPairs& pairs, bool pair_target);

  private:
    void announce();
    int32_t fill(CisWorker& w, const std::string& centre, const std::string& target) const;
    bool fill_strong(CisWorker& w) const;
    bool cannot_pass(int p, const std::string& centre, const std::string& target) const;
    void test_probe(CisWorker& w, int p, const std::string& centre, const std::string& target, CisProbeRow& out) const;
    double run_heidi(CisWorker& w, int32_t instrument, bool targeted, double rho, int32_t& nsnp) const;

    LoopOutput& out_;
    const BfileData* reference_;
    const LdFileReference* ld_;
    const GwasData& gwas_;
    const EqtlData& qtl_;
    const ProbeLoopSettings& s_;
    double overlap_bound_ = 0;
    bool strong_fill_ = false;  // the run may take fill_strong (set by run)
    // strongest_cis_z_squared per probe row, from the count's pass (NaN or
    // empty: not known).
    std::vector<double> strongest_;
};

// Fills the workspace: around the centre SNP when there is one (-9 and an
// empty workspace when the QTL data lack it), else the probe's cis region.
int32_t CisProbeLoop::fill(CisWorker& w, const std::string& centre, const std::string& target) const {
    const int64_t window = static_cast<int64_t>(s_.cis_wind_kb) * 1000;
    if (centre.empty())
        return ld_ ? fill_probe_workspace_cis_ld_file(*ld_->info, gwas_, qtl_, w.ws, "", window, s_.heidi_off)
                   : fill_probe_workspace_cis(*reference_, gwas_, qtl_, w.ws, "", window, s_.heidi_off);
    const int s = qtl_.snp_row(centre);
    if (s < 0) return -9;
    RegionCentre c{s, qtl_.snp_bp[s], qtl_.snp_chr[s]};
    return ld_ ? fill_probe_workspace_around_snp_ld_file(*ld_->info, gwas_, qtl_, w.ws, c, target, window, s_.heidi_off)
               : fill_probe_workspace_around_snp(*reference_, gwas_, qtl_, w.ws, c, target, window, s_.heidi_off);
}

// The fill of the plain cis test with the PLINK reference and the default
// HEIDI method, which read only the top SNP of the cis region (the instrument)
// and the SNPs whose z^2 clears the HEIDI threshold: only those SNPs are taken
// (with a margin far above the rounding of the float z the threshold is
// compared with). False when the workspace needs the whole fill: another
// form of the test, a probe whose top SNP is not among them, or no SNP taken;
// the workspace is then empty again.
bool CisProbeLoop::fill_strong(CisWorker& w) const {
    if (!strong_fill_) return false;
    if (fill_probe_workspace_cis_strong(*reference_, gwas_, qtl_, w.ws, static_cast<int64_t>(s_.cis_wind_kb) * 1000,
                                        s_.heidi_off, w.heidi.threshold * (1 - 1e-3)))
        return true;
    clear_probe_workspace(w.ws);
    return false;
}

// True when probe p can give no row and its fill shows nothing: the instrument
// is the top SNP of the cis region, no technical eQTL are shown, and the
// strongest stored cis pair fails the p_eQTL threshold. The margin of 1e-9
// keeps the skip exact even where the p-value function is not monotone in its
// last digits.
bool CisProbeLoop::cannot_pass(int p, const std::string& centre, const std::string& target) const {
    if (!centre.empty() || !target.empty() || s_.candidate_selection) return false;
    if (!qtl_.hybridization_start.empty() && !qtl_.hybridization_end.empty()) return false;
    const size_t row = static_cast<size_t>(p);
    const double best = row < strongest_.size() && !std::isnan(strongest_[row])
                            ? strongest_[row]
                            : strongest_cis_z_squared(qtl_, p, static_cast<int64_t>(s_.cis_wind_kb) * 1000);
    if (best < 0) return true;  // an empty region
    return chi_square_p_value(best, 1) * (1 - 1e-9) > s_.peqtl_zox;
}

// The HEIDI method of the loop's LD reference around the instrument.
double CisProbeLoop::run_heidi(CisWorker& w, int32_t instrument, bool targeted, double rho, int32_t& nsnp) const {
    w.heidi.rho = rho;
    if (ld_) return heidi_test_target_snp_ld_file(*ld_, w.ws, w.heidi, nsnp, instrument);
    if (!s_.heidi_default_method)
        return heidi_test_original(*reference_, w.ws, instrument, s_.ld_upper, w.heidi.threshold, s_.heidi_min_m, nsnp);
    if (targeted) return heidi_test_target_snp(*reference_, w.ws, w.heidi, nsnp, instrument);
    return heidi_test_top_snp(*reference_, w.ws, w.heidi, nsnp);
}

// Fills and tests one probe; out stays without a row when the probe is skipped.
void CisProbeLoop::test_probe(CisWorker& w, int p, const std::string& centre, const std::string& target,
                              CisProbeRow& out) const {
    out.present = false;
    if (cannot_pass(p, centre, target)) return;
    ProbeWorkspace& ws = w.ws;
    clear_probe_workspace(ws);
    ws.probe_index = p;
    ws.probe_chr = qtl_.probe_chr[p];
    int32_t target_pos = -9;
    if (!fill_strong(w)) target_pos = fill(w, centre, target);
    const bool targeted = !target.empty();
    if (ws.size() == 0 || (targeted && target_pos < 0)) return;
    double rho = 0;
    if (s_.sample_overlap && !estimate_overlap_rho(ws, overlap_bound_, s_.mmecs, &rho)) return;
    w.z.resize(static_cast<Eigen::Index>(ws.size()));
    for (size_t j = 0; j < ws.size(); ++j) w.z[j] = ws.b_eqtl[j] / ws.se_eqtl[j];
    int32_t k = targeted                 ? target_pos
                : s_.candidate_selection ? select_candidate_instrument(ws, s_.peqtl_zox)
                                         : max_abs_index_eigen(w.z);
    if (k < 0) return;
    double p_eqtl = chi_square_p_value(w.z[k] * w.z[k], 1);
    if (!targeted && !(p_eqtl <= s_.peqtl_zox)) return;
    ZoxStatistic zox =
        compute_zox_statistic(ws.b_gwas[k], ws.se_gwas[k], ws.b_eqtl[k], ws.se_eqtl[k], s_.sample_overlap, rho);
    out.row = zox_row_at(qtl_, p, ws, k, p_eqtl, zox);
    // An instrument without a usable ZOX statistic gets no HEIDI test.
    if (!s_.heidi_off && zox.valid() && !(zox.p > s_.pzox)) {
        int32_t nsnp = -9;
        out.row.p_heidi = run_heidi(w, k, targeted, rho, nsnp);
        out.row.nsnp_heidi = nsnp;
    }
    out.present = true;
}

void CisProbeLoop::announce() {
    const uint64_t cis_probes = count_probes_with_cis_eqtl(qtl_, s_.peqtl_zox, s_.cis_wind_kb, s_.threads, &strongest_);
    std::printf(
        "\nPerforming ZOX analysis (ZOX and HEIDI tests) for %d probes (with at least a cis-eQTL at p < "
        "%0.2e)... \n",
        static_cast<int>(cis_probes), s_.peqtl_zox);
    std::printf("For each probe, the analysis will only include SNPs with eQTL p-values < %e,\n", s_.peqtl_heidi);
    std::printf(
        "then exclude SNPs with LD r-squared between top-SNP > %0.2f or < %0.2f, and further exclude one "
        "of each pair of the remaining SNPs with LD r-squared > %0.2f.\n",
        s_.ld_upper, s_.ld_lower, s_.ld_upper);
}

void CisProbeLoop::run(const std::vector<int>& probes, const ProbeSnpPairs& pairs, bool pair_target) {
    const HeidiSettings heidi = heidi_settings(s_, s_.sample_overlap);
    // Technical eQTL are shown by the fill itself, so it runs once per probe there.
    strong_fill_ = reference_ && !s_.heidi_off && s_.heidi_default_method && !s_.sample_overlap &&
                   !s_.candidate_selection && s_.target_snp.empty() && pairs.empty() &&
                   qtl_.hybridization_start.empty() && qtl_.hybridization_end.empty();
    if (s_.sample_overlap) overlap_bound_ = overlap_z_bound(s_.pmecs);
    out_.open(zox_table_header(!s_.target_snp.empty() || pair_target));
    // The count is only shown: a quiet loop, run once per outcome probe by the
    // exposure-to-outcome analysis, makes just the check and skips the scan.
    if (s_.quiet) check_values_extracted(qtl_);
    if (!s_.quiet) announce();
    const int n = static_cast<int>(probes.size());
    const JobPlan plan{s_.threads, n, 0};
    std::vector<CisWorker> workers(static_cast<size_t>(job_workers(plan)));
    for (CisWorker& w : workers) w.heidi = heidi;
    double progress = 0;
    run_ordered_jobs<CisProbeRow>(
        plan,
        [&](int worker, int64_t i, CisProbeRow& row) {
            row.present = false;
            const int p = probes[static_cast<size_t>(i)];
            // The region is centred on the paired SNP, else on --target-snp; the
            // target is --target-snp, or in pair-target mode the paired SNP.
            std::string centre = s_.target_snp, target = s_.target_snp;
            if (!pairs.empty()) {
                auto it = pairs.find(qtl_.probe_name[p]);
                if (it == pairs.end()) {
                    console_printf("Can't happen. Please report.\n");
                    return;
                }
                centre = it->second;
                if (pair_target) target = it->second;
            }
            test_probe(workers[static_cast<size_t>(worker)], p, centre, target, row);
        },
        [&](int64_t i) {
            int k = static_cast<int>(i);
            if (!s_.quiet) show_progress_percent(k, progress, n);
        },
        [&](int64_t, const CisProbeRow& row) {
            if (row.present) out_.add(row.row);
        });
    out_.finish(s_.quiet);
}

}  // namespace

void run_zox_probe_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                        const ProbeLoopSettings& settings, const ProbeSnpPairs& pairs, bool pair_target) {
    CisProbeLoop loop(out, &reference, nullptr, gwas, qtl, settings);
    loop.run(qtl.probe_include, pairs, pair_target);
}

void run_zox_probe_loop_on_probes(LoopOutput& out, const BfileData& reference, const GwasData& gwas,
                                  const EqtlData& qtl, const std::vector<int>& probes,
                                  const ProbeLoopSettings& settings, const ProbeSnpPairs& pairs, bool pair_target) {
    CisProbeLoop loop(out, &reference, nullptr, gwas, qtl, settings);
    loop.run(probes, pairs, pair_target);
}

void run_zox_probe_loop_ld_file(LoopOutput& out, const LdFileReference& ld, const GwasData& gwas, const EqtlData& qtl,
                                const ProbeLoopSettings& settings, const ProbeSnpPairs& pairs, bool pair_target) {
    CisProbeLoop loop(out, nullptr, &ld, gwas, qtl, settings);
    loop.run(qtl.probe_include, pairs, pair_target);
}

bool estimate_overlap_rho(const ProbeWorkspace& ws, double bound, int mmecs, double* rho) {
    std::vector<double> ze, zg;
    for (size_t j = 0; j < ws.size(); ++j) {
        double e = ws.b_eqtl[j] / ws.se_eqtl[j], g = ws.b_gwas[j] / ws.se_gwas[j];
        if (std::fabs(e) < bound && std::fabs(g) < bound) {
            ze.push_back(e);
            zg.push_back(g);
        }
    }
    if (ze.size() < static_cast<size_t>(std::max(mmecs, 2))) return false;
    *rho = pearson_correlation(ze, zg);
    return std::isfinite(*rho);
}

ZoxRow zox_row_at(const EqtlData& qtl, int p, const ProbeWorkspace& ws, int32_t w, double p_eqtl,
                  const ZoxStatistic& zox) {
    ZoxRow row;
    row.probe_id = qtl.probe_name[p];
    row.probe_chr = qtl.probe_chr[p];
    row.gene = qtl.probe_gene[p];
    row.probe_bp = qtl.probe_bp[p];
    row.orientation = qtl.probe_orientation[p];
    row.snp = ws.snp_name[w];
    row.snp_chr = ws.snp_chr[w];
    row.snp_bp = ws.snp_bp[w];
    row.a1 = ws.a1[w];
    row.a2 = ws.a2[w];
    row.freq = ws.freq[w];
    row.b_gwas = ws.b_gwas[w];
    row.se_gwas = ws.se_gwas[w];
    row.p_gwas = ws.p_gwas[w];
    row.b_eqtl = ws.b_eqtl[w];
    row.se_eqtl = ws.se_eqtl[w];
    row.p_eqtl = p_eqtl;
    row.b_zox = zox.b;
    row.se_zox = zox.se;
    row.p_zox = zox.p;
    return row;
}

HeidiSettings heidi_settings(const ProbeLoopSettings& s, bool sample_overlap) {
    HeidiSettings heidi;
    // The critical value is only needed, and only defined, when HEIDI can run.
    heidi.threshold = s.heidi_off ? 0 : heidi_z2_threshold(s.peqtl_heidi);
    heidi.ld_upper = s.ld_upper;
    heidi.ld_lower = s.ld_lower;
    heidi.min_m = s.heidi_min_m;
    heidi.max_m = s.heidi_max_m;
    heidi.sample_overlap = sample_overlap;
    return heidi;
}

double overlap_z_bound(double pmecs) {
    double q = chi_square_quantile(pmecs, 1);
    return q > 0 ? std::sqrt(q) : 0;
}
