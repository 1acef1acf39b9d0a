#include "besd/text/table_words.h"

#include <charconv>
#include <cinttypes>

#include "common/error.h"
#include "data/field_values.h"

namespace {

// The text the writers make of a value: "NA" below 1 under na_below_one, else the integer.
std::string_view written_text(int v, const WordRule& rule, char (&buf)[16]) {
    if (rule.na_below_one && v < 1) return "NA";
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}

// True when the readers take the written chromosome (or position) back. The
// text of a positive value is digits without a leading 0, which no reader
// refuses: only the rest is written out and asked (the common case costs nothing).
bool written_value_readable(int v, const WordRule& rule, bool chromosome) {
    if (v > 0) return true;
    char buf[16];
    const std::string_view text = written_text(v, rule, buf);
    if (chromosome) return !(rule.epi ? epi_chromosome_refused(text) : esi_chromosome_refused(text));
    return !(rule.epi ? epi_position_refused(text) : esi_position_refused(text));
}

const char* table_name(const WordRule& rule) { return rule.epi ? "probe" : "SNP"; }

const char* chromosome_forms(const WordRule& rule) {
    if (rule.chr_prefix) return "X, Y or a whole number from 1, after an optional \"chr\"";
    if (rule.na_below_one) return "X, Y or a whole number from 1";
    return rule.epi ? "X, Y or a whole number other than -9" : "X, Y or a whole number other than 0";
}

const char* position_forms(const WordRule& rule) {
    if (rule.na_below_one) return "a whole number from 1";
    return rule.epi ? "a whole number other than 0" : "a whole number";
}

}  // namespace

bool read_chromosome_word(std::string_view word, const WordRule& rule, int& chr) {
    if (rule.chr_prefix && word.size() > 3 && (word.substr(0, 3) == "chr" || word.substr(0, 3) == "CHR"))
        word.remove_prefix(3);
    int v = 0;
    if (!field_to_chromosome_word(word, v) || !written_value_readable(v, rule, true)) return false;
    chr = v;
    return true;
}

bool position_value_readable(int bp, const WordRule& rule) { return written_value_readable(bp, rule, false); }

bool read_position_word(std::string_view word, const WordRule& rule, int& bp) {
    int v = 0;
    if (!field_to_whole_int(word, v) || !position_value_readable(v, rule)) return false;
    bp = v;
    return true;
}

void fail_chromosome_word(std::string_view word, const WordRule& rule, const std::string& file, uint64_t line) {
    fail_stdout(format_text("ERROR: the %s chromosome \"%.*s\" in line %" PRIu64 " of the file %s is not %s.\n",
                            table_name(rule), static_cast<int>(word.size()), word.data(), line, file.c_str(),
                            chromosome_forms(rule)));
}

void fail_position_word(std::string_view word, const WordRule& rule, const std::string& file, uint64_t line) {
    fail_stdout(format_text("ERROR: the %s position \"%.*s\" in line %" PRIu64 " of the file %s is not %s.\n",
                            table_name(rule), static_cast<int>(word.size()), word.data(), line, file.c_str(),
                            position_forms(rule)));
}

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
