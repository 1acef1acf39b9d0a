#include "data/summary_data.h"

void clear_gwas_data(GwasData& g) {
    g.snp_name.clear();
    g.allele1.clear();
    g.allele2.clear();
    g.freq.clear();
    g.beta.clear();
    g.se.clear();
    g.p.clear();
    g.n.clear();
}
