// The rows of a large text table read on several threads: blocks of its
// whole lines are read on the reading thread; their non-empty rows are found,
// parsed straight into the record and their names entered, each in parts on
// the workers; then they are handed over in row order on the reading thread
// (renamed repeats, warnings, the first bad row), so that the record and
// every message are those of a reader on one thread. Used by the GWAS and
// .esi readers.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/parallel_jobs.h"
#include "common/text_column.h"
#include "common/text_io.h"
#include "data/name_map_fill.h"

struct RowBlock {
    std::string_view text;        // whole lines of the file (a view into its reader)
    std::vector<uint32_t> start;  // per row: its first byte in text
    std::vector<uint32_t> size;   // per row: its bytes, without the '\n'
    std::vector<uint8_t> flags;   // what a part found per row, for the hand-over
    std::string_view row(size_t r) const { return text.substr(start[r], size[r]); }
    size_t rows() const { return start.size(); }
};

// Bytes of text gathered at a time on `threads` threads from a file of about
// file_bytes: up to 1 MiB per thread, and an eighth of the file at most (but
// 64 KiB at least), so that the first block sizes the table early on.
inline size_t row_block_bytes(int threads, uint64_t file_bytes) {
    const uint64_t most = (uint64_t{1} << 20) * static_cast<uint64_t>(std::max(threads, 1));
    return static_cast<size_t>(std::min(most, std::max<uint64_t>(uint64_t{1} << 16, file_bytes / 8)));
}

// The reserved storage of a column, to be faulted in before it is filled.
struct ReservedStorage {
    void* data;
    size_t bytes;
};
template <class T>
ReservedStorage reserved_storage(std::vector<T>& v) {
    return {v.data(), v.capacity() * sizeof(T)};
}
template <size_t N>
ReservedStorage reserved_storage(TextColumn<N>& column) {
    return {column.cell_storage(), column.cell_storage_bytes()};
}
// Faults in the reserved storage of columns on `threads` threads, so that the
// rows the parts fill later take no page fault on the reading thread. The
// parts of all the columns are one run, so that no thread waits for the last
// part of one column before it starts on the next.
void prefault_reserved(const std::vector<ReservedStorage>& columns, int threads);

// The next block of whole lines of reader into b (row_block_bytes), its
// non-empty rows found on `threads` threads, their flags 0; false when none
// is left. A read that fails (a damaged file, a line too long) ends the
// block: its error goes to `failed`, to be raised once the rows before it are
// handed over, where a reader of one row at a time meets it. The view stays
// valid until the next call.
bool gather_rows(LineReader& reader, RowBlock& b, int threads, std::exception_ptr& failed);

// The first bad row a part met (block row and the reader's error code).
struct RowError {
    size_t row = SIZE_MAX;
    int code = 0;
    bool found() const { return row != SIZE_MAX; }
};

// Runs parse(first, last, error) over parts of block rows [0, rows) on up to
// `threads` threads; a part stops at its first bad row and sets error. Returns
// the first bad row of the block (in row order), or none.
template <class Parse>
RowError parse_rows_in_parts(int threads, size_t rows, Parse&& parse) {
    const uint64_t parts = std::min<uint64_t>(rows, static_cast<uint64_t>(threads) * 4);
    std::vector<RowError> found(parts);
    run_parallel_jobs(threads, static_cast<int64_t>(parts), [&](int, int64_t k) {
        const uint64_t u = static_cast<uint64_t>(k);
        parse(static_cast<size_t>(part_start(rows, parts, u)), static_cast<size_t>(part_start(rows, parts, u + 1)),
              found[static_cast<size_t>(k)]);
    });
    for (const RowError& e : found)
        if (e.found()) return e;
    return {};
}

// Rows a reader may take after `held` rows (tables count their rows in 32 bits).
inline size_t row_room(size_t held) { return static_cast<size_t>(INT32_MAX) - held; }
// Whether a non-empty row is left: once a table is full, the next one is an error.
bool any_row_left(LineReader& reader);

// Sets row `row` of an allele column to text in upper case; text fits a cell
// (at most 7 bytes), so parts on several threads may set their own rows.
inline void set_upper_text(AlleleColumn& column, size_t row, std::string_view text) {
    char upper[8];
    for (size_t k = 0; k < text.size() && k < 8; ++k)
        upper[k] = (text[k] >= 'a' && text[k] <= 'z') ? static_cast<char>(text[k] - 32) : text[k];
    column.set(row, std::string_view(upper, std::min<size_t>(text.size(), 8)));
}

// Reads the non-empty rows of reader into a table in blocks (see above) and
// returns their count. The table gives: reserve(rows, threads) once the first
// block has sized the file; resize(rows); parse(block, first, last, base,
// error) for block rows [first, last) into table rows base + r (on a worker);
// set_long_texts(block, rows, base) for the texts of the first `rows` rows
// that parse left (on the reading thread); hand_over(block, rows, base) for
// those rows in order, once their names are entered on the threads (the
// renamed repeats and the warnings, on the reading thread); fail(code, row)
// for the first bad row.
// A table full at 2^31 - 1 rows before the file ends is "too many SNPs".
template <class Table>
size_t read_rows_in_blocks(LineReader& reader, NameMapFiller& names, int threads, Table& table) {
    RowBlock b;
    size_t base = 0;
    std::exception_ptr failed;
    try {
        for (;;) {
            if (row_room(base) == 0) {
                if (any_row_left(reader)) fail_stdout("ERROR: too many SNPs in the file [" + reader.path() + "].\n");
                break;
            }
            if (!gather_rows(reader, b, threads, failed)) {
                if (failed) std::rethrow_exception(failed);
                break;
            }
            // Rows beyond a full table are left: meeting one is "too many SNPs".
            const size_t rows = std::min(b.rows(), row_room(base));
            if (base == 0) {
                const size_t all = NameMapFiller::estimate_rows(reader.text_size_estimate(), b.text.size(), b.rows());
                table.reserve(all, threads);
                names.reserve(all, threads);
            }
            table.resize(base + rows);
            const RowError bad = parse_rows_in_parts(threads, rows, [&](size_t first, size_t last, RowError& error) {
                table.parse(b, first, last, base, error);
            });
            const size_t good = std::min(bad.row, rows);
            table.set_long_texts(b, good, base);
            names.enter_rows_at_once(base, base + good, threads);
            table.hand_over(b, good, base);
            if (bad.found()) {
                table.resize(base + good);
                table.fail(bad.code, base + good);
            }
            base += rows;
            if (rows < b.rows()) fail_stdout("ERROR: too many SNPs in the file [" + reader.path() + "].\n");
            if (failed) std::rethrow_exception(failed);
        }
    } catch (...) {
        names.flush();  // the warnings of the rows read come before the error
        throw;
    }
    names.flush();
    return base;
}
