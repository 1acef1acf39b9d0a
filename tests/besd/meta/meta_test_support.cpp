/*
 * Gives the meta-analysis tests two nested maps to compare: the values read back from a written
 * data set, and the cohorts' own values for each probe and SNP inside the cis window. Both are
 * keyed by probe name and then SNP name, so row order in the files does not matter. The cohort
 * values are only aligned in sign here, not combined.
 */
#include "besd/meta/meta_test_support.h"

#include <gtest/gtest.h>

#include "support/temp_files.h"

namespace {
std::string joined(const std::vector<std::string>& fields) {
    std::string line;
    for (const auto& f : fields) line += (line.empty() ? "" : "\t") + f;
    return line;
}
}  // namespace

ReadMeta read_meta_output(const std::string& prefix) {
    ReadMeta m;
    m.besd = read_back_besd(prefix);
    // On a failed reading only besd is filled; the name lists and values stay empty.
    if (!m.besd.error.empty()) {
        ADD_FAILURE() << prefix << ": " << m.besd.error;
        return m;
    }
    for (const auto& f : m.besd.epi) m.epi_lines.push_back(joined(f)), m.probe_names.push_back(f.at(1));
    for (const auto& f : m.besd.esi) m.esi_lines.push_back(joined(f)), m.snp_names.push_back(f.at(1));
    for (size_t i = 0; i < m.besd.probes.size(); ++i) {
        auto& probe = m.values[m.probe_names.at(i)];
        for (const ReadBackPair& v : m.besd.probes[i]) probe[m.snp_names.at(v.snp)] = {v.beta, v.se};
    }
    return m;
}

std::map<std::string, std::map<std::string, std::vector<CohortValue>>> cohort_values_in_window(
    const std::vector<TestQtlData>& cohorts, int cis_kb) {
    std::map<std::string, std::map<std::string, std::vector<CohortValue>>> out;
    // emplace keeps an existing entry, so the first cohort listing a SNP sets its allele 1 even
    // where that cohort's own value is missing or outside the window.
    std::map<std::string, std::string> first_a1;  // SNP -> allele 1 of the first cohort holding it
    for (const TestQtlData& d : cohorts)
        for (size_t j = 0; j < d.snp_name.size(); ++j) first_a1.emplace(d.snp_name[j], d.snp_a1[j]);
    const long w = 1000L * cis_kb;
    for (const TestQtlData& d : cohorts) {
        for (size_t i = 0; i < d.probe_name.size(); ++i) {
            auto& probe = out[d.probe_name[i]];
            for (size_t j = 0; j < d.snp_name.size(); ++j) {
                if (d.se[i][j] == -9.0f || d.snp_chr[j] != d.probe_chr[i]) continue;
                const long lo = d.probe_bp[i] - w < 0 ? 0 : d.probe_bp[i] - w, hi = d.probe_bp[i] + w;
                if (d.snp_bp[j] < lo || d.snp_bp[j] > hi) continue;
                // Allele 1 alone decides the sign: G/A after A/G turns 0.2 into -0.2, and the SE
                // is kept.
                const bool swapped = d.snp_a1[j] != first_a1[d.snp_name[j]];
                const double b = d.beta[i][j];
                probe[d.snp_name[j]].push_back({swapped ? -b : b, d.se[i][j]});
            }
        }
    }
    return out;
}
