// Chromosome and position words of the text inputs of BESD making and of the
// table updates, one rule for every reader: a chromosome is X, Y or a whole
// number from 1 (X 23, Y 24); a SNP position a whole number from 0 (the .esi
// reader takes 0); a probe position a whole number from 1 (the .epi reader
// refuses 0). Every value so taken is read back by the strict .esi and .epi
// readers as written. A word such as MT, abc, 12x, 1e5 or 100.7, or a value
// outside the rule, ends the run with an error naming the word, the line and
// the file, before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Which table a word goes to, and its form.
struct WordRule {
    bool epi = false;         // the .epi (probe) table, else the .esi (SNP) table
    bool chr_prefix = false;  // a "chr" or "CHR" before a chromosome word is dropped
};

constexpr WordRule kEsiWords{false, false};
constexpr WordRule kEpiWords{true, false};

// The chromosome code of the word, or false when the rule refuses it.
bool read_chromosome_word(std::string_view word, const WordRule& rule, int& chr);
// The position of the word, or false when the rule refuses it.
bool read_position_word(std::string_view word, const WordRule& rule, int& bp);
// True when the rule takes the position value (SNPs from 0, probes from 1).
inline bool position_value_taken(int bp, const WordRule& rule) { return bp >= (rule.epi ? 1 : 0); }

// The same, ending the run when the word is refused (line counted from 1).
int checked_chromosome_word_slow(std::string_view word, const WordRule& rule, const std::string& file, uint64_t line);
int checked_position_word_slow(std::string_view word, const WordRule& rule, const std::string& file, uint64_t line);

// 1 to 9 digits with a value from 1: a word every rule takes (the common
// case, on every row of the inputs).
inline bool small_positive_word(std::string_view word, int& v) {
    if (word.empty() || word.size() > 9) return false;
    int x = 0;
    for (char c : word) {
        const unsigned d = static_cast<unsigned>(c - '0');
        if (d > 9) return false;
        x = 10 * x + static_cast<int>(d);
    }
    v = x;
    return x > 0;
}

inline int checked_chromosome_word(std::string_view word, const WordRule& rule, const std::string& file,
                                   uint64_t line) {
    int v = 0;
    return small_positive_word(word, v) ? v : checked_chromosome_word_slow(word, rule, file, line);
}
inline int checked_position_word(std::string_view word, const WordRule& rule, const std::string& file, uint64_t line) {
    int v = 0;
    return small_positive_word(word, v) ? v : checked_position_word_slow(word, rule, file, line);
}
// The errors of a refused word.
[[noreturn]] void fail_chromosome_word(std::string_view word, const WordRule& rule, const std::string& file,
                                       uint64_t line);
[[noreturn]] void fail_position_word(std::string_view word, const WordRule& rule, const std::string& file,
                                     uint64_t line);
// Ends the run for a position computed from two words (QTLtools' start and
// end) that the rule refuses.
[[noreturn]] void fail_midpoint(int bp, std::string_view start, std::string_view end, const WordRule& rule,
                                const std::string& file, uint64_t line);
