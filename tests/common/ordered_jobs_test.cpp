// The ordered job runner: results and console text handed over in job order
// whatever the thread count and however long each job takes, a failing job
// ending the run at its turn, and the worker numbers it hands out.
#include "common/ordered_jobs.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/capture.h"

namespace {

// Jobs whose lengths vary so that later jobs often finish first.
void uneven_work(int64_t job) {
    if (job % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300 * (job % 5)));
}

struct Trace {
    std::vector<int64_t> committed;
    std::string text;
};

Trace run_trace(int threads, int64_t jobs, size_t window) {
    Trace t;
    run_ordered_jobs<std::vector<int64_t>>(
        {threads, jobs, window},
        [](int, int64_t job, std::vector<int64_t>& r) {
            uneven_work(job);
            r.assign(static_cast<size_t>(job % 3), job);
            console_printf("job %ld\n", static_cast<long>(job));
        },
        [&](int64_t job) { t.text += "before " + std::to_string(job) + "\n"; },
        [&](int64_t job, const std::vector<int64_t>& r) {
            EXPECT_EQ(r.size(), static_cast<size_t>(job % 3));
            for (int64_t v : r) EXPECT_EQ(v, job);
            t.committed.push_back(job);
        });
    return t;
}

TEST(OrderedJobs, HandsOverInJobOrderForEveryThreadCount) {
    struct Case {
        int threads;
        int64_t jobs;
        size_t window;
    };
    for (const Case& c : std::vector<Case>{{1, 60, 0},
                                           {2, 60, 0},
                                           {7, 60, 0},
                                           {7, 60, 3},
                                           {4, 1, 0},
                                           {4, 0, 0},
                                           {0, 5, 0},
                                           {-3, 5, 0},
                                           {16, 200, 1},
                                           // Runs of many jobs per hand-over, with and without a bound.
                                           {7, 5000, 0},
                                           {3, 700, 8},
                                           {5, 3000, 41}}) {
        Trace t;
        const Captured cap = capture([&] { t = run_trace(c.threads, c.jobs, c.window); });
        std::vector<int64_t> want;
        std::string text, before;
        for (int64_t j = 0; j < c.jobs; ++j) {
            want.push_back(j);
            text += "job " + std::to_string(j) + "\n";
            before += "before " + std::to_string(j) + "\n";
        }
        EXPECT_EQ(t.committed, want) << c.threads << " threads";
        EXPECT_EQ(cap.out, text) << c.threads << " threads";
        EXPECT_EQ(t.text, before) << c.threads << " threads";
    }
}

TEST(OrderedJobs, BeforeStepAndTextInterleaveAsOnOneThread) {
    for (int threads : {1, 3}) {
        const Captured cap = capture([&] {
            run_ordered_jobs<int>(
                {threads, 20, 0},
                [](int, int64_t job, int& r) {
                    uneven_work(job);
                    r = static_cast<int>(job);
                    console_printf("[%d]", r);
                },
                [](int64_t job) { std::printf("<%ld>", static_cast<long>(job)); },
                [](int64_t, int r) { std::printf("{%d}", r); });
        });
        std::string want;
        for (int j = 0; j < 20; ++j)
            want += "<" + std::to_string(j) + ">[" + std::to_string(j) + "]{" + std::to_string(j) + "}";
        EXPECT_EQ(cap.out, want) << threads << " threads";
    }
}

TEST(OrderedJobs, FailingJobEndsTheRunAtItsTurn) {
    for (const auto& [threads, jobs] : std::vector<std::pair<int, int64_t>>{{1, 100}, {2, 100}, {7, 100}, {7, 4000}}) {
        std::vector<int64_t> committed;
        std::atomic<int> started{0};
        const Captured cap = capture([&] {
            run_ordered_jobs<int>(
                {threads, jobs, 0},
                [&](int, int64_t job, int&) {
                    ++started;
                    uneven_work(job);
                    console_printf("job %ld\n", static_cast<long>(job));
                    if (job == 11) throw_message("job 11 failed");
                },
                [](int64_t) {}, [&](int64_t job, int) { committed.push_back(job); });
        });
        EXPECT_TRUE(cap.ended) << threads << " threads";
        EXPECT_EQ(cap.message, "job 11 failed");
        std::string text;
        for (int j = 0; j <= 11; ++j) text += "job " + std::to_string(j) + "\n";
        EXPECT_EQ(cap.out, text) << threads << " threads";
        EXPECT_EQ(committed.size(), 11u);
        // The window bounds how far the workers ran ahead.
        const JobShares shares = job_shares({threads, jobs, 0}, threads);
        EXPECT_LE(started.load(), 12 + static_cast<int>(shares.window));
        EXPECT_LE(shares.window, static_cast<size_t>(threads) * 256);
    }
}

TEST(OrderedJobs, FailingHandOverStopsTheWorkers) {
    std::atomic<int> started{0};
    const Captured cap = capture([&] {
        run_ordered_jobs<int>(
            {4, 1000, 8}, [&](int, int64_t, int&) { ++started; }, [](int64_t) {},
            [](int64_t job, int) {
                if (job == 3) throw_message("write failed");
            });
    });
    EXPECT_TRUE(cap.ended);
    EXPECT_EQ(cap.message, "write failed");
    EXPECT_LE(started.load(), 4 + 8);
}

TEST(OrderedJobs, RunsOfJobsStayWithinTheWindow) {
    struct Case {
        JobPlan plan;
        int64_t grain;
        size_t window;
    };
    for (const Case& c : std::vector<Case>{{{8, 20000, 0}, 64, 8 * 256},  // many short jobs: runs of 64
                                           {{8, 2000, 0}, 7, 8 * 28},
                                           {{8, 100, 0}, 1, 8 * 16},
                                           {{8, 20000, 64}, 8, 64},  // a bound keeps a run per worker
                                           {{8, 20000, 3}, 1, 8}}) {
        const JobShares s = job_shares(c.plan, job_workers(c.plan));
        EXPECT_EQ(s.grain, c.grain) << c.plan.jobs << " jobs, window " << c.plan.window;
        EXPECT_EQ(s.window, c.window) << c.plan.jobs << " jobs, window " << c.plan.window;
    }
}

// Workers that ran ahead and wait for free slots all come back once the
// window frees: the hand-over wakes one, which wakes the next, and so on.
TEST(OrderedJobs, WaitingWorkersAllReturnWhenTheWindowFrees) {
    struct Case {
        int threads;
        size_t window;
    };
    for (const Case& c : std::vector<Case>{{4, 16}, {7, 7}, {6, 48}}) {
        const JobShares shares = job_shares({c.threads, 0, c.window}, c.threads);
        // One slow job per thread after the window's worth of fast ones.
        const int64_t fast = static_cast<int64_t>(shares.window), jobs = fast + c.threads;
        std::atomic<int> running{0}, most{0};
        std::vector<int64_t> committed;
        run_ordered_jobs<int>(
            {c.threads, jobs, c.window},
            [&](int, int64_t job, int& r) {
                r = static_cast<int>(job);
                if (job < fast) return;
                const int now = ++running;
                for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                --running;
            },
            [&](int64_t job) {
                // The workers fill the window and wait while job 0 is held.
                if (job == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            },
            [&](int64_t job, int r) {
                EXPECT_EQ(r, job);
                committed.push_back(job);
            });
        EXPECT_EQ(committed.size(), static_cast<size_t>(jobs)) << c.threads << " threads";
        // The slow jobs overlap on (nearly) every thread, not one or two at a time.
        EXPECT_GE(most.load(), c.threads - 1) << c.threads << " threads, window " << c.window;
    }
}

TEST(OrderedJobs, WorkerNumbersStayBelowTheWorkerCount) {
    EXPECT_EQ(job_workers({1, 50, 0}), 1);
    EXPECT_EQ(job_workers({0, 50, 0}), 1);
    EXPECT_EQ(job_workers({8, 3, 0}), 3);
    EXPECT_EQ(job_workers({8, 0, 0}), 1);
    EXPECT_EQ(job_workers({8, 50, 0}), 8);
    std::mutex m;
    std::set<int> seen;
    run_ordered_jobs<int>(
        {5, 400, 0},
        [&](int worker, int64_t job, int&) {
            uneven_work(job);
            std::lock_guard<std::mutex> lock(m);
            seen.insert(worker);
        },
        [](int64_t) {}, [](int64_t, int) {});
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(*seen.begin(), 0);
    EXPECT_LT(*seen.rbegin(), 5);
    EXPECT_GT(seen.size(), 1u);  // the jobs did spread over threads
}

TEST(OrderedJobs, CaptureNestsAndRestores) {
    std::string outer, inner;
    const Captured cap = capture([&] {
        {
            ConsoleCapture a(outer);
            console_printf("a%d", 1);
            {
                ConsoleCapture b(inner);
                console_printf("%s", std::string(2000, 'x').c_str());  // longer than the small buffer
            }
            console_printf("a%d", 2);
        }
        console_printf("plain\n");
    });
    EXPECT_EQ(outer, "a1a2");
    EXPECT_EQ(inner, std::string(2000, 'x'));
    EXPECT_EQ(cap.out, "plain\n");
}

}  // namespace

// Runs made at the same time from several threads (steps read at once) each
// find kept helpers: none of them is refused while the others hold theirs.
TEST(OrderedJobs, RunsAtOnceFromSeveralThreadsEachGetKeptHelpers) {
    constexpr int kCallers = 3;
    std::atomic<int> inside{0};
    std::atomic<int> on_helpers{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&] {
            const bool kept = run_on_helpers(3, [&](int worker) {
                if (worker != 0) return;
                // Worker 0 of each run waits until every run has started (or 10 s).
                ++inside;
                const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (inside.load() < kCallers && std::chrono::steady_clock::now() < stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            if (kept) ++on_helpers;
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(on_helpers.load(), kCallers);
    EXPECT_EQ(inside.load(), kCallers);
}

namespace {
// The threads of this process.
size_t thread_count() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
}  // namespace

// Helpers started ahead are the ones the runs then take: a run that comes
// while they start, and the runs after it, start no thread of their own.
TEST(OrderedJobs, HelpersStartedAheadServeTheRuns) {
    // A first thread made and joined: a runtime that starts a thread of its
    // own then (the thread sanitizer's) is counted before.
    std::thread([] {}).join();
    const size_t before = thread_count();
    // Helpers kept by earlier tests in this process would be counted too.
    if (before > 2) GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";
    start_helpers(4);
    for (int round = 0; round < 3; ++round) {
        std::mutex m;
        std::set<std::thread::id> seen;
        std::vector<int> ran(5, 0);
        const bool kept = run_on_helpers(5, [&](int worker) {
            std::lock_guard<std::mutex> lock(m);
            seen.insert(std::this_thread::get_id());
            ++ran[static_cast<size_t>(worker)];
        });
        ASSERT_TRUE(kept) << round;
        EXPECT_EQ(ran, std::vector<int>(5, 1)) << round;
        EXPECT_EQ(seen.size(), 5u) << round;
        EXPECT_EQ(seen.count(std::this_thread::get_id()), 1u) << round;
    }
    // The thread that started them is gone; four helpers stay.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread_count() > before + 4 && std::chrono::steady_clock::now() < stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(thread_count(), before + 4);
    // One thread asks for none.
    start_helpers(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(thread_count(), before + 4);
}
