#include "common/memory_advice.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Blocks of one mapped region, given as offsets and sizes in bytes, are
// released on 1 to 8 threads: exactly the whole pages inside each block read
// as zeros afterwards, every other byte (partial pages at a block's ends, a
// block smaller than a page, the gaps between blocks) keeps its contents. The
// blocks are large enough together to be cut into many pieces, which then
// begin and end inside blocks, and are listed out of address order. The jobs
// run alongside each run once, also when no block holds a whole page.
TEST(MemoryAdvice, ReleasePagesGivesBackExactlyTheWholePagesOfEachBlock) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t region_pages = 4096;
    const size_t bytes = region_pages * page;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(mapped);
    struct Block {
        size_t at, size;  // bytes from the start of the region
    };
    const std::vector<Block> blocks = {
        {2000 * page + 5, 1500 * page},  // from inside a page to inside another
        {100, 50},                       // within one page
        {page - 10, 20},                 // across a page boundary, no whole page
        {3 * page, 2 * page},            // two aligned pages
        {6 * page + 1, 3 * page},        // pages 7 and 8
        {10 * page + 123, 1900 * page},  // many pages, ends mid-page
        {3600 * page, page - 1},         // one byte short of a page
        {3700 * page, 300 * page},       // aligned at both ends
    };
    std::vector<unsigned char> expected(bytes);
    for (size_t i = 0; i < bytes; ++i) expected[i] = static_cast<unsigned char>((i * 7 + i / page) % 255 + 1);
    for (const Block& b : blocks) {
        const size_t first = (b.at + page - 1) / page, last = (b.at + b.size) / page;
        for (size_t p = first; p < last; ++p) std::memset(expected.data() + p * page, 0, page);
    }
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        for (size_t i = 0; i < bytes; ++i) base[i] = static_cast<unsigned char>((i * 7 + i / page) % 255 + 1);
        std::vector<MemoryBlock> list = {{nullptr, 0}};
        for (const Block& b : blocks) list.push_back({base + b.at, b.size});
        std::vector<std::atomic<int>> runs(3);
        std::vector<std::function<void()>> alongside;
        for (std::atomic<int>& r : runs) alongside.push_back([&r] { ++r; });
        release_pages(list, threads, alongside);
        for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
        release_pages({{base + 100, 50}}, threads, alongside);
        for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 2);
        size_t wrong = 0, first_wrong = bytes;
        for (size_t i = 0; i < bytes; ++i)
            if (base[i] != expected[i]) {
                if (wrong++ == 0) first_wrong = i;
            }
        EXPECT_EQ(wrong, 0u) << "first at byte " << first_wrong << " (page " << first_wrong / page << ")";
    }
    munmap(mapped, bytes);
}

}  // namespace
