// The task entry points that the dispatch calls. Each takes the whole parsed
// command line and reads only the values it needs; none returns a result the
// dispatch uses. A task reports failure by throwing ZoxError (common/error.h).
#pragma once

#include "common/options.h"

// Cis ZOX and HEIDI analysis (the default task); writes out_prefix + ".zox".
void run_zox_analysis(const Options& opt);
// Trans ZOX and HEIDI analysis with the PLINK reference; writes out_prefix + ".zox".
void run_trans_zox_analysis(const Options& opt);
// ZOX and HEIDI between two QTL data sets (first: exposure, second: outcome);
// writes ".zox", or ".mzox" with --zox-multi.
void run_exposure_outcome_zox(const Options& opt);
// Multi-SNP ZOX test; writes ".mzox", ".snps4mzox.list" and ".prbregion4mzox.list".
void run_multi_snp_zox_analysis(const Options& opt);

// BESD from the ESD file list or per-probe tool outputs (--eqtl-flist).
void make_besd_from_eqtl_flist(const Options& opt);
// BESD from one Matrix eQTL, FastQTL or QTLtools output (the first QTL data set).
void make_besd_from_qtl_tool_output(const Options& opt);
// BESD from a query-layout text file (--qfile).
void make_besd_from_query_file(const Options& opt);
// Union of the BESD data sets named by --besd-flist.
void merge_besd_files(const Options& opt);
// Re-make of the first QTL data set in its own storage (--make-besd-dense).
void remake_besd_in_same_format(const Options& opt);
// Filtering re-make of the first QTL data set as sparse BESD (--make-besd).
void make_sparse_besd_from_besd(const Options& opt);
// Inverse-variance or MeCS meta-analysis of the --besd-flist data sets.
void meta_analyse_besd_files(const Options& opt);

// Replaces the .esi frequencies of the first QTL data set from --update-freq.
void update_esi_frequencies(const Options& opt);
// Writes the stored values of the first QTL data set as text (out_prefix + ".raw").
void recode_besd_to_text(const Options& opt);
// Writes the values at or below the query threshold (out_prefix + ".txt").
void query_besd(const Options& opt);
// Rewrites the .epi of the first QTL data set from --update-epi (keeps a .bak).
void update_epi(const Options& opt);
// Rewrites the .esi of the first QTL data set from --update-esi (keeps a .bak).
void update_esi(const Options& opt);
// Top cis SNP per probe (out_prefix + ".cis.summary.txt").
void describe_cis_eqtls(const Options& opt);
// Trans regions per probe (out_prefix + ".trans.summary.txt").
void describe_trans_eqtls(const Options& opt);

// Plot file of one probe with two QTL data sets.
void export_plot_data_with_mqtl(const Options& opt);
// Plot file of one probe.
void export_plot_data(const Options& opt);

// LD file from PLINK genotypes (--make-bld).
void make_bld(const Options& opt);
// LD pairs from an LD file (--query with --bld).
void query_bld(const Options& opt);

// --show-n: prints the sample size of the first QTL data set's .besd. Without
// a data set it prints "Error: please input the BESD file by the option
// --beqtl-summary.\n" on stdout and ends the run with status 1.
void show_besd_sample_size(const Options& opt);
