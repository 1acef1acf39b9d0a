// Filling a table's name map while the table's rows are being read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/name_index.h"
#include "common/text_column.h"
#include "common/types.h"

// Enters names[row] -> row for each row a reader adds, in row order, into a
// NameIndex over a NameColumn or a NameMap over a list of strings. A repeated
// name becomes NAME + "_" + (row + suffix_base) and a name already present keeps
// its first row; the warning WARNING_HEAD"NAME" has been changed to "NEW". is
// printed then.
//
// With delay_entries() a row is entered kDelay rows after it was handed over,
// so that the slot its name hashes to was asked for well before (a map of
// millions of names lives out of the caches). Such a reader calls flush()
// before it prints anything of its own for a row and when it stops (at the
// end, or on an error on its way out), so that each warning still stands in
// row order and none is lost.
class NameMapFiller {
  public:
    // Rows after which a reader sizes the map from its estimate of all rows.
    static constexpr uint64_t kEstimateRows = 16384;
    // Rows a file of file_bytes holds in all, judged from the first rows (which
    // took bytes_read bytes), with a margin of 2%; 0 when file_bytes is 0.
    static size_t estimate_rows(uint64_t file_bytes, uint64_t bytes_read, uint64_t rows) {
        if (file_bytes == 0 || bytes_read == 0) return 0;
        return static_cast<size_t>(1.02 * static_cast<double>(file_bytes) * static_cast<double>(rows) /
                                   static_cast<double>(bytes_read));
    }

    // Empty map.
    NameMapFiller(NameColumn& names, NameIndex& map, const char* warning_head, uint64_t suffix_base);
    NameMapFiller(std::vector<std::string>& names, NameMap& map, const char* warning_head, uint64_t suffix_base);
    NameMapFiller(const NameMapFiller&) = delete;
    NameMapFiller& operator=(const NameMapFiller&) = delete;

    // Sizes the map and the name column for expected_rows rows in all (no
    // effect when smaller); a large map's memory is faulted in on `threads` threads.
    void reserve(size_t expected_rows, int threads = 1);
    // Rows handed over from now on are entered kDelay rows later (see above).
    void delay_entries() { delay_ = kDelay; }
    // Enters the names of rows [first, last) at once on `threads` threads
    // (over a NameColumn; otherwise, or on one thread, nothing is done): each
    // name not present yet with its first row. Their enter() calls, in row
    // order, then rename and report the repeats only.
    void enter_rows_at_once(size_t first, size_t last, int threads);
    // Hands over names[row], the row just added.
    void enter(size_t row);
    // Enters every row handed over, renaming and reporting repeats.
    void flush();

  private:
    static constexpr size_t kDelay = 16;
    void enter_now(size_t row, uint64_t h);
    void rename_repeat(size_t row);

    uint64_t hash_of_row(size_t row) const;

    NameColumn* columns_ = nullptr;  // with index_
    NameIndex* index_ = nullptr;
    std::vector<std::string>* strings_ = nullptr;  // with map_
    NameMap* map_ = nullptr;
    const char* warning_head_;
    size_t delay_ = 0;
    uint64_t suffix_base_;
    size_t pending_rows_[kDelay];
    uint64_t pending_hashes_[kDelay];
    size_t first_ = 0;  // oldest row waiting, as an index into the two rings
    size_t waiting_ = 0;
    // Rows entered at once, and which of them repeat a name.
    size_t at_once_first_ = 0, at_once_last_ = 0;
    std::vector<uint8_t> repeat_;
};
