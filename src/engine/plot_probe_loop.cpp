// The probe loop of the plot exports, and one probe's QTL values in the GWAS
// record layout for the plot with a second QTL data set.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/chi_square.h"
#include "common/console.h"
#include "common/error.h"
#include "common/gamma_beta_series.h"
#include "common/numeric.h"
#include "common/ordered_jobs.h"
#include "common/value_text.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "engine/loop_internal.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"

namespace {

// What one worker keeps from probe to probe.
struct PlotWorker {
    // Emptied at the start of each probe, so no SNP of the previous probe reaches the next test.
    ProbeWorkspace ws;
    Eigen::VectorXd z;
    // A copy per worker, because test_probe writes the probe's rho into it while other threads
    // run.
    HeidiSettings heidi;
};

// One probe's outcome: its row when it gives one, and whether it passes with
// its HEIDI SNPs (one block, or none).
struct PlotProbeResult {
    bool present = false;
    bool passing = false;
    ZoxRow row;
    HeidiSnpBlocks heidi_snps;
};

// Appends the blocks of src (offsets from 0) to dst.
void append_heidi_blocks(HeidiSnpBlocks& dst, const HeidiSnpBlocks& src) {
    // Each block's length is added to the last offset of dst, which must therefore hold at least
    // one entry. With dst at {0, 3} and src at {0, 2} the result is {0, 3, 5}; a src of just {0}
    // adds no block.
    for (size_t k = 1; k < src.offsets.size(); ++k)
        dst.offsets.push_back(dst.offsets.back() + (src.offsets[k] - src.offsets[k - 1]));
    dst.names.insert(dst.names.end(), src.names.begin(), src.names.end());
    dst.r.insert(dst.r.end(), src.r.begin(), src.r.end());
}

// One call of the loop with the state its probes share.
class PlotProbeLoop {
  public:
    // Apart from phet, the arguments are held by reference and must outlive the loop; rows go to
    // lists.results through out_.
    PlotProbeLoop(PlotLoopLists& lists, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                  const ProbeLoopSettings& s, double phet)
        : lists_(lists), out_(lists.results), reference_(reference), gwas_(gwas), qtl_(qtl), s_(s), phet_(phet) {}
    void run();

  private:
    void test_probe(PlotWorker& w, int p, PlotProbeResult& out) const;

    PlotLoopLists& lists_;
    LoopOutput out_;
    const BfileData& reference_;
    const GwasData& gwas_;
    const EqtlData& qtl_;
    const ProbeLoopSettings& s_;
    double phet_;
    // Set by run before the jobs start and only read by the workers; it stays 0 without the sample
    // overlap option.
    double overlap_bound_ = 0;
};

// Fills the cis region, picks the instrument, then runs ZOX and, if that passes, HEIDI. It runs on
// several threads at once, so results go only into w and out, and an early return before present
// is set means the probe gives no row.
void PlotProbeLoop::test_probe(PlotWorker& w, int p, PlotProbeResult& out) const {
    out.present = out.passing = false;
    ProbeWorkspace& ws = w.ws;
    clear_probe_workspace(ws);
    ws.probe_index = p;
    ws.probe_chr = qtl_.probe_chr[p];
    // Kilobases to base pairs, widened before the product so that a large window cannot overflow
    // an int: 2000 gives 2000000.
    const int64_t window = static_cast<int64_t>(s_.cis_wind_kb) * 1000;
    const bool targeted = !s_.target_snp.empty();
    int32_t k = fill_probe_workspace_cis(reference_, gwas_, qtl_, ws, s_.target_snp, window, s_.heidi_off);
    if ((targeted && k < 0) || ws.size() == 0) return;
    w.z.resize(static_cast<Eigen::Index>(ws.size()));
    for (size_t j = 0; j < ws.size(); ++j) w.z[j] = ws.b_eqtl[j] / ws.se_eqtl[j];
    // Without a target SNP the instrument is the one with the largest |z|, replacing the position
    // the fill returned.
    if (!targeted) k = max_abs_index_eigen(w.z);
    const double p_eqtl = chi_square_p_value(w.z[k] * w.z[k], 1);
    // The negated test also drops a p-value that is not a number. A target SNP is kept whatever
    // its eQTL p-value.
    if (!targeted && !(p_eqtl <= s_.peqtl_zox)) return;
    double rho = 0;
    if (s_.sample_overlap) {
        // Fails when fewer than max(mmecs, 2) SNPs have both |z| values below the bound, or when
        // the correlation is not finite; the probe then gives no row.
        if (!estimate_overlap_rho(ws, overlap_bound_, s_.mmecs, &rho)) return;
        console_printf("The estimated correlation is %f.\n", rho);
    }
    ZoxStatistic zox =
        compute_zox_statistic(ws.b_gwas[k], ws.se_gwas[k], ws.b_eqtl[k], ws.se_eqtl[k], s_.sample_overlap, rho);
    out.row = zox_row_at(qtl_, p, ws, k, p_eqtl, zox);
    // Set before the HEIDI decision, so a probe whose HEIDI test is skipped still gets its ZOX
    // row, though it does not count as passing.
    out.present = true;
    if (s_.heidi_off || !zox.valid() || zox.p > s_.pzox) {
        console_printf(
            "INFO: the HEIDI test for probe %s is skipped because HEIDI test is turned off by the --heidi-off "
            "option or p_ZOX does not pass the %e threshold.\n",
            qtl_.probe_name[p].c_str(), s_.pzox);
        return;
    }
    int32_t nsnp = -9;
    // Written for every tested probe, 0 without sample overlap, so that no earlier probe's value
    // stays in the worker's settings.
    w.heidi.rho = rho;
    HeidiSnpBlocks& blocks = out.heidi_snps;
    out.row.p_heidi = s_.heidi_default_method
                          ? heidi_test_top_snp_for_plot(reference_, ws, w.heidi, nsnp, phet_, blocks)
                          : heidi_test_original_for_plot(reference_, ws, k, s_.ld_upper, w.heidi.threshold,
                                                         s_.heidi_min_m, nsnp, phet_, blocks);
    out.row.nsnp_heidi = nsnp;
    // A high p-value passes: with phet_ at 0.05, 0.3 passes and 0.01 does not. A p-value that is
    // not a number fails.
    out.passing = out.row.p_heidi >= phet_;
}

void PlotProbeLoop::run() {
    // Lists handed in again keep one offset more than passing probes.
    if (lists_.heidi_snps.offsets.empty()) lists_.heidi_snps.offsets.push_back(0);
    const HeidiSettings heidi = heidi_settings(s_, s_.sample_overlap);
    if (s_.sample_overlap) overlap_bound_ = overlap_z_bound(s_.pmecs);
    out_.open("");
    std::printf("\nPerforming ZOX analysis (ZOX and HEIDI tests)..... \n");
    std::fflush(stdout);
    show_progress_bar(0);
    const int n = static_cast<int>(qtl_.probe_include.size());
    const JobPlan plan{s_.threads, n, 0};
    std::vector<PlotWorker> workers(static_cast<size_t>(job_workers(plan)));
    for (PlotWorker& w : workers) w.heidi = heidi;
    float shown = 0;
    run_ordered_jobs<PlotProbeResult>(
        plan,
        [&](int worker, int64_t i, PlotProbeResult& result) {
            HeidiSnpBlocks& blocks = result.heidi_snps;
            // Offsets of just {0} mean no block, so a probe that returns before HEIDI appends
            // nothing to the shared lists.
            blocks.offsets.assign(1, 0);
            blocks.names.clear();
            blocks.r.clear();
            test_probe(workers[static_cast<size_t>(worker)], qtl_.probe_include[static_cast<size_t>(i)], result);
        },
        [&](int64_t i) {
            const float f = i == n - 1 ? 1.0f : static_cast<float>(static_cast<double>(i) / n);
            // Redraws once progress has grown by more than 5 percent, and at the last probe. With
            // 100 probes the first redraw comes at i = 6, since 0.05 is not yet enough.
            if ((f - shown) - 0.05 > 1e-6 || i == n - 1) {
                show_progress_bar(f);
                shown = f;
            }
        },
        [&](int64_t i, const PlotProbeResult& result) {
            // The shared lists and the output grow only here, from finished results, and not in
            // test_probe.
            if (!result.present) return;
            append_heidi_blocks(lists_.heidi_snps, result.heidi_snps);
            if (result.passing) {
                // i is a position in probe_include; the lists store the probe row it refers to.
                const int p = qtl_.probe_include[static_cast<size_t>(i)];
                lists_.passing_probes.push_back(p);
                lists_.passing_probe_names.push_back(qtl_.probe_name[p]);
            }
            out_.add(result.row);
        });
    out_.finish();
}

}  // namespace

void run_zox_probe_loop_for_plot(PlotLoopLists& lists, const BfileData& reference, const GwasData& gwas,
                                 const EqtlData& qtl, const ProbeLoopSettings& settings, double phet) {
    PlotProbeLoop loop(lists, reference, gwas, qtl, settings, phet);
    loop.run();
}

// Replaces the contents of gwas with one probe's QTL values, limited to the SNPs in snp_include.
// probe is a row of the whole QTL data, not a position in probe_include.
void load_gwas_from_besd_probe(GwasData& gwas, const EqtlData& qtl, int32_t probe) {
    gwas.snp_name.clear();
    gwas.snp_bp.clear();
    gwas.allele1.clear();
    gwas.allele2.clear();
    gwas.freq.clear();
    gwas.beta.clear();
    gwas.se.clear();
    gwas.p.clear();
    gwas.n.clear();
    gwas.snp_include.clear();
    gwas.snp_map.clear();
    if (probe < 0 || static_cast<uint64_t>(probe) >= qtl.probe_num)
        throw_message(format_text("Error: probe row %d is outside the eQTL summary data.", probe));
    auto add_row = [&](int s, float b, float se) {
        // The quotient is rounded to float and widened only for the square. For b = 0.2 and se =
        // 0.05, z is 4 and the p-value is the tail of 16, about 6e-5.
        const float z = b / se;
        gwas.snp_name.push_back(qtl.snp_name[s]);
        gwas.allele1.push_back(qtl.snp_allele1[s]);
        gwas.allele2.push_back(qtl.snp_allele2[s]);
        gwas.freq.push_back(static_cast<double>(qtl.snp_freq[s]));
        gwas.beta.push_back(static_cast<double>(b));
        gwas.se.push_back(static_cast<double>(se));
        gwas.p.push_back(chi_square_p_value(static_cast<double>(z) * static_cast<double>(z), 1));
        gwas.snp_bp.push_back(qtl.snp_bp[s]);
        // The record holds no sample size; the row numbers keep every later
        // compaction within the record.
        gwas.n.push_back(-9);
        // Must follow the push to snp_name: the fourth SNP added gets row 3.
        gwas.snp_include.push_back(static_cast<int>(gwas.snp_name.size()) - 1);
    };
    const auto values = probe_values(qtl, static_cast<uint64_t>(probe));
    if (values.sparse()) {
        for (const auto& v : values) {
            const int s = static_cast<int>(v.snp());
            // The binary search needs snp_include in ascending order. Rows come out in the order
            // of the stored values.
            if (std::binary_search(qtl.snp_include.begin(), qtl.snp_include.end(), s)) add_row(s, v.beta(), v.se());
        }
    } else {
        // Here rows follow snp_include, and a SNP without a value for this probe gets no row.
        for (int s : qtl.snp_include) {
            auto it = values.find(static_cast<uint32_t>(s));
            if (it != values.end()) add_row(s, it->beta(), it->se());
        }
    }
    gwas.snp_num = static_cast<uint32_t>(gwas.snp_name.size());
    // Built last, from the complete names and row numbers.
    gwas.snp_map.assign(gwas.snp_name, gwas.snp_include);
}
