// Probe selection operations on the include list of a QTL data set.
#include <algorithm>
#include <cstdio>

#include "common/error.h"
#include "common/name_lists.h"
#include "common/str_func.h"
#include "data/summary_data.h"
#include "harmonise/name_lookup_internal.h"
#include "harmonise/selection.h"

using namespace harmonise_detail;

namespace {

// Narrows the current include list, so a row dropped by an earlier selection does not come back.
// Both ends count as inside, and lo above hi leaves the list empty.
void keep_probes_in_span(EqtlData& eqtl, int chr, int64_t lo, int64_t hi) {
    filter_rows(eqtl.probe_include, [&](int r) {
        const int64_t bp = eqtl.probe_bp[r];
        return eqtl.probe_chr[r] == chr && bp >= lo && bp <= hi;
    });
}

// Searches the whole probe table, not the include list, so a probe that an earlier selection
// dropped can still serve as a reference point. The result is a table row, the first one when the
// name repeats.
int find_probe_or_fail(const EqtlData& eqtl, const std::string& probe) {
    const int row = find_first(eqtl.probe_name, probe);
    if (row < 0) fail_stdout("ERROR: Can't find probe " + probe + " in the dataset. Please check.\n");
    return row;
}

// std::unique removes only neighbouring repeats, hence the sort first. The list comes out in
// ascending row order.
void sort_unique(std::vector<int>& rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

// True when a gene text names gene: the whole text equals it, or the text
// splits into two or more names of which one equals it.
bool gene_text_matches(std::string_view text, const std::unordered_set<std::string_view>& genes,
                       const StrFunc::FieldSeparators& seps) {
    // The whole text is tried before splitting, so a listed name is also found when the text
    // equals it exactly.
    if (genes.count(text)) return true;
    int parts = 0;
    bool hit = false;
    StrFunc::for_each_field(text, seps, [&](std::string_view part) {
        ++parts;
        if (!hit && genes.count(part)) hit = true;
    });
    // A single field does not count as a hit, which leaves such a text to the whole comparison
    // above. With B listed, the text A;B gives two parts and matches through the second.
    return parts >= 2 && hit;
}

}  // namespace

// An empty result is no error here: the count is printed as 0 and the run goes on.
void extract_probes_by_chromosome(EqtlData& eqtl, int chr) {
    filter_rows(eqtl.probe_include, [&](int r) { return eqtl.probe_chr[r] == chr; });
    std::printf("%ld probes are extracted from chromosome [%d].\n", as_long(eqtl.probe_include.size()), chr);
}

void extract_probes_by_list(EqtlData& eqtl, const std::string& file) {
    std::vector<std::string> list;
    read_name_list(file, list, "probes");
    const auto listed = name_set(list);
    // Listed names that match no included probe pass without a message; only the final count shows
    // the effect.
    filter_rows(eqtl.probe_include, [&](int r) { return listed.count(eqtl.probe_name[r]) != 0; });
    sort_unique(eqtl.probe_include);
    std::printf("%ld probes are extracted from [%s].\n", as_long(eqtl.probe_include.size()), file.c_str());
}

void extract_probes_by_gene_list(EqtlData& eqtl, const std::string& file) {
    std::vector<std::string> list;
    read_name_list(file, list, "genes");
    const auto genes = name_set(list);
    const StrFunc::FieldSeparators seps(" ,\t;\n");
    // A probe whose text names several genes stays when one of them is listed. Names must agree
    // exactly, including case.
    filter_rows(eqtl.probe_include, [&](int r) { return gene_text_matches(eqtl.probe_gene[r], genes, seps); });
    sort_unique(eqtl.probe_include);
    std::printf("%ld probes are extracted from [%s].\n", as_long(eqtl.probe_include.size()), file.c_str());
}

void extract_probes_in_window(EqtlData& eqtl, const std::string& probe, int window_kb) {
    const int row = find_probe_or_fail(eqtl, probe);
    const int64_t centre = eqtl.probe_bp[row];
    // The lower end stops at 0. A probe at 500000 with a 1000 Kb window would start at -500000, so
    // the span becomes 0 to 1500000.
    const int64_t lower = std::max<int64_t>(0, centre - kb_to_bp(window_kb));
    keep_probes_in_span(eqtl, eqtl.probe_chr[row], lower, centre + kb_to_bp(window_kb));
    std::printf("%ld probes are extracted from the region: %d Kb around [%s].\n", as_long(eqtl.probe_include.size()),
                window_kb, probe.c_str());
}

void extract_single_probe(EqtlData& eqtl, const std::string& probe, bool confirm) {
    const int row = find_first(eqtl.probe_name, probe);
    if (row < 0) fail_stdout("ERROR: Can't find probe " + probe + ". Please check.\n");
    // Replaces the list instead of narrowing it, so the probe is selected even if an earlier step
    // had dropped it.
    eqtl.probe_include.assign(1, row);
    if (confirm) std::printf("%s is extracted. \n", probe.c_str());
}

void extract_probes_between_probes(EqtlData& eqtl, const std::string& first, const std::string& last) {
    const int a = find_probe_or_fail(eqtl, first);
    const int b = find_probe_or_fail(eqtl, last);
    if (eqtl.probe_chr[a] != eqtl.probe_chr[b])
        fail_stdout("ERROR: probe " + first + " and probe " + last +
                    " are not on the same chromosome. Please check.\n");
    const int64_t bp_a = eqtl.probe_bp[a];
    const int64_t bp_b = eqtl.probe_bp[b];
    // The two probes may be named in either order: positions 900000 and 400000 give the span
    // 400000 to 900000, with both ends included.
    keep_probes_in_span(eqtl, eqtl.probe_chr[a], std::min(bp_a, bp_b), std::max(bp_a, bp_b));
    std::printf("%ld probes are extracted from probe : %s to probe %s.\n", as_long(eqtl.probe_include.size()),
                first.c_str(), last.c_str());
}

void extract_probes_by_kb_range(EqtlData& eqtl, int chr, int lower_kb, int upper_kb) {
    const int64_t lo = kb_to_bp(lower_kb);
    const int64_t hi = kb_to_bp(upper_kb);
    // Bounds of 2000 and 1000 Kb select 1000000 to 2000000 bp, while the message still shows the
    // Kb values in the order given.
    extract_probes_in_region(eqtl, chr, std::min(lo, hi), std::max(lo, hi), lower_kb, upper_kb);
}

// Only the bp bounds select, and they must come in ascending order; the Kb values serve the
// message alone.
void extract_probes_in_region(EqtlData& eqtl, int chr, int64_t lower_bp, int64_t upper_bp, int lower_kb, int upper_kb) {
    keep_probes_in_span(eqtl, chr, lower_bp, upper_bp);
    std::printf("%ld probes are extracted from probe BP: %dKb to probe BP: %dKb.\n", as_long(eqtl.probe_include.size()),
                lower_kb, upper_kb);
}

void extract_probes_by_gene(EqtlData& eqtl, const std::string& gene) {
    // Compares the whole gene text, so a probe with the text A;B is not found by gene A, unlike in
    // the gene list selection.
    filter_rows(eqtl.probe_include, [&](int r) { return eqtl.probe_gene[r] == gene; });
    std::printf("%ld probes are extracted that are mapping to gene: %s.\n", as_long(eqtl.probe_include.size()),
                gene.c_str());
}

void exclude_probes_by_list(EqtlData& eqtl, const std::string& file) {
    std::vector<std::string> list;
    read_name_list(file, list, "probes");
    const auto listed = name_set(list);
    const size_t before = eqtl.probe_include.size();
    filter_rows(eqtl.probe_include, [&](int r) { return listed.count(eqtl.probe_name[r]) == 0; });
    // The first number counts the entries that left the include list, not the names in the file.
    std::printf("%ld probes are excluded from [%s]and there are %ld probes remaining.\n",
                as_long(before - eqtl.probe_include.size()), file.c_str(), as_long(eqtl.probe_include.size()));
}

void exclude_single_probe(EqtlData& eqtl, const std::string& probe) {
    const size_t before = eqtl.probe_include.size();
    std::vector<int> kept;
    kept.reserve(before);
    for (int r : eqtl.probe_include)
        if (eqtl.probe_name[r] != probe) kept.push_back(r);
    // The list is built aside and compared by size, so an unmatched name leaves the include list
    // untouched. A probe that is in the table but already dropped from the list also gets this
    // warning.
    if (kept.size() == before) {
        std::printf("WARNING: Can't find probe %s in the dataset. Nothing to exclude.\n", probe.c_str());
        return;
    }
    eqtl.probe_include.swap(kept);
    std::printf("%s is excluded from the dataset. \n", probe.c_str());
}
