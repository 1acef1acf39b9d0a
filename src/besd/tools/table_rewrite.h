// Rewriting a user's .epi or .esi in place: the lines that a task does not
// change are copied byte for byte, the others written anew, into a temporary
// file that replaces the original only at its checked close; and the byte copy
// that serves as a backup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/text_io.h"

// Which lines of a table are its rows (the others are copied and not counted).
enum class TableRows {
    WithWord,  // .epi: a line holding a word (anything but white space)
    NonEmpty,  // .esi: a line that is not empty
};

bool is_table_row(std::string_view line, TableRows rows);

// Word `k` (from 0) of a table line: .epi words are separated by white space,
// .esi words by blanks, commas and every byte outside printable ASCII. Empty
// when the line has fewer words.
std::string_view table_word(std::string_view line, TableRows rows, size_t k);

// Copies `source` line by line into out. For each row (counted from 0) it
// calls replace(row, line, out): when that returns false the line is written
// as read, its line break with it (a last line without one stays without);
// when true, replace has written the row itself. Lines that are no rows are
// copied. Ends the run when the file does not hold `rows_expected` rows (it
// changed since it was read).
template <class Replace>
void copy_table_rows(const std::string& source, TableRows rows, uint64_t rows_expected, FileWriter& out,
                     Replace&& replace) {
    LineReader reader;
    if (!reader.open(source)) throw_message("ERROR: can not open the file [" + source + "] to read.");
    std::string_view line;
    uint64_t row = 0;
    while (reader.next_line(line)) {
        if (is_table_row(line, rows) && row++ < rows_expected && replace(row - 1, line, out)) continue;
        out.write(line);
        if (reader.line_ended()) out.write("\n");
    }
    if (row != rows_expected) fail_stdout("ERROR: the file [" + source + "] changed while it was updated.\n");
}

// True when an update may give a row the frequency: it lies inside (0, 1),
// and so does the frequency the .esi will hold for it once written (0.9999997
// is 1 there, 1e-50 is 0).
bool update_frequency_fits(double freq);

// Writes a byte copy of `source` into out, opened here for `target` and
// finished (checked) but not committed. Ends the run when either cannot be
// read or written.
void copy_file_bytes(const std::string& source, const std::string& target, FileWriter& out);

// Gives `path` the permission bits of the file it replaced (mode from stat).
void keep_file_mode(const std::string& path, unsigned mode);
// The permission bits of an existing file; 0 when it cannot be looked at.
unsigned file_mode(const std::string& path);
