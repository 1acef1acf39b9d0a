#include "common/ordered_jobs.h"

#include <algorithm>

#ifdef ZOX_HAVE_OPENMP
#include <omp.h>
#endif

int job_workers(const JobPlan& plan) {
    if (plan.threads <= 1 || plan.jobs <= 1) return 1;
    return static_cast<int>(std::min<int64_t>(plan.threads, plan.jobs));
}

bool JobQueue::take(int64_t& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return stopped_ || next_ >= jobs_ || next_ < released_ + static_cast<int64_t>(window_); });
    if (stopped_ || next_ >= jobs_) return false;
    job = next_++;
    return true;
}

void JobQueue::finish(int64_t job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slot_job_[static_cast<size_t>(job) % window_] = job;
    }
    filled_.notify_one();
}

void JobQueue::wait(int64_t job) {
    std::unique_lock<std::mutex> lock(mutex_);
    filled_.wait(lock, [&] { return slot_job_[static_cast<size_t>(job) % window_] == job; });
}

void JobQueue::release(int64_t job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = job + 1;
    }
    freed_.notify_all();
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
