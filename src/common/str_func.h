// String helpers: field splitting, case conversion and name matching.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace StrFunc {

// A 256-entry table telling which bytes may form part of a word. Built once per
// reader and reused for every line.
class FieldSeparators {
  public:
    // The word set (printable ASCII 0x20-0x7E, tab, newline) minus the bytes of
    // `separators`; every other byte always splits.
    explicit FieldSeparators(std::string_view separators);
    // Every byte is a word byte except those of `separators` (the word set is not used).
    static FieldSeparators separators_only(std::string_view separators);
    bool is_word_byte(unsigned char c) const { return word_[c] != 0; }

  private:
    FieldSeparators() = default;
    unsigned char word_[256] = {};
};

// Calls emit(std::string_view word) for each maximal run of word bytes of text.
template <class Emit>
inline void for_each_field(std::string_view text, const FieldSeparators& seps, Emit&& emit) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && !seps.is_word_byte(static_cast<unsigned char>(*p))) ++p;
        const char* start = p;
        while (p < end && seps.is_word_byte(static_cast<unsigned char>(*p))) ++p;
        if (p > start) emit(std::string_view(start, static_cast<size_t>(p - start)));
    }
}

// Zero-copy split for hot readers: out is always emptied, then gets views into
// `line` (valid while line's bytes are). Returns the number of fields.
uint32_t split_fields(std::string_view line, const FieldSeparators& seps, std::vector<std::string_view>& out);

// Splits text into words (copies) by the field rule; returns the word count. An
// empty text returns 0 and leaves `words` as it was; otherwise words is emptied first.
uint32_t split_string(const std::string& text, std::vector<std::string>& words, const std::string& separators);
// As split_string with the separators alone deciding, dropping the first k words;
// returns the number of words stored.
uint32_t split_string_from(const std::string& text, std::vector<std::string>& words, const std::string& separators,
                           int k);
// Copy of word i of text split on blank, comma, tab, semicolon and newline; i must
// be below the word count (an empty text is returned otherwise).
std::string nth_field(const std::string& text, int i);
// True when text split on comma, blank, tab and newline has exactly n words.
bool field_count_is(const std::string& text, int n);

// a-z to A-Z in place; every other byte unchanged.
void to_upper_in_place(std::string& s);
// A-Z to a-z in place.
void to_lower_in_place(std::string& s);
// Upper-cases a-z of the first len bytes of buf; nothing when len < 1.
void to_upper_buffer(char* buf, int32_t len);

// Name -> first position in a list of names (std::string or text-column
// entries); the views point into the list.
template <class Names>
std::unordered_map<std::string_view, int> first_positions(const Names& b) {
    std::unordered_map<std::string_view, int> pos;
    pos.reserve(b.size());
    for (size_t i = 0; i < b.size(); ++i) pos.emplace(std::string_view(b[i]), static_cast<int>(i));
    return pos;
}
// One position per name of a: its first position in b, or -9 when absent.
template <class A = std::vector<std::string>, class B = std::vector<std::string>>
void match_names(const A& a, const B& b, std::vector<int>& out) {
    const auto pos = first_positions(b);
    out.clear();
    out.reserve(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const auto it = pos.find(std::string_view(a[i]));
        out.push_back(it == pos.end() ? -9 : it->second);
    }
}
// Positions in b of the names of a that b holds, in the order of a.
template <class A = std::vector<std::string>, class B = std::vector<std::string>>
void match_present_names(const A& a, const B& b, std::vector<int>& out) {
    const auto pos = first_positions(b);
    out.clear();
    for (size_t i = 0; i < a.size(); ++i) {
        const auto it = pos.find(std::string_view(a[i]));
        if (it != pos.end()) out.push_back(it->second);
    }
}
// idx[i] for every i whose names[i] is not in excl (linear search); idx is at
// least as long as names.
void keep_unlisted_indices(const std::vector<std::string>& excl, const std::vector<std::string>& names,
                           const std::vector<int>& idx, std::vector<int>& out);
// The names of a that b holds, in the order of a (repeats kept).
void common_names(const std::vector<std::string>& a, const std::vector<std::string>& b, std::vector<std::string>& out);
// The values of a that b holds, in the order of a (repeats of a kept).
void common_ints(const std::vector<int>& a, const std::vector<int>& b, std::vector<int>& out);
// The values of b that a lacks, in the order of b (repeats of b kept).
void int_set_difference(const std::vector<int>& a, const std::vector<int>& b, std::vector<int>& out);

// False when the lengths differ; throws "Invalid Pos! StrFunc::StrVecEqual" when
// pos is outside the lists; else true when a[pos..] equals b[pos..].
bool StrVecEqual(const std::vector<std::string>& a, const std::vector<std::string>& b, int32_t pos);
// Text before the first c; empty when c is absent or first.
std::string text_before_char(const std::string& text, char c);
// Text after the last c; empty when c is absent or last.
std::string text_after_last_char(const std::string& text, char c);
// Bytes strictly between the first and last '"' into out (true); false, out
// unchanged, when there are not two quotes.
bool text_between_quotes(const std::string& text, std::string& out);
// Byte equality, optionally after upper-casing both.
bool texts_equal(const std::string& a, const std::string& b, bool ignore_case);
// Position of the first name equal to key ignoring case; names.size() when none.
size_t find_text_ignore_case(const std::vector<std::string>& names, const std::string& key);
// Position of the first byte equal to c ignoring case; text.size() when none.
size_t find_char_ignore_case(const std::string& text, char c);
// Reads words until one whose first field, upper-cased, equals the upper-cased
// keyword (true); a "#" field skips the rest of its line; false when the stream fails.
bool seek_keyword(std::istream& in, const std::string& keyword);
// Clears the error state and returns to the start.
void rewind_stream(std::istream& in);

}  // namespace StrFunc
