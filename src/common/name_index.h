// The name map of a table whose names sit in a NameColumn: name -> row for a
// subset of the rows, without a copy of any name.
//
// A power-of-two table of 64-bit slots holds for each entry 32 bits of its
// name's hash and its row; a look-up probes linearly and compares the key with
// the column's text of the row. Every call that reads keys takes the column,
// which must be the one the entries were made from, unchanged in the rows
// entered. The slot table asks for huge pages when it is large. The order in
// which for_each_row visits the entries is no order a caller may rely on.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "common/name_map.h"
#include "common/text_column.h"

class NameIndex {
  public:
    NameIndex() = default;
    NameIndex(const NameIndex& o) { *this = o; }
    NameIndex& operator=(const NameIndex& o) {
        if (this == &o) return *this;
        release();
        if (o.slot_count_ > 0) {
            slots_ = allocate(o.slot_count_);
            std::memcpy(slots_, o.slots_, o.slot_count_ * sizeof(uint64_t));
        }
        slot_count_ = o.slot_count_;
        size_ = o.size_;
        used_ = o.used_;
        return *this;
    }
    NameIndex(NameIndex&& o) noexcept { swap(o); }
    NameIndex& operator=(NameIndex&& o) noexcept {
        NameIndex(std::move(o)).swap(*this);
        return *this;
    }
    ~NameIndex() { release(); }
    void swap(NameIndex& o) noexcept {
        std::swap(slots_, o.slots_);
        std::swap(slot_count_, o.slot_count_);
        std::swap(size_, o.size_);
        std::swap(used_, o.used_);
    }

    static uint64_t hash_of(std::string_view key) { return NameMap::hash_of(key); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t slot_count() const { return slot_count_; }
    // Removes every entry; the slot table is kept for the next filling.
    void clear() {
        if (used_ > 0) std::memset(slots_, 0, slot_count_ * sizeof(uint64_t));
        size_ = used_ = 0;
    }
    // Makes room for n entries without a rebuild (a load of at most 3/4).
    void reserve(const NameColumn& names, size_t n) {
        if (n * 4 > slot_count_ * 3) rebuild(names, slots_for(n, 3, 4));
    }

    // The row of key, or -1.
    int find(const NameColumn& names, std::string_view key) const { return find_hashed(names, key, hash_of(key)); }
    // As find, with h = hash_of(key) worked out by the caller.
    int find_hashed(const NameColumn& names, std::string_view key, uint64_t h) const {
        if (slot_count_ == 0) return -1;
        const size_t mask = slot_count_ - 1;
        const uint64_t tag = h & kTagMask;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            const uint64_t s = slots_[i];
            if (s == kEmpty) return -1;
            if (s != kErased && (s & kTagMask) == tag && holds(names, s, key)) return row_of(s);
        }
    }
    // Asks the processor to load the slot where a name of hash h is looked for
    // first (formed as an integer address: a prefetch never faults).
    void prefetch(uint64_t h) const {
        const size_t i = slot_count_ == 0 ? 0 : static_cast<size_t>(h) & (slot_count_ - 1);
        const uintptr_t at = reinterpret_cast<uintptr_t>(slots_) + sizeof(uint64_t) * i;
        __builtin_prefetch(reinterpret_cast<const void*>(at));
    }

    // Enters row under names[row] unless that name is present: -1 when it was
    // entered, else the row that already holds the name.
    int insert(const NameColumn& names, int row) {
        const TextRef key = names[static_cast<size_t>(row)];
        return insert_hashed(names, row, hash_of(key.view()));
    }
    int insert_hashed(const NameColumn& names, int row, uint64_t h) {
        // Past a load of 3/4 (erased marks included) the slots are rebuilt at a
        // load of at most 5/8, so that the next rebuild is many insertions away.
        if ((used_ + 1) * 4 > slot_count_ * 3) rebuild(names, slots_for(size_ + 1, 5, 8));
        const std::string_view key = names[static_cast<size_t>(row)].view();
        const size_t mask = slot_count_ - 1;
        const uint64_t tag = h & kTagMask;
        size_t free_slot = kNone;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            const uint64_t s = slots_[i];
            if (s == kEmpty) {
                if (free_slot == kNone) {
                    free_slot = i;
                    ++used_;
                }
                break;
            }
            if (s == kErased) {
                if (free_slot == kNone) free_slot = i;
            } else if ((s & kTagMask) == tag && holds(names, s, key)) {
                return row_of(s);
            }
        }
        slots_[free_slot] = tag | (static_cast<uint64_t>(row) + kFirstRow);
        ++size_;
        return -1;
    }
    // Removes the entry of key; true when there was one.
    bool erase(const NameColumn& names, std::string_view key) {
        if (slot_count_ == 0) return false;
        const uint64_t h = hash_of(key);
        const size_t mask = slot_count_ - 1;
        const uint64_t tag = h & kTagMask;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            const uint64_t s = slots_[i];
            if (s == kEmpty) return false;
            if (s != kErased && (s & kTagMask) == tag && holds(names, s, key)) {
                // A slot followed by an empty one ends no probe chain: it can be empty too.
                if (slots_[(i + 1) & mask] == kEmpty) {
                    slots_[i] = kEmpty;
                    --used_;
                } else {
                    slots_[i] = kErased;
                }
                --size_;
                return true;
            }
        }
    }
    // Replaces the entries by rows, in order (a repeated name keeps its first row).
    void assign(const NameColumn& names, const std::vector<int>& rows) {
        clear();
        reserve(names, rows.size());
        for (int r : rows) insert(names, r);
    }
    // Calls f(row) for every entry.
    template <class F>
    void for_each_row(F&& f) const {
        for (size_t i = 0; i < slot_count_; ++i)
            if (slots_[i] > kErased) f(row_of(slots_[i]));
    }
    // The rows entered, ascending.
    std::vector<int> rows() const;

  private:
    // A slot is empty (0), erased (1), or holds the high 32 bits of the hash
    // and the row plus 2 in the low 32 bits.
    static constexpr uint64_t kEmpty = 0, kErased = 1, kFirstRow = 2;
    static constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ull;
    static constexpr size_t kNone = ~size_t{0};

    static int row_of(uint64_t s) { return static_cast<int>((s & 0xFFFFFFFFu) - kFirstRow); }
    // True when slot s names a row of the column whose text is key (a row the
    // column no longer holds names nothing).
    static bool holds(const NameColumn& names, uint64_t s, std::string_view key) {
        const size_t r = static_cast<size_t>(row_of(s));
        return r < names.size() && names[r] == key;
    }
    static size_t slots_for(size_t n, size_t num, size_t den) {
        size_t count = 8;
        while (count * num < n * den) count *= 2;
        return count;
    }
    static uint64_t* allocate(size_t count);
    void release() {
        std::free(slots_);
        slots_ = nullptr;
        slot_count_ = size_ = used_ = 0;
    }
    // Rebuilds the slots with `count` of them, dropping the erased marks.
    void rebuild(const NameColumn& names, size_t count);

    uint64_t* slots_ = nullptr;  // slot_count_ slots, a power of two, or null
    size_t slot_count_ = 0;
    size_t size_ = 0;  // entries
    size_t used_ = 0;  // slots not empty (entries and erased marks)
};
