#include "common/parallel_jobs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/error.h"
#include "support/capture.h"

namespace {

// Steps print and may fail; for every thread count the console text and the
// error are those of the steps run in order, the file being read at the
// error included, and the caller's own lines between the hand-overs keep
// their place.
TEST(ParallelJobs, ConcurrentStepsHandOverInOrder) {
    struct Case {
        std::vector<int> failing;  // steps that throw after printing
        std::string out;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, "s0\nmain0\ns1\nmain1\ns2\nmain2\ns3\nmain3\n", ""},
        {{3, 1}, "s0\nmain0\ns1\n", "step 1 failed"},
        {{0, 2}, "s0\n", "step 0 failed"},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 2, 7}) {
            std::string reading;
            const Captured r = capture([&] {
                ConcurrentSteps steps(threads);
                for (int k = 0; k < 4; ++k)
                    steps.add([&, k] {
                        const std::string file = "file" + std::to_string(k);
                        set_file_being_read(file);
                        console_printf("s%d\n", k);
                        for (int f : c.failing)
                            if (f == k) throw_message("step " + std::to_string(k) + " failed");
                        clear_file_being_read(file);
                    });
                try {
                    for (size_t k = 0; k < 4; ++k) {
                        steps.finish(k);
                        console_printf("main%zu\n", k);
                    }
                } catch (...) {
                    reading = file_being_read();
                    throw;
                }
            });
            EXPECT_EQ(r.out, c.out) << threads << " threads";
            EXPECT_EQ(r.message, c.error) << threads << " threads";
            EXPECT_EQ(reading, c.error.empty() ? "" : "file" + c.error.substr(5, 1)) << threads << " threads";
            clear_file_being_read(reading);
        }
    }
}

// Jobs that fill their own parts: the first failing job in job order gives
// the error, whatever finishes first.
TEST(ParallelJobs, FirstFailingJobInOrderGivesTheError) {
    for (int threads : {1, 3, 8}) {
        std::vector<int> filled(40, 0);
        std::string error;
        try {
            run_parallel_jobs(threads, 40, [&](int, int64_t k) {
                filled[static_cast<size_t>(k)] = 1;
                if (k == 33 || k == 17) throw_message("job " + std::to_string(k));
            });
        } catch (const ZoxError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "job 17") << threads << " threads";
        for (int k = 0; k < 17; ++k) EXPECT_EQ(filled[static_cast<size_t>(k)], 1) << k;
    }
    std::vector<uint64_t> starts;
    for (uint64_t k = 0; k <= 4; ++k) starts.push_back(part_start(10, 4, k));
    EXPECT_EQ(starts, (std::vector<uint64_t>{0, 2, 5, 7, 10}));
}

}  // namespace

// Pieces cover every item once, in consecutive runs no shorter than asked
// (one piece on one thread), and a piece that fails ends the run with the
// error of the first failing item in order, whichever thread meets it first.
TEST(ParallelJobs, PiecesCoverEveryItemAndTheFirstErrorInOrderWins) {
    struct Case {
        size_t n;
        int threads;
        size_t least;
        int64_t pieces;
    };
    for (const Case& c : std::vector<Case>{{0, 4, 10, 1},
                                           {5, 1, 1, 1},
                                           {100, 0, 1, 1},
                                           {100, 4, 1, 16},
                                           {100, 4, 30, 3},
                                           {100, 4, 200, 1},
                                           {1000003, 7, 64, 28},
                                           {9, 8, 1, 9}}) {
        EXPECT_EQ(piece_count(c.n, c.threads, c.least), c.pieces) << c.n << " " << c.threads << " " << c.least;
        std::vector<std::atomic<int>> seen(c.n);
        std::mutex m;
        std::set<std::pair<size_t, size_t>> runs;
        run_in_pieces(c.n, c.threads, c.least, [&](int worker, size_t first, size_t last) {
            EXPECT_LT(worker, std::max(c.threads, 1));
            for (size_t i = first; i < last; ++i) ++seen[i];
            std::lock_guard<std::mutex> lock(m);
            runs.insert({first, last});
        });
        for (size_t i = 0; i < c.n; ++i) EXPECT_EQ(seen[i], 1) << i;
        EXPECT_EQ(static_cast<int64_t>(runs.size()), c.pieces);
        size_t at = 0;
        for (const auto& r : runs) {
            EXPECT_EQ(r.first, at);
            if (c.pieces > 1) {
                EXPECT_GE(r.second - r.first, c.least);
            }
            at = r.second;
        }
        EXPECT_EQ(at, c.n);
    }
    for (int threads : {1, 2, 7}) {
        // Items 300 and 900 fail; the later one is slow to be reached first.
        std::string error;
        try {
            run_in_pieces(1200, threads, 10, [&](int, size_t first, size_t last) {
                for (size_t i = first; i < last; ++i) {
                    if (i == 300) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (i == 300 || i == 900) throw std::runtime_error("item " + std::to_string(i));
                }
            });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "item 300") << threads << " threads";
    }
}

// The parts of a prefault cover exactly the whole pages of the block, in
// order, and meet only on 2 MiB boundaries, so that no two threads fault
// pages under one page-table lock; the contents are left as they were.
TEST(ParallelJobs, PrefaultPartsCoverTheWholePagesAndMeetOnTableBoundaries) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), span = uintptr_t{1} << 21;
    std::vector<char> store(12 * span);
    const uintptr_t base = (reinterpret_cast<uintptr_t>(store.data()) + span - 1) / span * span;
    struct Case {
        uintptr_t offset;  // from a 2 MiB boundary
        size_t bytes;
        int threads;
    };
    for (const Case& c : std::vector<Case>{{0, 8 * span, 8},
                                           {100, 5 * span + 3 * page + 7, 2},
                                           {span - page, 2 * page, 8},
                                           {7, page, 3},
                                           {page + 1, page, 4},
                                           {0, 10 * span, 1},
                                           {3 * page, 9 * span, 16}}) {
        char* p = reinterpret_cast<char*>(base + c.offset);
        for (size_t i = 0; i < c.bytes; ++i) p[i] = static_cast<char>(i * 7 + 1);
        const uintptr_t first = (base + c.offset + page - 1) / page * page;
        const uintptr_t last = std::max(first, (base + c.offset + c.bytes) / page * page);
        const uint64_t parts = prefault_part_count(p, c.bytes, c.threads);
        const uint64_t tables = last > first ? (last - 1) / span - first / span + 1 : 0;
        EXPECT_EQ(parts, std::min<uint64_t>(tables, 4 * static_cast<uint64_t>(c.threads))) << c.offset;
        uintptr_t at = first;
        for (uint64_t k = 0; k < parts; ++k) {
            const auto [a, b] = prefault_part_bounds(p, c.bytes, parts, k);
            EXPECT_EQ(a, at) << c.offset << " part " << k;
            EXPECT_LT(a, b) << c.offset << " part " << k;
            if (k + 1 < parts) {
                EXPECT_EQ(b % span, 0u) << c.offset << " part " << k;
            }
            at = b;
        }
        EXPECT_EQ(at, last) << c.offset;
        prefault_in_parallel(p, c.bytes, c.threads);
        size_t changed = 0;
        for (size_t i = 0; i < c.bytes; ++i) changed += p[i] != static_cast<char>(i * 7 + 1);
        EXPECT_EQ(changed, 0u) << c.offset;
    }
}
