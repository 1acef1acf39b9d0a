/*
 * Brings the effects of two data sets onto the same allele before plotting, and copies the tables
 * of data sets. Both checks pair SNPs by name and compare their allele pairs: equal pairs stay,
 * swapped pairs have one side's effect negated, and other pairs are dropped. Dropping only
 * shortens the include lists, so row numbers stay valid and a caller that walks all rows must
 * compact the data afterwards. The GWAS check changes the GWAS effects, while the check of two QTL
 * sets changes the first set.
 */
#include "plot/plot_harmonise.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/str_func.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "genotype/bfile.h"

namespace {

// The ids of the included SNPs in include order (all rows when `all`).
std::vector<std::string> snp_ids(const EqtlData& e, bool all) {
    if (all) return e.snp_name.to_strings();
    std::vector<std::string> ids;
    ids.reserve(e.snp_include.size());
    for (int s : e.snp_include) ids.push_back(e.snp_name[static_cast<size_t>(s)]);
    return ids;
}

// Narrowing is recognised by the count alone: an include list as long as the SNP table is taken to
// mean all rows.
bool include_narrowed(const EqtlData& e) { return e.snp_include.size() < e.snp_num; }

// How the allele pair (a1, a2) of one side meets the pair (b1, b2) of the other.
enum class AlleleMatch { Same, Swapped, Failed };

// The comparison is exact text, with no change of case or strand. A/G against G/A is swapped,
// while A/G against T/C fails.
AlleleMatch match_alleles(const std::string& a1, const std::string& a2, const std::string& b1, const std::string& b2) {
    if (a1 == b1 && a2 == b2) return AlleleMatch::Same;
    if (a1 == b2 && a2 == b1) return AlleleMatch::Swapped;
    return AlleleMatch::Failed;
}

// Leaves include without the failed rows: 2, 5, 7 with 5 failed becomes 2, 7. With no failures the
// list is not touched.
void drop_rows(std::vector<int>& include, const std::vector<int>& failed) {
    if (failed.empty()) return;
    std::vector<int> kept;
    StrFunc::int_set_difference(failed, include, kept);
    include.swap(kept);
}

}  // namespace

// The QTL alleles are the standard here, and only the sign of the GWAS effect is adapted; the GWAS
// allele columns stay as they were. QTL effects need not be loaded yet, as they are neither read
// nor changed.
void check_gwas_eqtl_alleles_for_plot(GwasData& gwas, EqtlData& eqtl) {
    std::printf("Checking the consistency of SNP alleles between GWAS summary data and eQTL summary data...\n");
    const std::vector<std::string> candidates = snp_ids(eqtl, !include_narrowed(eqtl));
    std::vector<int> g, e;
    // All GWAS rows are searched whatever gwas.snp_include says, so a caller that has narrowed the
    // GWAS data must compact it first.
    StrFunc::match_present_names(candidates, gwas.snp_name, g);
    if (g.empty()) throw_message("Error: no common SNPs found.");
    std::vector<std::string> shared;
    // Looking up the names of the matched GWAS rows, in their order, makes e[k] and g[k] the QTL
    // row and the GWAS row of the same SNP.
    shared.reserve(g.size());
    for (int r : g) shared.push_back(gwas.snp_name[static_cast<size_t>(r)]);
    StrFunc::match_names(shared, eqtl.snp_name, e);
    std::vector<int> failed_qtl, failed_gwas;
    for (size_t k = 0; k < g.size(); ++k) {
        const size_t q = static_cast<size_t>(e[k]), w = static_cast<size_t>(g[k]);
        switch (match_alleles(eqtl.snp_allele1[q], eqtl.snp_allele2[q], gwas.allele1[w], gwas.allele2[w])) {
            case AlleleMatch::Same:
                break;
            case AlleleMatch::Swapped:
                // If the QTL pair is A/G and the GWAS pair G/A, an effect of 0.2 becomes -0.2. The
                // standard error has no direction and stays.
                gwas.beta[w] = -gwas.beta[w];
                break;
            case AlleleMatch::Failed:
                failed_qtl.push_back(e[k]);
                failed_gwas.push_back(g[k]);
                break;
        }
    }
    // Only SNPs that failed the allele comparison are removed. A SNP present in just one of the
    // data sets stays on its include list.
    drop_rows(eqtl.snp_include, failed_qtl);
    drop_rows(gwas.snp_include, failed_gwas);
    std::printf(
        "%ld SNPs failed in allele check and have been excluded. Total %ld SNPs left in GWAS summary dataset and %ld "
        "SNPs left in eQTL summary dtaset.\n",
        static_cast<long>(failed_qtl.size()), static_cast<long>(gwas.snp_include.size()),
        static_cast<long>(eqtl.snp_include.size()));
}

// The second data set is the standard, and the first has its stored effects changed in place. The
// first set's effects must therefore be loaded before the call, since those read later would miss
// the sign change.
void check_eqtl_eqtl_alleles_for_plot(EqtlData& first, EqtlData& second) {
    std::printf("Checking the consistency of SNP allelesbetween 2 eQTL summary datasets. \n");
    // If either side is narrowed, both are compared through their include lists; otherwise the
    // whole name columns are used.
    const bool narrowed = include_narrowed(first) || include_narrowed(second);
    std::vector<std::string> shared;
    StrFunc::common_names(snp_ids(second, !narrowed), snp_ids(first, !narrowed), shared);
    if (shared.empty()) throw_message("Error: no SNPs in common.");
    std::vector<int> s, f;
    StrFunc::match_names(shared, second.snp_name, s);
    StrFunc::match_names(shared, first.snp_name, f);
    std::vector<int> failed_second, failed_first;
    // The marks are indexed by SNP row of the first data set, the same number that its stored
    // values carry, so the pass below needs one lookup per value.
    std::vector<char> flip(first.snp_name.size(), 0);
    bool any_flip = false;
    for (size_t k = 0; k < shared.size(); ++k) {
        const size_t a = static_cast<size_t>(s[k]), b = static_cast<size_t>(f[k]);
        switch (
            match_alleles(second.snp_allele1[a], second.snp_allele2[a], first.snp_allele1[b], first.snp_allele2[b])) {
            case AlleleMatch::Same:
                break;
            case AlleleMatch::Swapped:
                flip[b] = 1;
                any_flip = true;
                break;
            case AlleleMatch::Failed:
                failed_second.push_back(s[k]);
                failed_first.push_back(f[k]);
                break;
        }
    }
    // One pass over the stored effects of every probe: a swapped SNP's effect
    // changes sign wherever a probe holds a present pair of it.
    if (any_flip) {
        // Sparse storage keeps two offsets per probe, so 10 offsets mean 5 probes; dense storage
        // has one entry of dense_beta per probe.
        const uint64_t probes = first.is_sparse() ? first.sparse_offsets.size() / 2 : first.dense_beta.size();
        for (uint64_t p = 0; p < probes; ++p)
            for (const auto& v : changeable_probe_values(first, p))
                if (v.snp() < flip.size() && flip[v.snp()]) v.beta() = -v.beta();
    }
    drop_rows(second.snp_include, failed_second);
    drop_rows(first.snp_include, failed_first);
    std::printf(
        "%ld SNPs failed in allele check and have been excluded. Total %ld SNPs left in one eQTL summary dataset and "
        "%ld SNPs left in another eQTL summary dtaset.\n",
        static_cast<long>(failed_first.size()), static_cast<long>(first.snp_include.size()),
        static_cast<long>(second.snp_include.size()));
}

// Copies the probe and SNP tables, include lists, maps and counts. The stored effects, such as
// dense_beta and sparse_offsets, are not among the copied members, so the target keeps whatever it
// held there. A new member of EqtlData is carried over only if it gets its own line here.
void copy_eqtl_data(const EqtlData& from, EqtlData& to) {
    if (&from == &to) return;
    to.probe_chr = from.probe_chr;
    to.probe_name = from.probe_name;
    to.probe_gd = from.probe_gd;
    to.probe_bp = from.probe_bp;
    to.probe_gene = from.probe_gene;
    to.probe_orientation = from.probe_orientation;
    to.probe_include = from.probe_include;
    to.probe_map = from.probe_map;
    to.snp_chr = from.snp_chr;
    to.snp_name = from.snp_name;
    to.snp_gd = from.snp_gd;
    to.snp_bp = from.snp_bp;
    to.snp_allele1 = from.snp_allele1;
    to.snp_allele2 = from.snp_allele2;
    to.snp_include = from.snp_include;
    to.snp_map = from.snp_map;
    to.snp_freq = from.snp_freq;
    to.probe_num = from.probe_num;
    to.snp_num = from.snp_num;
    to.value_num = from.value_num;
}

// The include list is copied along with the columns that it indexes, so the copy keeps the same
// selection. Copying onto itself does nothing.
void copy_gwas_data(const GwasData& from, GwasData& to) {
    if (&from == &to) return;
    to.snp_num = from.snp_num;
    to.snp_name = from.snp_name;
    to.snp_bp = from.snp_bp;
    to.allele1 = from.allele1;
    to.allele2 = from.allele2;
    to.freq = from.freq;
    to.beta = from.beta;
    to.se = from.se;
    to.p = from.p;
    to.n = from.n;
    to.snp_include = from.snp_include;
}

// snp_include and indi_keep hold selections over the SNP and individual columns, so they have to
// be copied together with them. As in the other copies, a member without a line here keeps its old
// value in the target.
void copy_bfile_data(const BfileData& from, BfileData& to) {
    if (&from == &to) return;
    to.autosome_num = from.autosome_num;
    to.snp_chr = from.snp_chr;
    to.snp_name = from.snp_name;
    to.snp_map = from.snp_map;
    to.snp_cm = from.snp_cm;
    to.snp_bp = from.snp_bp;
    to.allele1 = from.allele1;
    to.allele2 = from.allele2;
    to.ref_swapped = from.ref_swapped;
    to.snp_num = from.snp_num;
    to.snp_include = from.snp_include;
    to.fid = from.fid;
    to.iid = from.iid;
    to.indi_map = from.indi_map;
    to.father_id = from.father_id;
    to.mother_id = from.mother_id;
    to.sex = from.sex;
    to.phenotype = from.phenotype;
    to.indi_num = from.indi_num;
    to.indi_keep = from.indi_keep;
    to.mu = from.mu;
}
