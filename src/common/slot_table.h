// The probe table of the open-addressing name maps (NameMap, NameIndex): a
// power of two of 64-bit slots, each empty (0), erased (1), or holding the high
// 32 bits of a name's hash above the entry's id plus 2. Look-ups probe
// linearly from the slot the hash names; the map says what an id is and
// whether it holds a key (the `same` callbacks). A table takes plain pages:
// fresh huge pages fault in several times slower than the same bytes of small
// ones, more than their fewer TLB misses win back in a table's filling.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/parallel_jobs.h"

class SlotTable {
  public:
    static constexpr size_t kNone = ~size_t{0};
    // Where an entry of some key goes: the slot that holds it already
    // (present), or the free slot to fill.
    struct Place {
        size_t slot;
        bool present;
    };

    // While one is alive, the large tables its thread allocates have their
    // pages faulted in on `threads` threads at once (a map of millions of
    // names would take its faults one at a time on the filling thread).
    class ParallelFaults {
      public:
        explicit ParallelFaults(int threads) : saved_(fault_threads()) { fault_threads() = threads; }
        ~ParallelFaults() { fault_threads() = saved_; }
        ParallelFaults(const ParallelFaults&) = delete;
        ParallelFaults& operator=(const ParallelFaults&) = delete;

      private:
        int saved_;
    };

    SlotTable() = default;
    SlotTable(const SlotTable& o) { *this = o; }
    SlotTable& operator=(const SlotTable& o) {
        if (this == &o) return *this;
        uint64_t* fresh = o.count_ ? allocate(o.count_) : nullptr;
        if (fresh) std::memcpy(fresh, o.slots_, o.count_ * sizeof(uint64_t));
        std::free(slots_);
        slots_ = fresh;
        count_ = o.count_;
        used_ = o.used_;
        return *this;
    }
    SlotTable(SlotTable&& o) noexcept { swap(o); }
    SlotTable& operator=(SlotTable&& o) noexcept {
        SlotTable(std::move(o)).swap(*this);
        return *this;
    }
    ~SlotTable() { std::free(slots_); }
    void swap(SlotTable& o) noexcept {
        std::swap(slots_, o.slots_);
        std::swap(count_, o.count_);
        std::swap(used_, o.used_);
    }

    // Slots in all (0 before the first rebuild) and slots not empty.
    size_t count() const { return count_; }
    size_t used() const { return used_; }
    // Empties every slot, keeping the table.
    void clear() {
        if (used_ > 0) std::memset(slots_, 0, count_ * sizeof(uint64_t));
        used_ = 0;
    }
    // True when one more entry would pass a load of num/den (erased marks included).
    bool full_for_one_more(size_t num, size_t den) const { return (used_ + 1) * den > count_ * num; }
    // The smallest power of two, at least 8, of slots that hold n entries at a
    // load of at most num/den.
    static size_t slots_for(size_t n, size_t num, size_t den) {
        size_t count = 8;
        while (count * num < n * den) count *= 2;
        return count;
    }

    // The slot of an entry of hash h for which same(id) holds; kNone when none does.
    template <class Same>
    size_t find(uint64_t h, Same&& same) const {
        if (count_ == 0) return kNone;
        const size_t mask = count_ - 1;
        const uint64_t tag = h & kTagMask;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            const uint64_t s = slots_[i];
            if (s == kEmpty) return kNone;
            if (s != kErased && (s & kTagMask) == tag && same(id_of(s))) return i;
        }
    }
    // Where an entry of hash h goes (the table must have room: see full_for_one_more).
    template <class Same>
    Place place(uint64_t h, Same&& same) const {
        const size_t mask = count_ - 1;
        const uint64_t tag = h & kTagMask;
        size_t free_slot = kNone;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            const uint64_t s = slots_[i];
            if (s == kEmpty) return {free_slot == kNone ? i : free_slot, false};
            if (s == kErased) {
                if (free_slot == kNone) free_slot = i;
            } else if ((s & kTagMask) == tag && same(id_of(s))) {
                return {i, true};
            }
        }
    }
    // What place_smallest did.
    static constexpr uint64_t kEntered = ~uint64_t{0}, kRepeat = ~uint64_t{0} - 1;
    // Enters id under hash h unless a smaller id holds the same key (same(id)),
    // from several threads at once: calls on other threads may run meanwhile,
    // nothing else may. Returns kEntered (into a free slot: used_ is left to
    // add_used), kRepeat (a smaller id holds the key), or the larger id that
    // held the key and that id now replaces. There must be room for every
    // entry of the calls (see full_for_one_more).
    template <class Same>
    uint64_t place_smallest(uint64_t h, uint64_t id, Same&& same) {
        const size_t mask = count_ - 1;
        const uint64_t tag = h & kTagMask, mine = tag | (id + kFirstId);
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            uint64_t s = __atomic_load_n(slots_ + i, __ATOMIC_ACQUIRE);
            for (;;) {
                if (s == kEmpty) {
                    if (__atomic_compare_exchange_n(slots_ + i, &s, mine, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                        return kEntered;
                    continue;  // s now holds what another thread put there
                }
                if (s == kErased || (s & kTagMask) != tag || !same(id_of(s))) break;
                if (id_of(s) < id) return kRepeat;
                if (__atomic_compare_exchange_n(slots_ + i, &s, mine, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                    return id_of(s);
            }
        }
    }
    void add_used(size_t n) { used_ += n; }
    // Enters ids [first, last) at once on `threads` threads by place_smallest
    // (hash(id) their hashes, same(held, id) whether id `held` has id's key):
    // of the ids of one key the smallest keeps the slot, and repeat[id - first]
    // is set for every other one of them. before(id) runs on the id's thread
    // just before it is placed. The new entries are counted as used and
    // returned. The slots of the ids sixteen ahead are loaded while one is placed.
    template <class Hash, class Same, class Before>
    size_t place_smallest_of(size_t first, size_t last, int threads, Hash&& hash, Same&& same,
                             std::vector<uint8_t>& repeat, Before&& before) {
        const size_t n = last - first;
        std::atomic<size_t> entered{0};
        run_in_pieces(n, threads, 4096, [&](int, size_t from, size_t to) {
            constexpr size_t kAhead = 16;
            uint64_t ring[kAhead];
            size_t fresh = 0;
            for (size_t i = from; i < to && i < from + kAhead; ++i) prefetch(ring[i % kAhead] = hash(first + i));
            for (size_t i = from; i < to; ++i) {
                const uint64_t h = ring[i % kAhead], id = first + i;
                if (i + kAhead < to) prefetch(ring[i % kAhead] = hash(first + i + kAhead));
                before(id);
                const uint64_t got = place_smallest(h, id, [&](uint64_t held) { return same(held, id); });
                if (got == kEntered)
                    ++fresh;
                else if (got == kRepeat)
                    __atomic_store_n(&repeat[i], uint8_t{1}, __ATOMIC_RELAXED);
                else if (got - first < n)  // an id of these held the key before a smaller one came
                    __atomic_store_n(&repeat[static_cast<size_t>(got - first)], uint8_t{1}, __ATOMIC_RELAXED);
            }
            entered += fresh;
        });
        used_ += entered;
        return entered;
    }
    // Fills a free slot that place() gave with the entry (h, id).
    void fill(size_t slot, uint64_t h, uint64_t id) {
        if (slots_[slot] == kEmpty) ++used_;
        slots_[slot] = (h & kTagMask) | (id + kFirstId);
    }
    // Frees an entry's slot: empty when the next slot is (it then ends no
    // probe chain), else erased.
    void erase(size_t slot) {
        if (slots_[(slot + 1) & (count_ - 1)] == kEmpty) {
            slots_[slot] = kEmpty;
            --used_;
        } else {
            slots_[slot] = kErased;
        }
    }
    uint64_t id_at(size_t slot) const { return id_of(slots_[slot]); }
    void set_id(size_t slot, uint64_t id) { slots_[slot] = (slots_[slot] & kTagMask) | (id + kFirstId); }
    // Asks the processor to load the slot where a key of hash h is looked for
    // first (formed as an integer address: a prefetch never faults).
    void prefetch(uint64_t h) const {
        const size_t i = count_ == 0 ? 0 : static_cast<size_t>(h) & (count_ - 1);
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(slots_) + sizeof(uint64_t) * i));
    }
    // Calls f(id) for every entry.
    template <class F>
    void for_each_id(F&& f) const {
        for (size_t i = 0; i < count_; ++i)
            if (slots_[i] > kErased) f(id_of(slots_[i]));
    }
    // Rebuilds with `count` slots, dropping the erased marks: each entry is
    // placed again by hash(id), and dropped when keep(id) is false.
    template <class Hash, class Keep>
    void rebuild(size_t count, Hash&& hash, Keep&& keep) {
        uint64_t* fresh = allocate(count);
        const size_t mask = count - 1;
        size_t used = 0;
        for (size_t k = 0; k < count_; ++k) {
            const uint64_t s = slots_[k];
            if (s <= kErased || !keep(id_of(s))) continue;
            const uint64_t h = hash(id_of(s));
            size_t i = static_cast<size_t>(h) & mask;
            while (fresh[i] != kEmpty) i = (i + 1) & mask;
            fresh[i] = (h & kTagMask) | (s & 0xFFFFFFFFu);
            ++used;
        }
        std::free(slots_);
        slots_ = fresh;
        count_ = count;
        used_ = used;
    }

    // The same for a map whose ids in use are exactly 0 .. n - 1, each kept:
    // they are placed in id order, so hash(id) reads the map's entries one
    // after another rather than in slot order, at random; the slots of the ids
    // a few ahead are loaded while one is placed.
    template <class Hash>
    void rebuild_ids(size_t count, size_t n, Hash&& hash) {
        uint64_t* fresh = allocate(count);
        const size_t mask = count - 1;
        constexpr size_t kAhead = 16;
        uint64_t hashes[kAhead];
        for (size_t id = 0; id < std::min(n, kAhead); ++id) {
            hashes[id] = hash(id);
            __builtin_prefetch(fresh + (static_cast<size_t>(hashes[id]) & mask), 1);
        }
        for (size_t id = 0; id < n; ++id) {
            const uint64_t h = hashes[id % kAhead];
            if (id + kAhead < n) {
                hashes[id % kAhead] = hash(id + kAhead);
                __builtin_prefetch(fresh + (static_cast<size_t>(hashes[id % kAhead]) & mask), 1);
            }
            size_t i = static_cast<size_t>(h) & mask;
            while (fresh[i] != kEmpty) i = (i + 1) & mask;
            fresh[i] = (h & kTagMask) | (id + kFirstId);
        }
        std::free(slots_);
        slots_ = fresh;
        count_ = count;
        used_ = n;
    }

  private:
    static constexpr uint64_t kEmpty = 0, kErased = 1, kFirstId = 2;
    static constexpr size_t kParallelFaultSlots = size_t{1} << 19;  // 4 MiB
    static int& fault_threads() {
        thread_local int threads = 1;
        return threads;
    }
    static constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ull;
    static uint64_t id_of(uint64_t s) { return (s & 0xFFFFFFFFu) - kFirstId; }
    // calloc leaves a large block's pages untouched (zero on first use).
    static uint64_t* allocate(size_t count) {
        void* p = std::calloc(count, sizeof(uint64_t));
        if (p == nullptr) throw std::bad_alloc();
        if (count >= kParallelFaultSlots) prefault_in_parallel(p, count * sizeof(uint64_t), fault_threads());
        return static_cast<uint64_t*>(p);
    }

    uint64_t* slots_ = nullptr;  // count_ slots, a power of two, or null
    size_t count_ = 0;
    size_t used_ = 0;  // slots not empty (entries and erased marks)
};
