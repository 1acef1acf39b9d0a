// Hints to the kernel about large blocks of memory.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

// Asks for transparent huge pages over the whole 2 MiB pages inside
// [p, p + bytes), before they are first touched: a large table looked up at
// random then misses the TLB far less often. Blocks under 4 MiB are left
// alone; the hint may be refused, which changes nothing but speed.
void advise_huge_pages(const void* p, size_t bytes);

// A block of memory [data, data + bytes) (data may be null when bytes is 0).
struct MemoryBlock {
    void* data = nullptr;
    size_t bytes = 0;
};

// Gives the whole pages inside each block back to the system now: they read
// as zeros afterwards, the bytes of a block outside them (a partial page at
// either end, a block smaller than a page) stay as they were. The pages of
// all blocks are cut into pieces of near-equal page counts, given back on
// `threads` threads (the kernel frees pages of one process on several threads
// at once); on one thread, one call per block on the calling thread. Used on
// large buffers just before they are freed, whose free then finds no pages:
// freeing a gigabyte on the one thread that destroys the records took as
// long as several parallel stages of a run. The `alongside` jobs (freeing
// other blocks whole) are taken by the same threads first, one each, and run
// at the same time as the pieces.
void release_pages(const std::vector<MemoryBlock>& blocks, int threads,
                   const std::vector<std::function<void()>>& alongside = {});
