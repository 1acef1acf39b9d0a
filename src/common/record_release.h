// The end of a run: the large buffers of its records given back to the system
// on the run's threads just before the records are destroyed.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/memory_advice.h"

// Gathers the buffers of records about to be destroyed and frees them on
// `threads` threads, in one run of jobs: the pages of a buffer are released
// (release_pages) in pieces on all threads, so that its free finds no pages
// left; a list of strings is left empty, its block's pages released the same
// way (its strings and block are left to the process exit, but for builds with
// LeakSanitizer, where its strings are destroyed in pieces, each piece then
// releasing its pages, and its block freed); a name map is freed whole as one
// job beside the pieces. With one thread it does nothing, the records being
// freed as they are destroyed. The records must not be read after release(),
// only destroyed (a released number list reads as zeros). Used at the end of
// a run, just before the process exits.
// Each record type gives its buffers by an add_record(RecordRelease&, R&)
// beside its own declaration; release_records below gathers a run's records.
class RecordRelease {
  public:
    // A buffer whose contents no destructor reads (numbers, bit planes, text cells).
    template <class T, class A>
    void add_vector(std::vector<T, A>& v) {
        static_assert(std::is_trivially_destructible<T>::value, "the contents must not be needed to destroy it");
        blocks_.push_back({v.data(), v.capacity() * sizeof(T)});
    }
    template <class Column>
    void add_column(Column& c) {
        blocks_.push_back({c.cell_storage(), c.cell_storage_bytes()});
    }
    void add_block(MemoryBlock block) { blocks_.push_back(block); }
    // A member freed whole, as one job beside the pieces (a name map).
    template <class T>
    void add_free(T& member) {
        frees_.push_back([&member] { T().swap(member); });
    }
    // A list of strings: the strings destroyed in pieces, then its block released.
    void add_texts(std::vector<std::string>& texts) { texts_.push_back(&texts); }
    void release(int threads);
    // True when the buffers gathered are better left to the process exit
    // than released on the threads (see release_records).
    bool leaves_to_exit() const;

  private:
    void release_texts(std::vector<std::function<void()>>& jobs, std::vector<MemoryBlock>& dead);

    struct TextPiece {
        std::string* first;
        std::string* last;
    };
    std::vector<MemoryBlock> blocks_;
    std::vector<std::vector<std::string>*> texts_;
    std::vector<std::function<void()>> frees_;
    int threads_ = 1;
    std::vector<TextPiece> pieces_;  // strings to destroy, each piece once
    std::vector<char> done_;         // per piece: destroyed
};

// A mapped block given back with the records (a run's scratch region).
inline void add_record(RecordRelease& release, PageBlock& block) { release.add_block(block.block()); }

// Moves record into storage kept to the process exit: what is left in it
// holds no memory, so that its destruction frees nothing.
template <class R>
void leave_to_exit(R& record) {
    static_assert(std::is_nothrow_move_constructible<R>::value, "the record must move whole");
    static std::mutex* lock = new std::mutex;
    static std::vector<R*>* kept = new std::vector<R*>;  // reachable to the end: not a leak
    std::lock_guard<std::mutex> guard(*lock);
    kept->push_back(new R(std::move(record)));
}

// The records of a run released on `threads` threads (nothing with one).
// Records holding little memory are left to the process exit instead: the
// exit frees their pages at once, while a release wakes every thread and
// each thread giving pages back interrupts the processors of the others.
template <class... Records>
void release_records(int threads, Records&... records) {
    if (threads <= 1) return;
    RecordRelease release;
    (add_record(release, records), ...);
    if (release.leaves_to_exit()) {
        (leave_to_exit(records), ...);
        return;
    }
    release.release(threads);
}
