// Filling a table's name map while the table's rows are being read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

// Enters names[row] -> row for each row a reader adds, in row order. A repeated
// name becomes NAME + "_" + (row + suffix_base) and a name already present keeps
// its first row; the warning WARNING_HEAD"NAME" has been changed to "NEW". is
// printed at once, so it stands in row order among the reader's other lines.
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

    // Empties map.
    NameMapFiller(std::vector<std::string>& names, NameMap& map, const char* warning_head, uint64_t suffix_base);
    NameMapFiller(const NameMapFiller&) = delete;
    NameMapFiller& operator=(const NameMapFiller&) = delete;

    // Sizes the map for expected_rows entries in all (no effect when smaller).
    void reserve(size_t expected_rows);
    // Enters names[row], the row just added (renaming it when it repeats).
    void enter(size_t row);

  private:
    std::vector<std::string>& names_;
    NameMap& map_;
    const char* warning_head_;
    uint64_t suffix_base_;
};
