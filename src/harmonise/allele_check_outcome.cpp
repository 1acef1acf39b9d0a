// Allele harmonisation of an outcome QTL data set to an exposure QTL data set
// (the anchor), with or without a PLINK reference.
#include <algorithm>
#include <cstdio>

#include "common/error.h"
#include "common/value_text.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/allele_match_internal.h"
#include "harmonise/name_lookup_internal.h"

using namespace harmonise_detail;

namespace {

// Recodes an outcome QTL data set to the alleles of an exposure, matching SNPs by name with or
// without a PLINK reference. Both checks gather the common rows first, throw when there are none,
// and then clear the include lists and refill them in step. Swapped outcome rows are only flagged
// in that loop; one later step exchanges their alleles, flips their frequencies and negates their
// effects. The alignment step belongs after the check with a reference and after the reference has
// been compacted, since it reads the reference include entries as positions in the other two
// lists.
struct CommonSnp {
    int ref_row;
    int outcome_row;
    int exposure_row;
};

// Negates the stored effect of every flagged SNP row in every probe; standard
// errors are never touched.
void negate_flagged_effects(EqtlData& outcome, const std::vector<char>& flagged) {
    // Effects are held by probe and each value names its SNP row, so a flip has to look through
    // the values of every probe. Working from flags lets one sweep serve all swapped SNPs. A value
    // whose row lies beyond the flag vector is left alone.
    for (uint64_t q = 0; q < outcome.probe_num; ++q)
        for (auto& v : changeable_probe_values(outcome, q))
            if (v.snp() < flagged.size() && flagged[v.snp()]) v.beta() = -v.beta();
}

// Recodes the outcome at every flagged SNP row to the exposure's alleles.
void flip_outcome_snps(EqtlData& outcome, const std::vector<char>& flagged) {
    bool any = false;
    for (size_t s = 0; s < flagged.size(); ++s) {
        // A flag belongs to a row, so a row that was flagged more than once is still flipped only
        // once.
        if (!flagged[s]) continue;
        any = true;
        swap_texts(outcome.snp_allele1, s, outcome.snp_allele2, s);
        outcome.snp_freq[s] = flip_freq(outcome.snp_freq[s]);
    }
    // The sweep over all probes is skipped when no SNP was swapped.
    if (any) negate_flagged_effects(outcome, flagged);
}

// True as soon as one of the three include lists is shorter than its SNP count. A list of full
// length counts as not narrowed, whatever its order.
bool any_narrowed(const BfileData& ref, const EqtlData& outcome, const EqtlData& exposure) {
    return ref.snp_include.size() < static_cast<size_t>(ref.snp_num) || outcome.snp_include.size() < outcome.snp_num ||
           exposure.snp_include.size() < exposure.snp_num;
}

// Reference SNPs present in the outcome and the exposure, in reference order;
// throws the texts of the two ways when a step finds nothing.
std::vector<CommonSnp> find_common_snps(const BfileData& ref, const EqtlData& outcome, const EqtlData& exposure,
                                        bool narrowed) {
    // One flag governs all three data sets: if any list is narrowed, both finders are given their
    // include lists and the reference is walked through its own.
    const RowFinder out_rows(outcome.snp_name, outcome.snp_map, narrowed ? &outcome.snp_include : nullptr);
    const RowFinder exp_rows(exposure.snp_name, exposure.snp_map, narrowed ? &exposure.snp_include : nullptr);
    const size_t n = narrowed ? ref.snp_include.size() : ref.snp_name.size();
    // Turns a position in the walk into a reference row: with the include list {4, 7, 9}, position
    // 2 is row 9; when nothing is narrowed it is row 2.
    auto ref_row = [&](size_t i) { return narrowed ? ref.snp_include[i] : static_cast<int>(i); };
    std::vector<CommonSnp> common;
    // Counted apart from the full matches so that the error can tell a reference that shares
    // nothing with the outcome from one where only the exposure is lacking.
    size_t with_outcome = 0;
    visit_name_hashes(
        n, [&](size_t i) -> std::string_view { return ref.snp_name[ref_row(i)]; },
        [&](uint64_t h) {
            out_rows.prefetch(h);
            exp_rows.prefetch(h);
        },
        [&](size_t i, uint64_t h) {
            const int r = ref_row(i);
            const int o = out_rows.row_of(ref.snp_name[r], h);
            if (o < 0) return;
            ++with_outcome;
            const int x = exp_rows.row_of(ref.snp_name[r], h);
            if (x >= 0) common.push_back({r, o, x});
        });
    // Must be tested before the check for an empty result, which is also true in this case and
    // would hide the more exact message.
    if (with_outcome == 0)
        throw_message(narrowed ? "Error: no common SNPs between PLink data and eTrait data."
                               : "Error: no common SNPs between PLink data and GWAS data.");
    if (common.empty()) throw_message("Error: no common SNPs found.");
    return common;
}

}  // namespace

// When names are shared but no alleles match, nothing is thrown and the three include lists end up
// empty.
void check_reference_outcome_exposure_alleles(BfileData& ref, EqtlData& outcome, EqtlData& exposure) {
    std::printf(
        "Checking the consistency of the alleles of each SNP between pairwise data sets "
        "(including the GWAS summary data, the eQTL summary data and the LD reference data).\n\n");
    const std::vector<CommonSnp> common =
        find_common_snps(ref, outcome, exposure, any_narrowed(ref, outcome, exposure));
    // The search above has already read the old lists, and its result holds rows rather than list
    // positions, so it stays valid once they are cleared.
    ref.snp_include.clear();
    outcome.snp_include.clear();
    exposure.snp_include.clear();
    // Sized by the stored outcome rows, not by the common SNPs, because it is indexed by row.
    std::vector<char> flagged(outcome.snp_name.size(), 0);
    double threshold = 0;
    const int total = static_cast<int>(common.size());
    for (int i = 0; i < total; ++i) {
        show_progress_percent(i, threshold, total);
        const CommonSnp& c = common[i];
        const std::string_view q1 = exposure.snp_allele1[c.exposure_row];
        const std::string_view q2 = exposure.snp_allele2[c.exposure_row];
        const AlleleMatch rm = compare_alleles(ref.allele1[c.ref_row], ref.allele2[c.ref_row], q1, q2);
        if (rm == AlleleMatch::none) continue;
        const AlleleMatch om =
            compare_alleles(outcome.snp_allele1[c.outcome_row], outcome.snp_allele2[c.outcome_row], q1, q2);
        if (om == AlleleMatch::none) continue;
        // Only noted here; the outcome alleles stay as they are until the loop is over, so later
        // comparisons still see the original texts.
        if (om == AlleleMatch::swapped) flagged[c.outcome_row] = 1;
        // Done only after both allele tests have passed, so a SNP dropped because of the outcome
        // leaves the reference unchanged.
        if (rm == AlleleMatch::swapped) swap_ref_allele(ref, static_cast<size_t>(c.ref_row));
        ref.snp_include.push_back(c.ref_row);
        outcome.snp_include.push_back(c.outcome_row);
        exposure.snp_include.push_back(c.exposure_row);
    }
    flip_outcome_snps(outcome, flagged);
    std::printf("%s SNPs are included after allele check. \n", size_to_string(ref.snp_include.size()).c_str());
    // Comes last because the reference include list must be final by then. The outcome and
    // exposure maps are not narrowed here.
    narrow_reference_map(ref);
}

// Each k is a position in the current outcome and exposure lists, not a row: reference entries {0,
// 2} with outcome list {5, 8, 11} keep {5, 11}. The new lists are built aside, so a throw leaves
// the old ones whole.
void align_outcome_exposure_to_reference(const BfileData& ref, EqtlData& outcome, EqtlData& exposure) {
    std::vector<int> new_outcome;
    std::vector<int> new_exposure;
    new_outcome.reserve(ref.snp_include.size());
    new_exposure.reserve(ref.snp_include.size());
    for (int k : ref.snp_include) {
        if (k < 0 || static_cast<size_t>(k) >= outcome.snp_include.size() ||
            static_cast<size_t>(k) >= exposure.snp_include.size())
            throw_message(
                format_text("Error: the reference SNP at position %d is not in the outcome and exposure SNP "
                            "lists.",
                            k));
        new_outcome.push_back(outcome.snp_include[k]);
        new_exposure.push_back(exposure.snp_include[k]);
    }
    outcome.snp_include.swap(new_outcome);
    exposure.snp_include.swap(new_exposure);
}

// The exposure sets the order of the kept SNPs, and its alleles, frequencies and effects are not
// changed.
void check_outcome_exposure_alleles(EqtlData& outcome, EqtlData& exposure) {
    std::printf(
        "Checking the consistency of the alleles of each SNP between pairwise data sets "
        "(including the outcome eQTL summary data and the exposure eQTL summary data ).\n \n");
    // One narrowed list is enough to make both sides go by their include lists.
    const bool narrowed =
        outcome.snp_include.size() < outcome.snp_num || exposure.snp_include.size() < exposure.snp_num;
    const RowFinder out_rows(outcome.snp_name, outcome.snp_map, narrowed ? &outcome.snp_include : nullptr);
    std::vector<std::pair<int, int>> common;  // (outcome row, exposure row)
    const size_t n = narrowed ? exposure.snp_include.size() : exposure.snp_name.size();
    auto exp_row = [&](size_t i) { return narrowed ? exposure.snp_include[i] : static_cast<int>(i); };
    visit_name_hashes(
        n, [&](size_t i) -> std::string_view { return exposure.snp_name[exp_row(i)]; },
        [&](uint64_t h) { out_rows.prefetch(h); },
        [&](size_t i, uint64_t h) {
            const int x = exp_row(i);
            const int o = out_rows.row_of(exposure.snp_name[x], h);
            if (o >= 0) common.emplace_back(o, x);
        });
    // Thrown before the lists are cleared, so both data sets are still as they were passed in.
    if (common.empty()) throw_message("Error: no SNPs in common.");
    outcome.snp_include.clear();
    exposure.snp_include.clear();
    std::vector<char> flagged(outcome.snp_name.size(), 0);
    for (const auto& [o, x] : common) {
        const AlleleMatch m = compare_alleles(outcome.snp_allele1[o], outcome.snp_allele2[o], exposure.snp_allele1[x],
                                              exposure.snp_allele2[x]);
        if (m == AlleleMatch::none) continue;
        if (m == AlleleMatch::swapped) flagged[o] = 1;
        outcome.snp_include.push_back(o);
        exposure.snp_include.push_back(x);
    }
    // Runs after the loop, since it changes the allele texts that the loop compares.
    flip_outcome_snps(outcome, flagged);
    std::printf("%ld SNPs are included after allele check. \n", as_long(outcome.snp_include.size()));
}
