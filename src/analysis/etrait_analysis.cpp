/*
 * Takes each eTrait probe in turn as the outcome and collects the SNPs it shares with nearby
 * exposure probes. The inputs are read once and aligned, so that one position stands for the same
 * SNP in the exposure, eTrait and reference lists; the later steps rely on this. For each eTrait
 * probe its values are copied into a GWAS-style summary, probes with too few SNPs are skipped, the
 * exposure probes within the window are listed, and the test stage gathers the common cis SNPs of
 * each. The summary lives for one eTrait probe only, while the three data sets are shared by all
 * of them.
 */
#include "analysis/etrait_analysis.h"

#include <cmath>
#include <cstdio>

#include "common/error.h"
#include "common/gamma_beta_series.h"
#include "common/value_text.h"
#include "data/probe_values.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/selection.h"

// The columns are parallel, one entry per SNP, so they are emptied together; a column left out
// here would shift against the others at the next probe. The vectors keep their capacity, which
// suits the reuse of one record across probes.
void CommonCisSnps::clear() {
    b_exposure.clear();
    se_exposure.clear();
    b_etrait.clear();
    se_etrait.clear();
    snp.clear();
    name.clear();
    chr.clear();
    a1.clear();
    a2.clear();
    bp.clear();
    freq.clear();
}

// Copies the values of one eTrait probe into summary and returns how many SNPs it got. The value
// columns are sized to the whole include list up front, while snp_name and snp_include grow by one
// per SNP taken, so only the first k entries of the value columns hold data. The freq, p and n
// columns stay zero. The caller sets snp_num from the returned count.
uint64_t build_etrait_summary(const EqtlData& etrait, int probe, GwasData& summary) {
    summary = GwasData();
    const size_t places = etrait.snp_include.size();
    summary.allele1.assign(places, "");
    summary.allele2.assign(places, "");
    summary.beta.assign(places, 0.0);
    summary.se.assign(places, 0.0);
    summary.freq.assign(places, 0.0);
    summary.p.assign(places, 0.0);
    summary.n.assign(places, 0);
    // Membership of the include list by SNP row: the list follows the
    // reference's order and need not ascend in the data set's numbering.
    std::vector<char> included(etrait.snp_num, 0);
    for (int s : etrait.snp_include)
        if (s >= 0 && static_cast<uint64_t>(s) < etrait.snp_num) included[static_cast<size_t>(s)] = 1;
    size_t k = 0;
    auto take = [&](int s, float b, float se) {
        if (k >= places) return;  // a SNP stored twice for one probe adds nothing
        summary.snp_name.push_back(etrait.snp_name[static_cast<size_t>(s)]);
        summary.allele1[k] = etrait.snp_allele1[static_cast<size_t>(s)];
        summary.allele2[k] = etrait.snp_allele2[static_cast<size_t>(s)];
        summary.beta[k] = b;
        summary.se[k] = se;
        summary.snp_include.push_back(s);
        ++k;
    };
    const auto values = probe_values(etrait, static_cast<uint64_t>(probe));
    // Sparse values are walked in stored order and filtered by the membership table, which avoids
    // a search per SNP. Otherwise the include list leads and each SNP is looked up, and one
    // without a value is passed over. The summary order can therefore differ between the two
    // branches, which is why gather_common_cis_snps looks up places by SNP index.
    if (values.sparse()) {
        for (const auto& v : values)
            if (v.snp() < included.size() && included[v.snp()]) take(static_cast<int>(v.snp()), v.beta(), v.se());
    } else {
        for (int s : etrait.snp_include) {
            auto it = values.find(static_cast<uint32_t>(s));
            if (it != values.end()) take(s, it->beta(), it->se());
        }
    }
    return k;
}

// Lists the included exposure probes on the given chromosome within window_kb of bp, both ends
// counted. The sums are done in 64 bits so that a large window cannot overflow. With bp 1,500,000
// and a window of 2000 Kb the lower end of -500,000 is raised to 0 and the upper end is 3,500,000.
std::vector<int32_t> list_exposure_probes(const EqtlData& exposure, int chr, int bp, int window_kb) {
    const int64_t lo = std::max<int64_t>(0, int64_t{bp} - int64_t{window_kb} * 1000);
    const int64_t hi = int64_t{bp} + int64_t{window_kb} * 1000;
    std::vector<int32_t> out;
    for (int p : exposure.probe_include) {
        const int64_t at = exposure.probe_bp[static_cast<size_t>(p)];
        if (exposure.probe_chr[static_cast<size_t>(p)] == chr && lo <= at && at <= hi) out.push_back(p);
    }
    return out;
}

// Fills out with the SNPs that have a value for exposure probe p, lie within cis_bp of it and also
// have a value in the eTrait summary. It needs the row-for-row alignment from load_inputs: SNP s
// of the exposure is position s in the include lists of the eTrait and the reference.
void gather_common_cis_snps(const EqtlData& exposure, const EqtlData& etrait, const GwasData& summary,
                            const BfileData& reference, int p, int64_t cis_bp, CommonCisSnps& out) {
    out.clear();
    // Place of each eTrait SNP index in the summary (the first one, as a
    // search from the front would find it).
    std::vector<int32_t> place(etrait.snp_num, -1);
    // Walking from the back lets the lowest k write last, so a SNP listed at places 2 and 7 ends
    // with 2. SNPs absent from the summary keep -1.
    for (size_t k = summary.snp_include.size(); k-- > 0;) {
        const int s = summary.snp_include[k];
        if (s >= 0 && static_cast<uint64_t>(s) < etrait.snp_num)
            place[static_cast<size_t>(s)] = static_cast<int32_t>(k);
    }
    const size_t pp = static_cast<size_t>(p);
    auto consider = [&](uint32_t s, float b, float se) {
        if (s >= exposure.snp_include.size() || s >= etrait.snp_include.size()) return;
        if (exposure.snp_chr[s] != exposure.probe_chr[pp]) return;
        // The limit itself is included: with cis_bp 2,000,000 and a probe at 5,000,000, a SNP at
        // 3,000,000 stays and one at 2,999,999 is dropped.
        if (std::llabs(int64_t{exposure.probe_bp[pp]} - exposure.snp_bp[s]) > cis_bp) return;
        // s is a position in the aligned lists, whereas e is the row in the eTrait's own
        // numbering, which is what place is indexed by.
        const int e = etrait.snp_include[s];
        if (e < 0 || static_cast<uint64_t>(e) >= etrait.snp_num || place[static_cast<size_t>(e)] < 0) return;
        const size_t at = static_cast<size_t>(place[static_cast<size_t>(e)]);
        out.b_exposure.push_back(b);
        out.se_exposure.push_back(se);
        out.b_etrait.push_back(summary.beta[at]);
        out.se_etrait.push_back(summary.se[at]);
        out.snp.push_back(static_cast<int32_t>(s));
        out.name.push_back(exposure.snp_name[s]);
        out.chr.push_back(exposure.snp_chr[s]);
        out.a1.push_back(exposure.snp_allele1[s]);
        out.a2.push_back(exposure.snp_allele2[s]);
        out.bp.push_back(exposure.snp_bp[s]);
        // mu is a mean allele count between 0 and 2, so half of it is the allele frequency: 0.6
        // gives 0.3.
        out.freq.push_back(0.5 * reference.mu[static_cast<size_t>(reference.snp_include[s])]);
    };
    for (const auto& v : probe_values(exposure, pp)) consider(v.snp(), v.beta(), v.se());
}

void run_etrait_test_stage(GwasData& summary, const std::vector<int32_t>& exposure_probes, int64_t cis_bp,
                           const BfileData& reference, const EqtlData& etrait, const EqtlData& exposure) {
    std::printf("\nPerforming ZOX and heterogeneity analysis..... \n");
    std::fflush(stdout);
    show_progress_bar(0.0f);
    float shown = 0.0f;
    const size_t n = exposure_probes.size();
    // Nineteen text columns and one integer column, one row per listed probe.
    std::vector<std::vector<std::string>> text_columns(19, std::vector<std::string>(n));
    std::vector<int32_t> int_column(n, 0);
    CommonCisSnps common;
    for (size_t i = 0; i < n; ++i) {
        const float f = static_cast<float>(static_cast<double>(i) / static_cast<double>(n));
        const double d = static_cast<double>(f - shown);
        // The bar is redrawn only after an advance of more than 0.05, with a small margin against
        // float rounding, and for the last probe. With 100 probes it first moves at i = 6, then at
        // 12, and ends at 1.
        if (d - 0.05 > 1e-6 || i + 1 == n) {
            shown = i + 1 == n ? 1.0f : f;
            show_progress_bar(shown);
        }
        gather_common_cis_snps(exposure, etrait, summary, reference, exposure_probes[i], cis_bp, common);
    }
    // The caller's summary is emptied here, so it cannot be used after this stage;
    // run_etrait_analysis builds a fresh one for the next eTrait.
    clear_gwas_data(summary);
}

namespace {

void check_required_inputs(const EtraitSettings& s) {
    if (s.bfile.empty()) throw_message("Error: please input Plink file for ZOX analysis by the flag --bfile.");
    // The exposure data set is as necessary as the eTrait one.
    if (s.etrait_besd.empty() || s.exposure_besd.empty())
        throw_message("Error: please input eQTL summary data for ZOX analysis by the flag --eqtl-summary.");
}

// Runs on both QTL data sets with the same two files, extraction first, so a SNP named in both
// files ends up excluded.
void select_snps(EqtlData& e, const EtraitSettings& s) {
    if (!s.extract_snp_file.empty()) extract_snps_by_list(e, s.extract_snp_file);
    if (!s.exclude_snp_file.empty()) exclude_snps_by_list(e, s.exclude_snp_file);
}

// Both SNP tables and the reference's individuals and SNPs must be narrowed before the allele
// check matches the three sets. The exposure's probes and values are read last, once its SNP list
// is settled.
void load_inputs(const EtraitSettings& s, BfileData& reference, EqtlData& etrait, EqtlData& exposure) {
    read_esi_file(etrait, s.etrait_besd + ".esi", true);
    select_snps(etrait, s);
    read_epi_file(etrait, s.etrait_besd + ".epi", true);
    if (!s.etrait_probe.empty()) extract_single_probe(etrait, s.etrait_probe, true);
    read_besd_file(etrait, s.etrait_besd + ".besd", true);
    if (holds_no_values(etrait)) fail_stdout("No data included in the analysis.\n");

    read_esi_file(exposure, s.exposure_besd + ".esi", true);
    select_snps(exposure, s);

    read_plink_fam(reference, s.bfile + ".fam");
    if (!s.keep_file.empty()) keep_bfile_individuals(reference, s.keep_file);
    if (!s.remove_file.empty()) remove_bfile_individuals(reference, s.remove_file);
    read_plink_bim(reference, s.bfile + ".bim");
    if (!s.extract_snp_file.empty()) extract_bfile_snps_by_list(reference, s.extract_snp_file);
    if (!s.exclude_snp_file.empty()) exclude_bfile_snps_by_list(reference, s.exclude_snp_file);
    check_reference_outcome_exposure_alleles(reference, etrait, exposure);
    read_plink_bed(reference, s.bfile + ".bed");
    // The frequencies are needed even without a MAF filter, because gather_common_cis_snps reads
    // mu for each SNP it keeps.
    if (reference.mu.empty()) calculate_allele_frequencies(reference);
    if (s.maf > 0) {
        filter_bfile_snps_by_maf(reference, s.maf);
        // The filter drops SNPs from the reference alone, so the two QTL lists have to be brought
        // back in line or position s would name different SNPs.
        align_outcome_exposure_to_reference(reference, etrait, exposure);
    }
    std::printf("Reading eQTL summary data...\n");
    read_epi_file(exposure, s.exposure_besd + ".epi", true);
    read_besd_file(exposure, s.exposure_besd + ".besd", true);
    if (holds_no_values(exposure)) fail_stdout("No data included in the analysis.\n");
}

}  // namespace

void run_etrait_analysis(const EtraitSettings& s) {
    BfileData reference;
    EqtlData etrait;
    EqtlData exposure;
    check_required_inputs(s);
    // Formed for the tests that the stage would run; no step reads it.
    if (s.p_threshold > 0 && s.p_threshold < 1) (void)StatFunc::chi_square_critical_value(1, s.p_threshold);
    load_inputs(s, reference, etrait, exposure);
    // Kilobases become base pairs, widened to 64 bits before the multiplication: 2000 gives
    // 2,000,000.
    const int64_t cis_bp = int64_t{s.cis_wind} * 1000;
    for (uint64_t i = 0; i < etrait.probe_num; ++i) {
        const std::string& name = etrait.probe_name[i];
        std::printf("\nPerforming analysis of eTrait [ %s ]...\n", name.c_str());
        GwasData summary;
        const uint64_t k = build_etrait_summary(etrait, static_cast<int>(i), summary);
        // A negative m_hetero sets no lower limit.
        if (s.m_hetero >= 0 && k < static_cast<uint64_t>(s.m_hetero)) {
            std::printf(
                "%llu common SNPs (less than parameter m_hetero: %d ) are included from eTrait [ %s ] "
                "summary.\n",
                static_cast<unsigned long long>(k), s.m_hetero, name.c_str());
            continue;
        }
        // The value columns are as long as the include list, so the count must come from k and not
        // from their size.
        summary.snp_num = static_cast<uint32_t>(k);
        std::printf("%llu common SNPs are included from eTrait [ %s ] summary.\n", static_cast<unsigned long long>(k),
                    name.c_str());
        std::vector<int32_t> probes =
            list_exposure_probes(exposure, etrait.probe_chr[i], etrait.probe_bp[i], s.etrait_wind);
        run_etrait_test_stage(summary, probes, cis_bp, reference, etrait, exposure);
    }
}
