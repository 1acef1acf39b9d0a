// The probe loops of the single-SNP ZOX test: per included probe a region (cis,
// trans region or around a trans SNP), the instrument, the ZOX statistic
// (optionally corrected for sample overlap), the HEIDI test, and one row into
// a LoopOutput; their settings; the cis loop of the plot exports.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/options.h"
#include "engine/heidi.h"
#include "engine/loop_output.h"
#include "engine/workspace.h"
#include "engine/zox_result.h"

struct BfileData;
struct GwasData;
struct EqtlData;

// The option values the probe loops read, taken from the parsed options once
// by probe_loop_settings. The trans loops read neither the sample-overlap
// values nor quiet; only the multi-SNP loop reads set_wind_kb and ld_multi_snp.
struct ProbeLoopSettings {
    int cis_wind_kb = 2000;  // --cis-wind (5000 under --trans unless given)
    bool heidi_off = false;  // --heidi-off
    std::string target_snp;  // --target-snp (empty: none)
    double peqtl_heidi = 1.5654e-3;
    double ld_upper = 0.9;  // --ld-upper-limit
    int heidi_min_m = 3;
    double peqtl_zox = 5e-8;           // the instrument must reach it (without a target)
    double pzox = 1.0;                 // HEIDI runs only when p_ZOX <= pzox
    bool heidi_default_method = true;  // --heidi-mtd 1
    bool candidate_selection = false;  // never reachable from the command line
    double ld_lower = 0.05;            // --ld-lower-limit
    int heidi_max_m = 20;
    bool sample_overlap = false;  // --sample-overlap
    double pmecs = 0.01;
    int mmecs = 2;
    int trans_wind_kb = 1000;   // --trans-wind
    double peqtl_trans = 5e-8;  // opens a trans region
    int set_wind_kb = -9;       // --set-wind of the multi-SNP loop (-9: none)
    double ld_multi_snp = 0.1;  // --ld-multi-snp: r^2 pruning limit of the multi-SNP test
    // No announcement, progress or closing count: the exposure-to-outcome
    // analysis runs one cis loop per outcome probe.
    bool quiet = false;
    // --thread-num: probes are tested on this many threads (1 or less: one);
    // the rows, messages and progress are those of one thread.
    int threads = 1;
};

// The loop settings named by the parsed options (quiet off).
ProbeLoopSettings probe_loop_settings(const Options& opt);

// Probe name -> SNP name of a SNP-probe pair file (empty: none).
using ProbeSnpPairs = std::map<std::string, std::string>;

// The cis loop over qtl.probe_include: one row per tested probe into out, in
// the cis table layout (ending the run with status 1 on an open or write
// error). The three data sets must be aligned row for row; reference is not
// read when HEIDI is off.
void run_zox_probe_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                        const ProbeLoopSettings& settings, const ProbeSnpPairs& pairs, bool pair_target);

// The same loop over the listed probe rows in place of qtl.probe_include.
void run_zox_probe_loop_on_probes(LoopOutput& out, const BfileData& reference, const GwasData& gwas,
                                  const EqtlData& qtl, const std::vector<int>& probes,
                                  const ProbeLoopSettings& settings, const ProbeSnpPairs& pairs, bool pair_target);

// The same loop with the LD of HEIDI read from an LD file (ld.bld may be null
// under --heidi-off): frequencies from the LD file's SNP table, HEIDI always the
// default method around the instrument (target or top SNP), whatever
// heidi_default_method says.
void run_zox_probe_loop_ld_file(LoopOutput& out, const LdFileReference& ld, const GwasData& gwas, const EqtlData& qtl,
                                const ProbeLoopSettings& settings, const ProbeSnpPairs& pairs, bool pair_target);

// The trans loop: per included probe, the QTL values of SNPs outside its cis
// window are grouped into trans regions, and each region's strongest SNP (or
// the target SNP) is the instrument of a ZOX test with a HEIDI test on the
// region (no sample overlap). One row per tested region into out, in the trans
// table layout. The data sets must be aligned row for row; reference is not
// read when HEIDI is off.
void run_trans_zox_probe_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                              const ProbeLoopSettings& settings);

// The per-SNP trans loop: every trans eQTL of a probe (a QTL SNP outside its
// cis window at or below the trans p threshold) is the instrument of its own
// ZOX test, with a HEIDI test on the probe's SNPs around it. One row per
// tested trans eQTL into out, in the cis table layout. settings.candidate_selection
// is not read.
void run_trans_snp_zox_probe_loop(LoopOutput& out, const BfileData& reference, const GwasData& gwas,
                                  const EqtlData& qtl, const ProbeLoopSettings& settings);

// What the probe loop of the plot exports hands back.
struct PlotLoopLists {
    std::vector<ZoxResult> results;       // per probe past the instrument checks
    std::vector<int32_t> passing_probes;  // probe rows whose p_HEIDI is at least phet
    std::vector<std::string> passing_probe_names;
    HeidiSnpBlocks heidi_snps;  // their HEIDI SNPs, one block per passing probe
};
// The cis loop of the plot exports in memory mode: every probe keeps its cis
// window (also with a target, which must lie in it), the overlap correlation is
// estimated after the instrument test, a probe stopped by the HEIDI gate says
// so, and HEIDI is the top-SNP default method or the original method with the
// passing probes' HEIDI SNPs recorded. results is replaced; the other lists are
// appended to (heidi_snps.offsets gets its leading 0 when it is empty).
void run_zox_probe_loop_for_plot(PlotLoopLists& lists, const BfileData& reference, const GwasData& gwas,
                                 const EqtlData& qtl, const ProbeLoopSettings& settings, double phet);
// Replaces gwas by the values of QTL probe row `probe`: one row per SNP with a
// value (dense: every included SNP whose pair is present; sparse: the stored
// SNPs that are included, in stored order) with the QTL SNP's name, alleles,
// frequency and position, b, se, the 1-df p-value of (b / se)^2 and n = -9;
// snp_include lists every row, snp_map names them. Throws a message text for a
// probe row outside the data.
void load_gwas_from_besd_probe(GwasData& gwas, const EqtlData& qtl, int32_t probe);

// Ends the run (status 1) when a sparse data set names values but none were read.
void check_values_extracted(const EqtlData& qtl);
// Number of included probes whose smallest cis QTL p-value (window cis_wind_kb)
// is at most p_threshold (a probe without cis SNPs counts only when it is 1);
// makes the check above first. The probes are scanned on `threads` threads.
// With `strongest`, the same pass also gives strongest_cis_z_squared of each
// included probe row: strongest is sized to the probe rows, NaN for the rows
// not included.
uint64_t count_probes_with_cis_eqtl(const EqtlData& qtl, double p_threshold, int cis_wind_kb, int threads = 1,
                                    std::vector<double>* strongest = nullptr);

// The candidate with the largest ZOX chi-square among the SNPs whose QTL p is at
// most p_threshold, with its console lines; -9 when there is none.
int32_t select_candidate_instrument(const ProbeWorkspace& ws, double p_threshold);
