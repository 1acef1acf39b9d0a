// The --zox-multi analysis: the GWAS data, the QTL data and the PLINK reference
// read and aligned as in the cis analysis (the reference always: the multi-SNP
// test takes its LD and the table its frequencies from it), the regions of a
// SNP set file or gene list when given, then the multi-SNP loop to files.
#include <string>

#include "analysis/analysis_tasks.h"
#include "analysis/driver_inputs.h"
#include "analysis/multi_snp_regions.h"
#include "common/record_release.h"
#include "data/summary_data.h"
#include "engine/multi_snp.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"

void run_multi_snp_zox_analysis(const Options& opt) {
    BfileData reference;
    GwasData gwas;
    EqtlData qtl;
    const std::string& prefix = opt.out_prefix;
    GwasAnalysisInputs how;
    how.outputs = analysis_outputs(opt, ".mzox");
    how.outputs.push_back(prefix + ".snps4mzox.list");
    how.outputs.push_back(prefix + ".prbregion4mzox.list");
    how.reference_always = true;
    how.ld_limits_after_inputs = true;
    how.no_data_message = "No data included from " + opt.eqtl_first + " in the analysis.\n";
    read_gwas_analysis_inputs(opt, reference, gwas, qtl, how);

    // A file from which no region is kept leaves the analysis over the probes.
    SnpRegions regions;
    if (!opt.set_list.empty())
        read_snp_sets(reference, opt.set_list, regions);
    else if (!opt.gene_list.empty())
        read_gene_positions(opt.gene_list, regions);

    LoopOutput out(prefix + ".mzox", {prefix + ".snps4mzox.list", prefix + ".prbregion4mzox.list"});
    run_multi_snp_analysis_loop(out, reference, gwas, qtl, probe_loop_settings(opt), regions);
    release_records(opt.thread_num, gwas, qtl, reference);
}
