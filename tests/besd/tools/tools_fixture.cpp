/*
 * Builds a repeatable QTL data set in memory, writes it to disk and works out separately which
 * lines a query on it should give. expected_query_lines reads the TestQtlData itself and not the
 * files, so a test must hand it the same object that write_inspection_set wrote. It drops pairs by
 * present and reference_p and formats numbers with default streams, while table_rows supplies the
 * lines of a table file to compare with. The value -9 marks what is missing: as a standard error
 * an absent pair, as a frequency a cell printed "NA".
 */
#include "tools_fixture.h"

#include <cmath>
#include <random>
#include <sstream>

#include "support/temp_files.h"

TestQtlData make_inspection_data(uint32_t seed) {
    TestQtlData d;
    // One generator feeds the draws below, so adding, removing or moving a draw changes the values
    // that come after it.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.5f);
    const char* const pairs[4] = {"AG", "CT", "AC", "GT"};
    const int chrs[3] = {1, 2, 23};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 30; ++k) {
            const int j = 30 * c + k;
            d.snp_chr.push_back(chrs[c]);
            d.snp_name.push_back("rs" + std::to_string(j));
            d.snp_bp.push_back(10000 * (k + 1));
            // Allele pairs in both orders (odd rows swapped).
            const char* pair = pairs[(j / 2) % 4];
            // Row 2 takes "CT" as C/T, row 3 takes the same pair as T/C.
            d.snp_a1.push_back(std::string(1, pair[j % 2]));
            d.snp_a2.push_back(std::string(1, pair[1 - j % 2]));
            d.snp_freq.push_back(j % 7 == 0 ? -9.0f : 0.05f + 0.9f * unit(rng));
        }
        for (int k = 0; k < 3; ++k) {
            const int i = 3 * c + k;
            d.probe_chr.push_back(chrs[c]);
            d.probe_name.push_back("prb" + std::to_string(i));
            d.probe_bp.push_back(40000 + 100000 * k + 500);
            d.probe_gene.push_back(i % 4 == 3 ? "GA;GB" : "G" + std::string(1, static_cast<char>('A' + i % 4)));
            d.probe_orientation.push_back(i % 2 ? '-' : '+');
        }
    }
    const size_t snps = d.snp_name.size();
    for (size_t i = 0; i < d.probe_name.size(); ++i) {
        d.beta.emplace_back(snps, -9.0f);
        d.se.emplace_back(snps, -9.0f);
        for (size_t j = 0; j < snps; ++j) {
            // A skipped pair keeps the -9 set above in both tables.
            if (unit(rng) >= 0.7f) continue;
            const float se = 0.02f + 0.05f * unit(rng);
            // About a quarter of the stored pairs get |z| between 5 and 15, with either sign.
            const float z =
                unit(rng) < 0.25f ? (unit(rng) < 0.5f ? -1.0f : 1.0f) * (5.0f + 10.0f * unit(rng)) : normal(rng);
            d.beta[i][j] = z * se;
            d.se[i][j] = se;
        }
    }
    // Set after the random fill, so these two pairs are stored whatever was drawn; a standard
    // error of 0 is not the missing -9.
    d.beta[0][3] = 0.5f;
    d.se[0][3] = 0.0f;
    d.beta[1][4] = 0.0f;
    d.se[1][4] = 0.0f;
    return d;
}

namespace {
// "23" in the first field becomes "X".
std::string with_x(const std::string& text) {
    std::string out;
    for (const std::string& line : split_lines(text))
        out += (line.rfind("23\t", 0) == 0 ? "X" + line.substr(2) : line) + "\n";
    return out;
}
}  // namespace

void write_inspection_set(const std::string& prefix, const TestQtlData& d, TestBesdWord w) {
    write_test_besd_set(prefix, d, w);
    write_file(prefix + ".esi", with_x(read_file(prefix + ".esi")));
    write_file(prefix + ".epi", with_x(read_file(prefix + ".epi")));
}

double reference_p(float b, float se) {
    const double z = static_cast<double>(b) / static_cast<double>(se);
    // The -1 lies outside the range of a p-value, so callers can tell it from a very small p.
    if (!std::isfinite(z)) return -1;
    return std::erfc(std::fabs(z) / std::sqrt(2.0));
}

std::string stream_text(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string freq_text(float f) { return f == -9.0f ? "NA" : stream_text(f); }

std::vector<std::string> expected_query_lines(const TestQtlData& d, double thr,
                                              const std::function<bool(size_t)>& keep_probe,
                                              const std::function<bool(size_t)>& keep_snp,
                                              const std::function<bool(size_t, size_t)>& keep_pair) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < d.probe_name.size(); ++i) {
        if (!keep_probe(i)) continue;
        for (size_t j = 0; j < d.snp_name.size(); ++j) {
            // An empty keep_pair, the default, tests false and lets each pair through.
            if (!keep_snp(j) || !present(d, i, j) || (keep_pair && !keep_pair(i, j))) continue;
            const double p = reference_p(d.beta[i][j], d.se[i][j]);
            // The threshold is inclusive, and p < 0 drops pairs without a p-value even at thr = 1.
            if (p < 0 || p > thr) continue;
            std::ostringstream s;
            s << d.snp_name[j] << '\t' << d.snp_chr[j] << '\t' << d.snp_bp[j] << '\t' << d.snp_a1[j] << '\t'
              << d.snp_a2[j] << '\t' << freq_text(d.snp_freq[j]) << '\t' << d.probe_name[i] << '\t' << d.probe_chr[i]
              << '\t' << d.probe_bp[i] << '\t' << d.probe_gene[i] << '\t' << d.probe_orientation[i] << '\t'
              << d.beta[i][j] << '\t' << d.se[i][j] << '\t' << p;
            lines.push_back(s.str());
        }
    }
    return lines;
}

std::vector<std::string> table_rows(const std::string& path) {
    std::vector<std::string> rows = split_lines(read_file(path));
    // Erasing from an empty vector is undefined, so an empty file gives no rows.
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}
