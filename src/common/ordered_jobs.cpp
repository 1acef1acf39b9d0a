#include "common/ordered_jobs.h"

#include <algorithm>

#ifdef ZOX_HAVE_OPENMP
#include <omp.h>
#endif

int job_workers(const JobPlan& plan) {
    if (plan.threads <= 1 || plan.jobs <= 1) return 1;
    return static_cast<int>(std::min<int64_t>(plan.threads, plan.jobs));
}

JobShares job_shares(const JobPlan& plan, int workers) {
    const int64_t w = std::max(workers, 1);
    // About 32 runs per worker keep the workers evenly loaded at the end.
    int64_t grain = std::clamp<int64_t>(plan.jobs / (w * 32), 1, 64);
    size_t window = static_cast<size_t>(w * std::max<int64_t>(16, 4 * grain));
    if (plan.window > 0) {
        window = std::max(plan.window, static_cast<size_t>(w));
        grain = std::min<int64_t>(grain, static_cast<int64_t>(window) / w);
    }
    return {grain, window};
}

bool JobQueue::take(int64_t& first, int64_t& count) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto free_slots = [&] { return released_ + static_cast<int64_t>(window_) - next_; };
    while (!stopped_ && next_ < jobs_ && free_slots() <= 0) {
        ++idle_;
        freed_.wait(lock);
        --idle_;
    }
    if (stopped_ || next_ >= jobs_) return false;
    first = next_;
    count = std::min({grain_, jobs_ - next_, free_slots()});
    next_ += count;
    return true;
}

void JobQueue::finish(int64_t first, int64_t count) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int64_t j = first; j < first + count; ++j) slot_job_[static_cast<size_t>(j) % window_] = j;
        wake = main_waiting_;
    }
    if (wake) filled_.notify_one();
}

void JobQueue::wait(int64_t job) {
    std::unique_lock<std::mutex> lock(mutex_);
    released_ = job;
    auto ready = [&] { return slot_job_[static_cast<size_t>(job) % window_] == job; };
    // Idle workers are woken once a run's worth of slots is free, or before
    // the calling thread itself sleeps.
    const bool sleeps = !ready();
    if (idle_ > 0 && released_ > announced_ && (sleeps || released_ - announced_ >= grain_)) {
        announced_ = released_;
        freed_.notify_all();
    }
    if (!sleeps) return;
    main_waiting_ = true;
    filled_.wait(lock, ready);
    main_waiting_ = false;
}

void JobQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    freed_.notify_all();
}

void prepare_worker_thread() {
#ifdef ZOX_HAVE_OPENMP
    // A thread the runtime did not start sees the process-wide default team
    // size; the matrix products of one job stay on its own thread.
    omp_set_num_threads(1);
#endif
}
