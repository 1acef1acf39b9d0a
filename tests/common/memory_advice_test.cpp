#include "common/memory_advice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_files.h"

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

// A read of a file view beyond the end of a file cut shorter ends the run
// with the console text printed before it, in order, then the message: while
// another thread is printing (its text is waited for), while the faulting
// thread is inside a print itself, and with a printer that never lets go of
// the console (the run still ends, without the buffered text).
TEST(FileViewDeathTest, TheConsoleTextBeforeAReadBeyondACutEndComesFirstWhoeverIsPrinting) {
    enum class Printer { Other, Faulting, Stalled };
    struct Case {
        const char* what;
        Printer printer;
        std::string before;  // the console text expected before the message
        uint64_t byte;       // the byte read
    } cases[] = {
        {"another thread is printing", Printer::Other, "Before the fault.\nA line from another thread ends here.\n",
         4100},
        {"the faulting thread is printing", Printer::Faulting, "Before the fault.\n", 4096},
        {"a printer never lets go", Printer::Stalled, "", 4100},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string name = dir.file("b"), out = dir.file("out");
        write_file(name, std::string(3 * 4096, 'x'));
        auto cut_and_read = [&] {
            if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(3);
            std::fputs("Before the fault.\n", stdout);
            const int fd = open(name.c_str(), O_RDONLY);
            if (fd < 0) std::_Exit(4);
            const PageBlock view = PageBlock::file_view(fd, 0, 3 * 4096, name);
            if (view.data() == nullptr || truncate(name.c_str(), 4096) != 0) std::_Exit(5);
            const char* bytes = static_cast<const char*>(view.data());
            std::atomic<bool> printing{false};
            std::thread other;
            if (c.printer != Printer::Faulting) {
                other = std::thread([&] {
                    flockfile(stdout);
                    std::fputs("A line from another thread", stdout);
                    printing.store(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.printer == Printer::Stalled ? 5000 : 30));
                    std::fputs(" ends here.\n", stdout);
                    funlockfile(stdout);
                });
                other.detach();
                while (!printing.load()) std::this_thread::yield();
                std::_Exit(static_cast<const volatile char*>(bytes)[4100] == 'x' ? 6 : 7);
            }
            std::printf("%s", bytes + 100);  // no NUL before the lost bytes
            std::_Exit(8);
        };
        EXPECT_EXIT(cut_and_read(), testing::ExitedWithCode(1), "") << c.what;
        EXPECT_EQ(read_file(out), c.before + "ERROR: file [" + name + "] at byte " + std::to_string(c.byte) +
                                      ": the file was cut shorter while it was read.\n")
            << c.what;
    }
}

}  // namespace
