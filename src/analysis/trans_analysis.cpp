// The trans analysis drivers: options, inputs read and aligned in the cis
// analysis's order, then the trans loop by region (or by trans SNP).
#include "analysis/analysis_tasks.h"
#include "analysis/driver_inputs.h"
#include "common/record_release.h"
#include "data/summary_data.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"

void run_trans_zox_analysis(const Options& opt) {
    check_ld_limits(opt);
    BfileData reference;
    GwasData gwas;
    EqtlData qtl;
    read_trans_inputs(opt, reference, gwas, qtl, true);

    LoopOutput out(opt.out_prefix + ".zox");
    run_trans_zox_probe_loop(out, reference, gwas, qtl, probe_loop_settings(opt));
    release_records(opt.thread_num, gwas, qtl, reference);
}

void run_trans_snp_zox_analysis(const Options& opt) {
    BfileData reference;
    GwasData gwas;
    EqtlData qtl;
    read_trans_inputs(opt, reference, gwas, qtl, false);

    LoopOutput out(opt.out_prefix + ".zox");
    run_trans_snp_zox_probe_loop(out, reference, gwas, qtl, probe_loop_settings(opt));
    release_records(opt.thread_num, gwas, qtl, reference);
}
