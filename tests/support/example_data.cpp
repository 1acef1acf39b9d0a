/*
 * Loads a generated example data set into memory and recomputes from it the effect ratios and
 * HEIDI p-values that tests expect. read_example fills ExampleInputs from the text tables, the
 * .besd and the .bed. expected_zox then picks the SNPs near a probe and hands their positions on
 * in ws_rows, which both HEIDI functions take as their starting list. Those two differ in how they
 * filter SNPs by LD but share heidi_p for the statistic. Three kinds of index run through the
 * code: a position in ws_rows, a position in a probe's own lists, and an .esi row, which also
 * indexes the GWAS and dosage data.
 */
#include "support/example_data.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/chi_square.h"
#include "common/numeric.h"
#include "common/weighted_chi_square.h"

namespace {

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string x;
    while (in >> x) w.push_back(x);
    return w;
}

std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Upper tail of chi-square with 1 degree of freedom. The complement keeps precision for tiny
// p-values, where 1 - cdf would round to 0.
double chi1_upper(double x) {
    if (x <= 0) return 1;
    return boost::math::cdf(boost::math::complement(boost::math::chi_squared(1), x));
}

}  // namespace

// Inverse of chi1_upper: p = 0.05 gives about 3.84. p must be above 0, as the quantile there is
// infinite.
double chi1_critical(double p) {
    if (p >= 1) return 0;
    return boost::math::quantile(boost::math::complement(boost::math::chi_squared(1), p));
}

// Returns an element of among, which must not be empty, and not its place in the list. A later
// entry wins when it is larger or less than 1e-6 smaller in size: for v = {3, -3, 2} and among =
// {0, 1, 2} the result is 1.
int top_abs(const std::vector<double>& v, const std::vector<int>& among) {
    int best = among[0];
    for (size_t i = 1; i < among.size(); ++i)
        if (std::fabs(v[best]) - std::fabs(v[among[i]]) < 1e-6) best = among[i];
    return best;
}

double correlation(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    // A constant vector has no defined correlation and yields 0 instead of a division by zero, for
    // example for a SNP with one genotype throughout.
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

namespace {

// HEIDI p-value of the listed SNPs by contrasts from the reference SNP.
double heidi_p(const std::vector<double>& bg, const std::vector<double>& be, const std::vector<double>& sg,
               const std::vector<double>& z, const Eigen::MatrixXd& ld) {
    const int m = static_cast<int>(bg.size());
    std::vector<int> all(m);
    for (int i = 0; i < m; ++i) all[i] = i;
    // The reference is the SNP with the largest |z|, the last one on a tie. z must hold no zeros,
    // since the covariance below divides by it; the callers pass only SNPs beyond a significance
    // threshold.
    const int t = top_abs(z, all);
    Eigen::MatrixXd C(m, m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            // Covariance of the ratios bg/be of SNPs i and j by the delta method. The GWAS part
            // sg/be and the eQTL part b/z are both scaled by LD, and the last term subtracts the
            // second-order product b/z^2 of the two SNPs.
            double bi = bg[i] / be[i], bj = bg[j] / be[j];
            double wi = bi / z[i], wj = bj / z[j];
            C(i, j) = ld(i, j) * (sg[i] * sg[j] / (be[i] * be[j]) + wi * wj) - (wi / z[i]) * (wj / z[j]);
        }
    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(m - 1, m);
    Eigen::VectorXd bxy(m);
    for (int i = 0; i < m; ++i) bxy[i] = bg[i] / be[i];
    // Each row of D subtracts one other SNP from the reference, and k moves on only when a row is
    // written. With m = 3 and t = 1 the rows are (-1, 1, 0) and (0, 1, -1).
    for (int i = 0, k = 0; i < m; ++i)
        if (i != t) {
            D(k, t) = 1;
            D(k++, i) = -1;
        }
    // The small ridge keeps the diagonal above zero when SNPs in near-perfect LD make a contrast
    // almost free of variance; T and R divide by it.
    Eigen::MatrixXd V = D * C * D.transpose() + 1e-8 * Eigen::MatrixXd::Identity(m - 1, m - 1);
    Eigen::VectorXd d = D * bxy;
    double T = (d.array().square() / V.diagonal().array()).sum();
    // Scaling V to a correlation matrix matches the scaling of the terms of T, so the eigenvalues
    // of R are the weights of the chi-square mixture that T follows when all ratios are equal.
    Eigen::VectorXd inv = V.diagonal().cwiseSqrt().cwiseInverse();
    Eigen::MatrixXd R = inv.asDiagonal() * V * inv.asDiagonal();
    Eigen::VectorXd lambda = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(R).eigenvalues();
    return weighted_chi_square_p_value(T, lambda);
}

// LD matrix of the given SNP rows from the test's own genotype copy.
Eigen::MatrixXd ld_of(const ExampleInputs& in, const std::vector<int>& rows) {
    const int n = static_cast<int>(rows.size());
    Eigen::MatrixXd ld(n, n);
    // The diagonal is set to 1 directly, because correlation() would give 0 for a constant SNP.
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) ld(a, b) = a == b ? 1 : correlation(in.dosage[rows[a]], in.dosage[rows[b]]);
    return ld;
}

// Needs in.probe filled, since the number of offsets, 2 * probes + 1, follows from it. The 64-byte
// header is followed by the value count, the offsets, the SNP rows and the values.
void read_besd(const std::string& path, ExampleInputs& in) {
    std::ifstream f(path, std::ios::binary);
    int32_t header[16];
    uint64_t v = 0;
    f.read(reinterpret_cast<char*>(header), sizeof header);
    f.read(reinterpret_cast<char*>(&v), 8);
    if (!f || header[0] != 3) throw std::runtime_error("not a sparse besd: " + path);
    const size_t probes = in.probe.size();
    std::vector<uint64_t> off(2 * probes + 1);
    std::vector<uint32_t> rows(v);
    std::vector<float> values(v);
    f.read(reinterpret_cast<char*>(off.data()), static_cast<std::streamsize>(8 * off.size()));
    f.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(4 * v));
    f.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(4 * v));
    if (!f) throw std::runtime_error("short besd: " + path);
    in.rows.resize(probes);
    in.b.resize(probes);
    in.se.resize(probes);
    // A probe's betas lie in off[2p]..off[2p+1] and its SEs follow in the same order. With offsets
    // 0, 3, 6 the beta at 1 has its SE at 3 + (1 - 0) = 4; SNP rows are taken from the beta half.
    for (size_t p = 0; p < probes; ++p)
        for (uint64_t i = off[2 * p]; i < off[2 * p + 1]; ++i) {
            in.rows[p].push_back(static_cast<int>(rows[i]));
            in.b[p].push_back(values[i]);
            in.se[p].push_back(values[off[2 * p + 1] + (i - off[2 * p])]);
        }
}

// Needs in.snp filled, because the .bed holds one block per SNP in .esi order and no count of its
// own.
void read_bed(const std::string& prefix, ExampleInputs& in) {
    in.individuals = static_cast<int>(file_lines(prefix + ".fam").size());
    std::ifstream f(prefix + ".bed", std::ios::binary);
    char magic[3];
    f.read(magic, 3);
    // Four individuals share a byte and each SNP starts on a new one, so 5 individuals take (5 +
    // 3) / 4 = 2 bytes.
    const size_t bytes = static_cast<size_t>((in.individuals + 3) / 4);
    std::vector<unsigned char> buf(bytes);
    in.dosage.assign(in.snp.size(), std::vector<double>(in.individuals));
    for (size_t s = 0; s < in.snp.size(); ++s) {
        f.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(bytes));
        for (int i = 0; i < in.individuals; ++i) {
            // The lowest two bits belong to the first individual. Code 0 becomes 2 copies, code 2
            // becomes 1, and codes 1 and 3 become 0; the byte 0xE0 therefore gives 2, 2, 1, 0.
            int code = (buf[i / 4] >> (2 * (i % 4))) & 3;
            in.dosage[s][i] = code == 0 ? 2 : code == 2 ? 1 : 0;
        }
    }
    // A failed read leaves the stream in its failed state, so one check after the loop covers all
    // SNPs.
    if (!f) throw std::runtime_error("short bed");
}

}  // namespace

std::string make_example(const TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
    std::string prefix = dir.file(name);
    // The command goes through the shell unquoted, so the path and arguments must hold no spaces
    // or shell characters.
    std::string cmd = std::string(ZOX_MAKE_EXAMPLE) + " " + prefix;
    for (const std::string& a : args) cmd += " " + a;
    cmd += " > /dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("generator failed: " + cmd);
    return prefix;
}

ExampleInputs read_example(const std::string& prefix) {
    ExampleInputs in;
    for (const std::string& line : file_lines(prefix + ".esi")) {
        std::vector<std::string> w = words(line);
        in.chr.push_back(std::stoi(w[0]));
        in.snp.push_back(w[1]);
        in.bp.push_back(std::stoi(w[3]));
        in.a1.push_back(w[4]);
        in.a2.push_back(w[5]);
        in.esi_freq.push_back(std::stod(w[6]));
    }
    // Keyed by SNP name because the .ma rows may come in another order than the .esi. A repeated
    // name keeps its last row, and at() below throws for a SNP without one.
    std::map<std::string, std::vector<std::string>> gwas;
    std::vector<std::string> lines = file_lines(prefix + ".ma");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> w = words(lines[i]);
        gwas[w[0]] = w;
    }
    for (size_t s = 0; s < in.snp.size(); ++s) {
        const std::vector<std::string>& w = gwas.at(in.snp[s]);
        double b = std::stod(w[4]);
        // Effects are brought to the .esi allele a1: 0.12 reported on the other allele becomes
        // -0.12. The SE and p-value do not depend on the choice.
        if (w[1] != in.a1[s]) b = -b;  // reported on the other allele
        in.gwas_b.push_back(b);
        in.gwas_se.push_back(std::stod(w[5]));
        in.gwas_p.push_back(std::stod(w[6]));
    }
    for (const std::string& line : file_lines(prefix + ".epi")) {
        std::vector<std::string> w = words(line);
        in.probe_chr.push_back(std::stoi(w[0]));
        in.probe.push_back(w[1]);
        in.probe_bp.push_back(std::stoi(w[3]));
        in.gene.push_back(w[4]);
        in.orientation.push_back(w[5][0]);
    }
    // Must follow the .epi loop, which supplies the probe count, just as read_bed needs the SNPs
    // from the .esi.
    read_besd(prefix + ".besd", in);
    lines = file_lines(prefix + ".truth");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> w = words(lines[i]);
        in.truth[w[0]] = w[1];
    }
    read_bed(prefix, in);
    return in;
}

// Returns false when the probe yields no result: no SNP in the window, too few SNPs for the
// overlap correlation, or a top SNP that is too weak. In that last case row is already partly
// filled, so use it only after true.
bool expected_zox(const ExampleInputs& in, int j, const ExpectedSettings& s, ExpectedRow* row,
                  std::vector<int>* ws_rows) {
    std::vector<int> positions;
    ws_rows->clear();
    std::vector<double> z;
    for (size_t k = 0; k < in.rows[j].size(); ++k) {
        int r = in.rows[j][k];
        // Only SNPs on the probe's chromosome and at most 2,000,000 bp away count, the limit
        // included.
        if (in.chr[r] != in.probe_chr[j] || std::abs(in.bp[r] - in.probe_bp[j]) > 2000000) continue;
        positions.push_back(static_cast<int>(z.size()));
        // ws_rows gets places in the probe's own lists, not .esi rows; in.rows[j][k] leads on to
        // the .esi row.
        ws_rows->push_back(static_cast<int>(k));
        z.push_back(static_cast<double>(in.b[j][k]) / static_cast<double>(in.se[j][k]));
    }
    if (positions.empty()) return false;
    double rho = 0;
    if (s.overlap) {
        // The correlation due to shared samples is estimated from SNPs weak in both studies, where
        // true effects hardly add to it. A pmecs of 0.01 gives a bound of about 2.58 on |z|.
        double bound = std::sqrt(chi1_critical(s.pmecs));
        std::vector<double> ze, zg;
        for (int k : *ws_rows) {
            int r = in.rows[j][k];
            double e = static_cast<double>(in.b[j][k]) / in.se[j][k], g = in.gwas_b[r] / in.gwas_se[r];
            if (std::fabs(e) < bound && std::fabs(g) < bound) {
                ze.push_back(e);
                zg.push_back(g);
            }
        }
        // A correlation needs at least two points, whatever smaller minimum the settings allow.
        if (ze.size() < static_cast<size_t>(std::max(2, s.mmecs))) return false;
        rho = correlation(ze, zg);
    }
    int w = top_abs(z, positions);
    int k = (*ws_rows)[w], r = in.rows[j][k];
    row->probe = in.probe[j];
    row->snp = in.snp[r];
    row->p_eqtl = chi1_upper(z[w] * z[w]);
    if (row->p_eqtl > s.peqtl_zox) return false;
    double bg = in.gwas_b[r], sg = in.gwas_se[r], be = in.b[j][k], se = in.se[j][k];
    row->b_gwas = bg;
    row->se_gwas = sg;
    row->p_gwas = in.gwas_p[r];
    row->b_eqtl = be;
    row->se_eqtl = se;
    row->b_zox = bg / be;
    // Delta-method variance of bg / be; with rho = 0 both forms are equal. For bg = 0.1, sg =
    // 0.02, be = 0.5 and se = 0.05 it is (0.000025 + 0.0001) / 0.0625 = 0.002, so the ratio 0.2
    // has a chi-square of 0.04 / 0.002 = 20.
    double var =
        s.overlap ? bg * bg * se * se / std::pow(be, 4) + sg * sg / (be * be) - 2 * rho * sg * se * bg / std::pow(be, 3)
                  : (bg * bg * se * se + be * be * sg * sg) / std::pow(be, 4);
    row->se_zox = std::sqrt(var);
    row->p_zox = chi1_upper(row->b_zox * row->b_zox / var);
    return true;
}

// Returns -9 when fewer than min_m SNPs remain after any filter and -1 when fewer than two reach
// the test. *m is written only once the final list stands, so after -9 it keeps the caller's
// value.
double expected_heidi_default(const ExampleInputs& in, int j, const std::vector<int>& ws_rows, const HeidiOptions& h,
                              int* m, bool* pruned) {
    const double t = chi1_critical(h.peqtl_heidi);
    std::vector<double> zf(ws_rows.size());
    // Divides before widening to double, unlike expected_zox, so the z values and their ties are
    // those of the stored type.
    for (size_t i = 0; i < ws_rows.size(); ++i) zf[i] = static_cast<double>(in.b[j][ws_rows[i]] / in.se[j][ws_rows[i]]);
    // Keeps the n strongest SNPs, ties going to the higher position. A list that already fits is
    // not reordered, and that order later decides which SNP of a pair counts as the earlier one.
    auto by_strength = [&](std::vector<int>& list, int n) {
        if (static_cast<int>(list.size()) <= n) return;
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
            if (std::fabs(zf[a]) != std::fabs(zf[b])) return std::fabs(zf[a]) > std::fabs(zf[b]);
            return a > b;
        });
        list.resize(n);
    };
    std::vector<int> S;
    for (size_t i = 0; i < zf.size(); ++i)
        if (zf[i] * zf[i] - t > 1e-6) S.push_back(static_cast<int>(i));
    *pruned = false;
    if (static_cast<int>(S.size()) < h.min_m) return -9;
    by_strength(S, 500);
    std::vector<int> idx(S.size());
    for (size_t i = 0; i < S.size(); ++i) idx[i] = static_cast<int>(i);
    std::vector<double> zs(S.size());
    for (size_t i = 0; i < S.size(); ++i) zs[i] = zf[S[i]];
    // The top is sought again in S, since positions there differ from those in ws_rows after
    // filtering and sorting.
    int top = S[top_abs(zs, idx)];
    auto snp_row = [&](int pos) { return in.rows[j][ws_rows[pos]]; };
    std::vector<int> K;
    for (int p : S) {
        // The top SNP is kept without a test; the others need an r^2 strictly between lower and
        // upper, which drops near copies of the top as well as SNPs hardly linked to it.
        double r = p == top ? 1 : correlation(in.dosage[snp_row(p)], in.dosage[snp_row(top)]);
        if (p == top || (h.upper > r * r && r * r > h.lower)) K.push_back(p);
    }
    if (static_cast<int>(K.size()) < h.min_m) return -9;
    std::vector<int> rows;
    for (int p : K) rows.push_back(snp_row(p));
    Eigen::MatrixXd R = ld_of(in, rows);
    std::vector<int> a, b;
    for (int i = 1; i < static_cast<int>(K.size()); ++i)
        for (int k = 0; k < i; ++k)
            if (std::fabs(R(i, k)) > std::sqrt(h.upper)) {
                a.push_back(k);
                b.push_back(i);
            }
    // Degrees are counted over all pairs first and not lowered as SNPs drop out. From each pair
    // the SNP with more partners goes, the earlier one on a tie: pairs (0,1) and (0,2) drop only
    // 0, while a lone pair (0,1) also drops 0.
    std::map<int, int> degree;
    for (size_t i = 0; i < a.size(); ++i) ++degree[a[i]], ++degree[b[i]];
    std::vector<bool> drop(K.size(), false);
    for (size_t i = 0; i < a.size(); ++i) drop[degree[a[i]] < degree[b[i]] ? b[i] : a[i]] = true;
    std::vector<int> kept;  // positions in K
    for (size_t i = 0; i < K.size(); ++i)
        if (!drop[i]) kept.push_back(static_cast<int>(i));
    *pruned = kept.size() < K.size();
    if (static_cast<int>(kept.size()) < h.min_m) return -9;
    std::vector<double> zk(K.size());
    for (size_t i = 0; i < K.size(); ++i) zk[i] = zf[K[i]];
    // The cap applies after pruning, so SNPs removed for LD take up no places.
    if (static_cast<int>(kept.size()) > h.max_m) {
        std::stable_sort(kept.begin(), kept.end(), [&](int x, int y) {
            if (std::fabs(zk[x]) != std::fabs(zk[y])) return std::fabs(zk[x]) > std::fabs(zk[y]);
            return x > y;
        });
        kept.resize(h.max_m);
    }
    std::vector<double> bg, be, sg, z;
    Eigen::MatrixXd ld(kept.size(), kept.size());
    for (size_t x = 0; x < kept.size(); ++x) {
        // kept points into K, K into ws_rows, and snp_row leads to the .esi row. R is indexed by
        // places in K, so its entries are reused without computing LD again.
        int pos = K[kept[x]];
        int r = snp_row(pos);
        bg.push_back(in.gwas_b[r]);
        be.push_back(in.b[j][ws_rows[pos]]);
        sg.push_back(in.gwas_se[r]);
        z.push_back(zf[pos]);
        for (size_t y = 0; y < kept.size(); ++y) ld(x, y) = R(kept[x], kept[y]);
    }
    *m = static_cast<int>(kept.size());
    if (*m < 2) return -1;
    return static_cast<float>(heidi_p(bg, be, sg, z, ld));
}

// Filters LD against the instrument alone: no lower limit, no pruning among the other SNPs and no
// cap on their number. instrument_row is an .esi row, not a position in ws_rows.
double expected_heidi_original(const ExampleInputs& in, int j, const std::vector<int>& ws_rows, int instrument_row,
                               const HeidiOptions& h, int* m) {
    const double t = chi1_critical(h.peqtl_heidi);
    std::vector<int> sel;
    for (size_t i = 0; i < ws_rows.size(); ++i) {
        int k = ws_rows[i];
        double z = static_cast<double>(in.b[j][k]) / in.se[j][k];
        // Written as a negation so that a z that is not a number is skipped too.
        if (!(z * z - t > 1e-6)) continue;
        int r = in.rows[j][k];
        double ld = r == instrument_row ? 1 : correlation(in.dosage[r], in.dosage[instrument_row]);
        // An upper limit of 1 switches the LD filter off, and the instrument itself passes at any
        // limit.
        if (std::fabs(h.upper - 1) < 1e-6 || r == instrument_row || ld * ld - h.upper < 1e-6)
            sel.push_back(static_cast<int>(i));
    }
    if (static_cast<int>(sel.size()) < h.min_m) return -9;
    std::vector<double> bg, be, sg, z;
    std::vector<int> rows;
    for (int i : sel) {
        int k = ws_rows[i], r = in.rows[j][k];
        rows.push_back(r);
        bg.push_back(in.gwas_b[r]);
        be.push_back(in.b[j][k]);
        sg.push_back(in.gwas_se[r]);
        z.push_back(static_cast<double>(in.b[j][k]) / in.se[j][k]);
    }
    *m = static_cast<int>(sel.size());
    return static_cast<float>(heidi_p(bg, be, sg, z, ld_of(in, rows)));
}

// Rows are keyed by their first cell, so a repeated key keeps the last row. header may be null,
// and an empty file gives an empty header and no rows.
std::map<std::string, std::vector<std::string>> read_zox(const std::string& path, std::string* header) {
    std::map<std::string, std::vector<std::string>> rows;
    std::vector<std::string> lines = file_lines(path);
    if (header) *header = lines.empty() ? "" : lines[0];
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> cells;
        std::string cell;
        // Splits at tabs rather than with words(), so an empty cell between two tabs keeps its
        // column and the later ones do not shift.
        std::istringstream in(lines[i]);
        while (std::getline(in, cell, '\t')) cells.push_back(cell);
        rows[cells[0]] = cells;
    }
    return rows;
}
