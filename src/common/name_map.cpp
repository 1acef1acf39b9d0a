#include "common/name_map.h"

#include "common/parallel_jobs.h"

void NameMap::assign_rows(const std::vector<std::string>& keys, const uint64_t* hashes, int threads,
                          std::vector<uint8_t>& repeat) {
    const size_t n = keys.size();
    if (n >= kMaxEntries) throw std::length_error("NameMap: too many entries");
    clear();
    {
        // The slots and the entries' storage have their pages faulted in on the threads.
        SlotTable::ParallelFaults faults(threads);
        if (n * 4 > slots_.count() * 3)
            slots_.rebuild_ids(SlotTable::slots_for(n, 3, 4), 0, [](uint64_t) { return uint64_t{0}; });
        if (entries_.capacity() < n) {
            std::vector<value_type>().swap(entries_);
            entries_.reserve(n);
            prefault_in_parallel(entries_.data(), n * sizeof(value_type), threads);
        }
    }
    entries_.resize(n);
    // Every row is entered under its own key; of the rows of one key the
    // smallest keeps the slot, so a row's entry is written before its slot.
    const size_t entered = slots_.place_smallest_of(
        0, n, threads, [&](uint64_t r) { return hashes[r]; },
        [&](uint64_t held, uint64_t r) { return keys[held] == keys[r]; }, repeat,
        [&](uint64_t r) {
            entries_[r].first = keys[r];
            entries_[r].second = static_cast<int>(r);
        });
    if (entered == n) return;
    // Repeated keys: the rows left out are dropped from the entries, whose
    // places (their ids) then move down, and the slots are entered again.
    size_t out = 0;
    for (size_t r = 0; r < n; ++r)
        if (!repeat[r]) {
            if (out != r) entries_[out] = std::move(entries_[r]);
            ++out;
        }
    entries_.resize(out);
    slots_.clear();
    run_in_pieces(out, threads, 4096, [&](int, size_t first, size_t last) {
        for (size_t e = first; e < last; ++e)
            slots_.place_smallest(hashes[static_cast<size_t>(entries_[e].second)], e,
                                  [&](uint64_t id) { return entries_[id].first == entries_[e].first; });
    });
    slots_.add_used(out);
}
