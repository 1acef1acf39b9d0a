/*
 * Turns blocks of text into row positions, and faults in column storage, with the work cut into
 * parts for several threads. A block is scanned twice: the first pass counts the rows of each
 * part, the running sum of the counts gives each part its first row number, and the second pass
 * writes the positions there. No two parts write the same entry, so no lock is needed.
 */
#include "data/row_blocks.h"

#include <algorithm>
#include <cstring>

namespace {
// Calls f(first byte, bytes) for each non-empty line of [p, end); returns the lines.
template <class F>
size_t for_each_row(const char* p, const char* end, F&& f) {
    // A last line without '\n' counts too: "a\n\nb" gives 3 lines and 2 calls of f.
    size_t lines = 0;
    for (; p < end; ++lines) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl : end;
        if (stop > p) f(p, static_cast<size_t>(stop - p));
        p = stop + 1;
    }
    return lines;
}

// Finds the non-empty rows of b.text in parts of whole lines on `threads`
// threads; returns the lines (empty ones too).
uint64_t index_rows(RowBlock& b, int threads) {
    const std::string_view t = b.text;
    const uint64_t parts =
        threads > 1 ? std::min<uint64_t>(static_cast<uint64_t>(threads) * 4, t.size() / 65536 + 1) : 1;
    // Part k holds the lines that start in [part_start(k), part_start(k + 1)).
    std::vector<size_t> cut(parts + 1, t.size());
    cut[0] = 0;
    for (uint64_t k = 1; k < parts; ++k) {
        // Never below the previous cut: a line longer than a part leaves the parts inside it empty
        // instead of out of order.
        const size_t from = std::max(cut[k - 1], static_cast<size_t>(part_start(t.size(), parts, k)));
        if (from == 0) {
            cut[k] = 0;
            continue;
        }
        // Searching from the byte before keeps a line that starts exactly at from: in "ab\ncd\n"
        // from = 3 cuts at 3, from = 4 at 6.
        const size_t nl = t.find('\n', from - 1);  // the first line starting at or after from
        cut[k] = nl == std::string_view::npos ? t.size() : nl + 1;
    }
    std::vector<size_t> first(parts + 1, 0), lines(parts, 0);
    run_parallel_jobs(threads, static_cast<int64_t>(parts), [&](int, int64_t k) {
        size_t n = 0;
        lines[k] = for_each_row(t.data() + cut[k], t.data() + cut[k + 1], [&](const char*, size_t) { ++n; });
        first[k + 1] = n;
    });
    // Counts 3, 0, 2 become first = 0, 3, 3, 5.
    for (uint64_t k = 0; k < parts; ++k) first[k + 1] += first[k];
    b.start.resize(first[parts]);
    b.size.resize(first[parts]);
    run_parallel_jobs(threads, static_cast<int64_t>(parts), [&](int, int64_t k) {
        size_t r = first[k];
        for_each_row(t.data() + cut[k], t.data() + cut[k + 1], [&](const char* p, size_t bytes) {
            b.start[r] = static_cast<uint32_t>(p - t.data());
            b.size[r] = static_cast<uint32_t>(bytes);
            ++r;
        });
    });
    uint64_t all = 0;
    for (const size_t n : lines) all += n;
    return all;
}
}  // namespace

bool gather_rows(LineReader& reader, RowBlock& b, int threads, std::exception_ptr& failed) {
    b.text = {};
    b.start.clear();
    b.size.clear();
    // Goes on past blocks of empty lines only, so false means the end or a failed read, which the
    // caller tells apart by failed.
    while (b.start.empty()) {
        try {
            if (!reader.next_block(b.text, row_block_bytes(threads, reader.text_size_estimate()), false)) break;
        } catch (...) {
            failed = std::current_exception();
            break;
        }
        reader.add_lines(index_rows(b, threads));
    }
    b.flags.assign(b.rows(), 0);
    return b.rows() > 0;
}

void prefault_reserved(const std::vector<ReservedStorage>& columns, int threads) {
    if (threads <= 1) return;
    // Job j is part j - first[c] of column c.
    std::vector<uint64_t> parts(columns.size()), first(columns.size() + 1, 0);
    for (size_t c = 0; c < columns.size(); ++c) {
        parts[c] = prefault_part_count(columns[c].data, columns[c].bytes, threads);
        first[c + 1] = first[c] + parts[c];
    }
    run_parallel_jobs(threads, static_cast<int64_t>(first.back()), [&](int, int64_t job) {
        const uint64_t j = static_cast<uint64_t>(job);
        // The last column whose first job is not above j, which passes over columns without parts:
        // with first = 0, 3, 3, 5 job 3 is part 0 of column 2.
        const size_t c = static_cast<size_t>(std::upper_bound(first.begin(), first.end(), j) - first.begin()) - 1;
        prefault_part(columns[c].data, columns[c].bytes, parts[c], j - first[c]);
    });
}

// Consumes the row it finds, so it suits only a caller that reads no further rows.
bool any_row_left(LineReader& reader) {
    std::string_view line;
    while (reader.next_line(line))
        if (!line.empty()) return true;
    return false;
}
