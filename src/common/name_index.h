// The name map of a table whose names sit in a NameColumn: name -> row for a
// subset of the rows, without a copy of any name.
//
// The slot table (common/slot_table.h) holds for each entry 32 bits of its
// name's hash and its row; a look-up compares the key with the column's text
// of the row. Every call that reads keys takes the column, which must be the
// one the entries were made from, unchanged in the rows entered (a row the
// column no longer holds names nothing). The order in which for_each_row
// visits the entries is no order a caller may rely on.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/name_map.h"
#include "common/slot_table.h"
#include "common/text_column.h"

class NameIndex {
  public:
    static uint64_t hash_of(std::string_view key) { return NameMap::hash_of(key); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t slot_count() const { return slots_.count(); }
    // Removes every entry; the slot table is kept for the next filling.
    void clear() {
        slots_.clear();
        size_ = 0;
    }
    // Makes room for n entries without a rebuild (a load of at most 3/4).
    void reserve(const NameColumn& names, size_t n) {
        if (n * 4 > slots_.count() * 3) rebuild(names, SlotTable::slots_for(n, 3, 4));
    }
    void swap(NameIndex& o) noexcept {
        slots_.swap(o.slots_);
        std::swap(size_, o.size_);
    }

    // The row of key, or -1.
    int find(const NameColumn& names, std::string_view key) const { return find_hashed(names, key, hash_of(key)); }
    // As find, with h = hash_of(key) worked out by the caller.
    int find_hashed(const NameColumn& names, std::string_view key, uint64_t h) const {
        const size_t slot = slots_.find(h, [&](uint64_t row) { return holds(names, row, key); });
        return slot == SlotTable::kNone ? -1 : static_cast<int>(slots_.id_at(slot));
    }
    // Asks the processor to load the slot where a name of hash h is looked for first.
    void prefetch(uint64_t h) const { slots_.prefetch(h); }

    // Enters row under names[row] unless that name is present: -1 when it was
    // entered, else the row that already holds the name.
    int insert(const NameColumn& names, int row) {
        return insert_hashed(names, row, hash_of(names[static_cast<size_t>(row)].view()));
    }
    int insert_hashed(const NameColumn& names, int row, uint64_t h) {
        // Past a load of 3/4 (erased marks included) the slots are rebuilt at a
        // load of at most 5/8, so that the next rebuild is many insertions away.
        if (slots_.full_for_one_more(3, 4)) rebuild(names, SlotTable::slots_for(size_ + 1, 5, 8));
        const std::string_view key = names[static_cast<size_t>(row)].view();
        const SlotTable::Place at = slots_.place(h, [&](uint64_t r) { return holds(names, r, key); });
        if (at.present) return static_cast<int>(slots_.id_at(at.slot));
        slots_.fill(at.slot, h, static_cast<uint64_t>(row));
        ++size_;
        return -1;
    }
    // Enters rows [first, last) under their names on `threads` threads at
    // once: a name keeps its smallest row (as an insert in row order gives for
    // names not present yet); repeat[r - first] is set to 1 for each row that
    // does not hold its name (repeat holds last - first zeros).
    void insert_rows_first_wins(const NameColumn& names, size_t first, size_t last, int threads,
                                std::vector<uint8_t>& repeat);
    // Removes the entry of key; true when there was one.
    bool erase(const NameColumn& names, std::string_view key) {
        const size_t slot = slots_.find(hash_of(key), [&](uint64_t row) { return holds(names, row, key); });
        if (slot == SlotTable::kNone) return false;
        slots_.erase(slot);
        --size_;
        return true;
    }
    // Replaces the entries by rows, in order (a repeated name keeps its first
    // row); the slots are loaded sixteen rows ahead. Consecutive rows are
    // entered on `threads` threads at once, with the same entries.
    void assign(const NameColumn& names, const std::vector<int>& rows, int threads = 1);
    // Calls f(row) for every entry.
    template <class F>
    void for_each_row(F&& f) const {
        slots_.for_each_id([&](uint64_t row) { f(static_cast<int>(row)); });
    }
    // The rows entered, ascending.
    std::vector<int> rows() const;

  private:
    static bool holds(const NameColumn& names, uint64_t row, std::string_view key) {
        return row < names.size() && names[static_cast<size_t>(row)] == key;
    }
    // Rebuilds with `count` slots; rows the column no longer holds are dropped.
    void rebuild(const NameColumn& names, size_t count);

    SlotTable slots_;
    size_t size_ = 0;  // entries
};
