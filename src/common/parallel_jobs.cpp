#include "common/parallel_jobs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "common/console.h"
#include "common/error.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

int64_t piece_count(size_t n, int threads, size_t least) {
    if (threads <= 1 || n == 0) return 1;
    const size_t by_size = std::max<size_t>(n / std::max<size_t>(least, 1), 1);
    return static_cast<int64_t>(std::min(by_size, static_cast<size_t>(threads) * 4));
}

void prefault_in_parallel(void* p, size_t bytes, int threads) {
    if (threads <= 1 || bytes == 0) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) / page;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes) / page;
    if (last <= first) return;
    const uint64_t pages = last - first, parts = static_cast<uint64_t>(threads) * 4;
    run_parallel_jobs(threads, static_cast<int64_t>(parts), [&](int, int64_t k) {
        const uint64_t a = part_start(pages, parts, static_cast<uint64_t>(k));
        const uint64_t b = part_start(pages, parts, static_cast<uint64_t>(k) + 1);
        if (b > a) madvise(reinterpret_cast<void*>((first + a) * page), (b - a) * page, MADV_POPULATE_WRITE);
    });
}

ConcurrentSteps::~ConcurrentSteps() {
    for (auto& s : steps_)
        if (s->thread.joinable()) s->thread.join();
}

void ConcurrentSteps::add(std::function<void()> step) {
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
    s.thread.join();
    if (!s.text.empty()) console_write(s.text);
    if (s.error) {
        if (!s.reading.empty()) set_file_being_read(s.reading);
        std::rethrow_exception(s.error);
    }
}
