// The option scan: one pass over the words, driven by the option table.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifdef ZOX_HAVE_OPENMP
#include <omp.h>
#endif

#include "app/command_line.h"
#include "common/error.h"
#include "common/file_checks.h"

namespace {

size_t skip_blanks(const std::string& w) {
    size_t j = 0;
    while (j < w.size() && std::isspace(static_cast<unsigned char>(w[j]))) ++j;
    return j;
}

size_t skip_digits(const std::string& w, size_t j) {
    while (j < w.size() && std::isdigit(static_cast<unsigned char>(w[j]))) ++j;
    return j;
}

// True when w at j holds a hexadecimal prefix "0x" or "0X".
bool is_hex_at(const std::string& w, size_t j) {
    return j + 1 < w.size() && w[j] == '0' && (w[j + 1] == 'x' || w[j + 1] == 'X');
}

// True when w, after leading blanks (*start is their count), is wholly decimal
// text: an optional sign, digits with an optional fraction, an optional exponent.
bool is_decimal_text(const std::string& w, size_t* start) {
    *start = skip_blanks(w);
    size_t j = *start;
    if (j < w.size() && (w[j] == '+' || w[j] == '-')) ++j;
    if (is_hex_at(w, j)) return false;
    size_t end = skip_digits(w, j);
    size_t digits = end - j;
    if (end < w.size() && w[end] == '.') {
        size_t frac_end = skip_digits(w, end + 1);
        digits += frac_end - (end + 1);
        end = frac_end;
    }
    if (digits == 0) return false;
    if (end < w.size() && (w[end] == 'e' || w[end] == 'E')) {
        size_t k = end + 1;
        if (k < w.size() && (w[k] == '+' || w[k] == '-')) ++k;
        size_t exp_end = skip_digits(w, k);
        if (exp_end > k) end = exp_end;
    }
    return end == w.size();  // no text after the number
}

// Why word is not a value of kind for option name: not a number at all, a
// number with a fraction, or a whole number beyond 32 bits or not in digits.
// Empty for a real that is decimal text beyond the range of a double (its
// range message tells the truth).
std::string word_fault(const char* name, OptionKind kind, const std::string& word) {
    size_t start = 0;
    if (!is_decimal_text(word, &start)) return format_text("Error: %s %s is not a number.\n", name, word.c_str());
    if (kind != OptionKind::Integer) return "";
    const double value = std::strtod(word.c_str() + start, nullptr);
    if (value != std::trunc(value))
        return format_text("Error: %s should be a whole number, not %s.\n", name, word.c_str());
    if (!(value >= INT_MIN && value <= INT_MAX))
        return format_text("Error: %s should be a whole number from %d to %d, not %s.\n", name, INT_MIN, INT_MAX,
                           word.c_str());
    return format_text("Error: %s should be a whole number in plain digits, not %s.\n", name, word.c_str());
}

std::string echo_line(const OptionSpec& spec, const OptionValue& v) {
    const char* n = spec.name;
    switch (spec.echo) {
        case Echo::None:
            return "";
        case Echo::Word:
            return format_text("%s %s\n", n, v.word->c_str());
        case Echo::Name:
            return format_text("%s\n", n);
        case Echo::NameBlank:
            return format_text("%s \n", n);
        case Echo::General:
            return format_text("%s %g\n", n, v.real);
        case Echo::Sci10:
            return format_text("%s %10.2e\n", n, v.real);
        case Echo::Sci0:
            return format_text("%s %0.2e\n", n, v.real);
        case Echo::Fixed:
            return format_text("%s %f\n", n, v.real);
        case Echo::Int:
            return format_text("%s %d\n", n, v.integer);
        case Echo::IntKb:
            return format_text("%s %d Kb\n", n, v.integer);
        case Echo::IntKbLower:
            return format_text("%s %d kb\n", n, v.integer);
    }
    return "";
}

// Converts the value word of spec; false when the word is not wholly a number
// of the option's kind (or a chromosome code).
bool convert_value(const OptionSpec& spec, const std::string& word, OptionValue& v) {
    switch (spec.kind) {
        case OptionKind::Real:
            return parse_decimal_real(word, &v.real);
        case OptionKind::Integer: {
            bool ok = parse_decimal_int(word, &v.integer);
            v.real = v.integer;
            return ok;
        }
        case OptionKind::Chromosome:
            return parse_chromosome_code(word, &v.integer);
        default:
            return true;
    }
}

// The checks that tie options together, once the scan is complete.
void check_option_pairs(const Options& o) {
    if (o.heidi_min_m > o.heidi_max_m)
        fail_stderr(
            format_text("Error: --heidi-min-m %d is larger than --heidi-max-m %d.\n", o.heidi_min_m, o.heidi_max_m));
    if (!o.bfile.empty() && !o.bld.empty())
        fail_stderr("Error: --bfile and --bld both found in your command. Please give one LD reference.\n");
}

// Parses the option spec at position i; returns the next position.
size_t parse_one(ParseContext& c, const OptionSpec& spec, size_t i) {
    if (spec.kind == OptionKind::Special) return spec.special(c, i);
    OptionValue v;
    size_t next = i + 1;
    if (spec.kind != OptionKind::Switch) {
        const std::string* word = i + 1 < c.words.size() ? &c.words[i + 1] : nullptr;
        if (spec.value_check) check_flag_value(spec.name, word);
        v.word = word;
        next = i + 2;
        if (!convert_value(spec, *word, v)) reject_option_word(spec, spec.kind, *word);
    }
    if (spec.store) spec.store(c, v);
    if (spec.order == CheckOrder::BeforeEcho) check_option_range(spec, v.real);
    std::fputs(echo_line(spec, v).c_str(), stdout);
    if (spec.order == CheckOrder::AfterEcho) check_option_range(spec, v.real);
    if (spec.readable) check_file_readable(*v.word);
    return next;
}

}  // namespace

bool parse_decimal_real(const std::string& word, double* out) {
    *out = 0;
    size_t start = 0;
    if (!is_decimal_text(word, &start)) return false;
    // The word is plain decimal text now, so strtod reads exactly it.
    double value = std::strtod(word.c_str() + start, nullptr);
    if (!std::isfinite(value)) return false;  // beyond the range of a double
    *out = value;
    return true;
}

bool parse_decimal_int(const std::string& word, int* out) {
    *out = 0;
    size_t j = skip_blanks(word);
    bool negative = false;
    if (j < word.size() && (word[j] == '+' || word[j] == '-')) negative = word[j++] == '-';
    if (is_hex_at(word, j)) return false;
    size_t end = skip_digits(word, j);
    if (end == j || end != word.size()) return false;
    long long value = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (size_t k = j; k < end; ++k) {
        value = value * 10 + (word[k] - '0');
        if (value > limit) return false;  // beyond 32 bits
    }
    *out = static_cast<int>(negative ? -value : value);
    return true;
}

bool parse_chromosome_code(const std::string& word, int* out) {
    *out = 0;
    if (word == "X") *out = 23;
    if (word == "Y") *out = 24;
    return *out != 0 || parse_decimal_int(word, out);
}

void reject_option_value(const OptionSpec& spec) {
    std::string message;
    if (spec.range_message)
        message = spec.range_message;
    else if (spec.kind == OptionKind::Chromosome)
        message = format_text("Error: %s should be a chromosome: a whole number, X or Y.\n", spec.name);
    else
        message = format_text("Error: %s should be %s.\n", spec.name,
                              spec.kind == OptionKind::Integer ? "a whole number" : "a number");
    if (spec.stream == MessageStream::Stdout) fail_stdout(message, 1);
    fail_stderr(message, 1);
}

void reject_option_word(const OptionSpec& spec, OptionKind kind, const std::string& word) {
    std::string message = kind == OptionKind::Chromosome ? "" : word_fault(spec.name, kind, word);
    if (message.empty()) reject_option_value(spec);
    // A message of this option that opens with an empty line keeps it.
    if (spec.range_message && spec.range_message[0] == '\n') message.insert(0, 1, '\n');
    if (spec.stream == MessageStream::Stdout) fail_stdout(message, 1);
    fail_stderr(message, 1);
}

void check_option_range(const OptionSpec& spec, double value) {
    if (spec.has_range && !(value >= spec.low && value <= spec.high)) reject_option_value(spec);
}

void check_flag_value(const std::string& name, const std::string* value) {
    if (!value || has_prefix(*value, "--")) fail_stderr(format_text("Please verify the flag %s!: \n", name.c_str()), 1);
}

Options parse_options(const std::vector<std::string>& words) {
    ParseContext c{words, Options{}};
    c.opt.out_prefix.clear();
    // Word 0 is the program name.
    for (size_t i = 1; i < words.size();) {
        const OptionSpec* spec = find_option(words[i]);
        // A word that no option takes as its value is a mistake on the line.
        if (!spec && !has_prefix(words[i], "--"))
            fail_stderr(format_text("Error: %s is neither an option nor the value of an option.\n", words[i].c_str()));
        i = spec ? parse_one(c, *spec, i) : i + 1;
    }
    check_option_pairs(c.opt);
#ifdef ZOX_HAVE_OPENMP
    omp_set_num_threads(c.opt.thread_num);
#endif
    std::printf("\n");
    if (c.opt.out_prefix.empty()) c.opt.out_prefix = "zox";
    return c.opt;
}
