// The end of a run: the large buffers of its records given back to the system
// on the run's threads just before the records are destroyed.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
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

// The records of a run released on `threads` threads (nothing with one).
template <class... Records>
void release_records(int threads, Records&... records) {
    if (threads <= 1) return;
    RecordRelease release;
    (add_record(release, records), ...);
    release.release(threads);
}
