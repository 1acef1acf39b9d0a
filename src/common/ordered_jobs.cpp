#include "common/ordered_jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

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
    while (!stopped_ && next_ < jobs_ && free_slots() <= 0) {
        ++idle_;
        freed_.wait(lock);
        --idle_;
        waking_ = false;
    }
    if (stopped_ || next_ >= jobs_) return false;
    first = next_;
    count = std::min({grain_, jobs_ - next_, free_slots()});
    next_ += count;
    // The wake-up goes on from worker to worker while free slots are left, so
    // that the calling thread wakes one worker, not all of them.
    const bool pass = wake_one();
    lock.unlock();
    if (pass) freed_.notify_one();
    return true;
}

bool JobQueue::wake_one() {
    if (idle_ == 0 || waking_ || next_ >= jobs_ || free_slots() <= 0) return false;
    waking_ = true;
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
    // Idle workers are woken once a share of the window is free (they are
    // then far ahead), or before the calling thread itself sleeps.
    const bool sleeps = !ready();
    const bool wake = (sleeps || free_slots() >= wake_slots_) && wake_one();
    if (!sleeps) {
        lock.unlock();
        if (wake) freed_.notify_one();
        return;
    }
    if (wake) freed_.notify_one();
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

namespace {

// The helper threads of run_on_helpers: started as calls need them and kept
// (detached, never destroyed) until the process ends.
class Helpers {
  public:
    // Runs task on the calling thread (worker 0) and workers - 1 helpers.
    void run(int workers, const std::function<void(int)>& task) {
        std::unique_lock<std::mutex> lock(mutex_);
        start_locked(workers);
        task_ = &task;
        wanted_ = workers;
        running_ = workers - 1;
        ++round_;
        work_.notify_all();
        lock.unlock();
        task(0);
        lock.lock();
        done_.wait(lock, [&] { return running_ == 0; });
        task_ = nullptr;
    }

    // Starts the helpers a run on `workers` workers takes.
    void start(int workers) {
        std::lock_guard<std::mutex> lock(mutex_);
        start_locked(workers);
    }

  private:
    void start_locked(int workers) {
        while (static_cast<int>(started_) < workers - 1) {
            const int id = static_cast<int>(++started_);
            std::thread([this, id] { serve(id); }).detach();
        }
    }
    void serve(int id) {
        on_helper() = true;
        prepare_worker_thread();
        // The thread's allocator arena is set up now, not in its first job.
        void* volatile first = std::malloc(64);
        std::free(first);
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            if (id >= wanted_) continue;
            const std::function<void(int)>* task = task_;
            lock.unlock();
            (*task)(id);
            lock.lock();
            if (--running_ == 0) done_.notify_one();
        }
    }

  public:
    static bool& on_helper() {
        static thread_local bool helper = false;
        return helper;
    }
    std::atomic<bool> busy{false};  // a call is being served

  private:
    std::mutex mutex_;
    std::condition_variable work_, done_;
    size_t started_ = 0;
    const std::function<void(int)>* task_ = nullptr;
    int wanted_ = 0;
    int running_ = 0;
    uint64_t round_ = 0;
};

// A few sets of helpers, so that runs made at once from several threads (the
// steps of a ConcurrentSteps) each find kept threads instead of starting new ones.
constexpr int kHelperSets = 4;
Helpers& helpers(int k) {
    static Helpers* h = new Helpers[kHelperSets];  // kept to the end: detached helpers wait on them
    return h[k];
}

}  // namespace

void start_helpers(int threads) {
    if (threads <= 1 || Helpers::on_helper()) return;
    // A run on `threads` workers takes as many helpers beside the calling thread.
    std::thread([threads] { helpers(0).start(threads + 1); }).detach();
}

bool run_on_helpers(int workers, const std::function<void(int)>& task) {
    if (workers <= 1 || Helpers::on_helper()) return false;
    for (int k = 0; k < kHelperSets; ++k) {
        Helpers& h = helpers(k);
        bool idle = false;
        if (!h.busy.compare_exchange_strong(idle, true)) continue;
        h.run(workers, task);
        h.busy.store(false);
        return true;
    }
    return false;
}
