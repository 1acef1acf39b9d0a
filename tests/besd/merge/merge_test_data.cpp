/*
 * Builds the random data for merge tests, cuts it into parts and judges a merged result against
 * it. make_merge_whole fills the SNP and probe tables, shuffles them through sub_data and then
 * draws the values; split_data cuts parts out of that whole with the same sub_data. A row number
 * is the link between tables and values: beta[p][j] and se[p][j] belong to probe row p and SNP row
 * j, so tables and matrices have to be reordered together. An SE of -9 marks a pair without a
 * value, and a frequency of -9 an unknown one. compare_tables checks the tables alone, not the
 * effects.
 */
#include "besd/merge/merge_test_data.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <set>

namespace {
const int kChromosomes[3] = {1, 2, 23};

// Frequencies are compared as text, so this has to give the same characters as the .esi read back:
// "NA" for -9, else %g with its six significant digits. The exact float comparison works because
// the mark is assigned from the same literal.
std::string freq_text(float f) {
    if (f == -9.0f) return "NA";
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(f));
    return b;
}

// Row r of the result is v[rows[r]], so the list selects and reorders in one go, and a row listed
// twice comes out twice. Rows are not range-checked; each must be below v.size().
template <class T>
std::vector<T> pick(const std::vector<T>& v, const std::vector<size_t>& rows) {
    std::vector<T> out;
    for (size_t r : rows) out.push_back(v[r]);
    return out;
}
}  // namespace

TestQtlData make_merge_whole(uint32_t seed, int snps_per_chr, int probes_per_chr) {
    TestQtlData d;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const char* bases = "ACGT";
    for (int c : kChromosomes) {
        for (int j = 0; j < snps_per_chr; ++j) {
            d.snp_chr.push_back(c);
            // With j = 4 the position is that of j = 3, 10000 + 7000 * 3 = 31000, which gives the
            // sort a tie between two names.
            d.snp_name.push_back("rs" + std::to_string(c) + "_" + std::to_string(j));
            // Every fifth SNP sits at the position of the one before it.
            const int k = j % 5 == 4 ? j - 1 : j;
            d.snp_bp.push_back(10000 + 7000 * k);
            d.snp_a1.push_back(std::string(1, bases[j % 4]));
            // Two steps on in ACGT, so the two alleles differ: j = 0 gives A/G, j = 1 C/T, j = 2
            // G/A and j = 3 T/C.
            d.snp_a2.push_back(std::string(1, bases[(j + 2) % 4]));
            // A SNP with unknown frequency draws no random number, so changing this condition
            // shifts every later draw and gives other data for the same seed.
            d.snp_freq.push_back(j % 7 == 3 ? -9.0f : 0.05f + 0.9f * unit(rng));
        }
        for (int i = 0; i < probes_per_chr; ++i) {
            d.probe_chr.push_back(c);
            d.probe_name.push_back("prb" + std::to_string(c) + "_" + std::to_string(i));
            d.probe_bp.push_back(20000 + 30000 * i);
            d.probe_gene.push_back("gene" + std::to_string(c) + "_" + std::to_string(i));
            d.probe_orientation.push_back(i % 2 ? '-' : '+');
        }
    }
    // Rows out of position order.
    std::vector<size_t> snp_rows = all_rows(d.snp_name.size()), probe_rows = all_rows(d.probe_name.size());
    std::shuffle(snp_rows.begin(), snp_rows.end(), rng);
    std::shuffle(probe_rows.begin(), probe_rows.end(), rng);
    // d has no values yet, so sub_data returns the reordered tables alone. The matrices are sized
    // and filled afterwards, directly in the shuffled order.
    TestQtlData s = sub_data(d, probe_rows, snp_rows);
    s.beta.assign(s.probe_name.size(), std::vector<float>(s.snp_name.size(), -9.0f));
    s.se = s.beta;
    for (size_t i = 0; i < s.probe_name.size(); ++i)
        for (size_t j = 0; j < s.snp_name.size(); ++j) {
            // The chance that the pair gets a value. A pair that is skipped keeps -9 in both beta
            // and se.
            const double share = s.probe_chr[i] == s.snp_chr[j] ? 0.7 : 0.05;
            if (unit(rng) >= share) continue;
            s.beta[i][j] = unit(rng) - 0.5f;
            // The SE lies between about 0.01 and 0.11, so a real one can't be mistaken for the -9
            // mark.
            s.se[i][j] = 0.01f + 0.1f * unit(rng);
        }
    return s;
}

std::vector<size_t> all_rows(size_t n) {
    std::vector<size_t> rows(n);
    std::iota(rows.begin(), rows.end(), size_t{0});
    return rows;
}

TestQtlData sub_data(const TestQtlData& d, const std::vector<size_t>& probe_rows, const std::vector<size_t>& snp_rows) {
    TestQtlData s;
    s.snp_chr = pick(d.snp_chr, snp_rows);
    s.snp_bp = pick(d.snp_bp, snp_rows);
    s.snp_name = pick(d.snp_name, snp_rows);
    s.snp_a1 = pick(d.snp_a1, snp_rows);
    s.snp_a2 = pick(d.snp_a2, snp_rows);
    s.snp_freq = pick(d.snp_freq, snp_rows);
    s.probe_chr = pick(d.probe_chr, probe_rows);
    s.probe_bp = pick(d.probe_bp, probe_rows);
    s.probe_name = pick(d.probe_name, probe_rows);
    s.probe_gene = pick(d.probe_gene, probe_rows);
    s.probe_orientation = pick(d.probe_orientation, probe_rows);
    // Tables without values are allowed: make_merge_whole calls this before it draws any. Without
    // the early return, d.beta[p] below would read past an empty matrix.
    if (d.beta.empty()) return s;
    for (size_t p : probe_rows) {
        s.beta.push_back(pick(d.beta[p], snp_rows));
        s.se.push_back(pick(d.se[p], snp_rows));
    }
    return s;
}

// Presence is judged by the SE, not the effect. The inner loop stops at the first probe with a
// value, so a SNP is listed once however many probes hold it; no probe rows give an empty list.
std::vector<size_t> snps_with_values(const TestQtlData& d, const std::vector<size_t>& probe_rows) {
    std::vector<size_t> rows;
    for (size_t j = 0; j < d.snp_name.size(); ++j)
        for (size_t p : probe_rows)
            if (d.se[p][j] != -9.0f) {
                rows.push_back(j);
                break;
            }
    return rows;
}

const char* split_name(Split s) {
    switch (s) {
        case Split::ByProbe:
            return "by probe";
        case Split::ByChromosome:
            return "by chromosome";
        case Split::BySnpRange:
            return "by SNP range";
    }
    return "?";
}

std::vector<TestQtlData> split_data(const TestQtlData& d, Split s, bool full_esi) {
    std::vector<TestQtlData> parts;
    const std::vector<size_t> every_snp = all_rows(d.snp_name.size()), every_probe = all_rows(d.probe_name.size());
    if (s == Split::BySnpRange) {
        // Positions cut in three ranges; every part holds every probe.
        std::vector<size_t> by_position = every_snp;
        // The comparison leaves tied SNPs equal, and the stable sort then keeps them in d's order,
        // so the same d gives the same cuts.
        std::stable_sort(by_position.begin(), by_position.end(), [&](size_t a, size_t b) {
            return d.snp_chr[a] != d.snp_chr[b] ? d.snp_chr[a] < d.snp_chr[b] : d.snp_bp[a] < d.snp_bp[b];
        });
        for (int k = 0; k < 3; ++k) {
            // Multiplying before dividing makes the ranges meet without gaps and end at the last
            // SNP: 10 SNPs are cut at 0, 3, 6 and 10.
            std::set<size_t> range(by_position.begin() + static_cast<long>(k * by_position.size() / 3),
                                   by_position.begin() + static_cast<long>((k + 1) * by_position.size() / 3));
            std::vector<size_t> rows;  // in d's own (unsorted) order
            for (size_t j : every_snp)
                if (range.count(j)) rows.push_back(j);
            parts.push_back(sub_data(d, every_probe, full_esi ? every_snp : rows));
        }
        return parts;
    }
    // The three rounds match the three entries of kChromosomes. By probe, row p goes to part p %
    // 3, so part 0 takes rows 0, 3, 6 and so on.
    for (int k = 0; k < 3; ++k) {
        std::vector<size_t> probes;
        for (size_t p : every_probe)
            if (s == Split::ByProbe ? p % 3 == static_cast<size_t>(k) : d.probe_chr[p] == kChromosomes[k])
                probes.push_back(p);
        // Without full_esi, a SNP that has no value for any probe lands in no part, so the parts
        // together can then hold fewer SNPs than d.
        parts.push_back(sub_data(d, probes, full_esi ? every_snp : snps_with_values(d, probes)));
    }
    return parts;
}

void swap_some_alleles(TestQtlData& d) {
    for (size_t j = 0; j < d.snp_name.size(); j += 3) {
        std::swap(d.snp_a1[j], d.snp_a2[j]);
        // Swapping the alleles turns a frequency f into 1 - f. The -9 mark must be passed over, or
        // it would become 10; likewise a missing effect below would become 9.
        if (d.snp_freq[j] != -9.0f) d.snp_freq[j] = 1.0f - d.snp_freq[j];
        for (size_t p = 0; p < d.probe_name.size(); ++p)
            if (d.se[p][j] != -9.0f) d.beta[p][j] = -d.beta[p][j];
    }
}

std::string compare_tables(const ReadBackBesd& b, const TestQtlData& d) {
    std::set<std::vector<std::string>> want_esi, want_epi, got_esi, got_epi;
    for (size_t j = 0; j < d.snp_name.size(); ++j)
        want_esi.insert({std::to_string(d.snp_chr[j]), d.snp_name[j], "0", std::to_string(d.snp_bp[j]), d.snp_a1[j],
                         d.snp_a2[j], freq_text(d.snp_freq[j])});
    for (size_t i = 0; i < d.probe_name.size(); ++i)
        want_epi.insert({std::to_string(d.probe_chr[i]), d.probe_name[i], "0", std::to_string(d.probe_bp[i]),
                         d.probe_gene[i], std::string(1, d.probe_orientation[i])});
    got_esi.insert(b.esi.begin(), b.esi.end());
    got_epi.insert(b.epi.begin(), b.epi.end());
    // The sets ignore line order but also swallow repeats, so the line count is compared as well:
    // a SNP written twice would pass the first test and fail the second.
    if (got_esi != want_esi || b.esi.size() != want_esi.size()) return "the .esi lines differ";
    if (got_epi != want_epi || b.epi.size() != want_epi.size()) return "the .epi lines differ";
    // Field 0 is the chromosome and field 3 the position in both tables. Ties pass in either
    // order. This runs after the contents have matched, so std::stol meets numbers that
    // std::to_string wrote for d.
    auto sorted = [](const std::vector<std::vector<std::string>>& lines) {
        for (size_t i = 1; i < lines.size(); ++i) {
            const long c0 = std::stol(lines[i - 1][0]), c1 = std::stol(lines[i][0]);
            if (c1 < c0 || (c1 == c0 && std::stol(lines[i][3]) < std::stol(lines[i - 1][3]))) return false;
        }
        return true;
    };
    if (!sorted(b.esi)) return "the .esi is not sorted by position";
    if (!sorted(b.epi)) return "the .epi is not sorted by position";
    return "";
}
