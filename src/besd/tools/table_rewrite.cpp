/*
 * Supplies the steps around an in-place table update: telling rows from other lines, picking a
 * word out of a row, copying the original and carrying its permission bits over. The row test and
 * the word lookup take the same TableRows value, and a caller has to pass one kind to both. The
 * mode has to be read before the file is replaced and is applied afterwards.
 */
#include "besd/tools/table_rewrite.h"

#include <sys/stat.h>

#include <vector>

#include "common/binary_io.h"
#include "data/besd_write.h"
#include "data/field_values.h"

namespace {
// A fixed set that does not depend on the locale and, unlike isspace, takes negative char values.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

bool is_table_row(std::string_view line, TableRows rows) {
    if (rows == TableRows::NonEmpty) return !line.empty();
    for (char c : line)
        if (!is_white(c)) return true;
    return false;
}

std::string_view table_word(std::string_view line, TableRows rows, size_t k) {
    if (rows == TableRows::NonEmpty) {
        std::string_view words[8];
        const uint32_t n = split_row(line, words, 8);
        // The count may exceed the array, so k is checked against both.
        return k < n && k < 8 ? words[k] : std::string_view();
    }
    size_t i = 0, word = 0;
    while (i < line.size()) {
        while (i < line.size() && is_white(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !is_white(line[i])) ++i;
        // Only non-empty runs are counted: in " 1 p7", k = 1 passes over "1" and returns "p7".
        // Trailing white space yields no word.
        if (i > start && word++ == k) return line.substr(start, i - start);
    }
    return {};
}

void copy_file_bytes(const std::string& source, const std::string& target, FileWriter& out) {
    BinaryReader in;
    if (!in.open(source)) throw_message("ERROR: can not open the file [" + source + "] to read.");
    if (!out.open(target, true)) throw_message("Error: can not open the file " + target + " to save!");
    std::vector<char> buf(1 << 20);
    while (in.remaining() > 0) {
        // The last round is shorter: 2.5 MiB goes out as 1, 1 and 0.5 MiB. An empty source skips
        // the loop and leaves an empty copy.
        const uint64_t n = std::min<uint64_t>(buf.size(), in.remaining());
        in.read_exact(buf.data(), n, "file contents");
        out.write(buf.data(), static_cast<size_t>(n));
    }
    out.finish();
}

unsigned file_mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

void keep_file_mode(const std::string& path, unsigned mode) {
    // The permission bits are the user's; the contents are already in place,
    // so a failure here changes nothing that was asked for.
    if (mode != 0) chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool update_frequency_fits(double freq) {
    // Written as a negation so that NaN is refused as well.
    if (!(freq > 0 && freq < 1)) return false;
    const float stored = esi_frequency_as_stored(freq);
    return stored > 0.0f && stored < 1.0f;
}
