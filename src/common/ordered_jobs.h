// Numbered jobs run on several threads, their results handed over in job
// order: a loop that gathers each job's output (rows, records, console text)
// and writes it at the hand-over writes the same bytes for every thread count.
// With one thread the jobs run in order on the calling thread, as a plain loop.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"

struct JobPlan {
    int threads = 1;    // worker threads asked for; 1 or less: the calling thread alone
    int64_t jobs = 0;   // jobs 0 .. jobs - 1
    size_t window = 0;  // results held at once (0: as the run of jobs needs); bounds memory
};

// The workers a plan runs on: min(threads, jobs), at least 1. Per-worker state
// of the caller is indexed by the worker number handed to the work.
int job_workers(const JobPlan& plan);

// How a run on several workers shares out its jobs: a worker takes a run of
// `grain` consecutive jobs at a time, so that many short jobs (a probe that
// is skipped at once) cost one hand-over per run, not one each; `window`
// results are held at once (at least a run per worker).
struct JobShares {
    int64_t grain = 1;
    size_t window = 1;
};
JobShares job_shares(const JobPlan& plan, int workers);

// The hand-over between the workers and the calling thread of one run (used by
// run_ordered_jobs): job j fills slot j % window, which is free once job
// j - window has been handed over.
class JobQueue {
  public:
    JobQueue(int64_t jobs, const JobShares& shares)
        : jobs_(jobs),
          grain_(shares.grain),
          window_(shares.window),
          wake_slots_(std::max<int64_t>(shares.grain, static_cast<int64_t>(shares.window / 8))),
          slot_job_(shares.window, -1) {}
    // The next run of jobs [first, first + count) once their slots are free;
    // false when none is left or the run stops.
    bool take(int64_t& first, int64_t& count);
    // A worker has filled the slots of the run [first, first + count).
    void finish(int64_t first, int64_t count);
    // Every job before job has been handed over and its slot may be filled
    // again; waits until the slot of job is filled.
    void wait(int64_t job);
    // Workers take no further job.
    void stop();

  private:
    int64_t free_slots() const { return released_ + static_cast<int64_t>(window_) - next_; }
    // Marks one idle worker to be woken (notify_one once the lock is
    // released) when there is work for it and no wake-up is under way.
    bool wake_one();
    std::mutex mutex_;
    std::condition_variable filled_, freed_;
    int64_t jobs_;
    int64_t grain_;
    size_t window_;
    int64_t wake_slots_;             // free slots that wake an idle worker
    std::vector<int64_t> slot_job_;  // the job whose result a slot holds, -1: none yet
    int64_t next_ = 0;               // the next job to take
    int64_t released_ = 0;           // jobs handed over
    int idle_ = 0;                   // workers waiting for a free slot
    bool waking_ = false;            // an idle worker has been woken and not yet run
    bool main_waiting_ = false;      // the calling thread waits for a slot
    bool stopped_ = false;
};

// Runs task(worker) for worker 0 .. workers - 1 at once and returns true:
// worker 0 on the calling thread, the others on helper threads that are
// started once and kept for later calls (a run on many threads then costs no
// thread start-up); a few sets of them serve calls made at once from several
// threads. Returns false at once, running nothing, for one worker, while
// every set serves another call, or when the caller is a helper. The task
// must not throw.
bool run_on_helpers(int workers, const std::function<void(int)>& task);
// Starts, on a thread of its own, the kept helpers that runs on up to
// `threads` worker threads take, so that their start-up overlaps the
// caller's own work (reading its first input) instead of delaying its first
// run; nothing for one thread. A run that comes first starts them itself.
void start_helpers(int threads);

// Prepares a worker thread: the matrix library's own threads stay off in it.
void prepare_worker_thread();

// Runs work(worker, job, result) for every job and, in job order on the
// calling thread, before(job), then prints the console text the job gave
// (console_printf), then commit(job, result). A job that throws ends the run
// at its turn: before(job) and its text come first, later jobs are not handed
// over. A Result is reused from job to job: work resets what it fills.
template <class Result, class Work, class Before, class Commit>
void run_ordered_jobs(const JobPlan& plan, Work&& work, Before&& before, Commit&& commit) {
    const int workers = job_workers(plan);
    if (workers <= 1) {
        Result result;
        for (int64_t i = 0; i < plan.jobs; ++i) {
            before(i);
            work(0, i, result);
            commit(i, result);
        }
        return;
    }
    struct Slot {
        Result result;
        std::string text;
        std::exception_ptr error;
    };
    const JobShares shares = job_shares(plan, workers);
    const size_t window = shares.window;
    std::vector<Slot> slots(window);
    JobQueue queue(plan.jobs, shares);
    auto serve = [&](int w) {
        prepare_worker_thread();
        int64_t first = 0, count = 0;
        while (queue.take(first, count)) {
            for (int64_t i = first; i < first + count; ++i) {
                Slot& s = slots[static_cast<size_t>(i) % window];
                s.text.clear();
                s.error = nullptr;
                try {
                    ConsoleCapture capture(s.text);
                    work(w, i, s.result);
                } catch (...) {
                    s.error = std::current_exception();
                }
            }
            queue.finish(first, count);
        }
    };
    // The hand-over on the calling thread; every way out stops the workers.
    std::exception_ptr failure;
    auto hand_over = [&] {
        try {
            for (int64_t i = 0; i < plan.jobs; ++i) {
                queue.wait(i);
                Slot& s = slots[static_cast<size_t>(i) % window];
                before(i);
                if (!s.text.empty()) console_write(s.text);  // gathered in turn when this run is itself a job
                if (s.error) std::rethrow_exception(s.error);
                commit(i, s.result);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        queue.stop();
    };
    // The kept helper threads when they are free, else threads of this run.
    const std::function<void(int)> task = [&](int t) {
        if (t == 0)
            hand_over();
        else
            serve(t - 1);
    };
    if (!run_on_helpers(workers + 1, task)) {
        std::vector<std::thread> pool;
        struct Joiner {
            JobQueue& queue;
            std::vector<std::thread>& pool;
            ~Joiner() {
                queue.stop();
                for (std::thread& t : pool) t.join();
            }
        } joiner{queue, pool};
        for (int w = 0; w < workers; ++w) pool.emplace_back(serve, w);
        hand_over();
    }
    if (failure) std::rethrow_exception(failure);
}
