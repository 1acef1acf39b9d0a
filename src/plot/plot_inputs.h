// The inputs of the plot exports: the entry checks, the reading of the
// region records and the harmonisation of their test copies.
#pragma once

#include <string>

#include "common/options.h"
#include "plot/plot_lists.h"

struct BfileData;
struct EqtlData;
struct GwasData;

// The entry checks of --plot, in order: --probe, --probe-wind, --bfile (the
// region's positions and LD always come from it), --gwas-summary, the QTL
// data (both with two data sets), --gene-list (thrown message texts), then the
// LD limits (status 1).
void check_plot_options(const Options& opt, bool two_sets);
// Checks the run's outputs (the plot file, whose folder must be made first, and,
// with freq_list and the frequency check on, its list) against every input
// before anything is read: the run ends (status 1, stdout) when one would
// replace an input or cannot be made.
void check_plot_outputs(const std::string& file, const Options& opt, bool freq_list);

// Keeps e's SNPs of the analysis region [analysis_lower, analysis_upper]
// itself; the count line names its Kb bounds.
void extract_analysis_region_snps(EqtlData& e, const PlotRegion& region);
// The SNP table of PREFIX.esi on the region's chromosome within its analysis
// region, less the --exclude-snp list.
void read_region_qtl_snps(EqtlData& e, const std::string& prefix, const PlotRegion& region, const Options& opt);
// The .fam (with --keep, --remove) and the .bim narrowed to the analysis Kb
// bounds, --extract-snp and --exclude-snp.
void read_region_reference(BfileData& reference, const PlotRegion& region, const Options& opt);
// The GWAS rows whose SNP the region reference holds, with its positions, compacted.
void read_region_gwas(GwasData& gwas, const BfileData& reference, const PlotRegion& region, const Options& opt);
// On test copies: the allele check against the reference, the genotypes,
// frequencies, --maf, the frequency check with its stop rule, the GWAS
// compaction and the values of PREFIX.besd ("No data included in the
// analysis." and status 1 when none is read).
void harmonise_test_copies(BfileData& reference, GwasData& gwas, EqtlData& qtl, const std::string& prefix,
                           const Options& opt);
// The plot and analysis regions around the included probe named by --probe
// (the run ends when it is not included), with its console line.
PlotRegion locate_plot_probe(const EqtlData& e, const Options& opt);
// Ends the run with "No data included in the analysis." when e holds no value.
void require_values(const EqtlData& e);
