#include "common/parallel_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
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
