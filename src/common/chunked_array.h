// An append-only array of plain values held in fixed chunks: growing never
// copies what is stored, so a writer that gathers hundreds of millions of
// values holds them once (a doubling vector needs up to three times as much
// while it moves them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class T>
class ChunkedArray {
  public:
    static constexpr size_t kChunkShift = 20;  // 1 Mi values a chunk
    static constexpr size_t kChunkSize = size_t{1} << kChunkShift;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Bytes held by the chunks.
    size_t memory_bytes() const { return (chunks_.size() - released_) * kChunkSize * sizeof(T); }

    void push_back(T value) {
        const size_t slot = size_ & (kChunkSize - 1);
        if (slot == 0 && (size_ >> kChunkShift) == chunks_.size()) chunks_.emplace_back(new T[kChunkSize]);
        chunks_[size_ >> kChunkShift][slot] = value;
        ++size_;
    }
    T operator[](size_t i) const { return chunks_[i >> kChunkShift][i & (kChunkSize - 1)]; }
    T& operator[](size_t i) { return chunks_[i >> kChunkShift][i & (kChunkSize - 1)]; }
    // Drops the values after the first n (n <= size); the chunks stay for reuse.
    void truncate(size_t n) {
        if (n < size_) size_ = n;
    }
    // Releases the chunks that hold only values before index i (values read
    // for the last time); the size stays, those values must not be read again
    // (nor truncated back to).
    void release_before(size_t i) {
        for (; released_ < (i >> kChunkShift) && released_ < chunks_.size(); ++released_) chunks_[released_].reset();
    }
    // Drops every value and releases the chunks.
    void clear() {
        chunks_.clear();
        size_ = 0;
        released_ = 0;
    }

    // Calls run(const T* data, size_t count) for the consecutive pieces of the
    // values [from, to), in order.
    template <class F>
    void for_each_run(size_t from, size_t to, F&& run) const {
        while (from < to) {
            const size_t slot = from & (kChunkSize - 1);
            size_t n = kChunkSize - slot;
            if (n > to - from) n = to - from;
            run(chunks_[from >> kChunkShift].get() + slot, n);
            from += n;
        }
    }

  private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
    size_t released_ = 0;  // chunks released from the front
};
