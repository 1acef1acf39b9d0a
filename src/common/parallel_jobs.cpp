/*
 * Cuts work into pieces, backs a buffer's pages with memory on several threads, and runs
 * independent steps whose output and errors surface in order. Prefaulting shrinks the range to
 * whole pages, counts the 2 MiB table spans it touches, then gives each job a run of spans.
 * ConcurrentSteps::add leaves a step's text and error in its Step, and finish joins the thread
 * before it reads them.
 */
#include "common/parallel_jobs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "common/console.h"
#include "common/error.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// With 100 items, 4 threads and least 30, size allows 3 pieces and the threads 16, so the result
// is 3.
int64_t piece_count(size_t n, int threads, size_t least) {
    if (threads <= 1 || n == 0) return 1;
    const size_t by_size = std::max<size_t>(n / std::max<size_t>(least, 1), 1);
    return static_cast<int64_t>(std::min(by_size, static_cast<size_t>(threads) * 4));
}

namespace {
// The memory one page-table page maps: faults under it take one lock, so the
// parts of a prefault are cut on these boundaries.
constexpr uintptr_t kTableSpan = uintptr_t{1} << 21;

struct PageSpan {
    uintptr_t first = 0, last = 0;  // the whole pages' bytes [first, last)
};
PageSpan whole_pages(const void* p, size_t bytes) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p), end = begin + bytes;
    PageSpan s{(begin + page - 1) / page * page, end / page * page};
    // A buffer lying inside one page rounds to last below first; emptying the span keeps later
    // unsigned subtractions from wrapping.
    if (s.last < s.first) s.last = s.first;
    return s;
}
}  // namespace

uint64_t prefault_part_count(const void* p, size_t bytes, int threads) {
    const PageSpan s = whole_pages(p, bytes);
    if (s.last == s.first) return 0;
    const uint64_t tables = (s.last - 1) / kTableSpan - s.first / kTableSpan + 1;
    return std::min<uint64_t>(tables, static_cast<uint64_t>(std::max(threads, 1)) * 4);
}

std::pair<uintptr_t, uintptr_t> prefault_part_bounds(const void* p, size_t bytes, uint64_t parts, uint64_t k) {
    const PageSpan s = whole_pages(p, bytes);
    if (s.last == s.first || parts == 0 || k >= parts) return {s.first, s.first};
    const uint64_t first_table = s.first / kTableSpan, tables = (s.last - 1) / kTableSpan - first_table + 1;
    // Pages from 3 to 9 MiB touch 4 tables; in 2 parts, part 0 is clamped to 3..6 MiB and part 1
    // to 6..9 MiB.
    const uintptr_t a = std::max<uintptr_t>(s.first, (first_table + part_start(tables, parts, k)) * kTableSpan);
    const uintptr_t b = std::min<uintptr_t>(s.last, (first_table + part_start(tables, parts, k + 1)) * kTableSpan);
    return {a, std::max(a, b)};
}

void prefault_part(void* p, size_t bytes, uint64_t parts, uint64_t k) {
    const auto [a, b] = prefault_part_bounds(p, bytes, parts, k);
    // The result is ignored: if the kernel refuses the advice, the pages are faulted at their
    // first write instead.
    if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
}

void prefault_in_parallel(void* p, size_t bytes, int threads) {
    if (threads <= 1 || bytes == 0) return;
    const uint64_t parts = prefault_part_count(p, bytes, threads);
    if (parts == 0) return;
    run_parallel_jobs(threads, static_cast<int64_t>(parts),
                      [&](int, int64_t k) { prefault_part(p, bytes, parts, static_cast<uint64_t>(k)); });
}

ConcurrentSteps::~ConcurrentSteps() {
    for (auto& s : steps_)
        if (s->thread.joinable()) s->thread.join();
}

void ConcurrentSteps::add(std::function<void()> step) {
    // The thread holds a reference to its Step, so each Step is allocated separately and stays put
    // when the vector grows.
    steps_.push_back(std::make_unique<Step>());
    Step& s = *steps_.back();
    s.run = std::move(step);
    if (!concurrent_) return;
    s.thread = std::thread([&s] {
        prepare_worker_thread();
        try {
            ConsoleCapture capture(s.text);
            s.run();
        } catch (...) {
            s.error = std::current_exception();
            s.reading = file_being_read();
        }
    });
}

void ConcurrentSteps::finish(size_t k) {
    Step& s = *steps_.at(k);
    if (!concurrent_) {
        s.run();
        return;
    }
    // Joining makes the thread's writes to text, error and reading visible here; the text is
    // printed before the error is rethrown.
    s.thread.join();
    if (!s.text.empty()) console_write(s.text);
    if (s.error) {
        if (!s.reading.empty()) set_file_being_read(s.reading);
        std::rethrow_exception(s.error);
    }
}
