#include "data/page_warmer.h"

#include <algorithm>
#include <cerrno>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
constexpr bool kCanWarm = true;
// Faults in [begin, end) (page aligned) as if written; false when the kernel
// does not offer it.
bool populate(uintptr_t begin, uintptr_t end) {
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0 ||
           errno != EINVAL;
}
uintptr_t page_bytes() { return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); }
#else
constexpr bool kCanWarm = false;
bool populate(uintptr_t, uintptr_t) { return false; }
uintptr_t page_bytes() { return 4096; }
#endif
}  // namespace

void PageWarmer::add_range(uintptr_t data, size_t used_bytes, size_t capacity_bytes,
                           size_t row_bytes) {
    if (!kCanWarm || thread_.joinable() || capacity_bytes <= used_bytes) return;
    const uintptr_t page = page_bytes();
    // Only whole pages past the used part: the page holding the last used
    // byte is there already.
    const uintptr_t begin = (data + used_bytes + page - 1) & ~(page - 1);
    const uintptr_t end = (data + capacity_bytes) & ~(page - 1);
    if (end > begin) ranges_.push_back({begin, end, row_bytes, begin});
}

void PageWarmer::start() {
    if (ranges_.empty() || thread_.joinable()) return;
    stop_ = false;
    rows_ = 0;
    thread_ = std::thread([this] { run(); });
}

void PageWarmer::rows_read(size_t rows) {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_ = rows;
    }
    wake_.notify_one();
}

void PageWarmer::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    ranges_.clear();
}

void PageWarmer::run() {
    size_t done = 0;
    if (!warm_up_to(0)) return;
    for (;;) {
        size_t rows;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || rows_ != done; });
            if (stop_) return;
            rows = rows_;
        }
        if (!warm_up_to(rows)) return;
        done = rows;
    }
}

// Asks for the pages of the rows up to rows + kAheadRows; false once the kernel
// has refused.
bool PageWarmer::warm_up_to(size_t rows) {
    const uintptr_t page = page_bytes();
    for (Range& r : ranges_) {
        const size_t ahead = (rows + kAheadRows) * r.row_bytes;
        const uintptr_t limit =
            std::min<uintptr_t>(r.end, (r.begin + std::min<size_t>(ahead, r.end - r.begin)) & ~(page - 1));
        if (limit <= r.warm_end) continue;
        if (!populate(r.warm_end, limit)) return false;
        r.warm_end = limit;
    }
    return true;
}
