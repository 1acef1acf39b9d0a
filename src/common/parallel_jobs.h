// Work on several threads that gives the results and messages of one: steps
// run at once and handed over in order; numbered jobs with no result to hand
// over (each fills its own part of a shared output), a job that throws ending
// the run with the error of the first failing job in job order, as a loop over
// the jobs on one thread would; and the prefaulting of a large buffer that
// such jobs fill, so that its page faults are taken on every thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ordered_jobs.h"

// Steps that do not depend on each other (reading separate input files) run
// at once, each on a thread of its own, and are handed over in the order a
// single thread would run them: finish(k) prints step k's console text
// (console_printf) and rethrows its error. With one thread a step runs at its
// finish(k), so the run is the plain sequence of steps.
class ConcurrentSteps {
  public:
    explicit ConcurrentSteps(int threads) : concurrent_(threads > 1) {}
    ~ConcurrentSteps();  // waits for the steps still running (after an error)
    ConcurrentSteps(const ConcurrentSteps&) = delete;
    ConcurrentSteps& operator=(const ConcurrentSteps&) = delete;
    // Adds step k = the number of steps added before; starts it when concurrent.
    void add(std::function<void()> step);
    // Hands step k over (steps are finished in the order they were added).
    void finish(size_t k);

  private:
    struct Step {
        std::function<void()> run;
        std::string text;
        std::exception_ptr error;
        std::string reading;  // the file being read when it failed
        std::thread thread;
    };
    bool concurrent_;
    std::vector<std::unique_ptr<Step>> steps_;
};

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

// How run_in_pieces cuts items 0 .. n - 1: one piece on one thread, otherwise
// about four per thread, none shorter than `least` items (but at least one).
int64_t piece_count(size_t n, int threads, size_t least);

// Runs work(worker, first, last) over consecutive pieces [first, last) of
// items 0 .. n - 1 (run_parallel_jobs: the first failing piece in order
// gives the error; one thread is a loop over the items).
template <class Work>
void run_in_pieces(size_t n, int threads, size_t least, Work&& work) {
    const int64_t pieces = piece_count(n, threads, least);
    if (pieces <= 1) {
        work(0, size_t{0}, n);
        return;
    }
    run_parallel_jobs(threads, pieces, [&](int worker, int64_t k) {
        const uint64_t parts = static_cast<uint64_t>(pieces), at = static_cast<uint64_t>(k);
        work(worker, static_cast<size_t>(part_start(n, parts, at)), static_cast<size_t>(part_start(n, parts, at + 1)));
    });
}

// Keeps items 0 .. n - 1 in order on `threads` threads, in parts: keep(i)
// runs once for each item and says whether it stays; sized(count) then
// runs once, on the calling thread, with the number kept; emit(i, o) runs for
// each kept item i with its place o among the kept ones. The first failing
// part in order gives the error.
template <class Keep, class Sized, class Emit>
void keep_in_parts(uint64_t n, int threads, Keep&& keep, Sized&& sized, Emit&& emit) {
    const uint64_t parts = static_cast<uint64_t>(std::max(threads, 1)) * 4;
    std::vector<char> kept(n);
    std::vector<uint64_t> at(parts + 1, 0);  // the first place of each part's kept items
    run_parallel_jobs(threads, static_cast<int64_t>(parts), [&](int, int64_t job) {
        const uint64_t k = static_cast<uint64_t>(job);
        uint64_t count = 0;
        for (uint64_t i = part_start(n, parts, k); i < part_start(n, parts, k + 1); ++i) {
            kept[i] = keep(i) ? 1 : 0;
            count += static_cast<uint64_t>(kept[i]);
        }
        at[k + 1] = count;
    });
    for (uint64_t k = 0; k < parts; ++k) at[k + 1] += at[k];
    sized(at[parts]);
    run_parallel_jobs(threads, static_cast<int64_t>(parts), [&](int, int64_t job) {
        const uint64_t k = static_cast<uint64_t>(job);
        uint64_t o = at[k];
        for (uint64_t i = part_start(n, parts, k); i < part_start(n, parts, k + 1); ++i)
            if (kept[i]) emit(i, o++);
    });
}

// Asks the system to back the whole pages of [p, p + bytes) with memory now,
// split over `threads` threads; a hint only (nothing happens where the system
// cannot). Used on reserved, not yet written storage before it is filled.
void prefault_in_parallel(void* p, size_t bytes, int threads);
// The parts prefault_in_parallel cuts [p, p + bytes) into for `threads`
// threads (0 when it holds no whole page), and part k of them. A part's inner
// bounds fall on 2 MiB boundaries: threads faulting pages under one
// page-table page wait for each other's lock, and a huge page is one fault.
uint64_t prefault_part_count(const void* p, size_t bytes, int threads);
void prefault_part(void* p, size_t bytes, uint64_t parts, uint64_t k);
// The bytes [first, last) part k prefaults (first == last: none).
std::pair<uintptr_t, uintptr_t> prefault_part_bounds(const void* p, size_t bytes, uint64_t parts, uint64_t k);
