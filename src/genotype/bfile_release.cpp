// The buffers of a PLINK record handed to a run's release.
#include "common/record_release.h"
#include "genotype/bfile.h"

void add_record(RecordRelease& r, BfileData& b) {
    for (std::vector<std::string>* texts : {&b.snp_name, &b.allele1, &b.allele2}) r.add_texts(*texts);
    r.add_free(b.snp_map);
    r.add_free(b.indi_map);
    r.add_vector(b.snp_chr);
    r.add_vector(b.snp_cm);
    r.add_vector(b.snp_bp);
    r.add_vector(b.snp_include);
    r.add_vector(b.mu);
    // An empty plane has no row 0 to point at, so it is skipped. The length is in bytes, rows
    // times 64-bit words per row times 8: 10 rows of 3 words give 240.
    for (BitPlane* plane : {&b.geno_bit1, &b.geno_bit2})
        if (!plane->empty()) r.add_block({plane->row_words(0), plane->size() * plane->words_per_row() * 8});
    for (std::vector<float>& row : b.dosage) r.add_vector(row);
}
