/*
 * Buffers circulate under one mutex: take() removes one from the free list, write_at() queues it
 * as a job, and run() writes it with the lock released and puts it back. queued_ wakes the thread,
 * freed_ wakes the caller. Call finish() before destruction, because the destructor drops queued
 * jobs and raises no failure.
 */
#include "common/background_writes.h"

#include <algorithm>
#include <cstring>

BackgroundWrites::BackgroundWrites(FileWriter& out, size_t buffer_bytes, int buffers, bool background)
    : out_(out), buffer_bytes_(std::max<size_t>(buffer_bytes, 1)), background_(background) {
    for (int i = 0; i < std::max(buffers, 2); ++i) {
        free_.emplace_back();
        free_.back().data.reset(new char[buffer_bytes_]);
        free_.back().capacity = buffer_bytes_;
    }
    if (background_) thread_ = std::thread([this] { run(); });
}

BackgroundWrites::~BackgroundWrites() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    queued_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundWrites::raise_failure() {
    if (failure_) std::rethrow_exception(failure_);
}

char* WriteBuffer::extend(size_t bytes) {
    // Comparing with the space left avoids overflow in size + bytes. With capacity 100, size 90
    // and 20 more bytes, the buffer grows to max(110, 200) = 200.
    if (bytes > capacity - size) {
        const size_t grown = std::max(size + bytes, 2 * capacity);
        std::unique_ptr<char[]> larger(new char[grown]);
        if (size > 0) std::memcpy(larger.get(), data.get(), size);
        data = std::move(larger);
        capacity = grown;
    }
    char* at = data.get() + size;
    size += bytes;
    return at;
}

WriteBuffer BackgroundWrites::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The failure is part of the condition because jobs dropped after a failure never return their
    // buffers, so waiting for a free one alone could hang.
    freed_.wait(lock, [&] { return !free_.empty() || failure_; });
    raise_failure();
    WriteBuffer b = std::move(free_.back());
    free_.pop_back();
    b.size = 0;
    return b;
}

void BackgroundWrites::write_at(uint64_t offset, WriteBuffer bytes) {
    if (!background_) {
        out_.write_at(offset, bytes.data.get(), bytes.size);  // a failure ends the run here
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(bytes));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        raise_failure();
        queue_.push_back({offset, std::move(bytes)});
    }
    queued_.notify_one();
}

void BackgroundWrites::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: run() removes a job before writing it, and writing_ covers
    // that gap.
    freed_.wait(lock, [&] { return (queue_.empty() && !writing_) || failure_; });
    raise_failure();
}

void BackgroundWrites::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        // Reached empty only when stopping, since the wait otherwise requires a job.
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        // Unlocked so that the caller can take and queue buffers during the write.
        lock.unlock();
        std::exception_ptr failure;
        try {
            out_.write_at(job.offset, job.bytes.data.get(), job.bytes.size);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        if (failure) {
            failure_ = failure;
            queue_.clear();  // the file is gone; nothing after the failure is written
        }
        free_.push_back(std::move(job.bytes));
        freed_.notify_all();
    }
}
