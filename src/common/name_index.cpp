/*
 * Fills a hash index from names to row numbers, where hashing and comparing both go back to the
 * name column passed in, so a row number means something only with its own column. A bulk load
 * takes a parallel path for a run of consecutive rows and otherwise inserts one by one in list
 * order.
 */
#include "common/name_index.h"

#include <algorithm>

#include "common/parallel_jobs.h"

void NameIndex::rebuild(const NameColumn& names, size_t count) {
    slots_.rebuild(
        count, [&](uint64_t row) { return hash_of(names[static_cast<size_t>(row)].view()); },
        [&](uint64_t row) { return row < names.size(); });
    size_ = slots_.used();
}

namespace {
// True when rows are first, first + 1, ... within the column.
bool consecutive_rows(const NameColumn& names, const std::vector<int>& rows) {
    // The sum is made in 64 bits, so a run near the top of int cannot overflow.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] < 0 || static_cast<int64_t>(rows[i]) != static_cast<int64_t>(rows[0]) + static_cast<int64_t>(i))
            return false;
    return rows.empty() || static_cast<size_t>(rows.back()) < names.size();
}
}  // namespace

void NameIndex::assign(const NameColumn& names, const std::vector<int>& rows, int threads) {
    clear();
    // The parallel path favours the smallest row of a repeated name, which is also the first
    // listed only when rows ascend.
    if (threads > 1 && rows.size() > 1 && consecutive_rows(names, rows)) {
        std::vector<uint8_t> repeat(rows.size(), 0);
        const size_t first = static_cast<size_t>(rows[0]);
        insert_rows_first_wins(names, first, first + rows.size(), threads, repeat);
        return;
    }
    reserve(names, rows.size());
    constexpr size_t kAhead = 16;
    uint64_t ring[kAhead];
    const size_t n = rows.size();
    auto hash_at = [&](size_t i) { return hash_of(names[static_cast<size_t>(rows[i])].view()); };
    for (size_t i = 0; i < n && i < kAhead; ++i) slots_.prefetch(ring[i] = hash_at(i));
    for (size_t i = 0; i < n; ++i) {
        // The hash is read before its place is reused: at i = 3, ring[3] gives row 3's hash, then
        // takes that of entry 19.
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

void NameIndex::insert_rows_first_wins(const NameColumn& names, size_t first, size_t last, int threads,
                                       std::vector<uint8_t>& repeat) {
    const size_t n = last - first;
    if (n == 0) return;
    // Counts each new row as a distinct name, keeping the table at most three quarters full: with
    // 1024 slots, 768 fit and 769 rebuild.
    if ((slots_.used() + n) * 4 > slots_.count() * 3) rebuild(names, SlotTable::slots_for(size_ + n, 5, 8));
    size_ += slots_.place_smallest_of(
        first, last, threads, [&](uint64_t r) { return hash_of(names[r].view()); },
        [&](uint64_t held, uint64_t r) { return holds(names, held, names[r].view()); }, repeat, [](uint64_t) {});
}
