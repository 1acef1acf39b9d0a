// The effective sample size estimate of a QTL study from its own summary data
// (no command reaches it): significant same-chromosome associations, their
// effects and standard errors saved, and N = -1 / slope of se^2 on b^2 - se^2.
#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "besd/tools/besd_tools.h"
#include "besd/tools/table_text.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/options.h"
#include "common/p_threshold.h"
#include "common/text_io.h"
#include "data/probe_values.h"
#include "data/summary_io.h"
#include "harmonise/selection.h"

namespace {
// z^2 formed in single precision (the quotient, then its square).
double float_z_squared(float b, float se) {
    // Both steps round to float, and widening afterwards restores no precision. A p-value close to
    // the threshold can thus fall on the other side than it would with double arithmetic.
    const float z = b / se;
    return static_cast<double>(z * z);
}

// Calls take(p, value) for every considered pair of probe row p whose SNP lies
// on the probe's chromosome: dense pairs that are not missing, every stored
// sparse pair.
template <class Take>
void for_each_same_chromosome_pair(const EqtlData& e, Take&& take) {
    // probe_include holds row numbers of the probe table, so probes filtered out are not visited.
    // The bound on v.snp() has to be tested before it indexes snp_chr.
    for (int p : e.probe_include)
        for (const auto& v : probe_values(e, static_cast<uint64_t>(p)))
            if (v.snp() < e.snp_chr.size() && e.snp_chr[v.snp()] == e.probe_chr[static_cast<size_t>(p)]) take(p, v);
}

void load_data_set(EqtlData& e, const std::string& prefix, const Options& opt) {
    read_esi_file(e, prefix + ".esi", true);
    if (!opt.extract_snp.empty()) extract_snps_by_list(e, opt.extract_snp);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(e, opt.exclude_snp);
    read_epi_file(e, prefix + ".epi", true);
    if (!opt.extract_probe.empty()) extract_probes_by_list(e, opt.extract_probe);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(e, opt.exclude_probe);
    read_besd_file(e, prefix + ".besd", true);
    if (holds_no_values(e)) fail_stdout("No data included from " + prefix + " in the analysis.\n");
}
}  // namespace

// The four lists are parallel: entry i of each describes the same pair. They are appended to and
// not cleared, which lets the caller pool several data sets by passing the same lists again.
void collect_significant_same_chromosome_eqtls(const EqtlData& e, std::vector<std::string>& probes,
                                               std::vector<float>& b, std::vector<float>& se,
                                               std::vector<std::string>& snps, float threshold) {
    const ChiSquareThreshold t(static_cast<double>(threshold));
    for_each_same_chromosome_pair(e, [&](int p, const auto& v) {
        // pv only receives the p-value; the pass or fail answer is all that is used here.
        double pv = 0;
        if (!t.passes(float_z_squared(v.beta(), v.se()), pv, true)) return;
        probes.push_back(e.probe_name[static_cast<size_t>(p)]);
        b.push_back(v.beta());
        se.push_back(v.se());
        snps.push_back(e.snp_name[v.snp()]);
    });
}

// Unlike the function above, this one needs a running best per probe, so it walks the values
// itself. It appends to the same kind of parallel lists.
void collect_top_same_chromosome_eqtls(const EqtlData& e, std::vector<std::string>& probes, std::vector<float>& b,
                                       std::vector<float>& se, std::vector<std::string>& snps, float threshold) {
    const double thr = static_cast<double>(threshold);
    for (int p : e.probe_include) {
        const size_t pr = static_cast<size_t>(p);
        double best = 0;
        float top_b = 0, top_se = 0;
        uint32_t top_snp = 0;
        for (const auto& v : probe_values(e, pr)) {
            if (v.snp() >= e.snp_chr.size() || e.snp_chr[v.snp()] != e.probe_chr[pr]) continue;
            // Float values of 0.125 or more lie over 1e-8 apart, so for them the margin in the
            // test below rejects only exact ties and smaller values. Only lower z^2 can be larger
            // than the best and still fail to replace it.
            const double z2 = float_z_squared(v.beta(), v.se());
            // Among equal values the earliest stays; a z^2 without a p-value
            // (infinite, not a number) never becomes the top.
            if (std::isfinite(z2) && z2 - best > 1e-8) {
                best = z2;
                top_b = v.beta();
                top_se = v.se();
                top_snp = v.snp();
            }
        }
        const double pv = chi_square_1df_p_value(best);
        // best is still 0 when no pair was chosen. top_snp is then 0 as well and would wrongly
        // name the first SNP, so the probe is skipped.
        if (!(best > 0) || !is_p_value(pv) || !(pv < thr)) continue;
        probes.push_back(e.probe_name[pr]);
        b.push_back(top_b);
        se.push_back(top_se);
        snps.push_back(e.snp_name[top_snp]);
    }
}

// Fits se^2 = intercept + slope * (b^2 - se^2) over all pairs. For example, se^2 of 0.00102 at
// 0.01 and 0.00100 at 0.03 give a slope of -0.00002 / 0.02 = -0.001, hence N = 1000.
int32_t fit_effective_sample_size(const std::vector<float>& b, const std::vector<float>& se) {
    // The loop below indexes se by the length of b, so the lengths must agree first.
    if (b.size() != se.size())
        fail_stdout(format_text("ERROR: %zu effects and %zu standard errors: the lists differ in length.\n", b.size(),
                                se.size()));
    const Eigen::Index n = static_cast<Eigen::Index>(b.size());
    if (n < 2)
        fail_stdout(
            format_text("ERROR: %lld association(s) cannot give an effective population size; at least two "
                        "are needed.\n",
                        static_cast<long long>(n)));
    Eigen::MatrixXd x(n, 2);
    Eigen::VectorXd y(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const float s = se[static_cast<size_t>(i)], e = b[static_cast<size_t>(i)];
        // The squares are formed in single precision and then widened; the subtraction for x is
        // done in double.
        y[i] = static_cast<double>(s * s);
        // The column of ones gives the line its intercept, so beta[0] is the intercept and beta[1]
        // the slope.
        x(i, 0) = 1;
        x(i, 1) = static_cast<double>(e * e) - y[i];
    }
    // If all x values were equal, the second column would be a multiple of the ones and xtx could
    // not be inverted. This has to be caught before the inverse is taken.
    const double spread = x.col(1).maxCoeff() - x.col(1).minCoeff();
    if (!std::isfinite(spread) || !(spread > 0))
        fail_stdout(
            "ERROR: every b^2 - se^2 is the same (or not a number): the effective population size has no "
            "slope to be estimated from.\n");
    const Eigen::Matrix2d xtx = x.transpose() * x;
    const Eigen::Vector2d beta = xtx.partialPivLu().inverse() * (x.transpose() * y);
    const double slope = beta[1];
    if (!std::isfinite(slope) || slope == 0)
        fail_stdout("ERROR: the slope of se^2 on b^2 - se^2 is 0 or not a number: no effective population size.\n");
    // N has the opposite sign of the slope: -0.0005 gives 2000.
    const double size = -1.0 / slope;
    // Truncated toward zero; beyond 32 bits the answer cannot be given.
    if (!(std::trunc(size) >= std::numeric_limits<int32_t>::min() &&
          std::trunc(size) <= std::numeric_limits<int32_t>::max()))
        fail_stdout(
            format_text("ERROR: the estimated effective population size %g is beyond the range of a 32-bit "
                        "integer.\n",
                        size));
    // The range test above must precede this cast, since converting a double outside the range of
    // int32_t is undefined. It compares the truncated value, so 2147483647.5 is still accepted.
    return static_cast<int32_t>(std::trunc(size));
}

// Gathers the prefixes, pools the significant pairs of all their data sets, writes them as a table
// and fits one N to the pool. When both options are given, the file list is used and the single
// data set is ignored.
void estimate_effective_sample_size(const Options& opt) {
    std::vector<std::string> prefixes;
    if (!opt.besd_flist.empty()) {
        read_eqtl_file_list(prefixes, opt.besd_flist);
        if (prefixes.empty()) throw_message("No eqtl summary file list in [ " + opt.besd_flist + " ]");
    } else if (!opt.eqtl_first.empty()) {
        prefixes.push_back(opt.eqtl_first);
    } else {
        throw_message(
            "Error: please input eQTL summary data files list or eQTL summary data by the flag --beqtl-summaries or "
            "--beqtl-summary.");
    }
    const std::string out_name = "tst.top.bse.txt";
    // The prefixes of a list are known only once it has been read, so the three files of each data
    // set are added here before the output name is checked.
    std::vector<std::string> inputs = command_line_inputs(opt);
    for (const std::string& p : prefixes)
        for (const char* suffix : {".esi", ".epi", ".besd"}) inputs.push_back(p + suffix);
    check_outputs_against_inputs({out_name}, inputs);

    const float threshold = static_cast<float>(opt.peqtl_zox);
    std::vector<std::string> probes, snps;
    std::vector<float> b, se;
    for (const std::string& prefix : prefixes) {
        // Declared inside the loop, so one data set is freed before the next is loaded. The pooled
        // lists hold their own copies of the names and outlive it.
        EqtlData e;
        load_data_set(e, prefix, opt);
        collect_significant_same_chromosome_eqtls(e, probes, b, se, snps, threshold);
    }
    std::printf("%zu eQTLs are inluded to estimate the effective population size.\n", probes.size());
    FileWriter out;
    if (!out.open(out_name)) throw_message("Error: can not open the file " + out_name + " to save!");
    out.write("Probe\tSNP\tb\tse\n");
    std::string line;
    for (size_t i = 0; i < probes.size(); ++i) {
        line.clear();
        line.append(probes[i]).push_back('\t');
        line.append(snps[i]).push_back('\t');
        table_text::append_number(line, static_cast<double>(b[i]));
        line.push_back('\t');
        table_text::append_number(line, static_cast<double>(se[i]));
        line.push_back('\n');
        out.write(line);
    }
    // The file is complete before the fit; it appears only when the fit has an answer.
    out.finish();
    const int32_t n = fit_effective_sample_size(b, se);
    out.commit();
    std::printf("The estimated effective population size is: %d\n", n);
}
