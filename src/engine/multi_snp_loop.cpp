// The multi-SNP probe loop: per probe (or named region) the region's SNPs, the
// single-SNP ZOX test at its instrument, the multi-SNP test over the region,
// the HEIDI test, and one row with its SNP list and region lines. The loop has
// three forms: the routine of the exposure-to-outcome analysis, and the probe
// and region modes of the --zox-multi analysis; they differ in the messages,
// the overlap correlation and the z that HEIDI sees.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/chi_square.h"
#include "common/console.h"
#include "common/error.h"
#include "common/numeric.h"
#include "common/ordered_jobs.h"
#include "common/str_func.h"
#include "common/value_text.h"
#include "data/summary_data.h"
#include "engine/fill_rules_internal.h"
#include "engine/heidi.h"
#include "engine/loop_internal.h"
#include "engine/multi_snp.h"
#include "engine/probe_loop.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"

namespace {

// Routine alone estimates the overlap correlation and prints the threshold warnings; Regions alone
// writes no region line and leaves the workspace's own z_eqtl in place for HEIDI.
enum class MultiForm {
    Routine,  // the exposure-to-outcome analysis's loop (or its file form)
    Probes,   // --zox-multi over the probes' cis regions
    Regions,  // --zox-multi over SNP sets or gene regions
};

// What one worker of the loop keeps from probe to probe.
struct MultiWorker {
    ProbeWorkspace ws;
    std::vector<double> z;  // b_eqtl / se_eqtl of the workspace in double precision
    // Each worker needs its own copy because test_selection writes rho into it for the probe at
    // hand.
    HeidiSettings heidi;
};

// The row of one probe or region, when it gives one, with its side-file texts.
struct MultiRow {
    // Stays false on every early return of the tests, and run then writes nothing for this job.
    bool present = false;
    std::string snp_list;     // side file 0
    std::string region_line;  // side file 1 (empty: none)
    ZoxRow row;
};

// Runs one job per probe or region. test_probe and test_region fill a worker's workspace and
// choose the candidate SNPs and the instrument, then both hand over to test_selection, which runs
// the tests and fills the MultiRow. The test methods are const and change only the worker and row
// passed to them; run sets the window sizes and the overlap bound before any job starts.
class MultiSnpLoop {
  public:
    MultiSnpLoop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                 const ProbeLoopSettings& s, MultiForm form, const SnpRegions* regions)
        : out_(out), reference_(reference), gwas_(gwas), qtl_(qtl), s_(s), form_(form), regions_(regions) {}

    // Tests the probe rows listed (or the regions), in order, on s.threads threads.
    void run(const std::vector<int>& probes);

  private:
    bool skipped_without_fill(int p) const;
    void test_probe(MultiWorker& w, int p, MultiRow& out) const;
    void test_region(MultiWorker& w, size_t r, MultiRow& out) const;
    void check_z_consistency(const MultiWorker& w) const;
    void test_selection(MultiWorker& w, int p, const PositionList& selection, int32_t t, const std::string& name,
                        int32_t chr, double rho, MultiRow& out) const;

    LoopOutput& out_;
    const BfileData& reference_;
    const GwasData& gwas_;
    const EqtlData& qtl_;
    const ProbeLoopSettings& s_;
    const MultiForm form_;
    const SnpRegions* regions_;
    double overlap_bound_ = 0;
    int64_t cis_bp_ = 0;
    int64_t set_bp_ = -9;  // half-width of the window around the instrument, -9: none
    LoopProgress progress_;
};

// Ends the run when the double-precision z of the workspace and its
// single-precision z disagree (by 0.001, relative beyond |z| = 1: a
// single-precision quotient of a large z is only that exact).
void MultiSnpLoop::check_z_consistency(const MultiWorker& w) const {
    const ProbeWorkspace& ws = w.ws;
    // The allowed gap is 0.001 for |z| up to 1 and grows with it, so z = 50 may differ by 0.05.
    // w.z must still be parallel to ws, which holds only before test_selection subsets the
    // workspace.
    for (size_t k = 0; k < ws.size(); ++k)
        if (std::fabs(w.z[k] - ws.z_eqtl[k]) > 0.001 * std::max(1.0, std::fabs(w.z[k])))
            fail_stdout(format_text("ERROR: zxz not consistent %f vs %f. please report this.\n", w.z[k], ws.z_eqtl[k]));
}

// A probe whose top cis SNP fails the instrument threshold gets its messages
// without its workspace being filled. Not with a target, the overlap
// correlation or hybridisation regions, whose messages need the workspace.
bool MultiSnpLoop::skipped_without_fill(int p) const {
    const bool routine = form_ == MultiForm::Routine;
    if (!s_.target_snp.empty() || (routine && s_.sample_overlap) || !qtl_.hybridization_start.empty()) return false;
    const CisRegionSummary sum = summarise_probe_cis(gwas_, qtl_, p, cis_bp_);
    // With no SNP in the region the full path must run, since it prints the warning about a probe
    // without SNPs.
    if (sum.count == 0) return false;
    const double p_top = chi_square_p_value(sum.top_z * sum.top_z, 1);
    if (p_top <= s_.peqtl_zox) return false;
    const std::string& probe = qtl_.probe_name[p];
    // These lines repeat the ones test_probe prints for the same outcome, so a change to either
    // text must be made in both places.
    console_printf("%ld SNPs are included from the cis-region of the probe %s.\n", static_cast<long>(sum.count),
                   probe.c_str());
    console_printf("Checking the top-SNP in the region....\n");
    console_printf("The top SNP of probe %s is %s with p-value %e.\n", probe.c_str(),
                   std::string(qtl_.snp_name[sum.top_row]).c_str(), p_top);
    if (routine)
        console_printf("WARNING: no SNP passed the p-value threshold %e for Multiple-SNP ZOX analysis for probe %s.\n",
                       s_.peqtl_zox, probe.c_str());
    return true;
}

// Tests one probe on its cis region. The order matters: the target and an empty workspace are
// ruled out before any z is computed, and the overlap correlation is estimated on the whole cis
// region, before any window around the instrument is cut.
void MultiSnpLoop::test_probe(MultiWorker& w, int p, MultiRow& out) const {
    ProbeWorkspace& ws = w.ws;
    const std::string& probe = qtl_.probe_name[p];
    const bool routine = form_ == MultiForm::Routine;
    console_printf("\nInitiating the workspace of probe %s for multi-SNP ZOX analysis....\n", probe.c_str());
    if (skipped_without_fill(p)) return;
    clear_probe_workspace(ws);
    ws.probe_index = p;
    ws.probe_chr = qtl_.probe_chr[p];
    const bool targeted = !s_.target_snp.empty();
    // t is the target's workspace position, negative when it was not found. Without a target this
    // value is not used, and the strongest SNP replaces it below.
    int32_t t = fill_probe_workspace_cis(reference_, gwas_, qtl_, ws, s_.target_snp, cis_bp_, s_.heidi_off);
    if (targeted && t < 0) {
        console_printf("WARNING: can't find target SNP %s for probe %s.\n", s_.target_snp.c_str(), probe.c_str());
        return;
    }
    if (ws.size() == 0) {
        console_printf("WARNING: no SNP fetched for probe %s.\n", probe.c_str());
        return;
    }
    console_printf("%ld SNPs are included from the cis-region of the probe %s.\n", static_cast<long>(ws.size()),
                   probe.c_str());
    console_printf("Checking the top-SNP in the region....\n");
    // Stays 0 in the --zox-multi forms and when sample overlap is off.
    double rho = 0;
    if (routine && s_.sample_overlap) {
        console_printf("Estimating the correlation ...\n");
        if (!estimate_overlap_rho(ws, overlap_bound_, s_.mmecs, &rho)) {
            console_printf(
                "WARNING: less than %d common SNPs obtained from the cis-region of probe %s at a p-value threshold "
                "%5.2e.\n ",
                s_.mmecs, probe.c_str(), s_.pmecs);
            console_printf("probe %s is skipped.\n ", probe.c_str());
            return;
        }
        console_printf("The estimated correlation is %f.\n", rho);
    }
    // The quotients are recomputed in double because the instrument and its p-value are taken from
    // them, not from the workspace's single-precision z.
    w.z.resize(ws.size());
    for (size_t k = 0; k < ws.size(); ++k) w.z[k] = ws.b_eqtl[k] / ws.se_eqtl[k];
    if (!targeted) t = max_abs_index(w.z);
    const double p_top = chi_square_p_value(w.z[t] * w.z[t], 1);
    check_z_consistency(w);
    console_printf("The top SNP of probe %s is %s with p-value %e.\n", probe.c_str(), ws.snp_name[t].c_str(), p_top);
    // A target is tested however weak it is, while a top SNP must reach peqtl_zox. The negated
    // comparison also stops a p-value that is not a number.
    if (!targeted && !(p_top <= s_.peqtl_zox)) {
        if (routine)
            console_printf(
                "WARNING: no SNP passed the p-value threshold %e for Multiple-SNP ZOX analysis for probe %s.\n",
                s_.peqtl_zox, probe.c_str());
        return;
    }
    if (routine) console_printf("Conducting multi-SNP ZOX and HEIDI test for probe %s...\n", probe.c_str());
    PositionList selection;
    if (set_bp_ != -9) {
        console_printf("Extracting SNPs in a specified window around top-SNP/ref-SNP....\n");
        const int64_t bp = ws.snp_bp[t];
        // With the instrument at 50000 bp and a half-width of 100000, the window runs from 0 to
        // 150000, both ends included.
        const int64_t lo = std::max<int64_t>(0, bp - set_bp_), hi = bp + set_bp_;
        int32_t instrument = -1;
        for (size_t k = 0; k < ws.size(); ++k) {
            if (static_cast<int32_t>(k) != t && (ws.snp_bp[k] < lo || ws.snp_bp[k] > hi)) continue;
            // test_selection expects the instrument as a position in selection, so its workspace
            // position is translated here. If t is 5 and the first three SNPs fall outside the
            // window, positions 3 and 4 come first and the instrument becomes 2.
            if (static_cast<int32_t>(k) == t) instrument = static_cast<int32_t>(selection.size());
            selection.push_back(static_cast<int32_t>(k));
        }
        t = instrument;
    } else {
        console_printf("Extracting SNPs in the cis-region....\n");
        // The selection equals the whole workspace here, so t needs no translation.
        for (size_t k = 0; k < ws.size(); ++k) selection.push_back(static_cast<int32_t>(k));
    }
    test_selection(w, p, selection, t, probe, qtl_.probe_chr[p], rho, out);
}

// Tests a named region as the probe of the same name. Unlike test_probe it does not compare the
// instrument with peqtl_zox itself; that threshold acts only through multi_snp_zox_test, which
// reports when no candidate reaches it.
void MultiSnpLoop::test_region(MultiWorker& w, size_t r, MultiRow& out) const {
    ProbeWorkspace& ws = w.ws;
    const SnpRegions& regions = *regions_;
    const std::string& name = regions.name[r];
    console_printf("\nInitiating the workspace of probe %s for multi-SNP ZOX analysis....\n", name.c_str());
    const auto it = qtl_.probe_map.find(name);
    if (it == qtl_.probe_map.end()) {
        console_printf("%s is not found in BESD file.\n", name.c_str());
        return;
    }
    const int p = it->second;
    // A chromosome mismatch ends the whole run, whereas an unknown name above skips just this
    // region.
    if (qtl_.probe_chr[p] != regions.chr[r])
        fail_stdout(format_text(
            "Error: Inconsistency of probe chromosome of probe %s in the BESD file and the set file.\nCurrently this "
            "software only supports multi-SNP ZOX analysis for the cis-region.\n",
            name.c_str()));
    clear_probe_workspace(ws);
    ws.probe_index = p;
    ws.probe_chr = regions.chr[r];
    const bool targeted = !s_.target_snp.empty();
    const int32_t target = fill_probe_workspace_bp_range(reference_, gwas_, qtl_, ws, s_.target_snp, regions.start[r],
                                                         regions.end[r], s_.heidi_off);
    if ((targeted && target < 0) || ws.size() == 0) return;
    PositionList candidates, selection;
    // Gene regions carry no SNP lists at all and take everything in their range; SNP sets keep
    // only their own members found in the workspace.
    if (regions.snps.empty()) {
        for (size_t k = 0; k < ws.size(); ++k) candidates.push_back(static_cast<int32_t>(k));
    } else {
        StrFunc::match_present_names(regions.snps[r], ws.snp_name, candidates);
    }
    // The range filler takes SNPs without GWAS data; a GWAS-based test cannot use them.
    int32_t t = -1;
    for (int32_t k : candidates) {
        if (!fill_rules::gwas_usable(gwas_, ws.snp_index[k])) continue;
        // The size before the push is the target's position in selection. A target that is outside
        // the set or has no usable GWAS data leaves t at -1, and the region is dropped below.
        if (k == target) t = static_cast<int32_t>(selection.size());
        selection.push_back(k);
    }
    if (selection.empty() || (targeted && t < 0)) return;
    if (!targeted) {
        // z is built over the selection alone, so the maximum is already a selection position and
        // cannot be a SNP filtered out above.
        std::vector<double> z(selection.size());
        for (size_t k = 0; k < selection.size(); ++k) z[k] = ws.b_eqtl[selection[k]] / ws.se_eqtl[selection[k]];
        t = max_abs_index(z);
    }
    test_selection(w, p, selection, t, name, regions.chr[r], 0, out);
}

// The tests of probe p on the workspace SNPs at selection with the instrument
// at selection position t; the row is named name on chromosome chr.
void MultiSnpLoop::test_selection(MultiWorker& w, int p, const PositionList& selection, int32_t t,
                                  const std::string& name, int32_t chr, double rho, MultiRow& out) const {
    ProbeWorkspace& ws = w.ws;
    const size_t m = selection.size();
    std::vector<int32_t> rows(m);
    std::vector<double> b_e(m), se_e(m), b_g(m), se_g(m), z(m);
    int32_t lo_bp = 0, hi_bp = 0;
    for (size_t k = 0; k < m; ++k) {
        const int32_t j = selection[k];
        rows[k] = ws.snp_index[j];
        b_e[k] = ws.b_eqtl[j];
        se_e[k] = ws.se_eqtl[j];
        b_g[k] = ws.b_gwas[j];
        se_g[k] = ws.se_gwas[j];
        z[k] = b_e[k] / se_e[k];
        // The first SNP seeds both ends; starting from 0 would leave the minimum at 0 for every
        // region.
        lo_bp = k == 0 ? ws.snp_bp[j] : std::min(lo_bp, ws.snp_bp[j]);
        hi_bp = k == 0 ? ws.snp_bp[j] : std::max(hi_bp, ws.snp_bp[j]);
    }
    // The single-SNP test uses the instrument alone, without the overlap correction even when rho
    // was estimated; rho serves only the HEIDI test.
    const ZoxStatistic zox = compute_zox_statistic(b_g[t], se_g[t], b_e[t], se_e[t], false, 0);
    const double p_eqtl = chi_square_p_value(z[t] * z[t], 1);
    const double zg = b_g[t] / se_g[t];
    const double p_gwas = chi_square_p_value(zg * zg, 1);
    if (form_ == MultiForm::Routine)
        console_printf("%ld SNPs are included into ZOX and HEIDI test.\n", static_cast<long>(m));

    double p_multi = -9, p_gwas_sum = -9, p_eqtl_sum = -9;
    std::vector<std::string> names;
    // A return of -9 means that no candidate reached peqtl_zox. Leaving here keeps out.present
    // false, so not even the single-SNP result is written.
    if (multi_snp_zox_test(reference_, rows, b_e, se_e, b_g, se_g, s_.peqtl_zox, s_.ld_multi_snp, &p_multi, &p_gwas_sum,
                           &p_eqtl_sum, names) == -9)
        return;
    if (out_.to_file()) {
        // One block per set: its name, the SNPs kept after LD pruning, then "end". A set A that
        // keeps rs1 and rs2 gives the four lines A, rs1, rs2, end.
        out.snp_list = name + "\n";
        for (const std::string& n : names) out.snp_list += n + "\n";
        out.snp_list += "end\n";
        // The span covers all selected SNPs, not just those kept by the pruning.
        if (form_ != MultiForm::Regions)
            out.region_line = format_text("%d\t%d\t%d\t%s\n", qtl_.probe_chr[p], lo_bp, hi_bp, name.c_str());
    }

    // HEIDI sees exactly the selected SNPs; in the probe forms with the z of double precision.
    subset_probe_workspace(ws, selection);
    // The workspace now holds the selection in the same order, so z fits it position by position
    // and t is valid in ws as well. The copies above had to be taken earlier, while selection
    // still referred to the old positions.
    if (form_ != MultiForm::Regions) ws.z_eqtl = z;
    int32_t nsnp = -9;
    double p_heidi = -9;
    // With HEIDI off, both its cells keep the -9 set above.
    if (!s_.heidi_off) {
        console_printf("Conducting HEIDI test...\n");
        w.heidi.rho = rho;
        p_heidi = heidi_test_top_snp(reference_, ws, w.heidi, nsnp);
        if (form_ != MultiForm::Regions) console_printf("HEIDI test complete.\n");
    }

    ZoxRow& row = out.row;
    // zox_row_at fills the HEIDI cells with -9 and takes its probe details from the QTL data, so
    // the name, chromosome, frequency and test results must be set after it.
    row = zox_row_at(qtl_, p, ws, t, p_eqtl, zox);
    row.probe_id = name;
    row.probe_chr = chr;
    // The frequency is always the reference's, also under --heidi-off.
    row.freq = reference_.mu[reference_.snp_include[ws.snp_index[t]]] * 0.5;
    row.p_gwas = p_gwas;
    row.p_zox_multi = p_multi;
    row.p_heidi = p_heidi;
    row.nsnp_heidi = nsnp;
    // Set last, once the row is complete.
    out.present = true;
}

// Fixes the loop-wide values, opens the output, then runs the jobs and writes their rows.
void MultiSnpLoop::run(const std::vector<int>& probes) {
    const HeidiSettings heidi = heidi_settings(s_, s_.sample_overlap);
    if (form_ == MultiForm::Routine && s_.sample_overlap) overlap_bound_ = overlap_z_bound(s_.pmecs);
    console_printf("\nPerforming multi-SNP based ZOX analysis..... \n");
    show_progress_bar(0.0f);
    // Widening before the multiplication keeps large windows exact; a 32-bit product would
    // overflow above 2147483 kb.
    cis_bp_ = int64_t{s_.cis_wind_kb} * 1000;
    if (s_.set_wind_kb != -9) {
        set_bp_ = int64_t{s_.set_wind_kb} * 1000;
        // The window around the instrument is cut from SNPs already in the workspace, so the cis
        // region must be at least as wide. With 1000 kb cis and 2000 kb set windows, both become
        // 2000000 bp; with a 500 kb set window the cis region stays at 1000 kb.
        if (set_bp_ > cis_bp_) {
            console_printf("Cis-region window size is extended to %dKb.\n", s_.set_wind_kb);
            cis_bp_ = set_bp_;
        }
    }
    out_.open(multi_snp_table_header(), "Open error ");
    const bool by_region = form_ == MultiForm::Regions;
    const int n = static_cast<int>(by_region ? regions_->size() : probes.size());
    const JobPlan plan{s_.threads, n, 0};
    // Workspaces are kept per worker, not per job, so their memory can be reused and threads share
    // no scratch data.
    std::vector<MultiWorker> workers(static_cast<size_t>(job_workers(plan)));
    for (MultiWorker& w : workers) w.heidi = heidi;
    // The first callback tests a job, the second moves the progress bar, and the third writes the
    // row. Output is written only in the third, so the table and both side files stay in step.
    run_ordered_jobs<MultiRow>(
        plan,
        [&](int worker, int64_t i, MultiRow& row) {
            // The tests only ever set present to true and may return before touching the texts, so
            // whatever an earlier job left in the row has to be cleared here.
            row.present = false;
            row.snp_list.clear();
            row.region_line.clear();
            MultiWorker& w = workers[static_cast<size_t>(worker)];
            if (by_region)
                test_region(w, static_cast<size_t>(i), row);
            else
                test_probe(w, probes[static_cast<size_t>(i)], row);
        },
        [&](int64_t i) { progress_.show(static_cast<int>(i), n); },
        [&](int64_t, const MultiRow& row) {
            if (!row.present) return;
            // Both texts are empty when results go to memory, and region_line is also empty for
            // named regions.
            if (!row.snp_list.empty()) out_.write_side(0, row.snp_list);
            if (!row.region_line.empty()) out_.write_side(1, row.region_line);
            // Uses the multi-SNP line layout in place of the default cis one, to match the header
            // given to open.
            out_.add(row.row, [&](std::string& line) { append_multi_snp_zox_line(line, row.row); });
        });
    if (!out_.to_file()) return;
    // Closing comes before the messages, so they are printed only once all files have been
    // finished and committed.
    out_.close_files();
    console_printf(
        "\nMultiple-SNP ZOX and HEIDI analyses completed.\nZOX and heterogeneity analysis results of %ld sets have "
        "been saved in the file [%s].\n",
        out_.lines(), out_.file_name().c_str());
    console_printf("SNP sets included in multi-SNP ZOX have been saved in the file [%s].\n", out_.side_file(0).c_str());
}

}  // namespace

void run_multi_snp_probe_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                              const ProbeLoopSettings& settings) {
    MultiSnpLoop loop(out, reference, gwas, qtl, settings, MultiForm::Routine, nullptr);
    loop.run(qtl.probe_include);
}

void run_multi_snp_probe_loop_on_probes(LoopOutput& out, const BfileData& reference, const GwasData& gwas,
                                        const EqtlData& qtl, const std::vector<int>& probes,
                                        const ProbeLoopSettings& settings) {
    MultiSnpLoop loop(out, reference, gwas, qtl, settings, MultiForm::Routine, nullptr);
    loop.run(probes);
}

void run_multi_snp_analysis_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                 const ProbeLoopSettings& settings, const SnpRegions& regions) {
    // An empty region list means the analysis runs over probes instead.
    MultiSnpLoop loop(out, reference, gwas, qtl, settings, regions.size() ? MultiForm::Regions : MultiForm::Probes,
                      &regions);
    // With regions present, the job count and the names come from regions, and the probe list
    // passed here is not read.
    loop.run(qtl.probe_include);
}
