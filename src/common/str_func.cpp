/*
 * Splits text into fields, changes the case of ASCII letters, and matches or filters lists of
 * names and integers. The splitters share for_each_field and differ in the byte table they hand
 * it: split_fields takes the caller's, split_string builds one from the printable word set, and
 * split_string_from lets the separators alone decide. The field lookups and the keyword search
 * build on split_string, the case-blind comparisons on upper_char. No state is kept between calls;
 * results go into the return value or the caller's containers.
 */
#include "common/str_func.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "common/error.h"

namespace StrFunc {

FieldSeparators::FieldSeparators(std::string_view separators) {
    for (int c = 0x20; c <= 0x7E; ++c) word_[c] = 1;
    // Tab and newline stay inside a word unless listed as separators, while a carriage return
    // splits regardless, so "a\r\n" split on newline gives just "a".
    word_[static_cast<unsigned char>('\t')] = 1;
    word_[static_cast<unsigned char>('\n')] = 1;
    // The cast keeps a byte above 0x7F from becoming a negative index where char is signed.
    for (char c : separators) word_[static_cast<unsigned char>(c)] = 0;
}

FieldSeparators FieldSeparators::separators_only(std::string_view separators) {
    FieldSeparators s;
    for (int c = 0; c < 256; ++c) s.word_[c] = 1;
    for (char c : separators) s.word_[static_cast<unsigned char>(c)] = 0;
    return s;
}

uint32_t split_fields(std::string_view line, const FieldSeparators& seps, std::vector<std::string_view>& out) {
    out.clear();
    // Empty fields are not emitted: "a,,b" split on commas gives two views, so field positions
    // shift when a value is missing.
    for_each_field(line, seps, [&](std::string_view w) { out.push_back(w); });
    return static_cast<uint32_t>(out.size());
}

uint32_t split_string(const std::string& text, std::vector<std::string>& words, const std::string& separators) {
    if (text.empty()) return 0;
    words.clear();
    for_each_field(text, FieldSeparators(separators), [&](std::string_view w) { words.emplace_back(w); });
    return static_cast<uint32_t>(words.size());
}

uint32_t split_string_from(const std::string& text, std::vector<std::string>& words, const std::string& separators,
                           int k) {
    if (text.empty()) return 0;
    words.clear();
    int64_t completed = 0;
    // With k = 2, "a b c d" split on blanks stores c and d and returns 2; a text of two words or
    // fewer leaves the list empty.
    for_each_field(text, FieldSeparators::separators_only(separators), [&](std::string_view w) {
        if (completed >= k) words.emplace_back(w);
        ++completed;
    });
    return static_cast<uint32_t>(words.size());
}

std::string nth_field(const std::string& text, int i) {
    std::vector<std::string> words;
    split_string(text, words, " ,\t;\n");
    if (i < 0 || static_cast<size_t>(i) >= words.size()) return std::string();
    return words[static_cast<size_t>(i)];
}

bool field_count_is(const std::string& text, int n) {
    std::vector<std::string> words;
    // Widening to a signed type makes a negative n compare unequal instead of wrapping to a large
    // unsigned count.
    return static_cast<int64_t>(split_string(text, words, ",\t \n")) == n;
}

void to_upper_in_place(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

void to_lower_in_place(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

void to_upper_buffer(char* buf, int32_t len) {
    for (int32_t i = 0; i < len; ++i)
        if (buf[i] >= 'a' && buf[i] <= 'z') buf[i] = static_cast<char>(buf[i] - 32);
}

namespace {
char upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

void keep_unlisted_indices(const std::vector<std::string>& excl, const std::vector<std::string>& names,
                           const std::vector<int>& idx, std::vector<int>& out) {
    out.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        if (std::find(excl.begin(), excl.end(), names[i]) == excl.end()) out.push_back(idx[i]);
    }
}

void common_names(const std::vector<std::string>& a, const std::vector<std::string>& b, std::vector<std::string>& out) {
    // The keys of pos are views into b and out is emptied before a is read, so out must be neither
    // a nor b.
    auto pos = first_positions(b);
    out.clear();
    for (const auto& name : a)
        if (pos.count(name)) out.push_back(name);
}

namespace {
// Works on a copy, leaving the caller's order alone; binary_search in the two callers relies on
// the sorting.
std::vector<int> sorted_unique(const std::vector<int>& v) {
    std::vector<int> s(v);
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
}
}  // namespace

void common_ints(const std::vector<int>& a, const std::vector<int>& b, std::vector<int>& out) {
    std::vector<int> set = sorted_unique(b);
    out.clear();
    for (int v : a)
        if (std::binary_search(set.begin(), set.end(), v)) out.push_back(v);
}

// The result comes from the second list: a = {1, 2} and b = {2, 3, 3} give {3, 3}. out must not be
// b, which would be emptied before the loop.
void int_set_difference(const std::vector<int>& a, const std::vector<int>& b, std::vector<int>& out) {
    std::vector<int> set = sorted_unique(a);
    out.clear();
    for (int v : b)
        if (!std::binary_search(set.begin(), set.end(), v)) out.push_back(v);
}

bool StrVecEqual(const std::vector<std::string>& a, const std::vector<std::string>& b, int32_t pos) {
    if (a.size() != b.size()) return false;
    // Reached only for equal lengths, so lists of different lengths return false whatever pos is,
    // and two empty lists throw for every pos.
    if (pos < 0 || static_cast<size_t>(pos) >= a.size()) throw_message("Invalid Pos! StrFunc::StrVecEqual");
    for (size_t i = static_cast<size_t>(pos); i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::string text_before_char(const std::string& text, char c) {
    size_t p = text.find(c);
    return p == std::string::npos ? std::string() : text.substr(0, p);
}

std::string text_after_last_char(const std::string& text, char c) {
    size_t p = text.rfind(c);
    return p == std::string::npos ? std::string() : text.substr(p + 1);
}

bool text_between_quotes(const std::string& text, std::string& out) {
    size_t first = text.find('"');
    size_t last = text.rfind('"');
    // Equal positions mean a single quote mark. Inner quotes are kept: a"b"c"d has marks at 1 and
    // 5 and yields b"c.
    if (first == std::string::npos || first == last) return false;
    out = text.substr(first + 1, last - first - 1);
    return true;
}

bool texts_equal(const std::string& a, const std::string& b, bool ignore_case) {
    if (a.size() != b.size()) return false;
    if (!ignore_case) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper_char(a[i]) != upper_char(b[i])) return false;
    return true;
}

size_t find_text_ignore_case(const std::vector<std::string>& names, const std::string& key) {
    for (size_t i = 0; i < names.size(); ++i)
        if (texts_equal(names[i], key, true)) return i;
    return names.size();
}

size_t find_char_ignore_case(const std::string& text, char c) {
    char key = upper_char(c);
    for (size_t i = 0; i < text.size(); ++i)
        if (upper_char(text[i]) == key) return i;
    return text.size();
}

// Only the first field of each whitespace-delimited word is compared, so "KEY;x" matches KEY but
// "x,KEY" does not. On success the stream stands just after the whole matching word.
bool seek_keyword(std::istream& in, const std::string& keyword) {
    std::string key = keyword;
    to_upper_in_place(key);
    std::string word;
    std::vector<std::string> fields;
    while (in >> word) {
        fields.clear();
        // A word made only of separators, such as ",;", has no fields[0] to read.
        if (split_string(word, fields, " ,\t;\n") == 0) continue;
        std::string field = fields[0];
        to_upper_in_place(field);
        if (field == "#") {
            // Extraction left the line break unread, so this stops at the end of the comment's own
            // line and not the next one.
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            continue;
        }
        if (field == key) return true;
    }
    return false;
}

void rewind_stream(std::istream& in) {
    // Must precede the seek, which does nothing while the fail bit is set, as it is after a search
    // that ran to the end.
    in.clear();
    in.seekg(0, std::ios::beg);
}

}  // namespace StrFunc
