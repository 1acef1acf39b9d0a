// Allele checks with an LD file as the reference, and without a reference.
#include <cstdio>

#include "common/error.h"
#include "data/summary_data.h"
#include "genotype/ld_file.h"
#include "harmonise/allele_check.h"
#include "harmonise/allele_match_internal.h"
#include "harmonise/freq_check.h"
#include "harmonise/name_lookup_internal.h"

using namespace harmonise_detail;

namespace {

// Matches SNPs by name across data sets, tests them against the QTL coding, and recodes the GWAS
// side and the LD file where their alleles are swapped. The check with an LD file is a single
// pass: a row is recoded as soon as it has passed its tests, while the kept rows, new name maps
// and signs gather in one state object that replaces the old lists and maps at the end. The two
// checks without a reference collect the common row pairs first and throw if there are none,
// before they clear an include list or flip an effect.
struct LdCheckCounts {
    int in_common = 0;
    int failed_maf = 0;
    int failed_allele = 0;
    int failed_freq = 0;
};

// What the pass gathers: the counters, the kept lists and maps, the signs.
struct LdCheckState {
    double maf;
    double diff_freq;
    LdCheckCounts counts;
    // Appended together, so entry k of the three lists is the same SNP, given as a row of its own
    // data set.
    std::vector<int> ld, gwas, eqtl;
    NameMap ld_map;
    NameIndex gwas_map, eqtl_map;
    // Indexed by LD-file row, not by kept SNP; a row that is rejected or never looked up keeps its
    // starting value 1.
    std::vector<int8_t> sign;
};

// A frequency in the anchor's coding: flipped when the alleles were swapped.
double in_anchor_coding(double f, AlleleMatch m) { return m == AlleleMatch::swapped ? flip_freq(f) : f; }

// Tests one SNP (LD row l, GWAS row g, QTL row e); on success recodes the LD
// row and the GWAS row to the QTL alleles and records it in the state.
void check_one_ld_snp(LdSnpInfo& ld, GwasData& gwas, const EqtlData& eqtl, int l, int g, int e, LdCheckState& st) {
    const double maf = st.maf;
    LdCheckCounts& counts = st.counts;
    const double a = ld.snp_freq[l];
    const double b = gwas.freq[g];
    const double c = eqtl.snp_freq[e];
    // Tests the rarer allele from both sides: with maf 0.01, a = 0.005 and a = 0.995 both fail. A
    // frequency of zero or below skips this test and goes on to the allele check.
    if (a > 0 && (maf > a || maf > 1 - a)) {
        ++counts.failed_maf;
        return;
    }
    const std::string_view q1 = eqtl.snp_allele1[e];
    const std::string_view q2 = eqtl.snp_allele2[e];
    const AlleleMatch lm = compare_alleles(ld.snp_allele1[l], ld.snp_allele2[l], q1, q2);
    // A mismatch in the LD file already gives none here, so a SNP that fails on either side is
    // counted once.
    const AlleleMatch gm =
        lm == AlleleMatch::none ? AlleleMatch::none : compare_alleles(gwas.allele1[g], gwas.allele2[g], q1, q2);
    if (gm == AlleleMatch::none) {
        ++counts.failed_allele;
        return;
    }
    // The flips here serve the comparison only: an LD frequency of 0.7 on swapped alleles is
    // compared as 0.3. Nothing stored has changed yet, so a rejected SNP leaves its rows as they
    // were.
    if (any_freq_pair_differs(in_anchor_coding(a, lm), in_anchor_coding(b, gm), c, st.diff_freq)) {
        ++counts.failed_freq;
        return;
    }
    st.ld.push_back(l);
    st.gwas.push_back(g);
    st.eqtl.push_back(e);
    st.ld_map.emplace(eqtl.snp_name[e].view(), l);
    st.gwas_map.insert(gwas.snp_name, g);  // the same name, found through the GWAS map
    st.eqtl_map.insert(eqtl.snp_name, e);
    if (lm == AlleleMatch::swapped) {
        std::swap(ld.snp_allele1[l], ld.snp_allele2[l]);
        ld.snp_freq[l] = flip_freq(ld.snp_freq[l]);
        ld.snp_gd[l] = -1;
        st.sign[l] = -1;
    }
    if (gm == AlleleMatch::swapped) flip_gwas_row(gwas, g);
}

}  // namespace

// An empty overlap is no error here: the include lists and maps come out empty and the returned
// vector still has one entry, 1, for each LD-file row.
std::vector<int8_t> check_ld_file_gwas_eqtl_alleles(LdSnpInfo& ld, GwasData& gwas, EqtlData& eqtl, double maf,
                                                    const double& diff_freq) {
    std::printf(
        "Checking the consistency of the alleles of each SNP between pairwise data sets "
        "(including the GWAS summary data, the eQTL summary data and the LD reference data).\n");
    // The initialiser goes by position, so it must follow the field order of LdCheckState: two
    // thresholds, the counters, three row lists, three maps, then the signs.
    LdCheckState st{maf, diff_freq, {}, {}, {}, {}, {}, {}, {}, std::vector<int8_t>(ld.snp_name.size(), 1)};
    const LdCheckCounts& counts = st.counts;
    for (int e : eqtl.snp_include) {
        const std::string_view name = eqtl.snp_name[e];
        const int g = gwas.snp_row(name);
        if (g < 0) continue;
        const auto l = ld.snp_map.find(name);
        if (l == ld.snp_map.end()) continue;
        ++st.counts.in_common;
        check_one_ld_snp(ld, gwas, eqtl, l->second, g, e, st);
    }
    // Replaced only after the loop, because the loop walks the QTL include list and looks names up
    // in the old LD and GWAS data.
    ld.snp_include.swap(st.ld);
    gwas.snp_include.swap(st.gwas);
    eqtl.snp_include.swap(st.eqtl);
    ld.snp_map.swap(st.ld_map);
    gwas.snp_map.swap(st.gwas_map);
    eqtl.snp_map.swap(st.eqtl_map);
    // With a threshold of 0 no frequency from 0 to 1 can fail the MAF test, so that count is left
    // out of the message.
    if (maf > 0)
        std::printf(
            "Total %d SNPs in common, among which %d failed in MAF threshold, %d failed in allele "
            "check and %d failed in frequency check.\n",
            counts.in_common, counts.failed_maf, counts.failed_allele, counts.failed_freq);
    else
        std::printf(
            "Total %d SNPs in common, among which %d failed in allele check and %d failed in "
            "frequency check.\n",
            counts.in_common, counts.failed_allele, counts.failed_freq);
    std::printf("%ld SNPs are finally included.\n", as_long(gwas.snp_include.size()));
    // A member of a local object is not moved on return by itself; without std::move the vector
    // would be copied.
    return std::move(st.sign);
}

// SNPs that share names but not alleles do not cause a throw: if none match, both include lists
// end up empty. The name maps are not narrowed here.
void check_gwas_eqtl_alleles(GwasData& gwas, EqtlData& eqtl) {
    std::printf(
        "Checking the consistency of the alleles of each SNP between pairwise data sets "
        "(including the GWAS summary data and the eQTL summary data).\n \n");
    // A QTL include list shorter than the SNP count is walked in its own order; otherwise the rows
    // are taken in storage order and the list is not read.
    const bool narrowed = eqtl.snp_include.size() < eqtl.snp_num;
    const RowFinder gwas_rows(gwas.snp_name, gwas.snp_map, nullptr);
    std::vector<std::pair<int, int>> common;  // (GWAS row, QTL row)
    const size_t n = narrowed ? eqtl.snp_include.size() : eqtl.snp_name.size();
    auto eqtl_row = [&](size_t i) { return narrowed ? eqtl.snp_include[i] : static_cast<int>(i); };
    visit_name_hashes(
        n, [&](size_t i) -> std::string_view { return eqtl.snp_name[eqtl_row(i)]; },
        [&](uint64_t h) { gwas_rows.prefetch(h); },
        [&](size_t i, uint64_t h) {
            const int e = eqtl_row(i);
            const int g = gwas_rows.row_of(eqtl.snp_name[e], h);
            if (g >= 0) common.emplace_back(g, e);
        });
    if (common.empty()) throw_message("Error: no SNPs in common.");
    gwas.snp_include.clear();
    eqtl.snp_include.clear();
    for (const auto& [g, e] : common) {
        const AlleleMatch m =
            compare_alleles(gwas.allele1[g], gwas.allele2[g], eqtl.snp_allele1[e], eqtl.snp_allele2[e]);
        if (m == AlleleMatch::none) continue;
        if (m == AlleleMatch::swapped) flip_gwas_row(gwas, g);
        gwas.snp_include.push_back(g);
        eqtl.snp_include.push_back(e);
    }
    std::printf("%ld SNPs are included after allele check.\n", as_long(gwas.snp_include.size()));
}

void check_gwas_eqtl_alleles_gwas_layout(GwasData& gwas, GwasData& qtl) {
    std::printf(
        "Checking the consistency of SNP alleles between GWAS summary dataset and eQTL summary "
        "dataset. \n");
    const RowFinder gwas_rows(gwas.snp_name, gwas.snp_map, nullptr);
    const RowFinder qtl_rows(qtl.snp_name, qtl.snp_map, nullptr);
    std::vector<std::pair<int, int>> common;  // (GWAS row, QTL row)
    // Goes through the QTL names in storage order without reading either include list. The QTL row
    // is looked up by name rather than taken from the loop position, so repeated names are paired
    // with one and the same row.
    for (const std::string& name : qtl.snp_name) {
        const uint64_t h = NameMap::hash_of(name);
        const int g = gwas_rows.row_of(name, h);
        if (g >= 0) common.emplace_back(g, qtl_rows.row_of(name, h));
    }
    if (common.empty()) throw_message("Error: no SNPs in common.");
    gwas.snp_include.clear();
    qtl.snp_include.clear();
    for (const auto& [g, q] : common) {
        const AlleleMatch m = compare_alleles(gwas.allele1[g], gwas.allele2[g], qtl.allele1[q], qtl.allele2[q]);
        if (m == AlleleMatch::none) continue;
        // An effect of 0.2 becomes -0.2 while the alleles and frequency keep the old coding. A
        // second run on the same data would find the alleles swapped again and undo the sign.
        if (m == AlleleMatch::swapped) gwas.beta[g] = -gwas.beta[g];
        gwas.snp_include.push_back(g);
        qtl.snp_include.push_back(q);
    }
    std::printf("%ld SNPs are included after allele check. \n", as_long(gwas.snp_include.size()));
}
