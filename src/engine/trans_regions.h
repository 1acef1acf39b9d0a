// Trans entries of one probe (QTL values of SNPs outside the probe's cis
// window) and their grouping into trans regions around significant entries.
// Shared by the trans analysis and the descriptive trans summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct EqtlData;

// One stored QTL value of a probe at a SNP outside the probe's cis window.
// The three texts are views of the QTL data set's SNP table, which outlives
// the entries of a probe; building an entry copies no text.
struct TransEntry {
    std::string_view snp_name;
    std::string_view a1;  // effect allele
    std::string_view a2;
    int32_t chr = 0;        // first sort key
    int32_t snp_index = 0;  // SNP row of the QTL data (= GWAS row once aligned)
    int32_t bp = 0;         // second sort key
    float b_eqtl = 0;
    float se_eqtl = -9;  // -9: missing
    float freq = -9;     // frequency of a1
    float b_gwas = 0;    // the GWAS columns are set by the trans analysis only
    float se_gwas = -9;
    double p_gwas = -9;  // kept in double so that tiny p-values survive
};

// The trans regions of one probe: four per-region lists and the members of
// all regions back to back (region r owns the snp_count[r] indices that
// follow those of regions 0 .. r-1). Regions are in ascending position.
struct TransRegions {
    std::vector<int32_t> member_indices;  // indices into the probe's sorted entries
    std::vector<int32_t> chr;
    std::vector<int32_t> snp_count;    // may be 0
    std::vector<int64_t> left_bound;   // bp, never below 0
    std::vector<int64_t> right_bound;  // bp

    size_t size() const { return chr.size(); }
    void clear();
};

// The entry of the QTL value (b, se) at SNP row `row` of qtl: texts viewing
// qtl's SNP table, position and chromosome, freq the .esi frequency; the GWAS
// fields keep their defaults.
TransEntry make_trans_entry(const EqtlData& qtl, size_t row, float b, float se);

// Strict ordering by chromosome, then position: true when a comes before b.
bool compare_trans_entries_by_position(const TransEntry& a, const TransEntry& b);
// Stable sort by compare_trans_entries_by_position (entries at the same place
// keep their build order); an already sorted list is left untouched.
void sort_trans_entries(std::vector<TransEntry>& entries);
// Drops the text views of every entry; the list keeps its length.
void reset_trans_entry_strings(std::vector<TransEntry>& entries);

// True when the entry lies in the probe's cis window: same chromosome and
// max(0, probe_bp - cis_window_bp) <= bp <= probe_bp + cis_window_bp.
bool trans_entry_in_cis_window(const TransEntry& e, int32_t probe_chr, int32_t probe_bp, int64_t cis_window_bp);

// Replaces regions by the trans regions of one probe's entries, which must be
// sorted by sort_trans_entries. A usable entry (se not -9) outside the cis
// window with 1-df p of (b/se)^2 at most p_threshold opens a region of
// +-trans_window_bp that grows to the right along entries with p below the
// threshold; a region whose left side reaches the previous region of the same
// chromosome is merged into it; an entry in the cis window ends the side that
// meets it. A SNP (name, a1, a2) is a member of at most one region per call.
// Prints nothing; throws nothing.
void find_trans_regions(TransRegions& regions, int32_t probe_chr, int32_t probe_bp,
                        const std::vector<TransEntry>& entries, int64_t cis_window_bp, int64_t trans_window_bp,
                        double p_threshold);
