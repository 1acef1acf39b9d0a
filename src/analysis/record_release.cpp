/*
 * Takes in the large buffers of the GWAS, QTL and genotype records and gives their memory back
 * with several threads. Each add overload enters one record and returns the object, so calls can
 * be chained; release then does the work in one go. String lists are kept by address in texts_, so
 * a record must stay alive and in place from add to release.
 */
#include "analysis/record_release.h"

#include <memory>
#include <new>

#include "common/parallel_jobs.h"
#include "data/summary_data.h"
#include "genotype/bfile.h"

RecordRelease& RecordRelease::add(GwasData& g) {
    add_column(g.snp_name);
    add_column(g.allele1);
    add_column(g.allele2);
    add_vector(g.snp_bp);
    add_vector(g.freq);
    add_vector(g.beta);
    add_vector(g.se);
    add_vector(g.p);
    add_vector(g.n);
    add_vector(g.snp_include);
    add_free(g.snp_map);
    return *this;
}

RecordRelease& RecordRelease::add(EqtlData& e) {
    add_vector(e.snp_chr);
    add_column(e.snp_name);
    add_vector(e.snp_gd);
    add_vector(e.snp_bp);
    add_column(e.snp_allele1);
    add_column(e.snp_allele2);
    add_vector(e.snp_include);
    add_vector(e.snp_freq);
    add_free(e.snp_map);
    add_free(e.probe_map);
    add_vector(e.sparse_offsets);
    add_vector(e.sparse_snp_index);
    add_vector(e.sparse_values);
    for (std::vector<float>& row : e.dense_beta) add_vector(row);
    for (std::vector<float>& row : e.dense_se) add_vector(row);
    return *this;
}

RecordRelease& RecordRelease::add(BfileData& b) {
    for (std::vector<std::string>* texts : {&b.snp_name, &b.allele1, &b.allele2, &b.ref_allele, &b.other_allele})
        texts_.push_back(texts);
    add_free(b.snp_map);
    add_free(b.indi_map);
    add_vector(b.snp_chr);
    add_vector(b.snp_cm);
    add_vector(b.snp_bp);
    add_vector(b.snp_include);
    add_vector(b.mu);
    // The address and byte count are taken now, so a plane must not be resized before release. A
    // plane of 1,000 rows with 4 words each enters 1,000 * 4 * 8 = 32,000 bytes; an empty one has
    // no row 0 to point to.
    for (BitPlane* plane : {&b.geno_bit1, &b.geno_bit2})
        if (!plane->empty()) blocks_.push_back({plane->row_words(0), plane->size() * plane->words_per_row() * 8});
    for (std::vector<float>& row : b.dosage) add_vector(row);
    return *this;
}

// The strings of the lists are destroyed in pieces; the lists' blocks then
// hold nothing a destructor reads and join the buffers whose pages are
// released.
void RecordRelease::free_texts(int threads) {
    struct Piece {
        std::string* first;
        std::string* last;
    };
    std::vector<Piece> pieces;
    for (std::vector<std::string>* texts : texts_) {
        const uint64_t n = texts->size(), parts = static_cast<uint64_t>(piece_count(texts->size(), threads, 1 << 16));
        // Part k ends where part k + 1 starts, so no string falls into two pieces and the jobs can
        // run side by side without a lock.
        for (uint64_t k = 0; k < parts; ++k)
            pieces.push_back({texts->data() + part_start(n, parts, k), texts->data() + part_start(n, parts, k + 1)});
        // Sized by capacity, not size: a list of 10 strings with room for 16 enters 16 *
        // sizeof(std::string) bytes.
        blocks_.push_back({texts->data(), texts->capacity() * sizeof(std::string)});
    }
    run_parallel_jobs(threads, static_cast<int64_t>(pieces.size()), [&](int, int64_t k) {
        std::destroy(pieces[static_cast<size_t>(k)].first, pieces[static_cast<size_t>(k)].last);
    });
}

void RecordRelease::release(int threads) {
    // With one thread the lists stay untouched, and the records' own destructors free them as
    // usual.
    if (threads <= 1) return;
    free_texts(threads);
    // Must run before the deallocation below, because blocks_ still holds the addresses of the
    // lists' blocks.
    release_pages(blocks_, threads, frees_);
    // Each list's strings are destroyed: its block is freed as the list would
    // free it, and the list starts over empty without destroying them again.
    for (std::vector<std::string>* texts : texts_) {
        if (texts->data() != nullptr) std::allocator<std::string>().deallocate(texts->data(), texts->capacity());
        new (texts) std::vector<std::string>();
    }
    // The entries now point to freed memory, so they are dropped before the object can be filled
    // or released again.
    texts_.clear();
    blocks_.clear();
    frees_.clear();
}
