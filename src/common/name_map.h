// Name-to-row map of a table: open addressing over a dense list of entries.
//
// The entries (name, row) sit one after another in one vector; a table of
// 64-bit slots, a power of two long, holds for each entry 32 bits of its hash
// and its place in the vector, found by linear probing. Ten million names thus
// take two allocations instead of ten million nodes, and a look-up touches one
// slot and one entry.
//
// It keeps the part of the std::unordered_map interface the tables use. Where
// it differs:
// - iteration order is the order of insertion until an erase, which moves the
//   last entry into the freed place; no caller may depend on any order;
// - an insertion may invalidate every iterator and reference; an erase
//   invalidates those to the erased and to the last entry (so the loop
//   `it = map.erase(it)` visits every entry once);
// - iterators are pointers to std::pair<std::string, int>; a key must not be
//   changed through one.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/slot_table.h"

class NameMap {
  public:
    using key_type = std::string;
    using mapped_type = int;
    using value_type = std::pair<std::string, int>;
    using size_type = size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    NameMap() = default;
    NameMap(const NameMap&) = default;
    NameMap& operator=(const NameMap&) = default;
    NameMap(NameMap&& other) noexcept { swap(other); }
    NameMap& operator=(NameMap&& other) noexcept {
        NameMap(std::move(other)).swap(*this);
        return *this;
    }
    NameMap(std::initializer_list<value_type> init) {
        reserve(init.size());
        for (const auto& v : init) emplace(v.first, v.second);
    }

    // 64-bit hash of a name (the same on every run).
    static uint64_t hash_of(std::string_view key) {
        constexpr uint64_t m = 0x9E3779B97F4A7C15ull;
        uint64_t h = (key.size() + 1) * m;
        const char* p = key.data();
        size_t n = key.size();
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * m;
            h ^= h >> 29;
        }
        if (n > 0) {
            uint64_t w = 0;
            std::memcpy(&w, p, n);
            h = (h ^ w) * m;
        }
        h ^= h >> 33;  // final avalanche, so that the low bits depend on every byte
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return h;
    }

    iterator begin() { return entries_.data(); }
    iterator end() { return entries_.data() + entries_.size(); }
    const_iterator begin() const { return entries_.data(); }
    const_iterator end() const { return entries_.data() + entries_.size(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Entries the storage holds without growing.
    size_t capacity() const { return entries_.capacity(); }
    // Slots of the probe table (0 before the first insertion).
    size_t slot_count() const { return slots_.count(); }

    // Removes every entry; the storage is kept for the next filling.
    void clear() {
        entries_.clear();
        slots_.clear();
    }
    // Makes room for n entries without another allocation (slots at a load of at
    // most 3/4).
    void reserve(size_t n) {
        entries_.reserve(n);
        if (n * 4 > slots_.count() * 3) rehash_to(SlotTable::slots_for(n, 3, 4));
    }
    void swap(NameMap& other) noexcept {
        entries_.swap(other.entries_);
        slots_.swap(other.slots_);
    }

    iterator find(std::string_view key) { return at_index(find_index(key, hash_of(key))); }
    const_iterator find(std::string_view key) const { return at_index(find_index(key, hash_of(key))); }
    // As find, with h = hash_of(key) worked out by the caller.
    const_iterator find_hashed(std::string_view key, uint64_t h) const { return at_index(find_index(key, h)); }
    size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
    // The row of key; throws std::out_of_range when it is absent.
    int& at(std::string_view key) { return entries_[checked_index(key)].second; }
    const int& at(std::string_view key) const { return entries_[checked_index(key)].second; }
    // The row of key, entered as 0 when it is not there yet.
    int& operator[](std::string_view key) { return emplace(key, 0).first->second; }

    // Enters (key, value) unless key is present; the entry of key and whether it
    // was entered. A present key keeps its value.
    template <class K, class V>
    std::pair<iterator, bool> emplace(K&& key, V&& value) {
        const std::string_view k(key);
        return emplace_hashed(hash_of(k), std::forward<K>(key), static_cast<int>(value));
    }
    std::pair<iterator, bool> insert(const value_type& v) { return emplace(v.first, v.second); }
    // As emplace, with h = hash_of(key) worked out by the caller.
    template <class K>
    std::pair<iterator, bool> emplace_hashed(uint64_t h, K&& key, int value) {
        const std::string_view k(key);
        if (entries_.size() >= kMaxEntries) throw std::length_error("NameMap: too many entries");
        // Past a load of 3/4 (erased marks included) the slots are rebuilt at a
        // load of at most 5/8, so that the next rebuild is many insertions away.
        if (slots_.full_for_one_more(3, 4)) rehash_to(SlotTable::slots_for(size() + 1, 5, 8));
        const SlotTable::Place at = slots_.place(h, [&](uint64_t id) { return entries_[id].first == k; });
        if (at.present) return {begin() + slots_.id_at(at.slot), false};
        slots_.fill(at.slot, h, entries_.size());
        entries_.emplace_back(std::forward<K>(key), value);
        return {end() - 1, true};
    }
    // Asks the processor to load the slot where a name of hash h is looked for first.
    void prefetch(uint64_t h) const { slots_.prefetch(h); }
    // Replaces the entries by keys[i] -> i for the rows i whose key no earlier
    // row has, on `threads` threads at once, with hashes[i] = hash_of(keys[i])
    // (one per key):
    // the entries, and their order, that emplacing the rows in order into an
    // empty map gives. repeat (keys.size() zeros) gets 1 for each row left out.
    void assign_rows(const std::vector<std::string>& keys, const uint64_t* hashes, int threads,
                     std::vector<uint8_t>& repeat);

    // Removes key; the number of entries removed (0 or 1).
    size_t erase(std::string_view key) {
        const size_t slot = find_slot(key, hash_of(key), kNone);
        if (slot == kNone) return 0;
        remove_at_slot(slot);
        return 1;
    }
    // Removes the entry at pos; the iterator to the entry that takes its place
    // (end() when pos was the last).
    iterator erase(const_iterator pos) {
        const size_t index = static_cast<size_t>(pos - begin());
        remove_at_slot(find_slot(pos->first, hash_of(pos->first), index));
        return begin() + index;
    }

    // Equal when both hold the same names with the same rows, in any order.
    friend bool operator==(const NameMap& a, const NameMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& e : a) {
            const auto it = b.find(e.first);
            if (it == b.end() || it->second != e.second) return false;
        }
        return true;
    }
    friend bool operator!=(const NameMap& a, const NameMap& b) { return !(a == b); }

  private:
    static constexpr size_t kNone = SlotTable::kNone;
    static constexpr size_t kMaxEntries = 0xFFFFFFFFu - 2;

    iterator at_index(size_t i) { return i == kNone ? end() : begin() + i; }
    const_iterator at_index(size_t i) const { return i == kNone ? end() : begin() + i; }
    size_t checked_index(std::string_view key) const {
        const size_t i = find_index(key, hash_of(key));
        if (i == kNone) throw std::out_of_range("NameMap::at: no entry \"" + std::string(key) + "\"");
        return i;
    }

    // Slot of key, or with want != kNone the slot holding entry `want` (key is
    // its name); kNone when absent.
    size_t find_slot(std::string_view key, uint64_t h, size_t want) const {
        return slots_.find(h, [&](uint64_t id) { return want != kNone ? id == want : entries_[id].first == key; });
    }
    size_t find_index(std::string_view key, uint64_t h) const {
        const size_t slot = find_slot(key, h, kNone);
        return slot == kNone ? kNone : slots_.id_at(slot);
    }

    // Frees the slot and its entry; the last entry moves into the entry's place.
    void remove_at_slot(size_t slot) {
        const size_t index = slots_.id_at(slot);
        slots_.erase(slot);
        const size_t last = entries_.size() - 1;
        if (index != last) {
            const std::string& moved = entries_[last].first;
            slots_.set_id(find_slot(moved, hash_of(moved), last), index);
            entries_[index] = std::move(entries_[last]);
        }
        entries_.pop_back();
    }

    // Rebuilds the slots with `count` of them, dropping the erased marks (the
    // entries are dense, so their ids are 0 .. size() - 1).
    void rehash_to(size_t count) {
        slots_.rebuild_ids(count, entries_.size(), [&](uint64_t id) { return hash_of(entries_[id].first); });
    }

    std::vector<value_type> entries_;
    SlotTable slots_;
};
