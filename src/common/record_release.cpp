#include "common/record_release.h"

#include <memory>
#include <new>

#include "common/parallel_jobs.h"

namespace {

// Whether the strings of the lists and the lists' blocks are left to the
// process exit instead of being destroyed and freed. A build with
// LeakSanitizer frees them, so that it still checks that nothing else is lost;
// in other builds their destruction only reads the memory being given back,
// and their frees return nothing the exit does not.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeaveTextsToExit = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeaveTextsToExit = false;
#else
constexpr bool kLeaveTextsToExit = true;
#endif
#else
constexpr bool kLeaveTextsToExit = true;
#endif

// Records of less memory than this (their buffers' whole capacity) are left
// to the process exit, outside builds with LeakSanitizer. Measured at the end
// of --make-bld on 8 threads (last LD row to the process gone, median): 500
// individuals x 100,000 SNPs (61 MiB) 6.4 ms released, 1.3 ms left; x 200,000
// SNPs 14.9 ms released, 26.9 ms left (one thread freeing the pages at exit).
constexpr size_t kLeftToExitBelow = size_t{64} << 20;

}  // namespace

bool RecordRelease::leaves_to_exit() const {
    if (!kLeaveTextsToExit) return false;
    size_t bytes = 0;
    for (const MemoryBlock& b : blocks_) bytes += b.bytes;
    for (const std::vector<std::string>* texts : texts_) bytes += texts->capacity() * sizeof(std::string);
    return bytes < kLeftToExitBelow;
}

// Each list gives up its block and starts over empty before anything can
// fail, so that nothing destroys its strings twice. Left to the exit, its
// block joins the buffers whose pages are released. Otherwise its strings are
// destroyed in pieces, each exactly once, each piece then giving back the
// whole pages inside it, in the same run as the buffers' pages (were the
// threads not to run, the pieces left are destroyed here); the blocks are
// then freed as the lists would free them, also when the release fails.
void RecordRelease::release_texts(std::vector<std::function<void()>>& jobs, std::vector<MemoryBlock>& dead) {
    if (kLeaveTextsToExit) {
        for (std::vector<std::string>* texts : texts_) {
            blocks_.push_back({texts->data(), texts->capacity() * sizeof(std::string)});
            new (texts) std::vector<std::string>();
        }
        texts_.clear();
        return;
    }
    dead.reserve(texts_.size());
    for (std::vector<std::string>* texts : texts_) {
        const uint64_t n = texts->size(), parts = static_cast<uint64_t>(piece_count(texts->size(), threads_, 1 << 16));
        for (uint64_t k = 0; k < parts; ++k)
            pieces_.push_back({texts->data() + part_start(n, parts, k), texts->data() + part_start(n, parts, k + 1)});
        dead.push_back({texts->data(), texts->capacity() * sizeof(std::string)});
        new (texts) std::vector<std::string>();
    }
    texts_.clear();
    done_.assign(pieces_.size(), 0);
    for (size_t k = 0; k < pieces_.size(); ++k)
        jobs.push_back([this, k] {
            const TextPiece& p = pieces_[k];
            std::destroy(p.first, p.last);
            done_[k] = 1;
            release_pages({{p.first, static_cast<size_t>(p.last - p.first) * sizeof(std::string)}}, 1);
        });
}

void RecordRelease::release(int threads) {
    if (threads <= 1) return;
    threads_ = threads;
    struct DeadBlocks {
        std::vector<MemoryBlock> blocks;
        ~DeadBlocks() {
            for (const MemoryBlock& b : blocks)
                if (b.data != nullptr)
                    std::allocator<std::string>().deallocate(static_cast<std::string*>(b.data),
                                                             b.bytes / sizeof(std::string));
        }
    } dead;
    std::vector<std::function<void()>> jobs;
    jobs.swap(frees_);
    release_texts(jobs, dead.blocks);
    try {
        release_pages(blocks_, threads, jobs);
    } catch (...) {
        for (size_t k = 0; k < pieces_.size(); ++k)
            if (!done_[k]) std::destroy(pieces_[k].first, pieces_[k].last);
        pieces_.clear();
        blocks_.clear();
        throw;
    }
    pieces_.clear();
    blocks_.clear();
}
