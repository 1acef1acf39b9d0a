// The command line: the table of accepted flags, the declarative option table,
// the parser that turns the words into Options, and the dispatch to one task.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "common/options.h"

// ---- Accepted flags -------------------------------------------------------

// The accepted flags in their fixed listing order.
const std::vector<std::string>& accepted_flags();
// True when word equals one of the accepted flags (case-sensitive, whole word).
bool is_accepted_flag(const std::string& word);
// The usage text: "flags include:\n" and the flags with commas, four to a line.
std::string usage_listing();
// The first word of words that begins with "--" and is not an accepted flag;
// nullptr when there is none.
const std::string* first_invalid_flag(const std::vector<std::string>& words);

// ---- Option table ----------------------------------------------------------

enum class OptionKind {
    Switch,      // no value
    Text,        // a path, list file or name, kept as typed
    Chromosome,  // "X" = 23, "Y" = 24, else an integer
    Real,        // decimal real
    Integer,     // decimal 32-bit integer
    Special,     // optional value: parsed by the option's own handler
};

// How the accepted option is echoed on stdout (NAME stands for the option name).
enum class Echo {
    None,        // printed by the option's own handler
    Word,        // "NAME value\n" with the word as typed
    Name,        // "NAME\n"
    NameBlank,   // "NAME \n" (switches; the value of --mmecs is not shown)
    General,     // "NAME %g\n"
    Sci10,       // "NAME %10.2e\n"
    Sci0,        // "NAME %0.2e\n"
    Fixed,       // "NAME %f\n"
    Int,         // "NAME %d\n"
    IntKb,       // "NAME %d Kb\n"
    IntKbLower,  // "NAME %d kb\n"
};

enum class MessageStream { Stderr, Stdout };
enum class CheckOrder { AfterEcho, BeforeEcho };

// The value of one option as converted from its word.
struct OptionValue {
    const std::string* word = nullptr;  // the word as typed (null for switches)
    double real = 0;
    int integer = 0;
};

struct ParseContext;
using StoreFn = void (*)(ParseContext&, const OptionValue&);
// Handler of a Special option: parses from position i, returns the next position.
using SpecialFn = size_t (*)(ParseContext&, size_t i);

// One row of the option table. Defaults are the initial values in Options.
struct OptionSpec {
    const char* name;
    OptionKind kind;
    Echo echo;
    bool value_check;  // the next word must exist and not begin with "--"
    bool readable;     // the value names a file that must open for reading
    StoreFn store;     // stores the converted value (null: dropped)
    bool has_range;
    double low, high;  // accepted range, both ends included
    const char* range_message;
    MessageStream stream;  // where the range message goes
    CheckOrder order;      // range check before or after the echo line
    SpecialFn special;     // only for OptionKind::Special
};

// The option table in declaration order.
const std::vector<OptionSpec>& option_table();
// The row for name, or nullptr.
const OptionSpec* find_option(const std::string& name);

// ---- Parsing -----------------------------------------------------------------

// State of one scan: the words, the options being filled, and marks that only
// the scan needs.
struct ParseContext {
    const std::vector<std::string>& words;
    Options opt;
    bool eqtl_seen = false;  // a first QTL data set was named
    bool gwas_seen = false;  // a first --gwas-summary was named
    bool bld_seen = false;   // --bld came earlier on the line
};

// Converts a decimal real (after leading blanks); returns false, with *out =
// 0, when the word is not wholly one (no digits, text after the number, "nan",
// "inf", hexadecimal "0x...", beyond the range of a double).
bool parse_decimal_real(const std::string& word, double* out);
// Likewise for a decimal integer; false beyond 32 bits.
bool parse_decimal_int(const std::string& word, int* out);
// The chromosome code of an option value: "X" gives 23, "Y" 24, else a whole
// decimal integer; false (and 0) for any other word.
bool parse_chromosome_code(const std::string& word, int* out);

// Ends the run with the option's range message on its stream (status 1); an
// option without a range says which kind of number it takes.
[[noreturn]] void reject_option_value(const OptionSpec& spec);
// Ends the run for a value word that is not wholly a number of kind (Real or
// Integer; Chromosome for the chromosome options) with a message naming the
// word and why, on spec's stream (status 1): "NAME W is not a number", "NAME
// should be a whole number, not W", ... A real beyond the range of a double
// gets spec's range message.
[[noreturn]] void reject_option_word(const OptionSpec& spec, OptionKind kind, const std::string& word);
// Calls reject_option_value when spec has a range and value lies outside it
// (a NaN is outside every range).
void check_option_range(const OptionSpec& spec, double value);

// Throws "Please verify the flag NAME!: \n" (stderr, status 1) when value is
// null or begins with "--".
void check_flag_value(const std::string& name, const std::string* value);

// Scans words (word 0 is the program name), prints the echo lines and the
// closing empty line, refuses a word that is neither an option nor an
// option's value, --heidi-min-m above --heidi-max-m and --bfile with --bld, sets the OpenMP thread count, and returns
// the options (out_prefix "zox" when absent). Throws ZoxError: a message text for an unreadable file, an exit for a
// missing value or a value outside its range.
Options parse_options(const std::vector<std::string>& words);

// ---- Dispatch ----------------------------------------------------------------

// The task a command line selects, in the order the conditions are tested.
enum class DispatchRow {
    ShowSampleSize = 1,
    MakeBld,
    MakeBesdFromToolOutput,
    MakeBesdFromEqtlFlist,
    MakeBesdFromQueryFile,
    MetaAnalysis,
    MergeBesd,
    RemakeBesdSameFormat,
    MakeSparseBesd,
    PlotWithMqtl,
    Plot,
    ExposureOutcome,
    QueryBld,
    QueryBesd,
    DescribeCis,
    DescribeTrans,
    UpdateFrequencies,
    UpdateEpiEsi,
    Recode,
    MultiSnp,
    CisAnalysis,
    TransAnalysis,
    NoTask,
};

// The first row whose condition holds for opt (pure: reads opt only).
DispatchRow choose_task(const Options& opt);
// Runs the task of row with opt (both update tasks for UpdateEpiEsi as asked).
void run_task(DispatchRow row, const Options& opt);
// Parses words and runs the selected task.
void parse_and_dispatch(const std::vector<std::string>& words);
