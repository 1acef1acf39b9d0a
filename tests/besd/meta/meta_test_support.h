// Test support for the meta-analysis: an independent reading of a sparse BESD
// data set and the inverse-variance expectation computed from the cohorts'
// own tables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/besd_read_back.h"
#include "support/besd_writer.h"

// One written output data set, read back apart from the program's readers.
struct ReadMeta {
    std::vector<std::string> epi_lines, esi_lines;
    std::vector<std::string> probe_names, snp_names;
    ReadBackBesd besd;
    // probe name -> SNP name -> (beta, se)
    std::map<std::string, std::map<std::string, std::pair<float, float>>> values;
};
// Fails the calling test (ADD_FAILURE) when the files break the layout rules.
ReadMeta read_meta_output(const std::string& prefix);

// The cohorts' values of one probe and SNP, aligned to the first cohort's
// alleles holding the SNP; cohorts in list order.
struct CohortValue {
    double beta, se;
};
// For every probe and SNP of the cohorts within the cis window (bp, Kb) and on
// the probe's chromosome: the present values of each cohort, sign-aligned.
std::map<std::string, std::map<std::string, std::vector<CohortValue>>> cohort_values_in_window(
    const std::vector<TestQtlData>& cohorts, int cis_kb);
