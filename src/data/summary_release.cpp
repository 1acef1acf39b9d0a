// The buffers of the summary records handed to a run's release.
#include "common/record_release.h"
#include "data/summary_data.h"

void add_record(RecordRelease& r, GwasData& g) {
    r.add_column(g.snp_name);
    r.add_column(g.allele1);
    r.add_column(g.allele2);
    r.add_vector(g.snp_bp);
    r.add_vector(g.freq);
    r.add_vector(g.beta);
    r.add_vector(g.se);
    r.add_vector(g.p);
    r.add_vector(g.n);
    r.add_vector(g.snp_include);
    r.add_free(g.snp_map);
}

// Of the probe table only probe_map is handed over; its columns are freed with the record itself.
void add_record(RecordRelease& r, EqtlData& e) {
    r.add_vector(e.snp_chr);
    r.add_column(e.snp_name);
    r.add_vector(e.snp_gd);
    r.add_vector(e.snp_bp);
    r.add_column(e.snp_allele1);
    r.add_column(e.snp_allele2);
    r.add_vector(e.snp_include);
    r.add_vector(e.snp_freq);
    r.add_free(e.snp_map);
    r.add_free(e.probe_map);
    r.add_vector(e.sparse_offsets);
    r.add_vector(e.sparse_snp_index);
    r.add_vector(e.sparse_values);
    // The pointer is null unless a read kept its pairs outside the lists; then the two sparse
    // lists above are empty and these blocks hold the pairs.
    if (e.sparse_store) {
        r.add_block(e.sparse_store->row_block.block());
        r.add_block(e.sparse_store->value_view.block());
    }
    // Each dense row owns its buffer, so the rows go one by one.
    for (std::vector<float>& row : e.dense_beta) r.add_vector(row);
    for (std::vector<float>& row : e.dense_se) r.add_vector(row);
}
