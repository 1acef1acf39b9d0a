// The choice of the one task a command line runs, and its call.
#include "analysis/analysis_tasks.h"
#include "app/command_line.h"
#include "besd/make/make_besd.h"
#include "besd/merge/merge_besd.h"
#include "besd/meta/meta_besd.h"
#include "besd/qc/remake_besd.h"
#include "besd/tools/besd_tools.h"
#include "common/output_lock.h"
#include "data/summary_io.h"
#include "genotype/ld_file.h"
#include "plot/plot_export.h"

// Turns the parsed options into one task and runs it. parse_and_dispatch parses the words, asks
// choose_task for a row, locks the prefix that written_prefix names for it, and only then lets
// run_task make the call. choose_task reads opt and changes nothing, so the lock can be chosen
// before any work starts. A new task needs a row in the enum, a condition here at the right
// priority, a case in run_task and, unless it writes under the --out prefix, a case in
// written_prefix.
DispatchRow choose_task(const Options& opt) {
    // These format flags count only together with make_besd; alone they select no task.
    const bool tool_output = opt.matrix_eqtl_format || opt.fastqtl_nominal_format || opt.fastqtl_permu_format ||
                             opt.qtltools_nominal_format || opt.qtltools_permu_format;
    // Formats with one text file per probe; when a tool format above is set too, that one wins.
    const bool per_probe_text = opt.esd_mode || opt.plink_qassoc_format || opt.gemma_format || opt.bolt_assoc_format ||
                                opt.merlin_fastassoc_format;
    // A second QTL data set changes the task by itself, without a flag of its own.
    const bool two_sets = !opt.eqtl_second.empty();
    // The first condition that holds wins; the order is the priority of the tasks.
    if (opt.show_n) return DispatchRow::ShowSampleSize;
    if (opt.make_bld) return DispatchRow::MakeBld;
    if (opt.make_besd && tool_output) return DispatchRow::MakeBesdFromToolOutput;
    if (opt.make_besd && per_probe_text) return DispatchRow::MakeBesdFromEqtlFlist;
    if (opt.make_besd && opt.qfile_mark) return DispatchRow::MakeBesdFromQueryFile;
    // Stands between the make_besd rows with a source format and the plain one: make_besd with
    // meta runs the meta-analysis, but make_besd with meta and a tool format builds from the tool
    // output.
    if (opt.meta) return DispatchRow::MetaAnalysis;
    if (opt.merge) return DispatchRow::MergeBesd;
    // Tested before plain make_besd, so with both set the data set is remade in its own format.
    if (opt.make_besd_dense) return DispatchRow::RemakeBesdSameFormat;
    // What is left for make_besd here has no source format, so the input is an existing BESD data
    // set.
    if (opt.make_besd) return DispatchRow::MakeSparseBesd;
    // The pair with two sets must come first, or the plain plot row would take these command lines
    // as well.
    if (opt.plot && two_sets) return DispatchRow::PlotWithMqtl;
    if (opt.plot) return DispatchRow::Plot;
    // From here on a second data set outranks the query, describe, update, recode and zox options:
    // query with two sets runs the exposure and outcome analysis.
    if (two_sets) return DispatchRow::ExposureOutcome;
    // A query goes to the LD file when bld is named, even if a QTL data set is named too.
    if (opt.query && !opt.bld.empty()) return DispatchRow::QueryBld;
    if (opt.query) return DispatchRow::QueryBesd;
    if (opt.descriptive_cis) return DispatchRow::DescribeCis;
    if (opt.descriptive_trans) return DispatchRow::DescribeTrans;
    if (!opt.update_freq.empty()) return DispatchRow::UpdateFrequencies;
    // One row serves both updates, so naming both files still runs a single task; update_freq,
    // tested above, would take precedence over them.
    if (!opt.update_epi.empty() || !opt.update_esi.empty()) return DispatchRow::UpdateEpiEsi;
    if (opt.recode) return DispatchRow::Recode;
    // Comes before the trans test, so zox_multi with trans runs the multi-SNP analysis.
    if (opt.zox_multi) return DispatchRow::MultiSnp;
    if (opt.zox && !opt.trans) return DispatchRow::CisAnalysis;
    if (opt.zox && opt.trans) return DispatchRow::TransAnalysis;
    // Reached, for example, when only input files are named; nothing is then locked or run.
    return DispatchRow::NoTask;
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// row without a case.
void run_task(DispatchRow row, const Options& opt) {
    switch (row) {
        case DispatchRow::ShowSampleSize:
            show_besd_sample_size(opt);
            break;
        case DispatchRow::MakeBld:
            make_bld(opt);
            break;
        case DispatchRow::MakeBesdFromToolOutput:
            make_besd_from_qtl_tool_output(opt);
            break;
        case DispatchRow::MakeBesdFromEqtlFlist:
            make_besd_from_eqtl_flist(opt);
            break;
        case DispatchRow::MakeBesdFromQueryFile:
            make_besd_from_query_file(opt);
            break;
        case DispatchRow::MetaAnalysis:
            meta_analyse_besd_files(opt);
            break;
        case DispatchRow::MergeBesd:
            merge_besd_files(opt);
            break;
        case DispatchRow::RemakeBesdSameFormat:
            remake_besd_in_same_format(opt);
            break;
        case DispatchRow::MakeSparseBesd:
            make_sparse_besd_from_besd(opt);
            break;
        case DispatchRow::PlotWithMqtl:
            export_plot_data_with_mqtl(opt);
            break;
        case DispatchRow::Plot:
            export_plot_data(opt);
            break;
        case DispatchRow::ExposureOutcome:
            run_exposure_outcome_zox(opt);
            break;
        case DispatchRow::QueryBld:
            query_bld(opt);
            break;
        case DispatchRow::QueryBesd:
            query_besd(opt);
            break;
        case DispatchRow::DescribeCis:
            describe_cis_eqtls(opt);
            break;
        case DispatchRow::DescribeTrans:
            describe_trans_eqtls(opt);
            break;
        case DispatchRow::UpdateFrequencies:
            update_esi_frequencies(opt);
            break;
        case DispatchRow::UpdateEpiEsi:
            update_epi_and_esi(opt);
            break;
        case DispatchRow::Recode:
            recode_besd_to_text(opt);
            break;
        case DispatchRow::MultiSnp:
            run_multi_snp_zox_analysis(opt);
            break;
        case DispatchRow::CisAnalysis:
            run_zox_analysis(opt);
            break;
        case DispatchRow::TransAnalysis:
            run_trans_zox_analysis(opt);
            break;
        case DispatchRow::NoTask:
            break;
    }
}

namespace {
// The prefix under which a task writes its files: the --out prefix, the data
// set an update rewrites, or none for a task that writes no file.
const std::string* written_prefix(DispatchRow row, const Options& opt) {
    // The result points into opt, so opt must live as long as the pointer is used.
    switch (row) {
        case DispatchRow::NoTask:
        case DispatchRow::ShowSampleSize:
            return nullptr;
        case DispatchRow::UpdateFrequencies:
        case DispatchRow::UpdateEpiEsi:
            return &opt.eqtl_first;
        // Rows not listed above fall here, so a new task that rewrites its input or writes nothing
        // needs its own case.
        default:
            return &opt.out_prefix;
    }
}
}  // namespace

void parse_and_dispatch(const std::vector<std::string>& words) {
    Options opt = parse_options(words);
    const DispatchRow row = choose_task(opt);
    // One run per prefix, held until the run ends (released by the entry).
    const std::string* prefix = written_prefix(row, opt);
    // The lock comes before the first write of the task. An empty prefix, as in an update without
    // a QTL data set, is not locked. Since out_prefix defaults to "zox", two runs without --out
    // ask for the same lock when started in one directory.
    if (prefix && !prefix->empty()) lock_output_prefix(*prefix);
    run_task(row, opt);
}
