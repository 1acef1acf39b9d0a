#include "common/record_release.h"

#include <memory>
#include <new>

#include "common/parallel_jobs.h"

// The strings of the lists are destroyed in pieces, each exactly once: were
// the threads not to run, the pieces left are destroyed here. Each list then
// gives its block over to `dead` and starts over empty, so that nothing that
// fails later destroys its strings again; the blocks join the buffers whose
// pages are released.
void RecordRelease::free_texts(int threads, std::vector<MemoryBlock>& dead) {
    struct Piece {
        std::string* first;
        std::string* last;
    };
    std::vector<Piece> pieces;
    dead.reserve(texts_.size());
    blocks_.reserve(blocks_.size() + texts_.size());
    for (std::vector<std::string>* texts : texts_) {
        const uint64_t n = texts->size(), parts = static_cast<uint64_t>(piece_count(texts->size(), threads, 1 << 16));
        for (uint64_t k = 0; k < parts; ++k)
            pieces.push_back({texts->data() + part_start(n, parts, k), texts->data() + part_start(n, parts, k + 1)});
    }
    std::vector<char> done(pieces.size(), 0);
    try {
        run_parallel_jobs(threads, static_cast<int64_t>(pieces.size()), [&](int, int64_t k) {
            std::destroy(pieces[static_cast<size_t>(k)].first, pieces[static_cast<size_t>(k)].last);
            done[static_cast<size_t>(k)] = 1;
        });
    } catch (...) {
        for (size_t k = 0; k < pieces.size(); ++k)
            if (!done[k]) std::destroy(pieces[k].first, pieces[k].last);
    }
    for (std::vector<std::string>* texts : texts_) {
        const MemoryBlock block{texts->data(), texts->capacity() * sizeof(std::string)};
        new (texts) std::vector<std::string>();
        dead.push_back(block);
        blocks_.push_back(block);
    }
    texts_.clear();
}

void RecordRelease::release(int threads) {
    if (threads <= 1) return;
    // The lists' blocks, freed as the lists would free them, also when the
    // release below fails.
    struct DeadBlocks {
        std::vector<MemoryBlock> blocks;
        ~DeadBlocks() {
            for (const MemoryBlock& b : blocks)
                if (b.data != nullptr)
                    std::allocator<std::string>().deallocate(static_cast<std::string*>(b.data),
                                                             b.bytes / sizeof(std::string));
        }
    } dead;
    free_texts(threads, dead.blocks);
    release_pages(blocks_, threads, frees_);
    blocks_.clear();
    frees_.clear();
}
