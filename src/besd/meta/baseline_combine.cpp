/*
 * Combines the effects that several data sets report for the same probe and SNP, with the first
 * data set as the baseline for alleles. Alignment reads only the .esi and .epi files, narrows
 * every set to what all of them hold and marks swapped alleles in snp_gd. Once the values are
 * loaded, the collecting step flips marked effects and returns lists in which position l is the
 * same SNP in every set. One of two combiners then takes these lists, treating the sets either as
 * independent or as correlated, and overwrites data set 0's lists with the result.
 */
#include "besd/meta/baseline_combine.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "besd/meta/mecs.h"
#include "common/error.h"
#include "common/numeric.h"
#include "common/text_io.h"
#include "data/probe_values.h"
#include "data/summary_io.h"

namespace {
long as_long(size_t v) { return static_cast<long>(v); }

// The rows of the baseline's SNP i in every data set, with the swap marks;
// false when a data set lacks it or a third allele shows up.
bool common_snp(const EqtlData* sets, size_t count, size_t i, std::vector<int>& rows, std::vector<char>& swapped) {
    const EqtlData& base = sets[0];
    const std::string &b1 = base.snp_allele1[i], &b2 = base.snp_allele2[i];
    // The set gathers alleles over all data sets: from a baseline A/G, a G/A adds nothing and is
    // marked swapped, while an A/C makes three alleles and drops the SNP.
    std::set<std::string> alleles = {b1, b2};
    // Entry 0 is the baseline itself, never swapped, so index k in both lists is data set k. After
    // a false return the lists may be half filled and must not be used.
    rows.assign(1, static_cast<int>(i));
    swapped.assign(1, 0);
    for (size_t j = 1; j < count; ++j) {
        const int a = sets[j].snp_row(base.snp_name[i]);
        if (a < 0) return false;
        const std::string &a1 = sets[j].snp_allele1[a], &a2 = sets[j].snp_allele2[a];
        alleles.insert(a1);
        alleles.insert(a2);
        if (alleles.size() > 2) return false;
        rows.push_back(a);
        if (a1 == b1 && a2 == b2) {
            swapped.push_back(0);
        } else if (a1 == b2 && a2 == b1) {
            swapped.push_back(1);
        } else {
            std::printf("Can't happen!\n");
            swapped.push_back(0);
        }
    }
    // A single data set has nothing to be compared with, so no SNP counts as common.
    return count >= 2;
}

// Finds the baseline's probe p by id in every other data set, with entry k of rows being its row
// in set k. Like common_snp, it returns false for a lone data set and may leave rows half filled
// on failure.
bool common_probe(const EqtlData* sets, size_t count, size_t p, std::vector<int>& rows) {
    rows.assign(1, static_cast<int>(p));
    for (size_t j = 1; j < count; ++j) {
        const auto it = sets[j].probe_map.find(sets[0].probe_name[p]);
        if (it == sets[j].probe_map.end()) return false;
        rows.push_back(it->second);
    }
    return count >= 2;
}

// Narrows data set k's include lists and maps to the common SNPs and probes
// and marks its swapped SNPs.
void keep_common(EqtlData& d, size_t k, const std::vector<std::vector<int>>& snp_rows,
                 const std::vector<std::vector<char>>& snp_swaps, const std::vector<std::vector<int>>& probe_rows) {
    // Only the include lists and maps are rebuilt. The tables keep all their rows, so the row
    // numbers found earlier stay valid.
    d.snp_include.clear();
    d.snp_map.clear();
    for (size_t i = 0; i < snp_rows.size(); ++i) {
        const int r = snp_rows[i][k];
        d.snp_include.push_back(r);
        d.snp_map.insert(d.snp_name, r);
        // The swap mark goes into snp_gd, where collect_common_probe_values takes a nonzero value
        // as the signal to negate the effect.
        if (snp_swaps[i][k]) d.snp_gd[r] = 1;
    }
    d.probe_include.clear();
    d.probe_map.clear();
    for (const auto& pr : probe_rows) {
        d.probe_include.push_back(pr[k]);
        d.probe_map.emplace(d.probe_name[pr[k]], pr[k]);
    }
}
}  // namespace

void align_besd_data_sets_to_baseline(std::vector<EqtlData>& data_sets, const std::vector<std::string>& prefixes) {
    if (prefixes.empty()) fail_stdout("ERROR: no BESD data set to combine.\n");
    // New data sets go after those already in the vector, so set k of this call is at first + k.
    const size_t first = data_sets.size(), count = prefixes.size();
    data_sets.resize(first + count);
    for (size_t k = 0; k < count; ++k) {
        read_esi_file(data_sets[first + k], prefixes[k] + ".esi", true);
        read_epi_file(data_sets[first + k], prefixes[k] + ".epi", true);
    }
    // Taken after the resize, which may move the elements and would leave an earlier pointer
    // dangling.
    const EqtlData* sets = data_sets.data() + first;  // this call's data sets
    std::printf("\nPerforming Allele checking. This step could be a little long....\n");
    std::printf("We set the first BESD as the baseline to conduct allele check.\n");
    std::vector<std::vector<int>> snp_rows, probe_rows;
    std::vector<std::vector<char>> snp_swaps;
    std::vector<int> rows;
    std::vector<char> swapped;
    // rows and swapped are scratch lists refilled for each SNP; they are copied out together, so
    // entry i of snp_rows and of snp_swaps describe the same SNP.
    for (size_t i = 0; i < sets[0].snp_num; ++i)
        if (common_snp(sets, count, i, rows, swapped)) snp_rows.push_back(rows), snp_swaps.push_back(swapped);
    std::printf("%ld common SNPs are included from %ld datasets.\n", as_long(snp_rows.size()), as_long(count));
    std::printf("\nPerforming common probe selection....\n");
    for (size_t p = 0; p < sets[0].probe_num; ++p)
        if (common_probe(sets, count, p, rows)) probe_rows.push_back(rows);
    std::printf("%ld common probes are included from %ld datasets.\n", as_long(probe_rows.size()), as_long(count));
    // Narrowing has to wait until both searches are over, because it clears the name maps they
    // look things up in.
    for (size_t k = 0; k < count; ++k) keep_common(data_sets[first + k], k, snp_rows, snp_swaps, probe_rows);
}

void collect_probe_values(const EqtlData& data_set, int probe, std::vector<double>& betas, std::vector<double>& ses,
                          std::vector<std::string>& names, std::vector<int>& snp_indices) {
    // Sparse storage has two offsets per probe, so 6 offsets cover rows 0 to 2; dense storage has
    // one list of standard errors per probe. The sign is tested first, so no negative row is cast
    // to size_t.
    const bool held =
        probe >= 0 && (data_set.is_sparse() ? static_cast<size_t>(probe) < data_set.sparse_offsets.size() / 2
                                            : static_cast<size_t>(probe) < data_set.dense_se.size());
    if (!held) fail_stdout(format_text("ERROR: probe row %d holds no values in the data set.\n", probe));
    // Values are appended and the output lists are not cleared, so entries from an earlier call
    // stay in front. The SNP row is checked before it is used to look up a name.
    for (const auto& v : probe_values(data_set, static_cast<uint64_t>(probe))) {
        if (v.snp() >= data_set.snp_name.size())
            fail_stdout(format_text("ERROR: SNP row %u of probe row %d is outside the SNP table.\n", v.snp(), probe));
        betas.push_back(v.beta());
        ses.push_back(v.se());
        names.push_back(data_set.snp_name[v.snp()]);
        snp_indices.push_back(static_cast<int>(v.snp()));
    }
}

namespace {
const char* ordinal_suffix(int n) { return n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th"; }
}  // namespace

void collect_common_probe_values(const std::vector<EqtlData>& data_sets, int probe,
                                 std::vector<std::vector<double>>& betas_per_set,
                                 std::vector<std::vector<double>>& ses_per_set, std::vector<int>& snp_indices) {
    const size_t n = data_sets.size();
    std::vector<std::vector<double>> betas(n), ses(n);
    std::vector<std::vector<int>> rows(n);
    // For each data set, leads from a SNP's row to its place in that set's value lists, so that
    // the matching below needs no scan.
    std::vector<std::unordered_map<int, size_t>> position(n);
    std::vector<std::string> names;
    for (size_t k = 0; k < n; ++k) {
        collect_probe_values(data_sets[k], probe, betas[k], ses[k], names, rows[k]);
        std::printf("%ld SNPs are included from the %d%s BESD dataset.\n", as_long(betas[k].size()),
                    static_cast<int>(k + 1), ordinal_suffix(static_cast<int>(k + 1)));
        for (size_t l = 0; l < rows[k].size(); ++l) {
            // Turns the effect to the baseline's alleles: an effect of 0.3 for a swapped SNP
            // becomes -0.3. The standard error has no direction and stays.
            if (data_sets[k].snp_gd[static_cast<size_t>(rows[k][l])] != 0) betas[k][l] = -betas[k][l];
            position[k].emplace(rows[k][l], l);
        }
    }
    // The outer lists are sized even when fewer than two data sets are given, but nothing is added
    // to them then. Values are appended, so the caller should pass empty lists.
    betas_per_set.resize(n);
    ses_per_set.resize(n);
    if (n < 2) return;
    std::vector<size_t> at(n);
    // The result follows the baseline's SNP order; at[k] is where the current SNP lies in data set
    // k's lists.
    for (size_t l = 0; l < rows[0].size(); ++l) {
        at[0] = l;
        bool everywhere = true;
        for (size_t k = 1; k < n && everywhere; ++k) {
            const auto it = position[k].find(rows[0][l]);
            everywhere = it != position[k].end();
            if (everywhere) at[k] = it->second;
        }
        // Nothing is stored until every data set is known to have the SNP, which keeps all output
        // lists and snp_indices equally long.
        if (!everywhere) continue;
        for (size_t k = 0; k < n; ++k) {
            betas_per_set[k].push_back(betas[k][at[k]]);
            ses_per_set[k].push_back(ses[k][at[k]]);
        }
        snp_indices.push_back(rows[0][l]);
    }
}

namespace {
// Every data set's two lists hold as many values as data set 0's.
size_t common_length(const std::vector<std::vector<double>>& betas, const std::vector<std::vector<double>>& ses) {
    // The empty case must be caught before betas[0] is read. The loop below starts at set 0 so
    // that its standard errors are checked against its own effects too.
    if (betas.empty() || betas.size() != ses.size())
        fail_stdout("ERROR: the effects and standard errors are not given for the same data sets.\n");
    const size_t n = betas[0].size();
    for (size_t k = 0; k < betas.size(); ++k)
        if (betas[k].size() != n || ses[k].size() != n)
            fail_stdout(
                format_text("ERROR: data set %ld holds %ld effects and %ld standard errors, data set 1 %ld "
                            "values.\n",
                            as_long(k + 1), as_long(betas[k].size()), as_long(ses[k].size()), as_long(n)));
    return n;
}
}  // namespace

void estimate_correlation_from_differences(Eigen::MatrixXd& r, const std::vector<std::vector<double>>& betas_per_set,
                                           const std::vector<std::vector<double>>& ses_per_set) {
    const size_t n = common_length(betas_per_set, ses_per_set), sets = betas_per_set.size();
    if (n < 2)
        fail_stdout(
            format_text("ERROR: %ld common SNPs: at least two are needed to estimate the correlation.\n", as_long(n)));
    // The caller sizes r; here it is only filled.
    if (static_cast<size_t>(r.rows()) != sets || static_cast<size_t>(r.cols()) != sets)
        fail_stdout("ERROR: the correlation matrix is not sized to the data sets.\n");
    // m[k] is the mean squared standard error of data set k, its typical sampling variance.
    std::vector<double> m(sets);
    for (size_t k = 0; k < sets; ++k) {
        std::vector<double> squares;
        for (double s : ses_per_set[k]) squares.push_back(s * s);
        m[k] = vector_mean(squares);
        // Written as a negated comparison so that NaN fails as well as 0. The division by the root
        // of m[j] * m[k] below depends on it.
        if (!(m[k] > 0) || !std::isfinite(m[k]))
            fail_stdout(
                format_text("ERROR: the standard errors of data set %ld are all 0 (or not numbers): the "
                            "correlation cannot be estimated.\n",
                            as_long(k + 1)));
    }
    std::vector<double> d(n);
    for (size_t j = 0; j < sets; ++j) {
        r(j, j) = 1.0;
        for (size_t k = j + 1; k < sets; ++k) {
            for (size_t l = 0; l < n; ++l) d[l] = betas_per_set[j][l] - betas_per_set[k][l];
            // The two covariances together equal minus the variance of d, because d is the
            // difference of the two effect lists. For errors with correlation r that variance is
            // m[j] + m[k] - 2r * sqrt(m[j] * m[k]), which is solved for r. With both means 0.04
            // and a variance of 0.04, c is 0.04 and r is 0.04 / 0.08 = 0.5.
            const double c =
                m[j] + m[k] + sample_covariance(d, betas_per_set[k]) - sample_covariance(d, betas_per_set[j]);
            r(j, k) = r(k, j) = c / (2 * std::sqrt(m[j] * m[k]));
        }
    }
}

namespace {
// Ends the run at the first standard error that is zero, negative, NaN or infinite, naming SNP and
// data set by their positions counted from 1.
void check_positive_ses(const std::vector<std::vector<double>>& ses) {
    for (size_t k = 0; k < ses.size(); ++k)
        for (size_t l = 0; l < ses[k].size(); ++l)
            if (!(ses[k][l] > 0) || !std::isfinite(ses[k][l]))
                fail_stdout(format_text("ERROR: the standard error of SNP %ld in data set %ld is not positive.\n",
                                        as_long(l + 1), as_long(k + 1)));
}
}  // namespace

// Weights each effect by one over its squared standard error, taking the data sets as independent.
// All checks come before the first write, so bad input ends the run with the lists unchanged;
// snp_indices serves only for the length check.
void inverse_variance_combine_aligned(std::vector<std::vector<double>>& betas_per_set,
                                      std::vector<std::vector<double>>& ses_per_set,
                                      const std::vector<int>& snp_indices) {
    const size_t n = common_length(betas_per_set, ses_per_set);
    if (snp_indices.size() != n) fail_stdout("ERROR: the SNP list and the values differ in length.\n");
    check_positive_ses(ses_per_set);
    for (size_t l = 0; l < n; ++l) {
        double s = 0, w = 0;
        for (size_t k = 0; k < betas_per_set.size(); ++k) {
            const double v = ses_per_set[k][l] * ses_per_set[k][l];
            s += betas_per_set[k][l] / v;
            w += 1 / v;
        }
        // Set 0 is both input and output, so its values are replaced only after the sums are
        // complete. Effects 0.5 and 0.2 with errors 0.1 and 0.2 get weights 100 and 25, giving 55
        // / 125 = 0.44 and an error of about 0.089.
        betas_per_set[0][l] = s / w;
        ses_per_set[0][l] = 1 / std::sqrt(w);
    }
}

namespace {
// Writes one line per data set to a fixed name in the working directory, with a tab after every
// value, the last included.
void write_correlation_file(const Eigen::MatrixXd& r) {
    FileWriter out;
    if (!out.open("est_cor.txt")) fail_stdout("error open file.\n");
    for (Eigen::Index j = 0; j < r.rows(); ++j) {
        std::string line;
        for (Eigen::Index k = 0; k < r.cols(); ++k) line += format_text("%g\t", r(j, k));
        out.write(line + "\n");
    }
    out.close();
}
}  // namespace

// Generalised least squares for one common effect per SNP, using one correlation matrix for all
// SNPs. The two SNP lists are appended to, and a SNP can enter both.
void combine_with_estimated_correlation(std::vector<std::vector<double>>& betas_per_set,
                                        std::vector<std::vector<double>>& ses_per_set,
                                        const std::vector<int>& snp_indices, bool write_correlation,
                                        std::vector<int>& non_invertible_snps, std::vector<int>& negative_snps) {
    const size_t sets = betas_per_set.size();
    Eigen::MatrixXd r(sets, sets);
    estimate_correlation_from_differences(r, betas_per_set, ses_per_set);
    // Reading set 0 is valid here because the estimate above has already rejected empty input and
    // lists of unequal length.
    const size_t n = betas_per_set[0].size();
    if (snp_indices.size() != n) fail_stdout("ERROR: the SNP list and the values differ in length.\n");
    if (write_correlation) write_correlation_file(r);
    Eigen::VectorXd sigma(sets), b(sets);
    for (size_t l = 0; l < n; ++l) {
        for (size_t k = 0; k < sets; ++k) sigma[k] = ses_per_set[k][l], b[k] = betas_per_set[k][l];
        // Scales correlations to this SNP's covariances: correlation 0.5 with errors 0.1 and 0.2
        // gives 0.01 off the diagonal, and 0.01 and 0.04 on it.
        Eigen::MatrixXd w = r.cwiseProduct(sigma * sigma.transpose());
        bool not_invertible = false;
        pseudo_inverse_symmetric(w, not_invertible);
        // The flag only records the SNP; its pseudo-inverse is still used below.
        if (not_invertible) non_invertible_snps.push_back(snp_indices[l]);
        const double g = w.sum();
        // The correlations are estimates, so the matrix need not be positive definite and the
        // total weight can come out zero or negative, which has no usable square root. The negated
        // test catches NaN too. Such a SNP keeps its position with effect 0 and error -9, so
        // callers must look for that marker.
        if (!(g > 0)) {
            negative_snps.push_back(snp_indices[l]);
            betas_per_set[0][l] = 0;
            ses_per_set[0][l] = -9;
            continue;
        }
        // The column sums of the inverse are the weights. For the covariances 0.01, 0.01 and 0.04
        // they are 100 and 0, so the result is the first effect alone with error 0.1: the second
        // set adds no information there.
        betas_per_set[0][l] = w.colwise().sum().dot(b) / g;
        ses_per_set[0][l] = 1 / std::sqrt(g);
    }
}
