#include "data/page_warmer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
#ifdef __linux__
// Which pages of [p, p + bytes) are in memory.
std::vector<unsigned char> resident(const void* p, size_t bytes) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    std::vector<unsigned char> in((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) in.clear();
    return in;
}

bool kernel_can_populate() {
#ifdef MADV_POPULATE_WRITE
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool ok = madvise(p, 4096, MADV_POPULATE_WRITE) == 0;
    munmap(p, 4096);
    return ok;
#else
    return false;
#endif
}
#endif
}  // namespace

TEST(PageWarmer, ChangesNoValueWhileRowsAreAppended) {
    std::vector<int> v;
    v.reserve(3'000'000);
    for (int i = 0; i < 1000; ++i) v.push_back(i);  // rows before the warmer starts
    std::vector<double> w;
    w.reserve(3'000'000);
    PageWarmer warmer;
    warmer.add(v);
    warmer.add(w);
    warmer.start();
    for (int i = 1000; i < 2'000'000; ++i) {
        v.push_back(i);
        w.push_back(0.5 * i);
        if (i % 16384 == 0) warmer.rows_read(v.size() - 1000);
    }
    warmer.stop();
    warmer.stop();  // a second stop is harmless
    for (int i = 0; i < 2'000'000; ++i) {
        ASSERT_EQ(v[i], i);
        if (i >= 1000) {
            ASSERT_EQ(w[i - 1000], 0.5 * i);
        }
    }
    // After stop the lists may grow as usual.
    v.resize(v.capacity() + 1, 7);
    EXPECT_EQ(v.back(), 7);
}

TEST(PageWarmer, PagesAheadOfTheRowsAreInMemoryAndNoFurther) {
#ifdef __linux__
    if (!kernel_can_populate()) GTEST_SKIP() << "the kernel cannot fault pages in ahead";
    // Beyond the largest size the allocator serves from reused memory, so the
    // storage is a fresh mapping that nothing has touched.
    const size_t rows = 9'000'000;
    std::vector<uint64_t> v;
    v.reserve(rows);
    std::vector<unsigned char> before = resident(v.data(), rows * sizeof(uint64_t));
    ASSERT_FALSE(before.empty());
    size_t in_before = 0;
    for (unsigned char c : before) in_before += c & 1;
    ASSERT_LE(in_before, 2u);

    PageWarmer warmer;
    warmer.add(v);
    warmer.start();
    warmer.stop();  // the first rows' pages are asked for before the thread waits
    const std::vector<unsigned char> after = resident(v.data(), rows * sizeof(uint64_t));
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t ahead_pages = PageWarmer::kAheadRows * sizeof(uint64_t) / page;
    for (size_t k = 1; k + 1 < ahead_pages; ++k) EXPECT_TRUE(after[k] & 1) << "page " << k;
    for (size_t k = ahead_pages + 2; k < after.size(); ++k) EXPECT_FALSE(after[k] & 1) << "page " << k;
#else
    GTEST_SKIP() << "Linux only";
#endif
}
