// SNP and probe selection on a QTL data set: the two front-ends that apply the
// selection options in their fixed priority, the single selection operations
// and exclusions, and the SNP-probe pair file.
//
// Every operation narrows EqtlData::snp_include or EqtlData::probe_include in
// place (nothing else changes) and prints one count line on stdout. Windows
// and ranges are closed; Kb values become bp in 64-bit arithmetic. A name that
// cannot be found ends the run (status 1, message on stdout) before anything
// changes. A name listed twice in a list file selects its row once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct EqtlData;
struct GwasData;
struct Options;

// Probe name -> SNP name, filled from a SNP-probe pair file.
using SnpProbePairMap = std::map<std::string, std::string>;

// ---- Front-ends (selection_flags.cpp) ----

// Applies --chr/--snp-chr and then the first given of: (with probe_window_switch)
// --probe with --cis-wind, --extract-snp, --snp-wind, --snp, --from-snp/--to-snp,
// --from-snp-kb/--to-snp-kb. Warns when several are given; ends the run on a
// missing companion option.
void apply_snp_selection_flags(EqtlData& eqtl, const Options& opts, bool probe_window_switch);
// Applies --chr/--probe-chr and then the first given of: --extract-probe and/or
// --genes, --probe-wind, --probe, --from-probe/--to-probe,
// --from-probe-kb/--to-probe-kb, --gene. Warns and fails as the SNP front-end.
void apply_probe_selection_flags(EqtlData& eqtl, const Options& opts);

// ---- SNP operations (snp_selection.cpp) ----

enum class WindowCentre { snp, probe };

// Keeps the included SNPs on chromosome chr, in include order.
void extract_snps_by_chromosome(EqtlData& eqtl, int chr);
// Keeps the included SNPs named in the list file, ascending. Throws when the
// file cannot be opened.
void extract_snps_by_list(EqtlData& eqtl, const std::string& file);
// Keeps the included SNPs within window_kb Kb of the named SNP (any row) or of
// the named probe (among the included probes), on its chromosome.
void extract_snps_in_window(EqtlData& eqtl, const std::string& name, int window_kb, WindowCentre kind);
// The include list becomes the one row of the named SNP, whatever it held.
void extract_single_snp(EqtlData& eqtl, const std::string& name);
// Keeps the included SNPs between the two named SNPs (either order), which
// must share a chromosome.
void extract_snps_between_snps(EqtlData& eqtl, const std::string& first, const std::string& last);
// Keeps the included SNPs on chr between lower_kb and upper_kb Kb (either order).
void extract_snps_by_kb_range(EqtlData& eqtl, int chr, int lower_kb, int upper_kb);
// Keeps the included SNPs on chr with lower_bp <= bp <= upper_bp; the count
// line names the Kb bounds given, whole Kb that cover the region.
void extract_snps_in_region(EqtlData& eqtl, int chr, int64_t lower_bp, int64_t upper_bp, int lower_kb, int upper_kb);
// Drops the included SNPs named in the list file; the rest ascending.
void exclude_snps_by_list(EqtlData& eqtl, const std::string& file);
// GWAS forms: the include list becomes every GWAS row named in the file
// (ascending), or loses the named rows.
void extract_gwas_snps_by_list(GwasData& gwas, const std::string& file);
void exclude_gwas_snps_by_list(GwasData& gwas, const std::string& file);

// ---- Probe operations (probe_selection.cpp) ----

// Keeps the included probes on chromosome chr, in include order.
void extract_probes_by_chromosome(EqtlData& eqtl, int chr);
// Keeps the included probes named in the list file, ascending.
void extract_probes_by_list(EqtlData& eqtl, const std::string& file);
// Keeps the included probes whose gene text equals a listed gene or, when it
// splits (blank, comma, tab, semicolon) into two or more names, holds one.
void extract_probes_by_gene_list(EqtlData& eqtl, const std::string& file);
// Keeps the included probes within window_kb Kb of the named probe (any row).
void extract_probes_in_window(EqtlData& eqtl, const std::string& probe, int window_kb);
// The include list becomes the one named probe; confirm prints "NAME is extracted. ".
void extract_single_probe(EqtlData& eqtl, const std::string& probe, bool confirm);
// Keeps the included probes between the two named probes (same chromosome).
void extract_probes_between_probes(EqtlData& eqtl, const std::string& first, const std::string& last);
// Keeps the included probes on chr between lower_kb and upper_kb Kb.
void extract_probes_by_kb_range(EqtlData& eqtl, int chr, int lower_kb, int upper_kb);
// Keeps the included probes on chr with lower_bp <= bp <= upper_bp; the count
// line names the Kb bounds given, as extract_probes_by_kb_range's does.
void extract_probes_in_region(EqtlData& eqtl, int chr, int64_t lower_bp, int64_t upper_bp, int lower_kb, int upper_kb);
// Keeps the included probes whose whole gene text equals gene.
void extract_probes_by_gene(EqtlData& eqtl, const std::string& gene);
// Drops the included probes named in the list file, in include order.
void exclude_probes_by_list(EqtlData& eqtl, const std::string& file);
// Drops one included probe; warns and changes nothing when it is not included.
void exclude_single_probe(EqtlData& eqtl, const std::string& probe);

// ---- SNP-probe pair file (snp_probe_pairs.cpp) ----

// Reads "SNP probe" lines: probes gets the probe names in file order, pairs
// probe -> SNP. Ends the run on an unreadable file, a line without exactly two
// fields (blank lines included) or a probe listed twice.
void read_snp_probe_pairs(const std::string& file, std::vector<std::string>& probes, SnpProbePairMap& pairs);
// Reads the pair file into pairs and keeps the included probes it lists, ascending.
void extract_probes_by_snp_probe_pairs(EqtlData& eqtl, const std::string& file, SnpProbePairMap& pairs);
