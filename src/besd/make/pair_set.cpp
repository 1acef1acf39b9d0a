/*
 * Open-addressing hash set that takes over once a probe's rows turn out to be scattered. Slots are
 * searched linearly from the hashed position, and the table doubles before it gets more than half
 * full.
 */
#include "besd/make/pair_set.h"

namespace {
// No pair has this key: probe and SNP indices stay below 2^32 - 1.
constexpr uint64_t kEmptySlot = ~uint64_t{0};

// Folds the probe in the high half into the low bits, which alone pick the slot.
uint64_t slot_hash(uint64_t key) {
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return key;
}
}  // namespace

void PairSet::start_hashing() {
    hashed_ = true;
    std::vector<uint32_t>().swap(last_probe_);
    slots_.assign(size_t{1} << 16, kEmptySlot);
    used_ = 0;
}

void PairSet::grow() {
    std::vector<uint64_t> old(slots_.size() * 2, kEmptySlot);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (uint64_t key : old) {
        if (key == kEmptySlot) continue;
        size_t i = static_cast<size_t>(slot_hash(key)) & mask;
        while (slots_[i] != kEmptySlot) i = (i + 1) & mask;
        slots_[i] = key;
    }
}

bool PairSet::insert_key(uint64_t key) {
    // Keeps an empty slot in reach, which ends the search below: 65536 slots hold at most 32768
    // keys.
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(slot_hash(key)) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == key) return false;
        if (slots_[i] == kEmptySlot) {
            slots_[i] = key;
            ++used_;
            return true;
        }
    }
}
