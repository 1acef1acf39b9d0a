// The trans loop by trans SNP: every trans eQTL of a probe is the instrument
// of its own ZOX test, with a HEIDI test on the probe's SNPs around it.
#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/chi_square.h"
#include "common/console.h"
#include "common/ordered_jobs.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/loop_internal.h"
#include "engine/probe_loop.h"
#include "engine/workspace.h"

namespace {

// What one worker keeps from probe to probe: the workspace and the probe's
// trans eQTLs (SNP row in either value layout, position, chromosome).
struct TransSnpWorker {
    // Refilled for each trans SNP, not just for each probe; nothing in it carries over to the next
    // test.
    ProbeWorkspace ws;
    Eigen::VectorXd z;
    std::vector<RegionCentre> trans;
};

// For each included probe, run first lists the trans eQTLs and then tests them one by one,
// collecting the result rows per probe before they go to the output. The two steps are const and
// write only to the worker and the row list they are given, so workers share the loop object
// without sharing changing state.
class TransSnpLoop : TransLoopBase {
  public:
    TransSnpLoop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                 const ProbeLoopSettings& s)
        : TransLoopBase(out, reference, gwas, qtl, s) {}

    void run();

  private:
    void detect_trans_eqtls(TransSnpWorker& w, int p) const;
    void test_trans_eqtl(TransSnpWorker& w, int p, size_t t, std::vector<ZoxRow>& rows) const;
};

void TransSnpLoop::detect_trans_eqtls(TransSnpWorker& w, int p) const {
    w.trans.clear();
    const int32_t probe_chr = qtl_.probe_chr[p];
    const int64_t probe_bp = qtl_.probe_bp[p];
    const size_t rows = qtl_.snp_include.size();
    auto consider = [&](uint64_t j, float b, float se) {
        // Values stored for a row beyond the SNP include list are skipped, which also keeps the
        // lookups below within range.
        if (j >= rows) return;
        if (qtl_.snp_chr[j] == probe_chr && std::llabs(probe_bp - qtl_.snp_bp[j]) <= cis_bp_) return;
        const float z = b / se;
        const float pval = static_cast<float>(chi_square_p_value(z * z, 1));
        // The negated comparison also rejects a p-value that is not a number; one equal to the
        // threshold passes.
        if (!(s_.peqtl_trans >= pval)) return;
        // Hits are not merged: two neighbouring trans eQTLs become two centres with overlapping
        // windows, each tested separately.
        w.trans.push_back({static_cast<int32_t>(j), qtl_.snp_bp[j], qtl_.snp_chr[j]});
    };
    for (const auto& v : probe_values(qtl_, static_cast<uint64_t>(p))) consider(v.snp(), v.beta(), v.se());
    console_printf("%ld trans-eQTLs have been detected of probe %s.\n", static_cast<long>(w.trans.size()),
                   qtl_.probe_name[p].c_str());
}

void TransSnpLoop::test_trans_eqtl(TransSnpWorker& w, int p, size_t t, std::vector<ZoxRow>& rows) const {
    const std::string& probe = qtl_.probe_name[p];
    ProbeWorkspace& ws = w.ws;
    clear_probe_workspace(ws);
    // The fill reads the probe from the workspace and appends to it, so clearing and setting the
    // probe must come first.
    ws.probe_index = p;
    ws.probe_chr = qtl_.probe_chr[p];
    const bool targeted = !s_.target_snp.empty();
    const RegionCentre& centre = w.trans[t];
    // The last argument picks the frequency source: with HEIDI off it is the QTL data, otherwise
    // the reference.
    int32_t pos =
        fill_probe_workspace_around_snp(reference_, gwas_, qtl_, ws, centre, s_.target_snp, trans_bp_, s_.heidi_off);
    // The trans SNP is the SNP of its own row (its position may be shared).
    if (!targeted) {
        // If rows 40 and 41 share a position and the centre is row 40, the fill may return row 41.
        // Starting again from -9 finds row 40, or leaves the test without an instrument when row
        // 40 was not filled, rather than using its neighbour.
        pos = -9;
        for (size_t k = 0; k < ws.size(); ++k)
            if (ws.snp_index[k] == centre.row) pos = static_cast<int32_t>(k);
    }
    // A target is looked up in the window of each trans eQTL, so one probe can give several rows,
    // or several warnings, for the same target.
    if (targeted && pos < 0) {
        console_printf("WARNING: can't find target SNP %s for probe %s.\n", s_.target_snp.c_str(), probe.c_str());
        return;
    }
    // No SNP, or the trans SNP itself left out for want of a GWAS value.
    if (ws.size() == 0 || pos < 0) {
        console_printf("WARNING: no SNP fetched for probe %s.\n", probe.c_str());
        return;
    }
    w.z.resize(static_cast<Eigen::Index>(ws.size()));
    // Divided in double precision, while detection divides in single, so the two p-values of a SNP
    // can differ slightly.
    for (size_t j = 0; j < ws.size(); ++j) w.z[static_cast<Eigen::Index>(j)] = ws.b_eqtl[j] / ws.se_eqtl[j];
    const double p_eqtl = chi_square_p_value(w.z[pos] * w.z[pos], 1);
    // Detection and testing have separate thresholds: with 1e-5 for the first and 5e-8 for the
    // second, a SNP at 1e-6 is detected but dropped here. A target SNP is exempt.
    if (!targeted && !(p_eqtl <= s_.peqtl_zox)) {
        console_printf(
            "WARNING: no trans-eQTL passed a p-value threshold (--peqtl-zox) %e for the ZOX analysis "
            "for probe %s.\n",
            s_.peqtl_zox, probe.c_str());
        return;
    }
    rows.push_back(test_instrument(ws, p, pos, p_eqtl));
}

void TransSnpLoop::run() {
    start(zox_table_header(false));
    const int n = static_cast<int>(qtl_.probe_include.size());
    const JobPlan plan{s_.threads, n, 0};
    // One state per worker, indexed by the worker number, so its buffers are reused across probes
    // without locking.
    std::vector<TransSnpWorker> workers(static_cast<size_t>(job_workers(plan)));
    run_ordered_jobs<std::vector<ZoxRow>>(
        plan,
        [&](int worker, int64_t k, std::vector<ZoxRow>& rows) {
            TransSnpWorker& w = workers[static_cast<size_t>(worker)];
            const int p = qtl_.probe_include[static_cast<size_t>(k)];
            // Results are appended below, so the list must start empty for each probe.
            rows.clear();
            detect_trans_eqtls(w, p);
            for (size_t t = 0; t < w.trans.size(); ++t) test_trans_eqtl(w, p, t, rows);
        },
        [&](int64_t k) { show_progress(static_cast<int>(k), n); },
        [&](int64_t, const std::vector<ZoxRow>& rows) {
            for (const ZoxRow& row : rows) out_.add(row, [&](std::string& line) { append_trans_zox_line(line, row); });
        });
    // Called after the jobs have returned, when the last rows have been added.
    out_.finish();
}

}  // namespace

void run_trans_snp_zox_probe_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas,
                                  const EqtlData& qtl, const ProbeLoopSettings& settings) {
    TransSnpLoop loop(out, reference, gwas, qtl, settings);
    loop.run();
}
