/*
 * Stores the texts of probe and entry records, orders the records by position and reads the list
 * of ESD files into probe records. TextArena hands out NUL-terminated copies from blocks it can
 * fill again, and the records hold bare pointers to them, so an arena must outlive the records
 * that use it. The sorts compare chromosome, then position, and are stable, so ties keep their
 * input order. The list reader converts and checks a row before it copies the row's texts, and
 * ends the run at the first bad one.
 */
#include "besd/text/text_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "besd/text/table_words.h"
#include "besd/text/value_fields.h"
#include "common/error.h"
#include "common/name_map.h"
#include "common/text_io.h"
#include "data/field_values.h"

namespace {

// 1 MiB, the smallest block; a text that needs more gets a block of its own size.
constexpr size_t kArenaBlock = size_t{1} << 20;

std::string upper(std::string_view f) {
    std::string s(f);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

}  // namespace

// The copy takes its length plus one byte for the NUL, so "rs12" uses 5. When the current block is
// too full, its remaining bytes stay unused until the next clear().
char* TextArena::copy(std::string_view text) {
    const size_t need = text.size() + 1;
    if (need > left_) {
        // The next block kept from an earlier filling when it is large enough,
        // else a new block in its place.
        const size_t next = blocks_.empty() ? 0 : current_ + 1;
        // A kept block that is too small is not lost: the new one goes in before it, and it is
        // tried again when the new one is full. The insertion moves block pointers, not
        // characters, so copies handed out earlier stay valid.
        if (next >= blocks_.size() || sizes_[next] < need) {
            const size_t size = std::max(need, kArenaBlock);
            blocks_.emplace(blocks_.begin() + static_cast<std::ptrdiff_t>(next), new char[size]);
            sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(next), size);
            held_ += size;
        }
        current_ = next;
        next_ = blocks_[current_].get();
        left_ = sizes_[current_];
    }
    char* out = next_;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    next_ += need;
    left_ -= need;
    return out;
}

void TextArena::clear() {
    // The blocks stay for the next filling.
    current_ = 0;
    // Filling restarts at the first block, so later copies overwrite the old texts; pointers from
    // before must no longer be read.
    next_ = blocks_.empty() ? nullptr : blocks_[0].get();
    left_ = blocks_.empty() ? 0 : sizes_[0];
}

// Unlike clear(), this frees the blocks, and every pointer copy() returned dangles afterwards.
void TextArena::release() {
    blocks_.clear();
    sizes_.clear();
    current_ = 0;
    next_ = nullptr;
    left_ = 0;
    held_ = 0;
}

bool compare_text_probes_by_position(const TextProbe& l, const TextProbe& r) {
    return l.chr != r.chr ? l.chr < r.chr : l.bp < r.bp;
}

bool compare_text_entries_by_position(const TextEntry& l, const TextEntry& r) {
    return l.chr != r.chr ? l.chr < r.chr : l.bp < r.bp;
}

void sort_text_entries_by_position(std::vector<TextEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), compare_text_entries_by_position);
}

// Sorts the indices first and then moves each record once. `order` maps new place to old, and the
// returned `place` is its inverse: positions 30, 10, 20 on one chromosome give order 1, 2, 0 and
// place 2, 0, 1. Indices are 32-bit, which limits the number of entries.
std::vector<uint32_t> sort_text_entries_by_position_tracked(std::vector<TextEntry>& entries) {
    std::vector<uint32_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&entries](uint32_t l, uint32_t r) {
        return compare_text_entries_by_position(entries[l], entries[r]);
    });
    std::vector<TextEntry> sorted(entries.size());
    std::vector<uint32_t> place(entries.size());
    for (size_t k = 0; k < order.size(); ++k) {
        sorted[k] = entries[order[k]];
        place[order[k]] = static_cast<uint32_t>(k);
    }
    entries.swap(sorted);
    return place;
}

// The id breaks ties of position, so the rows of one probe end up next to each other, in list
// order. The ids must not be null.
void sort_text_probes_by_position_and_id(std::vector<TextProbe>& probes) {
    std::stable_sort(probes.begin(), probes.end(), [](const TextProbe& l, const TextProbe& r) {
        if (l.chr != r.chr) return l.chr < r.chr;
        if (l.bp != r.bp) return l.bp < r.bp;
        return std::strcmp(l.probe_id, r.probe_id) < 0;
    });
}

void reset_text_entry_strings(std::vector<TextEntry>& entries) {
    // Only the pointers go; the characters belong to the arena and the numbers stay.
    for (TextEntry& e : entries) e.snp = e.a1 = e.a2 = nullptr;
}

void reset_text_probe_strings(std::vector<TextProbe>& probes) {
    for (TextProbe& p : probes) p.probe_id = p.gene = p.esd_path = p.extra_path = nullptr;
}

int32_t read_esd_file_list(std::vector<TextProbe>& probes, TextArena& texts, const std::string& path,
                           bool needs_reference) {
    LineReader reader;
    if (!reader.open(path)) fail_stdout("ERROR: can not open the file " + path + " to read.\n");
    std::printf("Reading eQTL probe information from \"%s\".\n", path.c_str());
    std::string_view line;
    if (!reader.next_line(line) || line.empty())
        fail_stdout("ERROR: the first row of the file " + path + " is empty.\n");
    std::string_view f[9];
    // Only the first header word is split off and compared, in any letter case.
    if (split_row(line, f, 1) == 0 || upper(f[0]) != "CHR")
        fail_stdout("ERROR: " + path + " should have headers that start with \"Chr\".\n");

    NameMap first_row_of_probe;  // probe id -> its first record
    NameMap paths;
    int32_t rows = 0;
    while (reader.next_line(line)) {
        if (line.empty()) continue;
        const long row = static_cast<long>(reader.line_number());  // messages name the line
        // Nine slots for at most 8 columns, so a row with a ninth is refused.
        const uint32_t n = split_row(line, f, 9);
        // A row with fewer than two fields has not set f[1], so the message then names no probe.
        if (n != 7 && n != 8)
            fail_stdout(format_text("ERROR: column number is not correct in row %ld with probe name %s.\n", row,
                                    n >= 2 ? std::string(f[1]).c_str() : ""));
        const std::string probe(f[1]);
        if (field_is_na(f[1])) fail_stdout(format_text("ERROR: probe name is missing in row %ld.\n", row));
        if (is_na_any_case(f[0]) || is_na_any_case(f[3]))
            fail_stdout(
                format_text("ERROR: probe chromosome information or probe position information of probe %s "
                            "is missing in row %ld.\n",
                            probe.c_str(), row));
        if (field_is_na(f[6]))
            fail_stdout(format_text("ERROR: ESD file path of probe %s is missing in row %ld.\n", probe.c_str(), row));
        if (needs_reference && n == 7)
            fail_stdout(format_text("ERROR: the reference file (column 8) of probe %s is missing in row %ld of %s.\n",
                                    probe.c_str(), row, path.c_str()));
        TextProbe p;
        p.chr = checked_chromosome_word(f[0], kEpiWords, path, reader.line_number());
        p.bp = checked_position_word(f[3], kEpiWords, path, reader.line_number());
        p.genetic_distance = field_to_int(f[2]);
        p.orientation = f[5].empty() ? '\0' : f[5][0];
        // One probe id names one position: its rows must meet after the sort.
        auto seen = first_row_of_probe.emplace(probe, static_cast<int>(probes.size()));
        if (!seen.second) {
            const TextProbe& first = probes[static_cast<size_t>(seen.first->second)];
            if (first.chr != p.chr || first.bp != p.bp)
                fail_stdout("ERROR: probe " + probe + " has multiple positions.\n");
        }
        if (!paths.emplace(std::string(f[6]), rows).second)
            fail_stdout("ERROR: Duplicated ESD file name found for " + std::string(f[6]) + ".\n");
        p.probe_id = texts.copy(f[1]);
        p.gene = texts.copy(f[4]);
        p.esd_path = texts.copy(f[6]);
        p.extra_path = n == 8 ? texts.copy(f[7]) : nullptr;
        probes.push_back(p);
        ++rows;
    }
    if (rows == 0) fail_stdout("ERROR: no probe was read from the ESD file list " + path + ".\n");
    // Files and probes differ when a probe has several files: three rows, two of them of one
    // probe, print 3 files and 2 probes.
    std::printf("%d ESD files of total %ld probes to be included from \"%s\".\n", rows,
                static_cast<long>(first_row_of_probe.size()), path.c_str());
    return rows;
}
