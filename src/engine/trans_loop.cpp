// The two trans loops' shared steps and the trans loop by region: per probe
// the trans entries, their regions, and one ZOX and HEIDI test per region.
#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/chi_square.h"
#include "common/console.h"
#include "common/gamma_beta_series.h"
#include "common/numeric.h"
#include "common/ordered_jobs.h"
#include "common/p_threshold.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/fill_rules_internal.h"
#include "engine/heidi.h"
#include "engine/loop_internal.h"
#include "engine/probe_loop.h"
#include "engine/trans_regions.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"

// The windows are widened to 64 bits before the kb to bp product, so 2000 kb becomes 2000000 and a
// very large option value cannot overflow an int.
TransLoopBase::TransLoopBase(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                             const ProbeLoopSettings& s)
    : out_(out),
      reference_(reference),
      gwas_(gwas),
      qtl_(qtl),
      s_(s),
      cis_bp_(int64_t{s.cis_wind_kb} * 1000),
      trans_bp_(int64_t{s.trans_wind_kb} * 1000) {}

// Must run before any test_instrument call, which reads the heidi_ settings made here.
void TransLoopBase::start(const std::string& header) {
    heidi_ = heidi_settings(s_, false);
    out_.open(header);
    std::printf("\nPerforming ZOX analysis (ZOX and HEIDI tests)..... \n");
    show_progress_bar(0.0f);
}

// Redraws only after a gain of more than 0.05, or at the last item, which is shown as full
// although k / n is still below 1. With n = 100, a bar drawn at 0.06 is next drawn at 0.12; the
// 1e-6 margin absorbs float rounding at exactly 0.05.
void LoopProgress::show(int k, int n) {
    const float v = static_cast<float>(static_cast<double>(k) / n);
    if (k == n - 1 || v - shown_ - 0.05f > 1e-6f) {
        shown_ = k == n - 1 ? 1.0f : v;
        show_progress_bar(shown_);
    }
}

void TransLoopBase::show_progress(int k, int n) { progress_.show(k, n); }

// w is a position in the workspace, not a SNP row. The method is const and writes only its own
// row, so workers can call it on the shared loop object.
ZoxRow TransLoopBase::test_instrument(const ProbeWorkspace& ws, int p, int32_t w, double p_eqtl) const {
    const std::string& probe = qtl_.probe_name[p];
    console_printf("Analysing probe %s...\n", probe.c_str());
    const ZoxStatistic zox = compute_zox_statistic(ws.b_gwas[w], ws.se_gwas[w], ws.b_eqtl[w], ws.se_eqtl[w], false, 0);
    ZoxRow row = zox_row_at(qtl_, p, ws, w, p_eqtl, zox);
    // An instrument without a usable ZOX statistic gets no HEIDI test either.
    if (s_.heidi_off || !zox.valid() || zox.p > s_.pzox) {
        console_printf(
            "INFO: the HEIDI test for probe %s is skipped because HEIDI test is turned off by the --heidi-off "
            "option or p_ZOX does not pass the %e threshold.\n",
            probe.c_str(), s_.pzox);
    } else {
        // The count stays -9 if the chosen HEIDI test does not set it. Both methods take w as the
        // instrument, so a target SNP and a top SNP go the same way from here.
        int32_t nsnp = -9;
        row.p_heidi = s_.heidi_default_method
                          ? heidi_test_target_snp(reference_, ws, heidi_, nsnp, w)
                          : heidi_test_original(reference_, ws, w, s_.ld_upper, heidi_.threshold, s_.heidi_min_m, nsnp);
        row.nsnp_heidi = nsnp;
    }
    return row;
}

namespace {

// One tested trans region of a probe: its row and the region's columns.
struct TransRegionRow {
    ZoxRow row;
    int32_t chr = 0;
    int64_t left = 0, right = 0;
};

// What one worker keeps from probe to probe.
struct TransWorker {
    // The buffers are reused for each region and probe, so every user clears or resizes them
    // first.
    ProbeWorkspace ws;
    // QTL z values in workspace order, so an index into z is also an index into ws.
    Eigen::VectorXd z;
    std::vector<TransEntry> entries;
    // Its member_indices point into entries, so entries must not be reordered or refilled while
    // the regions are in use.
    TransRegions regions;
};

// For each probe, test_probe collects the entries, groups them into regions and tests each region.
// Everything but run is const and writes only to the worker and row list it is handed, which lets
// several threads share one loop object.
class TransProbeLoop : TransLoopBase {
  public:
    TransProbeLoop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                   const ProbeLoopSettings& s)
        : TransLoopBase(out, reference, gwas, qtl, s), trans_threshold_(s.peqtl_trans) {}

    void run();

  private:
    bool may_open_region(int p) const;
    void build_entries(TransWorker& w, int p) const;
    void test_probe(TransWorker& w, int p, std::vector<TransRegionRow>& rows) const;
    void test_region(TransWorker& w, int p, size_t region, size_t first_member,
                     std::vector<TransRegionRow>& rows) const;

    // Serves only as the quick filter in may_open_region; find_trans_regions gets the plain p
    // threshold.
    ChiSquareThreshold trans_threshold_;
};

// Whether probe p stores a pair that could open a trans region: one that
// build_entries takes, outside the cis window of find_trans_regions, whose
// z^2 may pass the trans threshold (may_pass is false only for a z^2 that
// certainly fails). Without one the probe has no trans region.
bool TransProbeLoop::may_open_region(int p) const {
    const int32_t probe_chr = qtl_.probe_chr[p];
    const int32_t probe_bp = qtl_.probe_bp[p];
    const size_t rows = qtl_.snp_include.size();
    for (const auto& v : probe_values(qtl_, static_cast<uint64_t>(p))) {
        const uint64_t j = v.snp();
        const float b = v.beta(), se = v.se();
        // These filters must never be stricter than those of build_entries, or a probe with a real
        // trans region would be dropped unseen.
        if (j >= rows || !fill_rules::qtl_pair_usable(b, se) || !fill_rules::gwas_usable(gwas_, static_cast<int>(j)))
            continue;
        // (find_trans_regions' own cis window lies inside this one.)
        if (qtl_.snp_chr[j] == probe_chr && std::llabs(int64_t{probe_bp} - qtl_.snp_bp[j]) <= cis_bp_) continue;
        const float z = b / se;
        // One such pair is enough to stop scanning. True is no promise of a region;
        // find_trans_regions still decides.
        if (trans_threshold_.may_pass(static_cast<double>(z) * static_cast<double>(z))) return true;
    }
    return false;
}

// The probe's usable values at SNPs with GWAS data outside its cis window,
// sorted by chromosome and position.
void TransProbeLoop::build_entries(TransWorker& w, int p) const {
    std::vector<TransEntry>& entries = w.entries;
    entries.clear();
    const int32_t probe_chr = qtl_.probe_chr[p];
    const int64_t probe_bp = qtl_.probe_bp[p];
    const size_t rows = qtl_.snp_include.size();
    auto consider = [&](uint64_t j, float b, float se) {
        // j indexes the QTL and GWAS tables alike, which holds only because the data sets are
        // aligned row for row.
        if (j >= rows || !fill_rules::qtl_pair_usable(b, se) || !fill_rules::gwas_usable(gwas_, static_cast<int>(j)))
            return;
        // A SNP exactly at the window's edge still counts as cis: at 2000 kb, a distance of
        // 2000000 is dropped and 2000001 is kept. A SNP on another chromosome is kept at any
        // position.
        if (qtl_.snp_chr[j] == probe_chr && std::llabs(probe_bp - qtl_.snp_bp[j]) <= cis_bp_) return;
        TransEntry e = make_trans_entry(qtl_, j, b, se);
        // The reference is not read under --heidi-off, so the QTL frequency stands in. Otherwise
        // snp_include turns j into the reference's own row, and half of mu is the frequency: 0.6
        // gives 0.3.
        e.freq = s_.heidi_off ? qtl_.snp_freq[j] : static_cast<float>(reference_.mu[reference_.snp_include[j]] * 0.5);
        e.b_gwas = static_cast<float>(gwas_.beta[j]);
        e.se_gwas = static_cast<float>(gwas_.se[j]);
        e.p_gwas = gwas_.p[j];
        entries.push_back(e);
    };
    for (const auto& v : probe_values(qtl_, static_cast<uint64_t>(p))) consider(v.snp(), v.beta(), v.se());
    sort_trans_entries(entries);
}

// Copies the region's members into the workspace, picks the instrument and adds at most one row;
// each early return leaves the region without one.
void TransProbeLoop::test_region(TransWorker& w, int p, size_t region, size_t first_member,
                                 std::vector<TransRegionRow>& rows) const {
    const std::string& probe = qtl_.probe_name[p];
    ProbeWorkspace& ws = w.ws;
    const TransRegions& regions = w.regions;
    clear_probe_workspace(ws);
    ws.probe_chr = qtl_.probe_chr[p];
    ws.probe_index = p;
    const bool targeted = !s_.target_snp.empty();
    int32_t target_pos = -9;
    for (int32_t k = 0; k < regions.snp_count[region]; ++k) {
        // The index list is read from first_member on, and each of its values is a position in the
        // sorted entries.
        const TransEntry& e = w.entries[static_cast<size_t>(regions.member_indices[first_member + k])];
        ws.b_eqtl.push_back(e.b_eqtl);
        ws.se_eqtl.push_back(e.se_eqtl);
        ws.z_eqtl.push_back(static_cast<double>(e.b_eqtl / e.se_eqtl));
        ws.b_gwas.push_back(e.b_gwas);
        ws.se_gwas.push_back(e.se_gwas);
        ws.p_gwas.push_back(e.p_gwas);
        ws.snp_index.push_back(e.snp_index);
        ws.snp_name.emplace_back(e.snp_name);
        ws.a1.emplace_back(e.a1);
        ws.a2.emplace_back(e.a2);
        ws.snp_chr.push_back(e.chr);
        ws.snp_bp.push_back(e.bp);
        ws.freq.push_back(e.freq);
        // The position is taken after the pushes, hence size minus one. If the name occurs twice,
        // the last one is used.
        if (targeted && e.snp_name == s_.target_snp) target_pos = static_cast<int32_t>(ws.size()) - 1;
    }
    // With a target, each region that does not hold it ends here with a warning, so only regions
    // containing the target give rows.
    if (targeted && target_pos < 0) {
        console_printf("WARNING: can't find target SNP %s for probe %s.\n", s_.target_snp.c_str(), probe.c_str());
        return;
    }
    // Keeps an empty vector from reaching the search for the largest |z| below.
    if (ws.size() == 0) {
        console_printf("WARNING: no SNP fetched for probe %s.\n", probe.c_str());
        return;
    }
    w.z.resize(static_cast<Eigen::Index>(ws.size()));
    for (size_t j = 0; j < ws.size(); ++j) w.z[static_cast<Eigen::Index>(j)] = ws.b_eqtl[j] / ws.se_eqtl[j];
    // A target is used whatever its p-value; without one, the default is the SNP with the largest
    // |z|.
    const int32_t k = targeted                 ? target_pos
                      : s_.candidate_selection ? select_candidate_instrument(ws, s_.peqtl_zox)
                                               : max_abs_index_eigen(w.z);
    // select_candidate_instrument gives -9 when no SNP reaches the threshold.
    if (k < 0) return;
    const double p_eqtl = chi_square_p_value(w.z[k] * w.z[k], 1);
    // Written as a negated <= so that a NaN p-value is refused too. At 5e-8, z = 5 (p about
    // 5.7e-7) fails and z = 6 (p about 2e-9) passes.
    if (!targeted && !(p_eqtl <= s_.peqtl_zox)) {
        console_printf(
            "WARNING: current trans-eQTL with p-value %e doen's pass a p-value threshold (--peqtl-zox) %e for "
            "the ZOX analysis for probe %s.\n",
            p_eqtl, s_.peqtl_zox, probe.c_str());
        return;
    }
    rows.push_back({test_instrument(ws, p, k, p_eqtl), regions.chr[region], regions.left_bound[region],
                    regions.right_bound[region]});
}

void TransProbeLoop::test_probe(TransWorker& w, int p, std::vector<TransRegionRow>& rows) const {
    rows.clear();
    // A probe without a pair that could open a region gets none; its entries
    // need not be built.
    if (may_open_region(p)) {
        build_entries(w, p);
        // Runs after build_entries, which leaves the entries sorted by chromosome and position.
        find_trans_regions(w.regions, qtl_.probe_chr[p], qtl_.probe_bp[p], w.entries, cis_bp_, trans_bp_,
                           s_.peqtl_trans);
    } else {
        // Without this the regions of the worker's previous probe would be tested again under this
        // one.
        w.regions.clear();
    }
    if (w.regions.size() == 0)
        console_printf("WARNING: no trans-eQTL for probe %s at the p-value threshold %e.\n", qtl_.probe_name[p].c_str(),
                       s_.peqtl_trans);
    // The members of all regions lie one after another in a single list: with counts 3 and 5, the
    // second region starts at 3. The offset advances even when a region gives no row.
    size_t first = 0;
    for (size_t r = 0; r < w.regions.size(); ++r) {
        test_region(w, p, r, first, rows);
        first += static_cast<size_t>(w.regions.snp_count[r]);
    }
    // Comes last because test_region still reads the SNP names and alleles from the entries.
    reset_trans_entry_strings(w.entries);
}

void TransProbeLoop::run() {
    start(trans_table_header());
    std::printf(
        "Trans-eQTLs would be selected aside %d Kb from the target probe. %d Kb will be opened around the top "
        "trans-SNP as the trans-region.\n",
        s_.cis_wind_kb, s_.trans_wind_kb);
    const int n = static_cast<int>(qtl_.probe_include.size());
    const JobPlan plan{s_.threads, n, 0};
    // Sized by job_workers and not by the threads option, as the worker number passed to each job
    // indexes this vector.
    std::vector<TransWorker> workers(static_cast<size_t>(job_workers(plan)));
    run_ordered_jobs<std::vector<TransRegionRow>>(
        plan,
        [&](int worker, int64_t k, std::vector<TransRegionRow>& rows) {
            // k is a place in probe_include; test_probe needs the probe row stored there.
            test_probe(workers[static_cast<size_t>(worker)], qtl_.probe_include[static_cast<size_t>(k)], rows);
        },
        [&](int64_t k) { show_progress(static_cast<int>(k), n); },
        [&](int64_t, const std::vector<TransRegionRow>& rows) {
            // Rows reach out_ only in this step, never from test_probe, so the workers do not
            // touch the shared output. A probe without a tested region adds nothing.
            for (const TransRegionRow& r : rows)
                out_.add(r.row,
                         [&](std::string& line) { append_trans_region_line(line, r.row, r.chr, r.left, r.right); });
        });
    out_.finish();
}

}  // namespace

void run_trans_zox_probe_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                              const ProbeLoopSettings& settings) {
    TransProbeLoop loop(out, reference, gwas, qtl, settings);
    loop.run();
}
