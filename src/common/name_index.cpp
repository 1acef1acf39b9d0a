#include "common/name_index.h"

#include <algorithm>

void NameIndex::rebuild(const NameColumn& names, size_t count) {
    slots_.rebuild(
        count, [&](uint64_t row) { return hash_of(names[static_cast<size_t>(row)].view()); },
        [&](uint64_t row) { return row < names.size(); });
    size_ = slots_.used();
}

void NameIndex::assign(const NameColumn& names, const std::vector<int>& rows) {
    clear();
    reserve(names, rows.size());
    constexpr size_t kAhead = 16;
    uint64_t ring[kAhead];
    const size_t n = rows.size();
    auto hash_at = [&](size_t i) { return hash_of(names[static_cast<size_t>(rows[i])].view()); };
    for (size_t i = 0; i < n && i < kAhead; ++i) slots_.prefetch(ring[i] = hash_at(i));
    for (size_t i = 0; i < n; ++i) {
        const uint64_t h = ring[i % kAhead];
        if (i + kAhead < n) slots_.prefetch(ring[i % kAhead] = hash_at(i + kAhead));
        insert_hashed(names, rows[i], h);
    }
}

std::vector<int> NameIndex::rows() const {
    std::vector<int> out;
    out.reserve(size_);
    for_each_row([&](int r) { out.push_back(r); });
    std::sort(out.begin(), out.end());
    return out;
}
