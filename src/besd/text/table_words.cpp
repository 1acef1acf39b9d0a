/*
 * Turns the chromosome and position words of a text row into integers under a WordRule, or ends
 * the run with a message quoting the word. The read functions decide whether a word is taken, the
 * checked functions add the failure, and the fail functions build the text. The inline checks in
 * the header settle plain short numbers first, so the slow versions here see what remains.
 */
#include "besd/text/table_words.h"

#include <cinttypes>

#include "common/error.h"
#include "data/field_values.h"

namespace {

const char* table_name(const WordRule& rule) { return rule.epi ? "probe" : "SNP"; }

const char* chromosome_forms(const WordRule& rule) {
    return rule.chr_prefix ? "X, Y or a whole number from 1, after an optional \"chr\""
                           : "X, Y or a whole number from 1";
}

// The bounds in this text repeat those of position_value_taken, so a change to one needs the other
// changed too.
const char* position_forms(const WordRule& rule) {
    return rule.epi ? "a whole number from 1" : "a whole number from 0";
}

}  // namespace

bool read_chromosome_word(std::string_view word, const WordRule& rule, int& chr) {
    // The size test leaves a bare "chr" whole, so it reaches the parser as it stands. "chr7"
    // becomes "7", while "Chr7" keeps its prefix because two spellings are matched.
    if (rule.chr_prefix && word.size() > 3 && (word.substr(0, 3) == "chr" || word.substr(0, 3) == "CHR"))
        word.remove_prefix(3);
    int v = 0;
    // Parsing goes into a local, so chr keeps its old value when the word is refused.
    if (!field_to_chromosome_word(word, v) || v < 1) return false;
    chr = v;
    return true;
}

bool read_position_word(std::string_view word, const WordRule& rule, int& bp) {
    int v = 0;
    if (!field_to_whole_int(word, v) || !position_value_taken(v, rule)) return false;
    bp = v;
    return true;
}

void fail_chromosome_word(std::string_view word, const WordRule& rule, const std::string& file, uint64_t line) {
    // A string_view need not end in a null, hence the explicit length for "%.*s".
    fail_stdout(format_text("ERROR: the %s chromosome \"%.*s\" in line %" PRIu64 " of the file %s is not %s.\n",
                            table_name(rule), static_cast<int>(word.size()), word.data(), line, file.c_str(),
                            chromosome_forms(rule)));
}

void fail_position_word(std::string_view word, const WordRule& rule, const std::string& file, uint64_t line) {
    fail_stdout(format_text("ERROR: the %s position \"%.*s\" in line %" PRIu64 " of the file %s is not %s.\n",
                            table_name(rule), static_cast<int>(word.size()), word.data(), line, file.c_str(),
                            position_forms(rule)));
}

// Reached for words such as "X", "0" or ten digits. The fail function does not return, so the
// initial 0 is not handed back for a refused word.
int checked_chromosome_word_slow(std::string_view word, const WordRule& rule, const std::string& file, uint64_t line) {
    int chr = 0;
    if (!read_chromosome_word(word, rule, chr)) fail_chromosome_word(word, rule, file, line);
    return chr;
}

int checked_position_word_slow(std::string_view word, const WordRule& rule, const std::string& file, uint64_t line) {
    int bp = 0;
    if (!read_position_word(word, rule, bp)) fail_position_word(word, rule, file, line);
    return bp;
}

void fail_midpoint(int bp, std::string_view start, std::string_view end, const WordRule& rule, const std::string& file,
                   uint64_t line) {
    fail_stdout(format_text("ERROR: the %s position %d, the midpoint of \"%.*s\" and \"%.*s\" in line %" PRIu64
                            " of the file %s, is not %s.\n",
                            table_name(rule), bp, static_cast<int>(start.size()), start.data(),
                            static_cast<int>(end.size()), end.data(), line, file.c_str(), position_forms(rule)));
}
