// Allele-frequency difference checks with the failed-frequency list.
#include "harmonise/freq_check.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/parallel_jobs.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/summary_data.h"
#include "genotype/bfile.h"
#include "harmonise/name_lookup_internal.h"

using namespace harmonise_detail;

namespace {

const char* const kHeaderThreeWay = "SNP\tAllele\tReferencePanel\tGWAS\teQTL\n";

bool differs(double x, double y, double d) { return std::fabs(x - y) > d; }

// The rule of the three-way checks: the reference frequency r is always
// present; g (GWAS role) and q (anchor) are compared when present.
bool three_way_fails(double r, double g, double q, double d) {
    if (g < 0 && q > 0) return differs(r, q, d);
    if (g > 0 && q < 0) return differs(r, g, d);
    if (g > 0 && q > 0) return differs(r, g, d) || differs(r, q, d) || differs(g, q, d);
    return false;
}

bool two_way_fails(double g, double q, double d) { return g > 0 && q > 0 && differs(g, q, d); }

// Row of list position i, checked against the column it indexes.
int row_at(const std::vector<int>& list, size_t i, size_t column_size, const char* what) {
    const int r = list[i];
    if (r < 0 || static_cast<size_t>(r) >= column_size)
        throw_message(format_text("Error: %s row %d at position %ld has no frequency.", what, r, as_long(i)));
    return r;
}

// The fixed texts of one check and its number of frequency columns.
struct CheckTexts {
    const char* opening;
    const char* header;
    int columns;
};

// The failing positions of a check on several threads, found in parts (the
// first bad row in order giving the error). When some fail, kept receives the
// lists' passing positions, each part filling its stretch; when none fails,
// kept stays empty (the lists' first n positions are the kept ones).
template <class Freqs>
std::vector<char> find_failing_in_parts(size_t n, const std::vector<std::vector<int>*>& lists,
                                        std::vector<std::vector<int>>& kept, int threads, Freqs&& freqs) {
    std::vector<char> fails(n);
    bool every_kept = false;
    keep_in_parts(
        n, threads,
        [&](uint64_t i) {
            double g[3];
            fails[i] = freqs(i, g);
            return !fails[i];
        },
        [&](uint64_t count) {
            every_kept = count == n;
            if (every_kept) return;
            kept.resize(lists.size());
            for (auto& k : kept) {
                k.reserve(count);
                prefault_in_parallel(k.data(), count * sizeof(int), threads);
                k.resize(count);
            }
        },
        [&](uint64_t i, uint64_t o) {
            if (every_kept) return;
            for (size_t l = 0; l < lists.size(); ++l) kept[l][o] = (*lists[l])[i];
        });
    return fails;
}

// Keeps the positions of lists [0, n) that do not fail, in order, in place.
void keep_passing_in_place(size_t n, const std::vector<char>& fails, const std::vector<std::vector<int>*>& lists) {
    for (std::vector<int>* list : lists) {
        std::vector<int>& v = *list;
        size_t o = 0;
        for (size_t i = 0; i < n; ++i)
            if (!fails[i]) v[o++] = v[i];
        v.resize(o);
    }
}

// One check: positions 0..n-1 of every list in `lists` (the anchor's list
// last) name one SNP. freqs(i, f) fills the frequency columns of position i
// and returns true when the SNP fails.
template <class Freqs>
double run_freq_check(const CheckTexts& texts, size_t n, const std::vector<std::vector<int>*>& lists,
                      const EqtlData& anchor, const FreqCheckSettings& t, Freqs&& freqs) {
    const std::vector<int>& anchor_list = anchor.snp_include;
    std::printf("%s", texts.opening);
    for (const std::vector<int>* list : lists)
        if (list->size() < n) throw_message("Error: the SNP lists of the data sets are not aligned.");
    const std::string& path = t.failed_list;
    FileWriter out;
    if (!out.open(path)) fail_stdout(format_text("Error: Failed to open file %s.\n", path.c_str()));
    out.write(texts.header);

    long failed = 0;
    double f[3];
    std::string line;
    auto write_failed = [&](size_t i) {
        const int a = row_at(anchor_list, i, anchor.snp_name.size(), "eQTL");
        line = anchor.snp_name[a] + "\t" + anchor.snp_allele1[a];
        for (int c = 0; c < texts.columns; ++c) line += "\t" + double_to_string(f[c]);
        line += "\n";
        out.write(line);
        ++failed;
    };
    // The lists change only once every position is checked; when none fails
    // they keep their first n positions, with no copy.
    std::vector<std::vector<int>> kept;  // filled by the parts when some fail
    std::vector<char> fails;
    if (t.threads > 1) {
        // The failed list is written in order after the parts.
        fails = find_failing_in_parts(n, lists, kept, t.threads, freqs);
        for (size_t i = 0; i < n; ++i)
            if (fails[i]) {
                freqs(i, f);
                write_failed(i);
            }
    } else {
        fails.assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            if (freqs(i, f)) {
                fails[i] = 1;
                write_failed(i);
            }
    }
    // The list appears when the run ends, or now when it explains why the run stops.
    out.close_at_run_end();
    if (static_cast<size_t>(failed) == n) {
        commit_run_outputs();
        fail_stdout(
            "Error: No SNP passed Allele Frequency check. please check the frequecny colomn in "
            "your GWAS summmay data and your .esi file.\n");
    }
    if (failed == 0) {
        for (std::vector<int>* list : lists) list->resize(n);
    } else if (!kept.empty()) {
        for (size_t l = 0; l < lists.size(); ++l) lists[l]->swap(kept[l]);
    } else {
        keep_passing_in_place(n, fails, lists);
    }

    const double share = static_cast<double>(failed) / static_cast<double>(n);
    std::printf(share > t.diff_freq_prop
                    ? "%ld SNPs (%0.2f%% > %0.2f%%) with allele frequency differences > %0.2f between any "
                      "pair of the data sets are excluded from the analysis.\n"
                    : "%ld SNPs (%0.2f%% <= %0.2f%%) with allele frequency differences > %0.2f between any "
                      "pair of the data sets are excluded from the analysis.\n",
                failed, static_cast<double>(failed) * 100.0 / static_cast<double>(n), t.diff_freq_prop * 100.0,
                t.diff_freq);
    return share;
}

// The three-way check of a reference, a data set in the GWAS role (given by
// its frequency at position i) and the anchor.
template <class RoleFreq>
double three_way(const char* opening, BfileData& ref, std::vector<int>& role_list, EqtlData& anchor,
                 const FreqCheckSettings& t, RoleFreq&& role_freq) {
    const double d = t.diff_freq;
    return run_freq_check({opening, kHeaderThreeWay, 3}, ref.snp_include.size(),
                          {&ref.snp_include, &role_list, &anchor.snp_include}, anchor, t, [&](size_t i, double* f) {
                              f[0] = ref.mu[row_at(ref.snp_include, i, ref.mu.size(), "reference")] * 0.5;
                              f[1] = role_freq(i);
                              f[2] = anchor.snp_freq[row_at(anchor.snp_include, i, anchor.snp_freq.size(), "eQTL")];
                              return three_way_fails(f[0], f[1], f[2], d);
                          });
}

}  // namespace

FreqCheckSettings freq_check_settings(const Options& opt) {
    return {opt.diff_freq, opt.diff_freq_prop, opt.out_prefix + ".snp_failed_freq_ck.list", opt.thread_num};
}

bool any_freq_pair_differs(double a, double b, double c, double d) {
    if (a < 0 && b > 0 && c > 0) return differs(b, c, d);
    if (a > 0 && b < 0 && c > 0) return differs(a, c, d);
    if (a > 0 && b > 0 && c < 0) return differs(a, b, d);
    if (a > 0 && b > 0 && c > 0) return differs(a, b, d) || differs(a, c, d) || differs(b, c, d);
    return false;
}

double check_reference_gwas_eqtl_freqs(BfileData& ref, GwasData& gwas, EqtlData& eqtl, const FreqCheckSettings& t) {
    return three_way(
        "Checking the consistency of allele frequency of each SNP between pairwise data sets "
        "(including the GWAS summary data, the eQTL summary data and the LD reference data).\n",
        ref, gwas.snp_include, eqtl, t,
        [&](size_t i) { return gwas.freq[row_at(gwas.snp_include, i, gwas.freq.size(), "GWAS")]; });
}

double check_reference_outcome_exposure_freqs(BfileData& ref, EqtlData& outcome, EqtlData& exposure,
                                              const FreqCheckSettings& t) {
    return three_way(
        "Checking the consistency of allele frequency of each SNP between pairwise data sets "
        "(including the outcome eQTL summary data, the exposure eQTL summary data and the LD "
        "reference data).\n",
        ref, outcome.snp_include, exposure, t, [&](size_t i) {
            return static_cast<double>(
                outcome.snp_freq[row_at(outcome.snp_include, i, outcome.snp_freq.size(), "outcome")]);
        });
}

double check_gwas_eqtl_freqs(GwasData& gwas, EqtlData& eqtl, const FreqCheckSettings& t) {
    const CheckTexts texts = {
        "Checking the consistency of allele frequency of each SNP between pairwise data sets "
        "(including the GWAS summary data and the eQTL summary data).\n",
        "SNP\tAllele\tGWAS\teQTL\n", 2};
    return run_freq_check(texts, eqtl.snp_include.size(), {&gwas.snp_include, &eqtl.snp_include}, eqtl, t,
                          [&](size_t i, double* f) {
                              f[0] = gwas.freq[row_at(gwas.snp_include, i, gwas.freq.size(), "GWAS")];
                              f[1] = eqtl.snp_freq[row_at(eqtl.snp_include, i, eqtl.snp_freq.size(), "eQTL")];
                              return two_way_fails(f[0], f[1], t.diff_freq);
                          });
}

double check_outcome_exposure_freqs(EqtlData& outcome, EqtlData& exposure, const FreqCheckSettings& t) {
    const CheckTexts texts = {
        "Checking the consistency of allele frequency of each SNP between pairwise data sets "
        "(including the outcome eQTL summary data and the exposure eQTL summary data).\n",
        "SNP\tAllele\tOutcome\tExposure\n", 2};
    return run_freq_check(
        texts, exposure.snp_include.size(), {&outcome.snp_include, &exposure.snp_include}, exposure, t,
        [&](size_t i, double* f) {
            f[0] = outcome.snp_freq[row_at(outcome.snp_include, i, outcome.snp_freq.size(), "outcome")];
            f[1] = exposure.snp_freq[row_at(exposure.snp_include, i, exposure.snp_freq.size(), "exposure")];
            return two_way_fails(f[0], f[1], t.diff_freq);
        });
}
