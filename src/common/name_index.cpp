#include "common/name_index.h"

#include <algorithm>
#include <new>

#include "common/memory_advice.h"

uint64_t* NameIndex::allocate(size_t count) {
    // calloc leaves a large block's pages untouched (zero on first use), so the
    // huge-page hint comes before the first fault.
    void* p = std::calloc(count, sizeof(uint64_t));
    if (p == nullptr) throw std::bad_alloc();
    advise_huge_pages(p, count * sizeof(uint64_t));
    return static_cast<uint64_t*>(p);
}

void NameIndex::rebuild(const NameColumn& names, size_t count) {
    uint64_t* fresh = allocate(count);
    const size_t mask = count - 1;
    for (size_t k = 0; k < slot_count_; ++k) {
        const uint64_t s = slots_[k];
        if (s <= kErased) continue;
        if (static_cast<size_t>(row_of(s)) >= names.size()) {
            --size_;  // a row the column no longer holds
            continue;
        }
        const uint64_t h = hash_of(names[static_cast<size_t>(row_of(s))].view());
        size_t i = static_cast<size_t>(h) & mask;
        while (fresh[i] != kEmpty) i = (i + 1) & mask;
        fresh[i] = s;
    }
    std::free(slots_);
    slots_ = fresh;
    slot_count_ = count;
    used_ = size_;
}

std::vector<int> NameIndex::rows() const {
    std::vector<int> out;
    out.reserve(size_);
    for_each_row([&](int r) { out.push_back(r); });
    std::sort(out.begin(), out.end());
    return out;
}
