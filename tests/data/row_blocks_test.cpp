// The readers' fault-in of reserved column storage.
#include "data/row_blocks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Fresh anonymous regions: none of their pages is in memory until touched.
struct FreshRegion {
    explicit FreshRegion(size_t bytes) : bytes(bytes) {
        data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    ~FreshRegion() { munmap(data, bytes); }
    void* data;
    size_t bytes;
};

}  // namespace

// Columns of many sizes (several 2 MiB spans, less than one, one page, none),
// some starting inside a page, are faulted in whole on several threads, each
// of them, and not at all on one thread (where the filling takes the faults).
TEST(PrefaultReserved, FaultsInEveryColumnsWholePagesOnThreads) {
    const std::vector<size_t> sizes = {(size_t{9} << 20) + 12345, size_t{2} << 20, 70000, 4096, 0, (size_t{5} << 20)};
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        std::vector<std::unique_ptr<FreshRegion>> regions;
        std::vector<ReservedStorage> columns;
        for (size_t k = 0; k < sizes.size(); ++k) {
            regions.push_back(std::make_unique<FreshRegion>(sizes[k] + 8192));
            ASSERT_NE(regions.back()->data, MAP_FAILED);
            const size_t skip = k % 2 ? 100 : 0;  // odd columns start inside a page
            columns.push_back({static_cast<char*>(regions.back()->data) + skip, sizes[k]});
        }
        prefault_reserved(columns, threads);
        for (size_t k = 0; k < sizes.size(); ++k) {
            SCOPED_TRACE(k);
            const size_t skip = k % 2 ? 100 : 0;
            const FreshRegion& r = *regions[k];
            // The whole pages inside the column, and the region's spare tail left out.
            const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            const size_t first = (skip + page - 1) / page, last = (skip + sizes[k]) / page;
            std::vector<unsigned char> in(r.bytes / page);
            ASSERT_EQ(mincore(r.data, in.size() * page, in.data()), 0);
            size_t resident = 0;
            for (size_t p = first; p < last; ++p) resident += in[p] & 1;
            EXPECT_EQ(resident, threads > 1 ? last - first : 0);
            for (size_t p = last + 1; p < in.size(); ++p) EXPECT_EQ(in[p] & 1, 0) << "page " << p;
        }
    }
}
