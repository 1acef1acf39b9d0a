// Positioned writes into one FileWriter done by a background thread, so that
// the kernel's copying of a large output into the file overlaps the work that
// makes it; a run held to one thread writes each buffer at once instead. The caller fills buffers taken from here and
// hands each back with the offset it goes to; at most a few buffers exist at once (memory stays bounded). While writes
// are pending the caller must not use the FileWriter. A failed write (the FileWriter's error, its temporary file
// removed) is raised again in the caller's thread by the next take(), write_at() or finish().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/text_io.h"

// A write's bytes: filled in place by the caller, never zeroed first.
struct WriteBuffer {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    size_t capacity = 0;
    // Room for `bytes` more at the end (uninitialised; the buffer grows when
    // they do not fit, keeping what it holds); size grows by `bytes`.
    char* extend(size_t bytes);
};

class BackgroundWrites {
  public:
    // `buffers` buffers of `buffer_bytes` each (at least 2); with `background`
    // the thread starts, else write_at() writes in the caller's thread.
    BackgroundWrites(FileWriter& out, size_t buffer_bytes, int buffers, bool background = true);
    // Waits for the write under way; writes not begun are dropped (a run that
    // fails on the caller's side).
    ~BackgroundWrites();
    BackgroundWrites(const BackgroundWrites&) = delete;
    BackgroundWrites& operator=(const BackgroundWrites&) = delete;

    size_t buffer_bytes() const { return buffer_bytes_; }
    // An empty buffer with room for buffer_bytes() (waits until one is free).
    WriteBuffer take();
    // Writes the buffer's bytes at `offset` later; the buffer is reused after.
    void write_at(uint64_t offset, WriteBuffer bytes);
    // Waits until every write is done; raises the first failure.
    void finish();

  private:
    struct Job {
        uint64_t offset;
        WriteBuffer bytes;
    };
    void run();
    void raise_failure();  // with the lock held

    FileWriter& out_;
    size_t buffer_bytes_;
    std::mutex mutex_;
    std::condition_variable queued_, freed_;
    std::deque<Job> queue_;
    std::vector<WriteBuffer> free_;
    bool writing_ = false;  // the thread is writing a job outside the lock
    bool stop_ = false;
    std::exception_ptr failure_;
    bool background_;
    std::thread thread_;
};
