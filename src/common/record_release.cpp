#include "common/record_release.h"

#include <memory>
#include <new>

#include "common/parallel_jobs.h"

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
        for (uint64_t k = 0; k < parts; ++k)
            pieces.push_back({texts->data() + part_start(n, parts, k), texts->data() + part_start(n, parts, k + 1)});
        blocks_.push_back({texts->data(), texts->capacity() * sizeof(std::string)});
    }
    run_parallel_jobs(threads, static_cast<int64_t>(pieces.size()), [&](int, int64_t k) {
        std::destroy(pieces[static_cast<size_t>(k)].first, pieces[static_cast<size_t>(k)].last);
    });
}

void RecordRelease::release(int threads) {
    if (threads <= 1) return;
    free_texts(threads);
    release_pages(blocks_, threads, frees_);
    // Each list's strings are destroyed: its block is freed as the list would
    // free it, and the list starts over empty without destroying them again.
    for (std::vector<std::string>* texts : texts_) {
        if (texts->data() != nullptr) std::allocator<std::string>().deallocate(texts->data(), texts->capacity());
        new (texts) std::vector<std::string>();
    }
    texts_.clear();
    blocks_.clear();
    frees_.clear();
}
