// The per-probe workspace of the test engine and the operations on its
// position lists: the cis-region fillers, the top-|z| cut, copies and subsets,
// and the pairwise LD pruning rule.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <string>
#include <vector>

struct BfileData;
struct GwasData;
struct EqtlData;
struct LdSnpInfo;

// One probe's region: thirteen parallel per-SNP vectors plus the probe. Entry k
// of every vector describes the same SNP; k is a "position".
struct ProbeWorkspace {
    int32_t probe_chr = 0;
    int32_t probe_index = 0;
    std::vector<double> b_eqtl;   // QTL effect (stored float widened)
    std::vector<double> se_eqtl;  // its standard error
    std::vector<double> freq;     // effect-allele frequency (-9: none)
    std::vector<double> b_gwas;   // GWAS effect of the same SNP row
    std::vector<double> se_gwas;
    std::vector<double> p_gwas;      // GWAS p-value as read
    std::vector<double> z_eqtl;      // b/se divided in single precision
    std::vector<int32_t> snp_index;  // aligned SNP row (QTL = GWAS = reference position)
    std::vector<int32_t> snp_bp;
    std::vector<int32_t> snp_chr;
    std::vector<std::string> snp_name;
    std::vector<std::string> a1;
    std::vector<std::string> a2;

    size_t size() const { return b_eqtl.size(); }
};

// 0-based positions into the per-SNP vectors of one workspace.
using PositionList = std::vector<int32_t>;

// Empties the thirteen vectors, keeping their storage; probe_chr and probe_index stay.
void clear_probe_workspace(ProbeWorkspace& ws);

// Appends the cis SNPs of probe ws.probe_index (same chromosome, |probe bp - SNP bp|
// <= window_bp, a usable QTL pair and a usable GWAS standard error), in stored
// order (sparse) or ascending SNP row (dense). The frequency is the QTL one when
// use_qtl_freq, else half the reference's mean count. Returns the position of the
// last SNP named target_snp, or -9 (also when target_snp is empty).
int32_t fill_probe_workspace_cis(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                 ProbeWorkspace& ws, const std::string& target_snp, int64_t window_bp,
                                 bool use_qtl_freq);
// The same with the frequency from the LD file's SNP table (its allele-1
// frequency at LdSnpInfo::snp_include[row]) unless use_qtl_freq.
int32_t fill_probe_workspace_cis_ld_file(const LdSnpInfo& reference, const GwasData& gwas, const EqtlData& qtl,
                                         ProbeWorkspace& ws, const std::string& target_snp, int64_t window_bp,
                                         bool use_qtl_freq);

// The cis fill of fill_probe_workspace_cis (no target) keeping only the SNPs
// whose z^2 (b / se in double precision) is at least z2_floor, in their order,
// for a caller that reads no other SNP but the one max_abs_index picks from
// the z of the whole fill. Returns true when max_abs_index over the kept z
// picks that same SNP (or the whole fill is empty); otherwise the caller
// needs the whole fill.
bool fill_probe_workspace_cis_strong(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                     ProbeWorkspace& ws, int64_t window_bp, bool use_qtl_freq, double z2_floor);

// What fill_probe_workspace_cis would append for probe row p, without
// appending it: the number of SNPs and the row and z (b / se in double
// precision) of the one max_abs_index picks from their z. Only for data
// without hybridisation regions (their technical eQTL would be shown).
struct CisRegionSummary {
    size_t count = 0;
    int32_t top_row = -1;
    double top_z = 0;
};
CisRegionSummary summarise_probe_cis(const GwasData& gwas, const EqtlData& qtl, int p, int64_t window_bp);

// The largest (b / se)^2, formed in double precision, over the stored QTL pairs
// of probe row p that the cis fillers can take (window and pair rules, GWAS
// data not consulted); -1 when there is none. It bounds the z^2 of every SNP
// a cis fill of the probe appends.
double strongest_cis_z_squared(const EqtlData& qtl, int p, int64_t window_bp);
// Two largest (b / se)^2 of probe row p's stored pairs on SNP rows of the
// include list, from one pass over its values: `usable` is
// strongest_cis_z_squared; `finite` takes every pair with a finite z whose SNP
// lies on the probe's chromosome within [max(0, bp - window), bp + window]
// (the rule of the count of probes with a cis eQTL). -1 where none is taken.
struct CisZSquared {
    double usable = -1;
    double finite = -1;
};
CisZSquared cis_z_squared(const EqtlData& qtl, int p, int64_t window_bp);

// The SNP a region is centred on: its aligned SNP row, position and chromosome.
struct RegionCentre {
    int32_t row = -1;
    int32_t bp = 0;
    int32_t chr = 0;
};
// Appends the SNPs of probe ws.probe_index on the centre's chromosome within
// window_bp of its position (usable QTL pair and GWAS data), whatever the
// probe's own position: in stored order (sparse), or dense rows from the
// centre row down to 0 and then upward. Returns the position of the first SNP
// named target_snp, or, with no name, of the last SNP at the centre's
// position; -9 when there is none. No technical-eQTL exclusion.
int32_t fill_probe_workspace_around_snp(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                        ProbeWorkspace& ws, const RegionCentre& centre, const std::string& target_snp,
                                        int64_t window_bp, bool use_qtl_freq);
// The same with the frequency from the LD file's SNP table.
int32_t fill_probe_workspace_around_snp_ld_file(const LdSnpInfo& reference, const GwasData& gwas, const EqtlData& qtl,
                                                ProbeWorkspace& ws, const RegionCentre& centre,
                                                const std::string& target_snp, int64_t window_bp, bool use_qtl_freq);
// Appends the SNPs with from_bp <= bp <= to_bp on the chromosome of both the
// probe and ws.probe_chr that have a usable QTL pair; the GWAS standard error
// is not tested. Dense data with an empty reference include list give nothing.
// Returns the position of the SNP named target_snp, or -9.
int32_t fill_probe_workspace_bp_range(const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                                      ProbeWorkspace& ws, const std::string& target_snp, int64_t from_bp, int64_t to_bp,
                                      bool use_qtl_freq);

// Reads the probe hybridisation regions of path (chromosome, probe, start,
// end per line) into qtl.hybridization_start/end (probe_num entries, -9 for
// probes without a line; a later line of a probe wins). Lines of unknown
// probes are skipped. Ends the run (status 1, stdout) on an unreadable file, a
// line with fewer than four fields, a start or end that is not a whole number,
// a negative start or end, or a start after its end. The cis fillers then
// leave out and show every SNP inside its probe's region.
void read_probe_hybridization_regions(EqtlData& qtl, const std::string& path);

// Keeps the n positions with the largest |z_eqtl| (ties: larger position first),
// ordered by decreasing rank; a list of at most n (or a negative n) is left as it is.
void keep_top_snps_by_abs_z(const ProbeWorkspace& ws, PositionList& positions, int32_t n);
// Appends entry positions[k] of every per-SNP vector of src to dst, and copies the probe.
void copy_probe_workspace_subset(const ProbeWorkspace& src, const PositionList& positions, ProbeWorkspace& dst);
// Replaces the workspace by its entries at positions, in list order.
void subset_probe_workspace(ProbeWorkspace& ws, const PositionList& positions);
// The same, and the genotype matrix's columns follow the workspace entries.
void subset_probe_workspace_with_genotypes(ProbeWorkspace& ws, const PositionList& positions,
                                           Eigen::MatrixXd& genotypes);
// Positions (ascending, unique) to drop so that no pair of the leading n x n block of
// ld keeps |r| > threshold: in every such pair the member in more pairs goes, the
// earlier one on equal counts. removed is filled from empty.
void find_ld_pruned_snps(const Eigen::MatrixXd& ld, double threshold, int32_t n, PositionList& removed);
