// Work split into numbered jobs run on several threads with no result to hand
// over (each job fills its own part of a shared output): a job that throws
// ends the run with the error of the first failing job in job order, as a loop
// over the jobs on one thread would. Also the prefaulting of a large buffer
// that such jobs fill, so that its page faults are taken on every thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ordered_jobs.h"

// Runs work(worker, job) for jobs 0 .. jobs - 1 on up to `threads` threads (a
// plain loop on the calling thread for one).
template <class Work>
void run_parallel_jobs(int threads, int64_t jobs, Work&& work) {
    struct NoResult {};
    run_ordered_jobs<NoResult>(
        JobPlan{threads, jobs, 0}, [&](int worker, int64_t job, NoResult&) { work(worker, job); }, [](int64_t) {},
        [](int64_t, NoResult&) {});
}

// The first item of part k when n items are split into `parts` near-equal parts.
inline uint64_t part_start(uint64_t n, uint64_t parts, uint64_t k) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(n) * k / parts);
}

// Asks the system to back the whole pages of [p, p + bytes) with memory now,
// split over `threads` threads; a hint only (nothing happens where the system
// cannot). Used on reserved, not yet written storage before it is filled.
void prefault_in_parallel(void* p, size_t bytes, int threads);
