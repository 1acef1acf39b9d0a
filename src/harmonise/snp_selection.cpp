// SNP selection operations on the include list of a QTL data set, and the two
// list operations on GWAS data.
#include <algorithm>
#include <cstdio>

#include "common/error.h"
#include "common/name_lists.h"
#include "data/summary_data.h"
#include "harmonise/name_lookup_internal.h"
#include "harmonise/selection.h"

using namespace harmonise_detail;

namespace {

// Keeps the included SNPs on chr whose position lies in [lo, hi].
void keep_snps_in_span(EqtlData& eqtl, int chr, int64_t lo, int64_t hi) {
    // Both bounds are inclusive, and the position is widened to 64 bits so that it compares
    // correctly with bounds beyond the 32-bit range.
    filter_rows(eqtl.snp_include, [&](int r) {
        const int64_t bp = eqtl.snp_bp[r];
        return eqtl.snp_chr[r] == chr && bp >= lo && bp <= hi;
    });
}

// Row of the first SNP of the table named name; ends the run when absent.
int find_snp_or_fail(const EqtlData& eqtl, const std::string& name) {
    // The search covers the whole table and not the include list, so an SNP dropped by an earlier
    // selection can still be named.
    const int row = find_first(eqtl.snp_name, name);
    if (row < 0) fail_stdout("ERROR: Can't find the SNP " + name + " in the dataset. Please check.\n");
    return row;
}

// Rows of include whose names are (or, with keep_listed false, are not) in the
// list, ascending and each once.
std::vector<int> rows_by_list(const NameColumn& names, const std::vector<int>& include,
                              const std::vector<std::string>& list, bool keep_listed) {
    const auto listed = name_set(list);
    std::vector<int> rows;
    // The reserve is only a size hint; push_back still grows the vector when include repeats a
    // row.
    rows.reserve(keep_listed ? std::min(list.size(), include.size()) : include.size());
    // Comparing membership with the flag serves both directions: a listed name passes when
    // keep_listed is true, an unlisted one when it is false.
    for (int r : include)
        if ((listed.count(names[r].view()) != 0) == keep_listed) rows.push_back(r);
    // The sort puts repeated rows side by side, as unique needs, and gives the ascending order
    // callers get.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace

void extract_snps_by_chromosome(EqtlData& eqtl, int chr) {
    filter_rows(eqtl.snp_include, [&](int r) { return eqtl.snp_chr[r] == chr; });
    std::printf("%ld SNPs are extracted from chromosome [%d].\n", as_long(eqtl.snp_include.size()), chr);
}

void extract_snps_by_list(EqtlData& eqtl, const std::string& file) {
    std::vector<std::string> list;
    read_name_list(file, list, "SNPs");
    // Candidates come from the current include list, so rows removed earlier do not return, and
    // listed names without a row are skipped silently.
    eqtl.snp_include = rows_by_list(eqtl.snp_name, eqtl.snp_include, list, true);
    std::printf("%ld SNPs are extracted from [%s].\n", as_long(eqtl.snp_include.size()), file.c_str());
}

// Either kind of centre is reduced to a chromosome and a position, after which one span filter
// does the work. A missing name ends the run before the include list is touched.
void extract_snps_in_window(EqtlData& eqtl, const std::string& name, int window_kb, WindowCentre kind) {
    int64_t centre = 0;
    int chr = 0;
    if (kind == WindowCentre::snp) {
        // A centre SNP may lie outside the include list. It then only supplies the position and is
        // not added back to the selection.
        const int row = find_first(eqtl.snp_name, name);
        if (row < 0) fail_stdout("ERROR: Can't find the SNP " + name + ". Please check.\n");
        centre = eqtl.snp_bp[row];
        chr = eqtl.snp_chr[row];
    } else {
        int row = -1;
        // Unlike the SNP case, only included probes are searched, and the first match in include
        // order is used.
        for (int p : eqtl.probe_include)
            if (eqtl.probe_name[p] == name) {
                row = p;
                break;
            }
        if (row < 0) fail_stdout("ERROR: Can't find the probe " + name + ". Please check.\n");
        centre = eqtl.probe_bp[row];
        chr = eqtl.probe_chr[row];
    }
    // The lower bound is held at 0 when the window reaches past the chromosome start: a centre at
    // 1,500,000 bp with 2000 Kb gives 0 to 3,500,000.
    const int64_t lower = std::max<int64_t>(0, centre - kb_to_bp(window_kb));
    keep_snps_in_span(eqtl, chr, lower, centre + kb_to_bp(window_kb));
    std::printf("%ld SNPs are extracted from the region: %d Kb around [%s].\n", as_long(eqtl.snp_include.size()),
                window_kb, name.c_str());
}

void extract_single_snp(EqtlData& eqtl, const std::string& name) {
    const int row = find_snp_or_fail(eqtl, name);
    // The list is replaced and not filtered, so the SNP is selected even if an earlier step had
    // removed it.
    eqtl.snp_include.assign(1, row);
    std::printf("%s is extracted. \n", name.c_str());
}

void extract_snps_between_snps(EqtlData& eqtl, const std::string& first, const std::string& last) {
    const int a = find_snp_or_fail(eqtl, first);
    const int b = find_snp_or_fail(eqtl, last);
    // A span is defined on one chromosome, so this test must precede the filter, which takes its
    // chromosome from the first SNP alone.
    if (eqtl.snp_chr[a] != eqtl.snp_chr[b])
        fail_stdout("ERROR: SNP " + first + " and SNP " + last + " are not one the same chromosome. Please check.\n");
    const int64_t bp_a = eqtl.snp_bp[a];
    const int64_t bp_b = eqtl.snp_bp[b];
    // Taking the smaller and larger position lets the names come in either order. The two end SNPs
    // are kept only if they were already included.
    keep_snps_in_span(eqtl, eqtl.snp_chr[a], std::min(bp_a, bp_b), std::max(bp_a, bp_b));
    std::printf("%ld SNPs are extracted from SNP %s to SNP %s.\n", as_long(eqtl.snp_include.size()), first.c_str(),
                last.c_str());
}

void extract_snps_by_kb_range(EqtlData& eqtl, int chr, int lower_kb, int upper_kb) {
    const int64_t lo = kb_to_bp(lower_kb);
    const int64_t hi = kb_to_bp(upper_kb);
    // Only the bp bounds are put in order; the Kb values go on as given for the message. With 500
    // and 200 the filter uses 200,000 to 500,000 while the line reads 500 Kb to 200 Kb.
    extract_snps_in_region(eqtl, chr, std::min(lo, hi), std::max(lo, hi), lower_kb, upper_kb);
}

// The bounds are used as passed, so a lower bound above the upper one keeps nothing. The Kb values
// affect only the printed line.
void extract_snps_in_region(EqtlData& eqtl, int chr, int64_t lower_bp, int64_t upper_bp, int lower_kb, int upper_kb) {
    keep_snps_in_span(eqtl, chr, lower_bp, upper_bp);
    std::printf("%ld SNPs are extracted from SNP BP: %d Kb to SNP BP: %d Kb.\n", as_long(eqtl.snp_include.size()),
                lower_kb, upper_kb);
}

void exclude_snps_by_list(EqtlData& eqtl, const std::string& file) {
    std::vector<std::string> list;
    read_name_list(file, list, "SNPs");
    // The size has to be taken before the list is replaced, since the number excluded is the
    // difference.
    const size_t before = eqtl.snp_include.size();
    eqtl.snp_include = rows_by_list(eqtl.snp_name, eqtl.snp_include, list, false);
    std::printf("%ld SNPs are excluded from [%s] and there are %ld SNPs remaining.\n",
                as_long(before - eqtl.snp_include.size()), file.c_str(), as_long(eqtl.snp_include.size()));
}

void extract_gwas_snps_by_list(GwasData& gwas, const std::string& file) {
    std::vector<std::string> list;
    read_name_list(file, list, "SNPs");
    // Every row is a candidate: the current include list is not consulted.
    std::vector<int> all(gwas.snp_name.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    // Rows dropped by an earlier exclusion can come back here, so a GWAS exclusion has to run
    // after this call to have effect.
    gwas.snp_include = rows_by_list(gwas.snp_name, all, list, true);
    std::printf("%ld SNPs are extracted from [%s].\n", as_long(gwas.snp_include.size()), file.c_str());
}

void exclude_gwas_snps_by_list(GwasData& gwas, const std::string& file) {
    std::vector<std::string> list;
    read_name_list(file, list, "SNPs");
    const size_t before = gwas.snp_include.size();
    // Exclusion does start from the current include list, so rows already dropped stay out.
    gwas.snp_include = rows_by_list(gwas.snp_name, gwas.snp_include, list, false);
    std::printf("%ld SNPs are excluded from [%s] and there are %ld SNPs remaining.\n",
                as_long(before - gwas.snp_include.size()), file.c_str(), as_long(gwas.snp_include.size()));
}
