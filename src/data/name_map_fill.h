// Filling a table's name map while the table's rows are being read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/types.h"

// Enters names[i] -> i for every row of a table, in row order, on a second
// thread, so that the map of millions of names is built while the rows are read.
// A repeated name becomes NAME + "_" + (i + suffix_base), and a name already
// present keeps its first row; the warning WARNING_HEAD"NAME" has been changed
// to "NEW". of each is printed by finish(), in row order.
//
// The reading thread appends to names and calls rows_ready(n) now and then. Rows
// below n belong to the filler from then on (it may rename them), and names must
// not reallocate unless wait_idle() has returned since the last rows_ready().
class NameMapFiller {
public:
    // Rows a reader gathers before it hands them over.
    static constexpr uint64_t kBatchRows = 16384;
    // Rows a file of file_bytes holds in all, judged from the first rows (which
    // took bytes_read bytes), with a margin of 2%; 0 when file_bytes is 0.
    static size_t estimate_rows(uint64_t file_bytes, uint64_t bytes_read, uint64_t rows) {
        if (file_bytes == 0 || bytes_read == 0) return 0;
        return static_cast<size_t>(1.02 * static_cast<double>(file_bytes) *
                                   static_cast<double>(rows) / static_cast<double>(bytes_read));
    }

    // Empties map and starts the thread.
    NameMapFiller(std::vector<std::string>& names, NameMap& map, const char* warning_head,
                  uint64_t suffix_base);
    // Stops the thread; after an early end the map holds only part of the rows.
    ~NameMapFiller();
    NameMapFiller(const NameMapFiller&) = delete;
    NameMapFiller& operator=(const NameMapFiller&) = delete;

    // Rows below n are complete; expected_rows (0 for unknown) is an estimate of
    // the rows to come in all, taken the first time it is given.
    void rows_ready(size_t n, size_t expected_rows = 0);
    // Waits until every row made ready has been entered.
    void wait_idle();
    // Enters the rows up to names.size(), ends the thread and prints the
    // warnings; rethrows what the filling threw.
    void finish();

private:
    void run();
    void enter_rows(size_t from, size_t to);

    std::vector<std::string>& names_;
    NameMap& map_;
    const char* warning_head_;
    uint64_t suffix_base_;
    std::string warnings_;

    std::mutex mutex_;
    std::condition_variable work_, idle_;
    size_t ready_ = 0, entered_ = 0, expected_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};
