// The probe and SNP unions of the meta-analysis cohorts: every distinct probe
// (by id) and SNP (by name) of the cohorts after the selection options, with
// its row in each cohort and, for SNPs, the allele check against the first
// cohort that holds the SNP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/options.h"

class FileWriter;

// Descriptive fields of a union record come from the first cohort, in list
// order, that holds it.
struct MetaProbe {
    std::string probe_id;
    std::string gene;
    int chr = 0;
    int genetic_distance = 0;
    int bp = 0;
    char orientation = '*';
};

struct MetaSnp {
    std::string snp;
    std::string a1;  // upper case; the output effects refer to it
    std::string a2;
    int chr = 0;
    int genetic_distance = 0;
    int bp = 0;
    float freq = -9.0f;  // of a1; -9 missing
};

// Records in first-seen order (cohorts in list order, rows in include-list
// order) until sorted; per record and cohort its row (-9 absent) in the flat
// table rows[record * cohorts + c].
struct MetaProbeUnion {
    size_t cohorts = 0;
    std::vector<MetaProbe> records;
    std::vector<int32_t> rows;
    std::vector<uint64_t> line_counts;  // lines of each cohort's .epi
    int32_t row(size_t record, size_t cohort) const { return rows[record * cohorts + cohort]; }
};

struct MetaSnpUnion {
    size_t cohorts = 0;
    std::vector<MetaSnp> records;
    std::vector<int32_t> rows;
    std::vector<uint8_t> swapped;       // 1: the cohort holds a2/a1 (its effects are negated)
    std::vector<uint64_t> line_counts;  // lines of each cohort's .esi
    int32_t row(size_t record, size_t cohort) const { return rows[record * cohorts + cohort]; }
    bool is_swapped(size_t record, size_t cohort) const { return swapped[record * cohorts + cohort] != 0; }
};

// Joins the probes of PREFIX.epi over the prefixes, each narrowed by the probe
// selection options and --exclude-probe. A probe id met again at another
// chromosome or bp ends the run (status 1).
void collect_cohort_probes(MetaProbeUnion& probes, const std::vector<std::string>& prefixes, const Options& opt);
// Joins the SNPs of PREFIX.esi, narrowed by the SNP selection options (no
// probe-centred window) and --exclude-snp. A later cohort holding a SNP's
// alleles swapped is flagged; any other allele pair drops the SNP for every
// cohort. The dropped names go, one a line in order of first appearance, to
// failed_list, which this opens on `failed_path` (and leaves for the caller to
// commit). A SNP name at another chromosome or bp ends the run (status 1).
void collect_cohort_snps(MetaSnpUnion& snps, const std::vector<std::string>& prefixes, const Options& opt,
                         const std::string& failed_path, FileWriter& failed_list);

// 1 when a comes after b by chromosome, then bp; -1 otherwise (never 0).
template <class Record>
int compare_meta_records_by_position(const Record& a, const Record& b) {
    if (a.chr > b.chr || (a.chr == b.chr && a.bp > b.bp)) return 1;
    return -1;
}

// Sorts the records (with their rows and flags) by chromosome, then bp;
// records at one position keep their order.
void sort_probe_union(MetaProbeUnion& probes);
void sort_snp_union(MetaSnpUnion& snps);
