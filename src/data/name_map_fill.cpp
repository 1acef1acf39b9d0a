/*
 * Enters the names of rows into a lookup from name to row and renames a name that an earlier row
 * holds, with a warning. The names live either in a NameColumn with a NameIndex or in a vector of
 * strings with a NameMap, and the constructor decides which. Rows can wait in a ring while their
 * slots are prefetched, so flush must run before the lookup is used or a message has to appear in
 * order.
 */
#include "data/name_map_fill.h"

#include <cstdio>

#include "common/console.h"
#include "common/slot_table.h"

NameMapFiller::NameMapFiller(NameColumn& names, NameIndex& map, const char* warning_head, uint64_t suffix_base)
    : columns_(&names), index_(&map), warning_head_(warning_head), suffix_base_(suffix_base) {
    index_->clear();
}

NameMapFiller::NameMapFiller(std::vector<std::string>& names, NameMap& map, const char* warning_head,
                             uint64_t suffix_base)
    : strings_(&names), map_(&map), warning_head_(warning_head), suffix_base_(suffix_base) {
    map_->clear();
}

void NameMapFiller::reserve(size_t expected_rows, int threads) {
    const SlotTable::ParallelFaults faults(threads);
    if (index_) {
        if (expected_rows <= index_->size()) return;
        index_->reserve(*columns_, expected_rows);
        columns_->reserve(expected_rows);
    } else if (expected_rows > map_->size()) {
        map_->reserve(expected_rows);
    }
}

uint64_t NameMapFiller::hash_of_row(size_t row) const {
    return index_ ? NameIndex::hash_of((*columns_)[row].view()) : NameMap::hash_of((*strings_)[row]);
}

void NameMapFiller::enter_rows_at_once(size_t first, size_t last, int threads) {
    if (!index_ || threads <= 1) return;
    // Waiting rows came earlier and must be in the index first, or a row of this range could win a
    // name they hold.
    flush();
    repeat_.assign(last - first, 0);
    index_->insert_rows_first_wins(*columns_, first, last, threads, repeat_);
    at_once_first_ = first;
    at_once_last_ = last;
}

void NameMapFiller::enter(size_t row) {
    if (row >= at_once_first_ && row < at_once_last_) {
        if (repeat_[row - at_once_first_]) rename_repeat(row);
        return;
    }
    // The hash is kept while the row waits, so the name must be in place before this call and stay
    // unchanged until it is entered.
    const uint64_t h = hash_of_row(row);
    if (delay_ == 0) {
        enter_now(row, h);
        return;
    }
    if (index_)
        index_->prefetch(h);
    else
        map_->prefetch(h);
    if (waiting_ == delay_) {
        enter_now(pending_rows_[first_], pending_hashes_[first_]);
        first_ = (first_ + 1) % kDelay;
        --waiting_;
    }
    // The ring wraps: with first_ at kDelay - 1 and one row waiting, the next goes to slot 0.
    const size_t at = (first_ + waiting_) % kDelay;
    pending_rows_[at] = row;
    pending_hashes_[at] = h;
    ++waiting_;
}

void NameMapFiller::flush() {
    for (; waiting_ > 0; --waiting_, first_ = (first_ + 1) % kDelay)
        enter_now(pending_rows_[first_], pending_hashes_[first_]);
    first_ = 0;
}

void NameMapFiller::enter_now(size_t row, uint64_t h) {
    const int r = static_cast<int>(row);
    std::string old;
    if (index_) {
        if (index_->insert_hashed(*columns_, r, h) < 0) return;
        old = columns_->str(row);
    } else {
        std::string& name = (*strings_)[row];
        if (map_->emplace_hashed(h, name, r).second) return;
        old = name;
    }
    const std::string renamed = old + "_" + std::to_string(row + suffix_base_);
    console_printf("%s\"%s\" has been changed to \"%s\".\n", warning_head_, old.c_str(), renamed.c_str());
    if (index_) {
        // The index is given only the row number, so the new name must be in the column before the
        // insert.
        columns_->set(row, renamed);
        index_->insert(*columns_, r);
    } else {
        (*strings_)[row] = renamed;
        map_->emplace(renamed, r);
    }
}

// A row entered at once whose name a smaller row holds: renamed as enter_now
// does. The renamed name may be held by a larger row of those entered at once
// (its own name): the smaller row takes it, as in row order, and the larger
// one becomes a repeat in its turn.
void NameMapFiller::rename_repeat(size_t row) {
    const std::string old = columns_->str(row);
    const std::string renamed = old + "_" + std::to_string(row + suffix_base_);
    console_printf("%s\"%s\" has been changed to \"%s\".\n", warning_head_, old.c_str(), renamed.c_str());
    columns_->set(row, renamed);
    // Rows 0 to 2 named "a", "a", "a_2" with suffix base 1: row 1 becomes "a_2", which row 2
    // holds. Row 2 is erased and flagged, and its own enter call then makes it "a_2_3". This needs
    // enter to be called in ascending row order.
    const int held = index_->find(*columns_, renamed);
    if (held >= 0 && static_cast<size_t>(held) > row) {
        index_->erase(*columns_, renamed);
        repeat_[static_cast<size_t>(held) - at_once_first_] = 1;
    }
    index_->insert(*columns_, static_cast<int>(row));
}
