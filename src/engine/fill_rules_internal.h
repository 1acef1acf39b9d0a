// Rules shared by the workspace fillers: which GWAS rows and QTL pairs are
// usable, where a taken SNP's frequency comes from, the append of one SNP, and
// the technical-eQTL test of the cis fillers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "data/summary_data.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"
#include "genotype/ld_file.h"

namespace fill_rules {

// GWAS data are usable when the standard error is present and positive.
inline bool gwas_usable(const GwasData& gwas, int s) {
    double se = gwas.se[s];
    return se + 9 > 1e-6 && se > 0 && std::isfinite(se) && std::isfinite(gwas.beta[s]);
}

// A QTL pair with a non-positive standard error or a non-finite z is missing.
inline bool qtl_pair_usable(float b, float se) {
    float z = b / se;
    return se > 0 && std::isfinite(z);
}

// The same rule from the pair's quotient formed in double, z = double(b) /
// double(se): the float quotient is that quotient rounded to float.
inline bool qtl_pair_usable_from_quotient(float se, double z) { return se > 0 && std::isfinite(static_cast<float>(z)); }

// |a - b| <= window in 64-bit arithmetic.
inline bool within(int64_t a, int64_t b, int64_t window) { return std::llabs(a - b) <= window; }

// The frequency of a taken SNP row s: the QTL data's own (under --heidi-off),
// else half the PLINK reference's mean count, else the LD file's allele-1
// frequency of the same aligned row.
struct FreqSource {
    const BfileData* bfile = nullptr;
    const LdSnpInfo* ld = nullptr;
    bool use_qtl = false;

    double at(const EqtlData& qtl, int s) const {
        if (use_qtl) return static_cast<double>(qtl.snp_freq[s]);
        if (bfile) return bfile->mu[bfile->snp_include[s]] * 0.5;
        return static_cast<double>(ld->snp_freq[ld->snp_include[s]]);
    }
};

// Appends SNP rows to a workspace.
struct Appender {
    const GwasData& gwas;
    const EqtlData& qtl;
    ProbeWorkspace& ws;
    FreqSource freq;

    // Appends row s with its QTL pair; returns the new position.
    int32_t take(int s, float b, float se) {
        ws.b_eqtl.push_back(b);
        ws.se_eqtl.push_back(se);
        ws.z_eqtl.push_back(static_cast<double>(b / se));
        ws.b_gwas.push_back(gwas.beta[s]);
        ws.se_gwas.push_back(gwas.se[s]);
        ws.p_gwas.push_back(gwas.p[s]);
        ws.snp_index.push_back(s);
        ws.snp_name.push_back(qtl.snp_name[s]);
        ws.snp_chr.push_back(qtl.snp_chr[s]);
        ws.a1.push_back(qtl.snp_allele1[s]);
        ws.a2.push_back(qtl.snp_allele2[s]);
        ws.snp_bp.push_back(qtl.snp_bp[s]);
        ws.freq.push_back(freq.at(qtl, s));
        return static_cast<int32_t>(ws.size()) - 1;
    }
};

// True when hybridisation regions are loaded and SNP row s lies inside the
// region of probe p; the SNP is then shown on stdout with its stored pair.
bool is_technical_eqtl(const EqtlData& qtl, int p, int s, float b, float se);

}  // namespace fill_rules
