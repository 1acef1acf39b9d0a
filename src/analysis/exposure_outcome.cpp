// The exposure-to-outcome driver: option checks, the outcome data set read in
// full, harmonisation of the two data sets (and the reference), the exposure
// data set, then one in-memory probe loop per outcome probe.
#include "analysis/exposure_outcome.h"

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analysis_tasks.h"
#include "analysis/driver_inputs.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/ordered_jobs.h"
#include "common/record_release.h"
#include "data/summary_io.h"
#include "engine/multi_snp.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/freq_check.h"
#include "harmonise/selection.h"

namespace {

// Half-width of the exposure window around an outcome probe; its option is
// not accepted on the command line.
constexpr int64_t kOutcomeWindowBp = 2000 * 1000;

// The single-probe options that give way to their list options.
struct SingleProbeOptions {
    std::string extract_outcome, extract_exposure, exclude_outcome, exclude_exposure;
};

// Returns copies and leaves opt unchanged, so the loaders must take the single-probe names from
// this result: the fields in opt still hold a name that has been disabled.
SingleProbeOptions resolve_single_probe_options(const Options& opt) {
    SingleProbeOptions s{opt.extract_single_outcome_probe, opt.extract_single_exposure_probe,
                         opt.exclude_single_outcome_probe, opt.exclude_single_exposure_probe};
    // Acts only when both options are given: it warns and empties the single name, so the list
    // wins. With either one empty nothing changes.
    auto give_way = [](const std::string& list, std::string& single, const char* single_flag, const char* list_flag) {
        if (list.empty() || single.empty()) return;
        std::printf("WARNING: %s is not surpposed to use together with %s. %s will be disabled.\n", single_flag,
                    list_flag, single_flag);
        single.clear();
    };
    give_way(opt.extract_outcome_probe, s.extract_outcome, "--extract-single-outcome-probe", "--extract-outcome-probe");
    give_way(opt.extract_exposure_probe, s.extract_exposure, "--extract-single-exposure-probe",
             "--extract-exposure-probe");
    give_way(opt.exclude_outcome_probe, s.exclude_outcome, "--exclude-single-outcome-probe", "--exclude-outcome-probe");
    give_way(opt.exclude_exposure_probe, s.exclude_exposure, "--exclude-single-exposure-probe",
             "--exclude-exposure-probe");
    return s;
}

// Runs before any data is read. The two pairs are refused because --extract-target-snp-probe
// competes with --target-snp over the tested SNP, and with --extract-snp-probe over the one pair
// map that load_exposure_values fills.
void check_option_conflicts(const Options& opt) {
    check_ld_limits(opt);
    if (!opt.target_snp.empty() && !opt.extract_target_snp_probe.empty())
        fail_stdout(
            "ERROR: --target-snp and --target-snp-probe-list both found in your command. please disable "
            "one.\n");
    if (!opt.extract_snp_probe.empty() && !opt.extract_target_snp_probe.empty())
        fail_stdout(
            "ERROR: --extract-target-snp-probe and --extract-snp-probe both found in your command. please "
            "disable one.\n");
}

// The outcome data set in full: SNP lists, probe lists, then the values.
void load_outcome(const Options& opt, const SingleProbeOptions& single, EqtlData& outcome) {
    // The second QTL data set is the outcome; load_exposure_values takes the first one as the
    // exposure.
    const std::string& prefix = opt.eqtl_second;
    read_esi_file(outcome, prefix + ".esi", true);
    if (!opt.extract_snp.empty()) extract_snps_by_list(outcome, opt.extract_snp);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(outcome, opt.exclude_snp);
    read_epi_file(outcome, prefix + ".epi", true);
    if (!opt.extract_probe.empty()) extract_probes_by_list(outcome, opt.extract_probe);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(outcome, opt.exclude_probe);
    // These selections narrow what the general --extract-probe and --exclude-probe lists have
    // left, so a probe must pass both. The single name is looked at only without a list, matching
    // resolve_single_probe_options.
    if (!opt.extract_outcome_probe.empty())
        extract_probes_by_list(outcome, opt.extract_outcome_probe);
    else if (!single.extract_outcome.empty())
        extract_single_probe(outcome, single.extract_outcome, true);
    if (!opt.exclude_outcome_probe.empty())
        exclude_probes_by_list(outcome, opt.exclude_outcome_probe);
    else if (!single.exclude_outcome.empty())
        exclude_single_probe(outcome, single.exclude_outcome);
    read_besd_file(outcome, prefix + ".besd", true);
    if (holds_no_values(outcome)) fail_stdout("No data included in the analysis.\n");
}

// The multi-SNP test takes its LD and the table its frequencies from the
// reference, so --zox-multi reads it also under --heidi-off.
bool needs_reference(const Options& opt) { return !opt.heidi_off || opt.zox_multi; }

// Brings the SNP lists into one common order, so that position k means the same SNP in each data
// set. It runs when the outcome is complete but the exposure holds only its SNP list; the
// exposure's probes and values are read afterwards, against the harmonised list.
void harmonise(const Options& opt, BfileData& reference, EqtlData& outcome, EqtlData& exposure) {
    // Without a reference the two data sets are compared only with each other, and no PLINK file
    // is opened.
    if (!needs_reference(opt)) {
        check_outcome_exposure_alleles(outcome, exposure);
        if (!opt.disable_freq_ck)
            stop_on_removed_share(check_outcome_exposure_freqs(outcome, exposure, freq_check_settings(opt)), opt);
        return;
    }
    // Individuals are selected before the genotypes are read and the frequencies computed, so the
    // frequencies describe the kept individuals.
    read_plink_fam(reference, opt.bfile + ".fam");
    if (!opt.keep.empty()) keep_bfile_individuals(reference, opt.keep);
    if (!opt.remove.empty()) remove_bfile_individuals(reference, opt.remove);
    read_plink_bim(reference, opt.bfile + ".bim");
    check_reference_outcome_exposure_alleles(reference, outcome, exposure);
    read_plink_bed(reference, opt.bfile + ".bed");
    // Frequencies are computed only if nothing has filled mu yet; the MAF filter and the frequency
    // check below come after this point because they depend on them.
    if (reference.mu.empty()) calculate_allele_frequencies(reference);
    // The filter can drop SNPs from the reference alone. Both data sets are therefore aligned to
    // it again; otherwise their positions would no longer match those of the reference.
    if (opt.maf > 0) {
        filter_bfile_snps_by_maf(reference, opt.maf);
        align_outcome_exposure_to_reference(reference, outcome, exposure);
    }
    if (!opt.disable_freq_ck)
        stop_on_removed_share(
            check_reference_outcome_exposure_freqs(reference, outcome, exposure, freq_check_settings(opt)), opt);
}

void load_exposure_values(const Options& opt, const SingleProbeOptions& single, EqtlData& exposure,
                          SnpProbePairMap& pairs) {
    const std::string& prefix = opt.eqtl_first;
    read_epi_file(exposure, prefix + ".epi", true);
    if (!opt.extract_probe.empty()) extract_probes_by_list(exposure, opt.extract_probe);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(exposure, opt.exclude_probe);
    if (!opt.extract_exposure_probe.empty())
        extract_probes_by_list(exposure, opt.extract_exposure_probe);
    else if (!single.extract_exposure.empty())
        extract_single_probe(exposure, single.extract_exposure, true);
    // This option and --extract-snp-probe write to the same map. check_option_conflicts has ruled
    // out having both, so the map comes from one file at most.
    if (!opt.extract_target_snp_probe.empty())
        extract_probes_by_snp_probe_pairs(exposure, opt.extract_target_snp_probe, pairs);
    if (!opt.extract_snp_probe.empty()) extract_probes_by_snp_probe_pairs(exposure, opt.extract_snp_probe, pairs);
    if (!opt.exclude_exposure_probe.empty())
        exclude_probes_by_list(exposure, opt.exclude_exposure_probe);
    else if (!single.exclude_exposure.empty())
        exclude_single_probe(exposure, single.exclude_exposure);
    read_besd_file(exposure, prefix + ".besd", true);
    if (holds_no_values(exposure)) fail_stdout("ERROR: no data included in the analysis.\n");
}

// What one worker keeps from outcome probe to outcome probe.
struct OutcomeWorker {
    // The builder keeps a reference to the outcome data set, which must outlive the worker.
    explicit OutcomeWorker(const EqtlData& outcome) : builder(outcome) {}
    OutcomeGwasBuilder builder;
    std::vector<int> probes;  // the exposure probes near the outcome probe
};

// The records of one outcome probe, when its loop ran.
struct OutcomeRecords {
    // Stays false for an outcome probe that was skipped. It is true once the loop has run, even if
    // that gave no record.
    bool tested = false;
    std::vector<ZoxResult> records;
};

}  // namespace

// The order matters: options and file names are checked first, then the outcome is read in full,
// then the exposure's SNP list, then both are harmonised, and only then are the exposure's values
// read. From there on the data sets are shared by the workers.
void run_exposure_outcome_zox(const Options& opt) {
    const SingleProbeOptions single = resolve_single_probe_options(opt);
    check_option_conflicts(opt);
    SnpProbePairMap pairs;
    EqtlData outcome, exposure;
    BfileData reference;
    if (needs_reference(opt) && opt.bfile.empty())
        throw_message("Error: please input Plink file for ZOX analysis by the flag --bfile.");
    if (opt.eqtl_second.empty())
        throw_message("Error: please input eQTL summary data for ZOX analysis by the flag --eqtl-summary.");
    // The suffix chosen here must agree with the one ExposureOutcomeTable::open picks, or the
    // check would cover a different file from the one written.
    check_outputs_against_inputs(analysis_outputs(opt, opt.zox_multi ? ".mzox" : ".zox"), command_line_inputs(opt));
    if (!opt.extract_probe.empty())
        std::printf(
            "WARNING: --extract-probe works when the probes are used as either exposures dataset or "
            "outcomes.\n\n");

    load_outcome(opt, single, outcome);
    read_esi_file(exposure, opt.eqtl_first + ".esi", true);
    harmonise(opt, reference, outcome, exposure);
    std::printf("Reading eQTL summary data...\n");
    load_exposure_values(opt, single, exposure, pairs);

    ExposureOutcomeTable table;
    table.open(opt.out_prefix, opt.zox_multi);
    // The exposure probes left by the options. Each outcome probe picks its neighbours from this
    // list, or takes it whole under cis_to_all.
    const std::vector<int> saved = exposure.probe_include;
    // The outcome probes share out the threads; each one's own loop runs on one.
    ProbeLoopSettings settings = probe_loop_settings(opt);
    settings.quiet = true;
    settings.threads = 1;
    // Both pair options fill the same map, so this flag tells the loop which of them it came from.
    const bool pair_target = !opt.extract_target_snp_probe.empty();
    // Job numbers run from 0 to n - 1 and index the outcome's probe tables directly, both in fill
    // and in the columns written for each row.
    const int n = static_cast<int>(outcome.probe_num);
    const JobPlan plan{opt.thread_num, n, 0};
    std::vector<OutcomeWorker> workers;
    workers.reserve(static_cast<size_t>(job_workers(plan)));
    // Each worker gets its own builder and probe list, because fill rewrites the builder's record
    // in place. Sharing one would mix the values of two outcome probes.
    for (int w = 0; w < job_workers(plan); ++w) workers.emplace_back(outcome);
    // The first function does the testing and changes only its worker's state and its own result.
    // The table is touched only by the other two, which show progress and write the finished
    // records.
    run_ordered_jobs<OutcomeRecords>(
        plan,
        [&](int worker, int64_t job, OutcomeRecords& result) {
            OutcomeWorker& w = workers[static_cast<size_t>(worker)];
            const int i = static_cast<int>(job);
            // Set first, so that both early returns below leave the probe marked as not run.
            result.tested = false;
            // Too few of the probe's own values at common SNPs for any HEIDI test.
            if (w.builder.fill(i) < static_cast<long>(opt.heidi_min_m)) return;
            // The distance limit applies only without cis_to_all. An outcome probe with no
            // exposure probe in its window is skipped, whereas cis_to_all goes on with the full
            // list.
            if (!opt.cis_to_all) {
                select_exposure_probes_near(w.probes, exposure, saved, outcome.probe_chr[i], outcome.probe_bp[i],
                                            kOutcomeWindowBp);
                if (w.probes.empty()) return;
            }
            // Built on the result's vector instead of file names, so the loop's records stay in
            // memory until the table writes them.
            LoopOutput loop_output(result.records);
            const std::vector<int>& probes = opt.cis_to_all ? saved : w.probes;
            if (opt.zox_multi)
                run_multi_snp_probe_loop_on_probes(loop_output, reference, w.builder.gwas(), exposure, probes,
                                                   settings);
            else
                run_zox_probe_loop_on_probes(loop_output, reference, w.builder.gwas(), exposure, probes, settings,
                                             pairs, pair_target);
            // Reached only after the loop has returned. Zero records are still passed to
            // write_rows, which then adds neither a row nor an outcome probe to its counts.
            result.tested = true;
        },
        [&](int64_t job) { table.show_progress(static_cast<int>(job), n); },
        [&](int64_t job, const OutcomeRecords& result) {
            const size_t i = static_cast<size_t>(job);
            if (result.tested)
                table.write_rows(result.records, {outcome.probe_name[i], outcome.probe_chr[i], outcome.probe_gene[i],
                                                  outcome.probe_bp[i]});
        });
    table.close();
    release_records(opt.thread_num, outcome, exposure, reference);
}
