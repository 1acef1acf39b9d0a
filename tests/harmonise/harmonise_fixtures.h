// Small record builders for the selection and harmonisation tests (output
// capture: support/capture.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "data/summary_data.h"
#include "genotype/bfile.h"
#include "support/capture.h"

// The defaults let a test that does not care about alleles or frequency give only name, chromosome
// and position.
struct SnpRow {
    std::string name;
    int chr;
    int bp;
    std::string a1 = "A";
    std::string a2 = "G";
    // Tests that need a missing frequency pass -9.
    float freq = 0.3f;
};

struct ProbeRow {
    std::string name;
    int chr;
    int bp;
    std::string gene;
};

// A QTL data set as the .esi and .epi readers leave it: every row included.
inline EqtlData make_eqtl(const std::vector<SnpRow>& snps, const std::vector<ProbeRow>& probes = {}) {
    EqtlData e;
    for (const SnpRow& s : snps) {
        // Taken before anything is appended, so it is the index this record gets in every column.
        const int row = static_cast<int>(e.snp_name.size());
        e.snp_chr.push_back(s.chr);
        e.snp_name.push_back(s.name);
        e.snp_gd.push_back(0);
        e.snp_bp.push_back(s.bp);
        e.snp_allele1.push_back(s.a1);
        e.snp_allele2.push_back(s.a2);
        e.snp_freq.push_back(s.freq);
        e.snp_include.push_back(row);
        // insert is given the column and a row, not the name itself, so the name has to be in the
        // column already.
        e.snp_map.insert(e.snp_name, row);
    }
    e.snp_num = snps.size();
    for (const ProbeRow& p : probes) {
        const int row = static_cast<int>(e.probe_name.size());
        e.probe_chr.push_back(p.chr);
        e.probe_name.push_back(p.name);
        e.probe_gd.push_back(0);
        e.probe_bp.push_back(p.bp);
        e.probe_gene.push_back(p.gene);
        e.probe_orientation.push_back('+');
        e.probe_include.push_back(row);
        // Unlike the SNP map, this one is handed the name directly.
        e.probe_map.emplace(p.name, row);
    }
    e.probe_num = probes.size();
    return e;
}

// No defaults: a test has to choose alleles, frequency and effect, while make_gwas fills in the
// rest.
struct GwasRow {
    std::string name;
    std::string a1;
    std::string a2;
    double freq;
    double beta;
};

// GWAS data as the summary reader leaves it (se 0.1, p 0.5, n 1000).
inline GwasData make_gwas(const std::vector<GwasRow>& rows) {
    GwasData g;
    for (const GwasRow& r : rows) {
        const int row = static_cast<int>(g.snp_name.size());
        g.snp_name.push_back(r.name);
        g.allele1.push_back(r.a1);
        g.allele2.push_back(r.a2);
        g.freq.push_back(r.freq);
        g.beta.push_back(r.beta);
        g.se.push_back(0.1);
        g.p.push_back(0.5);
        g.n.push_back(1000);
        g.snp_include.push_back(row);
        // As in make_eqtl, this relies on the name having been appended above.
        g.snp_map.insert(g.snp_name, row);
    }
    g.snp_num = static_cast<uint32_t>(rows.size());
    return g;
}

struct BimRow {
    std::string name;
    std::string a1;
    std::string a2;
};

// A reference as the .bim reader leaves it.
inline BfileData make_bfile(const std::vector<BimRow>& rows) {
    BfileData b;
    for (const BimRow& r : rows) {
        const int row = static_cast<int>(b.snp_name.size());
        b.snp_chr.push_back(1);
        b.snp_name.push_back(r.name);
        b.snp_cm.push_back(0);
        // Positions run 1000, 2000, 3000 and so on, all on chromosome 1, so rows are in ascending
        // order without the caller giving any.
        b.snp_bp.push_back(1000 * (row + 1));
        b.allele1.push_back(r.a1);
        b.allele2.push_back(r.a2);
        b.ref_swapped.push_back(0);
        b.snp_include.push_back(row);
        b.snp_map.emplace(r.name, row);
    }
    b.snp_num = static_cast<int>(rows.size());
    return b;
}

// Names of the included rows, in include order.
template <class Names>
std::vector<std::string> included(const Names& names, const std::vector<int>& include) {
    std::vector<std::string> out;
    for (int r : include) out.push_back(std::string(names[r]));
    return out;
}
