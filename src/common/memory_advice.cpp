#include "common/memory_advice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "common/parallel_jobs.h"

void advise_huge_pages(const void* p, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (p == nullptr || bytes < 2 * kHuge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
#ifdef MADV_HUGEPAGE
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

PageBlock PageBlock::anonymous(size_t bytes) {
    if (bytes == 0) return {};
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return {p, bytes};
}

void PageBlock::unmap() {
    if (data_ != nullptr) munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
}

void release_pages(const std::vector<MemoryBlock>& blocks, int threads,
                   const std::vector<std::function<void()>>& alongside) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The whole pages of each block, numbered on from those of the blocks before it.
    struct Span {
        uintptr_t first_page;
        size_t pages;
        size_t before;
    };
    std::vector<Span> spans;
    size_t total = 0;
    for (const MemoryBlock& b : blocks) {
        if (b.data == nullptr || b.bytes == 0) continue;
        const uintptr_t at = reinterpret_cast<uintptr_t>(b.data);
        const uintptr_t first = (at + page - 1) / page, last = (at + b.bytes) / page;
        if (last <= first) continue;
        spans.push_back({first, static_cast<size_t>(last - first), total});
        total += static_cast<size_t>(last - first);
    }
    // Pages [from, to) of the numbering.
    auto release = [&](size_t from, size_t to) {
        auto span =
            std::upper_bound(spans.begin(), spans.end(), from, [](size_t n, const Span& s) { return n < s.before; }) -
            1;
        while (from < to) {
            const size_t skip = from - span->before, n = std::min(span->pages - skip, to - from);
            madvise(reinterpret_cast<void*>((span->first_page + skip) * page), n * page, MADV_DONTNEED);
            from += n;
            ++span;
        }
    };
    constexpr size_t kLeastPages = 256;  // a piece frees at least 1 MiB of 4 KiB pages
    const uint64_t pieces = total == 0 ? 0 : static_cast<uint64_t>(piece_count(total, threads, kLeastPages));
    const size_t first_piece = alongside.size();
    run_parallel_jobs(threads, static_cast<int64_t>(first_piece + pieces), [&](int, int64_t job) {
        const size_t j = static_cast<size_t>(job);
        if (j < first_piece) {
            alongside[j]();
            return;
        }
        const uint64_t k = j - first_piece;
        release(static_cast<size_t>(part_start(total, pieces, k)),
                static_cast<size_t>(part_start(total, pieces, k + 1)));
    });
}
