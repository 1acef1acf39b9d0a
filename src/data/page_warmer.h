// Faulting in, on a helper thread, the pages of the lists a reader fills.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A reader of millions of rows appends to lists whose storage was reserved
// beforehand; each new page it reaches stops it for the kernel to supply the
// page. The warmer asks the kernel for the pages (without touching them) a
// little ahead of the rows read, on its own thread. It changes no byte, so a
// range that is no longer in use is harmless; where the kernel cannot do this,
// it does nothing.
class PageWarmer {
public:
    PageWarmer() = default;
    ~PageWarmer() { stop(); }
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    // Adds the reserved, still unused storage of v: one element a row.
    template <class T>
    void add(const std::vector<T>& v) {
        add_range(reinterpret_cast<uintptr_t>(v.data()), v.size() * sizeof(T),
                  v.capacity() * sizeof(T), sizeof(T));
    }
    // Adds storage of capacity_bytes from data whose first used_bytes are in use.
    void add(const void* data, size_t used_bytes, size_t capacity_bytes, size_t row_bytes) {
        add_range(reinterpret_cast<uintptr_t>(data), used_bytes, capacity_bytes, row_bytes);
    }
    // Starts the thread; the pages of the first rows are asked for at once.
    void start();
    // `rows` rows have been appended since start().
    void rows_read(size_t rows);
    // Ends the thread (call before a list may reallocate).
    void stop();

    // Rows asked for ahead of the rows read.
    static constexpr size_t kAheadRows = 65536;

private:
    struct Range {
        uintptr_t begin;      // first byte of the unused storage
        uintptr_t end;        // end of the storage
        size_t row_bytes;
        uintptr_t warm_end;   // pages below were asked for
    };
    void add_range(uintptr_t data, size_t used_bytes, size_t capacity_bytes, size_t row_bytes);
    void run();
    bool warm_up_to(size_t rows);

    std::vector<Range> ranges_;
    std::mutex mutex_;
    std::condition_variable wake_;
    size_t rows_ = 0;
    bool stop_ = false;
    std::thread thread_;
};
