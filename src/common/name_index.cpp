#include "common/name_index.h"

#include <algorithm>
#include <atomic>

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
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] < 0 || static_cast<int64_t>(rows[i]) != static_cast<int64_t>(rows[0]) + static_cast<int64_t>(i))
            return false;
    return rows.empty() || static_cast<size_t>(rows.back()) < names.size();
}
}  // namespace

void NameIndex::assign(const NameColumn& names, const std::vector<int>& rows, int threads) {
    clear();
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
    if ((slots_.used() + n) * 4 > slots_.count() * 3) rebuild(names, SlotTable::slots_for(size_ + n, 5, 8));
    const int64_t parts = piece_count(n, threads, 4096);
    std::atomic<size_t> entered{0};
    run_parallel_jobs(threads, parts, [&](int, int64_t k) {
        const size_t a =
            first + static_cast<size_t>(part_start(n, static_cast<uint64_t>(parts), static_cast<uint64_t>(k)));
        const size_t b =
            first + static_cast<size_t>(part_start(n, static_cast<uint64_t>(parts), static_cast<uint64_t>(k) + 1));
        size_t fresh = 0;
        // The slots of the rows sixteen ahead are loaded while one is placed.
        constexpr size_t kAhead = 16;
        uint64_t ring[kAhead];
        for (size_t r = a; r < b && r < a + kAhead; ++r) slots_.prefetch(ring[r % kAhead] = hash_of(names[r].view()));
        for (size_t r = a; r < b; ++r) {
            const std::string_view key = names[r].view();
            const uint64_t h = ring[r % kAhead];
            if (r + kAhead < b) slots_.prefetch(ring[r % kAhead] = hash_of(names[r + kAhead].view()));
            const uint64_t got = slots_.place_smallest(h, r, [&](uint64_t row) { return holds(names, row, key); });
            if (got == SlotTable::kEntered)
                ++fresh;
            else if (got == SlotTable::kRepeat)
                __atomic_store_n(&repeat[r - first], uint8_t{1}, __ATOMIC_RELAXED);
            else if (got - first < n)  // a row of these, held the name before a smaller one came
                __atomic_store_n(&repeat[static_cast<size_t>(got) - first], uint8_t{1}, __ATOMIC_RELAXED);
        }
        entered += fresh;
    });
    slots_.add_used(entered);
    size_ += entered;
}
