// A set of short texts (SNP names, chromosome:SNP keys) built and emptied once
// per file or probe: the texts are copied into one buffer and the table holds
// 8 bytes a slot, so tens of thousands of keys stay in the cache; emptying it
// keeps its storage for the next file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_map.h"

class TextKeySet {
  public:
    // True when the key was not in the set; it is now.
    bool insert(std::string_view key) {
        const size_t start = texts_.size();
        texts_.append(key);
        return settle(start);
    }
    // insert() of the key a + sep + b, without making it first.
    bool insert_joined(std::string_view a, char sep, std::string_view b) {
        const size_t start = texts_.size();
        texts_.append(a).append(1, sep).append(b);
        return settle(start);
    }
    size_t size() const { return count_; }
    // Empties the set; the storage stays.
    void clear() {
        if (count_ > 0) std::memset(slots_.data(), 0, slots_.size() * sizeof(Slot));
        count_ = 0;
        texts_.clear();
        ends_.clear();
    }

  private:
    // Enters the key appended at `start` of the buffer, or takes it back.
    bool settle(size_t start) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        const std::string_view key(texts_.data() + start, texts_.size() - start);
        const uint64_t h = NameMap::hash_of(key);
        const uint32_t tag = static_cast<uint32_t>(h >> 32) | 1u;  // 0 marks an empty slot
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.tag == 0) {
                s = {tag, static_cast<uint32_t>(ends_.size())};
                ends_.push_back(texts_.size());
                ++count_;
                return true;
            }
            if (s.tag == tag && text(s.key) == key) {
                texts_.resize(start);
                return false;
            }
        }
    }
    struct Slot {
        uint32_t tag;  // high hash bits, never 0 in a used slot
        uint32_t key;  // index of the key's offset
    };
    std::string_view text(uint32_t k) const {
        const size_t begin = k == 0 ? 0 : ends_[k - 1];
        return std::string_view(texts_.data() + begin, ends_[k] - begin);
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{0, 0});
        const size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.tag == 0) continue;
            size_t i = NameMap::hash_of(text(s.key)) & mask;
            while (slots_[i].tag != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    std::string texts_;
    std::vector<size_t> ends_;  // where each key ends in texts_
    size_t count_ = 0;
};
