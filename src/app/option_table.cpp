// The option table: every option declared once with its kind, echo, checks,
// range and where the converted value goes. Defaults are the initial values in
// Options (common/options.h).
#include <cstdio>
#include <unordered_map>

#include "app/command_line.h"
#include "common/error.h"
#include "common/file_checks.h"

namespace {

// Stores for the common cases: a text field, a real, an integer, a switch.
#define TEXT_TO(field) [](ParseContext& c, const OptionValue& v) { c.opt.field = *v.word; }
// Reads v.real, which convert_value fills for the kinds Real and Integer but not for Chromosome.
// The field is pasted in as text, so a nested path such as snp_sel.snp works in these macros too.
#define REAL_TO(field) [](ParseContext& c, const OptionValue& v) { c.opt.field = v.real; }
// Fits the kinds Integer and Chromosome, since both leave their result in v.integer.
#define INT_TO(field) [](ParseContext& c, const OptionValue& v) { c.opt.field = v.integer; }
// The value is ignored because a switch takes no word. Repeating the switch changes nothing, and
// this store can turn a field on but not off.
#define SWITCH_ON(field) [](ParseContext& c, const OptionValue&) { c.opt.field = true; }

// Ranges are held as doubles, and a double represents the largest int exactly. As an upper bound
// it adds no limit of its own, because parse_decimal_int has already refused anything larger.
constexpr double kIntMax = INT_MAX;

// The common starting point of the builders below: not a readable file, no range, messages on
// stderr, range check after the echo and no special handler. The builders then change only what
// differs.
OptionSpec base(const char* name, OptionKind kind, Echo echo, bool value_check, StoreFn store) {
    // The values are matched to the members by position, so a member added to or moved in
    // OptionSpec needs the same change here. Two neighbouring members of the same type could
    // otherwise swap without a compile error.
    return OptionSpec{name,
                      kind,
                      echo,
                      value_check,
                      false,
                      store,
                      false,
                      0,
                      0,
                      nullptr,
                      MessageStream::Stderr,
                      CheckOrder::AfterEcho,
                      nullptr};
}

// A path or name (V): echoed as typed.
OptionSpec text(const char* name, StoreFn store) { return base(name, OptionKind::Text, Echo::Word, true, store); }

// A file that must be readable (V, R): echoed as typed.
OptionSpec file(const char* name, StoreFn store) {
    OptionSpec s = text(name, store);
    // Makes parse_one call check_file_readable as its last step, after the value has been stored
    // and echoed, so the console shows the option before any message about its file.
    s.readable = true;
    return s;
}

// The echo repeats the typed word while the store receives the code: "--chr X" prints X and stores
// 23. There is no range, so any whole number that fits an int is accepted besides X and Y.
OptionSpec chromosome(const char* name, StoreFn store) {
    return base(name, OptionKind::Chromosome, Echo::Word, true, store);
}

// Kind Switch makes parse_one move on by one word without looking at the next one. A stray word
// after a switch is therefore met by parse_options as a word of its own and refused.
OptionSpec flag(const char* name, Echo echo, StoreFn store) {
    return base(name, OptionKind::Switch, echo, false, store);
}

// Takes the spec by value and returns the changed copy, so it can wrap the result of any builder.
// Both bounds belong to the range. The message is also used by reject_option_value, and a leading
// line break in it is carried over to the messages of reject_option_word. With BeforeEcho a value
// out of range is refused without being echoed; with AfterEcho it is printed first.
OptionSpec ranged(OptionSpec s, double low, double high, const char* message, MessageStream stream, CheckOrder order) {
    s.has_range = true;
    s.low = low;
    s.high = high;
    s.range_message = message;
    s.stream = stream;
    s.order = order;
    return s;
}

// A real in [low, high] (V).
OptionSpec real(const char* name, Echo echo, StoreFn store, double low, double high, const char* message,
                MessageStream stream = MessageStream::Stderr, CheckOrder order = CheckOrder::AfterEcho) {
    return ranged(base(name, OptionKind::Real, echo, true, store), low, high, message, stream, order);
}

// An integer in [low, high] (V).
OptionSpec integer(const char* name, Echo echo, StoreFn store, double low, double high, const char* message,
                   MessageStream stream = MessageStream::Stderr, CheckOrder order = CheckOrder::AfterEcho) {
    // The bounds are doubles here as well: convert_value copies the integer into v.real, and that
    // copy is what check_option_range compares.
    return ranged(base(name, OptionKind::Integer, echo, true, store), low, high, message, stream, order);
}

// An integer with no range (V).
OptionSpec any_integer(const char* name, Echo echo, StoreFn store) {
    // Negative numbers and zero pass. For --heidi-min-m and --heidi-max-m, check_option_pairs
    // later compares the two with each other once the scan is complete.
    return base(name, OptionKind::Integer, echo, true, store);
}

// For this kind parse_one calls the handler and returns its result at once. Value check,
// conversion, echo, store and range check are therefore all up to the handler, which must also
// return the position of the next unread word.
OptionSpec special(const char* name, SpecialFn handler) {
    OptionSpec s = base(name, OptionKind::Special, Echo::None, false, nullptr);
    s.special = handler;
    return s;
}

// The range is only recorded here, since parse_one does not apply it to a special option. The
// handler has to look up its spec and call check_option_range itself.
OptionSpec special_ranged(const char* name, SpecialFn handler, double low, double high, const char* message) {
    return ranged(special(name, handler), low, high, message, MessageStream::Stderr, CheckOrder::AfterEcho);
}

// The next word when it exists and does not begin with "--" (an optional value).
const std::string* optional_value(const ParseContext& c, size_t i) {
    // Only a double dash marks the next word as an option, so "-5" counts as a value and reaches
    // the handler's own number and range checks. The pointer refers to the word inside c.words and
    // is not a copy.
    if (i + 1 < c.words.size() && !has_prefix(c.words[i + 1], "--")) return &c.words[i + 1];
    return nullptr;
}

// --out: an optional prefix; without one the prefix is absent again ("zox").
// A folder is no prefix: its outputs would not go into it (dir.zox beside it,
// dir/.zox hidden in it), and a task that writes the prefix itself would fail.
size_t parse_out_option(ParseContext& c, size_t i) {
    const std::string* value = optional_value(c, i);
    if (!value) {
        // A later bare --out cancels an earlier prefix. parse_options replaces the empty prefix
        // with "zox" after the scan.
        c.opt.out_prefix.clear();
        return i + 1;
    }
    c.opt.out_prefix = *value;
    std::printf("--out %s\n", value->c_str());
    // The test for an empty value must come first, because back() needs at least one character. A
    // trailing slash is enough by itself to refuse the value; without one, is_folder decides. The
    // suggestion adds a slash only where it is lacking, so both "dir" and "dir/" lead to
    // "dir/result".
    if (!value->empty() && (value->back() == '/' || is_folder(*value)))
        fail_stderr(
            format_text("Error: --out %s names a folder; give a prefix of the output files, such as %s%sresult.\n",
                        value->c_str(), value->c_str(), value->back() == '/' ? "" : "/"));
    return i + 2;
}

// --eqtl-flist: the ESD layout in every case, with an optional list file.
size_t parse_eqtl_flist_option(ParseContext& c, size_t i) {
    // Set before the value is looked at, so the bare flag selects the layout too. A tool-format
    // switch further along the line turns it off again, and the reverse order turns it back on:
    // the last of them wins.
    c.opt.esd_mode = true;
    const std::string* value = optional_value(c, i);
    if (!value) {
        // A bare repeat drops the list file given earlier, as a bare --out drops its prefix.
        c.opt.eqtl_flist.clear();
        return i + 1;
    }
    c.opt.eqtl_flist = *value;
    std::printf("--eqtl-flist %s\n", value->c_str());
    return i + 2;
}

// --query: an optional threshold, 5e-8 without one.
size_t parse_query_option(ParseContext& c, size_t i) {
    // A handler receives only the context and the position, so it fetches its own table entry for
    // the range and the messages. The name has to match the entry in build_table, because the
    // result is used without a null test.
    const OptionSpec& spec = *find_option("--query");
    const std::string* value = optional_value(c, i);
    double threshold = 5e-8;
    bool is_number = true;
    // A failed parse leaves 0 in threshold, not the default, so the rejection has to come before
    // anything is stored.
    if (value) is_number = parse_decimal_real(*value, &threshold);
    if (!is_number) reject_option_word(spec, OptionKind::Real, *value);
    c.opt.query = true;
    c.opt.query_p = threshold;
    // The echo depends on word order: the threshold is left out only when --bld came earlier on
    // the line. "--query" alone prints 5.00e-08 padded to ten characters. The threshold is stored
    // in both cases.
    if (c.bld_seen)
        std::printf("--query\n");
    else
        std::printf("--query %10.2e\n", threshold);
    // Comes after the echo, so "--query 2" is printed and then refused. The default passes as
    // well, since it lies within 0 to 1.
    check_option_range(spec, threshold);
    return value ? i + 2 : i + 1;
}

// --snp-wind and --probe-wind: an optional window that replaces the current one.
size_t parse_window_option(ParseContext& c, size_t i, const char* name, int& window, bool& given) {
    // window and given are references to fields of c.opt, so one body serves both window options.
    // The name selects the table entry that supplies the range and the messages.
    const OptionSpec& spec = *find_option(name);
    const std::string* value = optional_value(c, i);
    if (value) {
        // Parsed into a local because parse_decimal_int sets its output to 0 before it reads the
        // word. The option's window thus changes only after a successful parse.
        int w = 0;
        if (!parse_decimal_int(*value, &w)) reject_option_word(spec, OptionKind::Integer, *value);
        window = w;
    }
    // Set even without a value, which records that the option was present while the window keeps
    // its current size. After "--snp-wind 50 --snp-wind" the window is still 50.
    given = true;
    std::printf("%s %d Kb\n", name, window);
    // Checks whatever the window now holds, whether it came from this word or was there before.
    // "--snp-wind -5" parses, is echoed and fails here against the lower bound 0.
    check_option_range(spec, window);
    return value ? i + 2 : i + 1;
}

// Gives parse_window_option the shape the table expects of a handler and binds it to the SNP
// window. The name and the two fields must belong to the same option.
size_t parse_snp_wind_option(ParseContext& c, size_t i) {
    return parse_window_option(c, i, "--snp-wind", c.opt.snp_sel.snp_wind, c.opt.snp_sel.snp_wind_given);
}

// The same binding for the probe window, which is kept apart from the SNP window.
size_t parse_probe_wind_option(ParseContext& c, size_t i) {
    return parse_window_option(c, i, "--probe-wind", c.opt.probe_sel.probe_wind, c.opt.probe_sel.probe_wind_given);
}

// Called for both --eqtl-summary and --beqtl-summary, so position is counted over the two flags
// together. "--eqtl-summary a --beqtl-summary b" gives a as the first and b as the second. A third
// one replaces the second, and the first stays as it was.
void store_eqtl_summary(ParseContext& c, const OptionValue& v) {
    if (!c.eqtl_seen)
        c.opt.eqtl_first = *v.word;
    else
        c.opt.eqtl_second = *v.word;
    // Must follow the test above; set any earlier, it would send the first name to eqtl_second.
    c.eqtl_seen = true;
}

void store_gwas_summary(ParseContext& c, const OptionValue& v) {
    // The first file is kept and later ones are not stored. parse_one still echoes the later ones
    // and checks that they are readable.
    if (!c.gwas_seen) c.opt.gwas_summary = *v.word;
    c.gwas_seen = true;
}

// A tool-format switch: its own switch on, the ESD layout off.
#define TOOL_FORMAT(field)                    \
    [](ParseContext& c, const OptionValue&) { \
        c.opt.field = true;                   \
        c.opt.esd_mode = false;               \
    }

// The order of the rows has no effect on parsing: the stores run in the order of the words on the
// command line, once for each occurrence. That order matters where one option changes a field that
// another one sets. A row with nullptr as its store is still checked and echoed, but its value
// goes nowhere.
std::vector<OptionSpec> build_table() {
    const auto E = MessageStream::Stderr;
    const auto O = MessageStream::Stdout;
    const auto before = CheckOrder::BeforeEcho;
    return {
        // Input data sets and reference.
        text("--bfile", TEXT_TO(bfile)),
        text("--bld",
             [](ParseContext& c, const OptionValue& v) {
                 c.opt.bld = *v.word;
                 // Read by parse_query_option to choose its echo, so it affects just those --query
                 // flags that follow --bld.
                 c.bld_seen = true;
             }),
        file("--gwas-summary", store_gwas_summary),
        text("--eqtl-summary", store_eqtl_summary),
        text("--beqtl-summary",
             [](ParseContext& c, const OptionValue& v) {
                 // Goes through the shared store so that both summary flags fill the same first
                 // and second places.
                 store_eqtl_summary(c, v);
                 // One mark for the whole run: it is set whichever of the two places this name
                 // went to.
                 c.opt.besd_input = true;
             }),
        file("--besd-flist",
             [](ParseContext& c, const OptionValue& v) {
                 c.opt.besd_flist = *v.word;
                 // A --meta further along the line clears this again, while a --meta before it
                 // does not.
                 c.opt.merge = true;
             }),
        text("--qfile",
             [](ParseContext& c, const OptionValue& v) {
                 c.opt.qfile = *v.word;
                 // Records that the option was given, separately from the name it stores.
                 c.opt.qfile_mark = true;
             }),
        file("--update-freq", TEXT_TO(update_freq)),
        file("--update-epi", TEXT_TO(update_epi)),
        file("--update-esi", TEXT_TO(update_esi)),
        text("--rm-technical", TEXT_TO(rm_technical)),
        text("--efile", nullptr),

        // List files.
        file("--keep", TEXT_TO(keep)),
        file("--remove", TEXT_TO(remove)),
        file("--extract-snp", TEXT_TO(extract_snp)),
        file("--exclude-snp", TEXT_TO(exclude_snp)),
        file("--extract-probe", TEXT_TO(extract_probe)),
        file("--exclude-probe", TEXT_TO(exclude_probe)),
        file("--extract-exposure-probe", TEXT_TO(extract_exposure_probe)),
        file("--extract-outcome-probe", TEXT_TO(extract_outcome_probe)),
        file("--exclude-exposure-probe", TEXT_TO(exclude_exposure_probe)),
        file("--exclude-outcome-probe", TEXT_TO(exclude_outcome_probe)),
        file("--genes", TEXT_TO(genes)),
        file("--gene-list", TEXT_TO(gene_list)),
        file("--set-list", TEXT_TO(set_list)),
        file("--extract-trait", TEXT_TO(extract_trait)),
        file("--extract-target-snp-probe", TEXT_TO(extract_target_snp_probe)),
        file("--extract-snp-probe", TEXT_TO(extract_snp_probe)),
        file("--probe-var", nullptr),
        file("--zox-file", nullptr),

        // Single names.
        text("--target-snp", TEXT_TO(target_snp)),
        text("--snp", TEXT_TO(snp_sel.snp)),
        text("--from-snp", TEXT_TO(snp_sel.from_snp)),
        text("--to-snp", TEXT_TO(snp_sel.to_snp)),
        text("--snp-rm", TEXT_TO(snp_rm)),
        text("--probe", TEXT_TO(probe_sel.probe)),
        text("--from-probe", TEXT_TO(probe_sel.from_probe)),
        text("--to-probe", TEXT_TO(probe_sel.to_probe)),
        text("--gene", TEXT_TO(probe_sel.gene)),
        text("--extract-single-exposure-probe", TEXT_TO(extract_single_exposure_probe)),
        text("--extract-single-outcome-probe", TEXT_TO(extract_single_outcome_probe)),
        text("--exclude-single-exposure-probe", TEXT_TO(exclude_single_exposure_probe)),
        text("--exclude-single-outcome-probe", TEXT_TO(exclude_single_outcome_probe)),

        // Chromosomes.
        chromosome("--chr", INT_TO(probe_sel.chr)),
        chromosome("--probe-chr", INT_TO(probe_sel.probe_chr)),
        chromosome("--snp-chr", INT_TO(snp_sel.snp_chr)),

        // Switches.
        flag("--zox", Echo::NameBlank, SWITCH_ON(zox)),
        flag("--trans", Echo::NameBlank,
             [](ParseContext& c, const OptionValue&) {
                 c.opt.trans = true;
                 // An explicit --cis-wind wins in either order. If it came first, cis_wind_given
                 // blocks this default; if it comes later, its store overwrites the 5000.
                 // "--cis-wind 1000 --trans" therefore keeps 1000.
                 if (!c.opt.cis_wind_given) c.opt.cis_wind = 5000;
             }),
        flag("--descriptive-trans", Echo::Name,
             [](ParseContext& c, const OptionValue&) {
                 c.opt.descriptive_trans = true;
                 // Follows the same rule as --trans, but leaves c.opt.trans alone, so a later
                 // --zox-wind still sets the cis window.
                 if (!c.opt.cis_wind_given) c.opt.cis_wind = 5000;
             }),
        flag("--descriptive-cis", Echo::Name, SWITCH_ON(descriptive_cis)),
        flag("--zox-multi", Echo::NameBlank, SWITCH_ON(zox_multi)),
        flag("--plot", Echo::NameBlank, SWITCH_ON(plot)),
        flag("--recode", Echo::NameBlank, SWITCH_ON(recode)),
        flag("--show-n", Echo::NameBlank, SWITCH_ON(show_n)),
        flag("--make-bld", Echo::NameBlank, SWITCH_ON(make_bld)),
        flag("--make-besd", Echo::NameBlank, SWITCH_ON(make_besd)),
        flag("--make-besd-dense", Echo::NameBlank,
             [](ParseContext& c, const OptionValue&) {
                 // The dense form turns on the plain switch as well, so it works without
                 // --make-besd on the line.
                 c.opt.make_besd = true;
                 c.opt.make_besd_dense = true;
             }),
        flag("--meta", Echo::NameBlank,
             [](ParseContext& c, const OptionValue&) {
                 c.opt.meta = true;
                 // Undoes a --zox or a --besd-flist that came earlier. One that follows --meta
                 // sets its field again, so the result depends on the order of the words.
                 c.opt.zox = false;
                 c.opt.merge = false;
             }),
        flag("--mecs", Echo::Name,
             [](ParseContext& c, const OptionValue&) {
                 // Turns on meta as well, but unlike --meta it leaves zox and merge as they are.
                 c.opt.meta = true;
                 c.opt.mecs = true;
             }),
        flag("--heidi-off", Echo::NameBlank, SWITCH_ON(heidi_off)),
        flag("--cis-to-all", Echo::NameBlank, SWITCH_ON(cis_to_all)),
        flag("--sample-overlap", Echo::NameBlank, SWITCH_ON(sample_overlap)),
        flag("--extract-cis", Echo::NameBlank, SWITCH_ON(extract_cis)),
        flag("--geno-uni", Echo::NameBlank, SWITCH_ON(geno_uni)),
        flag("--r", Echo::Name, SWITCH_ON(ld_r)),
        flag("--r2", Echo::Name, SWITCH_ON(ld_r2)),
        flag("--disable-freq-ck", Echo::Name, SWITCH_ON(disable_freq_ck)),
        flag("--zox-format", Echo::NameBlank, SWITCH_ON(esd_mode)),
        flag("--plink-qassoc-format", Echo::NameBlank, TOOL_FORMAT(plink_qassoc_format)),
        flag("--gemma-format", Echo::NameBlank, TOOL_FORMAT(gemma_format)),
        flag("--bolt-assoc-format", Echo::NameBlank, TOOL_FORMAT(bolt_assoc_format)),
        flag("--merlin-fastassoc-format", Echo::NameBlank, TOOL_FORMAT(merlin_fastassoc_format)),
        flag("--matrix-eqtl-format", Echo::NameBlank, TOOL_FORMAT(matrix_eqtl_format)),
        flag("--fastqtl-nominal-format", Echo::NameBlank, TOOL_FORMAT(fastqtl_nominal_format)),
        flag("--fastqtl-permu-format", Echo::NameBlank, TOOL_FORMAT(fastqtl_permu_format)),
        flag("--qtltools-nominal-format", Echo::NameBlank, TOOL_FORMAT(qtltools_nominal_format)),
        flag("--qtltools-permu-format", Echo::NameBlank, TOOL_FORMAT(qtltools_permu_format)),

        // Real thresholds.
        real("--maf", Echo::General, REAL_TO(maf), 0, 0.5, "Error: --maf should be within the range from 0 to 0.5.\n"),
        real("--extract-snp-p", Echo::General, REAL_TO(extract_snp_p), 0, 1,
             "Error: --extract-snp-p should be within the range from 0 to 1.\n"),
        real("--exclude-snp-p", Echo::General, REAL_TO(exclude_snp_p), 0, 1,
             "Error: --exclude-snp-p should be within the range from 0 to 1.\n"),
        real("--peqtl-zox", Echo::Sci10, REAL_TO(peqtl_zox), 0, 1,
             "Error: --peqtl-zox should be within the range from 0 to 1.\n"),
        real("--peqtl-heidi", Echo::Sci10, REAL_TO(peqtl_heidi), 0, 1,
             "Error: --peqtl-heidi should be within the range from 0 to 1.\n"),
        real("--peqtl-trans", Echo::Sci10, REAL_TO(peqtl_trans), 0, 1,
             "Error: --peqtl-trans should be within the range from 0 to 1.\n"),
        real("--peqtl-cis", Echo::Sci10, REAL_TO(peqtl_cis), 0, 1,
             "Error: --peqtl-cis should be within the range from 0 to 1.\n"),
        real("--peqtl-other", Echo::Sci10, REAL_TO(peqtl_other), 0, 1,
             "Error: --peqtl-other should be within the range from 0 to 1.\n"),
        real("--p-technical", Echo::Sci10, REAL_TO(p_technical), 0, 1,
             "Error: --p-technical should be within the range from 0 to 1.\n"),
        real("--pzox", Echo::Sci10, REAL_TO(pzox), 0, 1, "Error: --pzox should be within the range from 0 to 1.\n"),
        real("--phet", Echo::Sci10, REAL_TO(phet), 0, 1, "Error: --phet should be within the range from 0 to 1.\n"),
        real("--ld-upper-limit", Echo::Fixed, REAL_TO(ld_upper_limit), 0, 1,
             "Error: --ld-upper-limit should be within the range from 0 to 1.\n"),
        real("--ld-lower-limit", Echo::Fixed, REAL_TO(ld_lower_limit), 0, 1,
             "Error: --ld-lower-limit should be within the range from 0 to 1.\n"),
        real("--ld-multi-snp", Echo::Fixed, REAL_TO(ld_multi_snp), 0, 1,
             "Error: --ld-multi-snp should be within the range from 0 to 1.\n"),
        real("--pmecs", Echo::Sci0, REAL_TO(pmecs), 0, 1, "\nError: --pmecs should be between 0 to 1.\n", O, before),
        real("--diff-freq", Echo::Fixed, REAL_TO(diff_freq), 0, 1,
             "Error: --diff-freq should be within the range from 0 to 1.\n", O, before),
        real("--diff-freq-prop", Echo::Fixed, REAL_TO(diff_freq_prop), 0, 1,
             "Error: --diff-freq-prop should be within the range from 0 to 1.\n", O, before),

        // Integer values (windows in Kb).
        integer(
            "--cis-wind", Echo::IntKb,
            [](ParseContext& c, const OptionValue& v) {
                c.opt.cis_wind = v.integer;
                // Tells the stores of --trans and --descriptive-trans that the window was chosen
                // by the user and must not be replaced by their default.
                c.opt.cis_wind_given = true;
            },
            1, kIntMax, "Error: --cis-wind should be over 0.\n"),
        integer("--trans-wind", Echo::IntKb, INT_TO(trans_wind), 0, kIntMax, "Error: --trans-wind should be over 0.\n"),
        integer(
            "--zox-wind", Echo::IntKb,
            [](ParseContext& c, const OptionValue& v) {
                (c.opt.trans ? c.opt.trans_wind : c.opt.cis_wind) = v.integer;
            },
            0, kIntMax, "Error: --zox-wind should be over 0.\n"),
        integer("--ld-wind", Echo::IntKbLower, INT_TO(ld_wind), 1, kIntMax, "Error: --ld-wind should be over 0.\n"),
        integer("--set-wind", Echo::IntKbLower, INT_TO(set_wind), 1, kIntMax, "Error: --set-wind should be over 0.\n"),
        integer("--from-snp-kb", Echo::IntKb, INT_TO(snp_sel.from_snp_kb), 0, kIntMax,
                "Error: --from-snp-kb should be over 0.\n"),
        integer("--to-snp-kb", Echo::IntKb, INT_TO(snp_sel.to_snp_kb), 0, kIntMax,
                "Error: --to-snp-kb should be over 0.\n"),
        integer("--from-probe-kb", Echo::IntKb, INT_TO(probe_sel.from_probe_kb), 0, kIntMax,
                "Error: --from-probe-kb should be over 0.\n"),
        integer("--to-probe-kb", Echo::IntKb, INT_TO(probe_sel.to_probe_kb), 0, kIntMax,
                "Error: --to-probe-kb should be over 0.\n"),
        integer("--add-n", Echo::Int, INT_TO(add_n), 0, kIntMax, "Error: --add-n should be over 0.\n"),
        integer("--nmecs", Echo::Int, INT_TO(nmecs), 1, kIntMax, "\nError: --nmecs should be over 0.\n", O, before),
        integer(
            "--beqtl-qc", Echo::Int,
            [](ParseContext& c, const OptionValue& v) {
                c.opt.beqtl_qc = v.integer;
                // Needed besides the value because 0 is an accepted level, so the number alone
                // could not show that the option was given. parse_one calls this store before the
                // range check, so the fields are already set when a value such as 3 is refused.
                c.opt.qc = true;
            },
            0, 2, "Error: --beqtl-qc should be 0,1 or 2.\n", E, before),
        integer("--z-thresh", Echo::Int, INT_TO(z_thresh), 0, kIntMax, "Error: --z-thresh should be positive.\n", E,
                before),
        integer("--heidi-mtd", Echo::Int, INT_TO(heidi_mtd), 0, 1, "ERROR: only tow HEIDI methold avaliable.\n", O,
                before),
        any_integer("--heidi-min-m", Echo::Int, INT_TO(heidi_min_m)),
        any_integer("--heidi-max-m", Echo::Int, INT_TO(heidi_max_m)),
        any_integer("--mmecs", Echo::NameBlank, INT_TO(mmecs)),
        integer("--thread-num", Echo::Int, INT_TO(thread_num), 1, kIntMax, "Error: --thread-num should be over 0.\n"),

        // Options whose value is optional.
        special("--out", parse_out_option),
        special("--eqtl-flist", parse_eqtl_flist_option),
        special_ranged("--query", parse_query_option, 0, 1, "Error: --query should be within the range from 0 to 1.\n"),
        special_ranged("--snp-wind", parse_snp_wind_option, 0, kIntMax, "Error: --snp-wind should be over 0.\n"),
        special_ranged("--probe-wind", parse_probe_wind_option, 0, kIntMax, "Error: --probe-wind should be over 0.\n"),
    };
}

}  // namespace

const std::vector<OptionSpec>& option_table() {
    // Built once on first use and not changed afterwards. find_option hands out pointers to its
    // elements, so the vector must not grow or be rebuilt while the program runs.
    static const std::vector<OptionSpec> table = build_table();
    return table;
}

const OptionSpec* find_option(const std::string& name) {
    // Built on the first lookup, which also builds the table if that has not happened yet.
    // build_table must therefore not call find_option itself; the handlers may, since they run
    // during the scan.
    static const std::unordered_map<std::string, const OptionSpec*> index = [] {
        std::unordered_map<std::string, const OptionSpec*> m;
        // The loop variable has to be a reference: the stored address must be that of the table's
        // element, not of a copy that ends with the iteration. emplace keeps the first entry for a
        // name, so a second row with the same name would not be found.
        for (const OptionSpec& s : option_table()) m.emplace(s.name, &s);
        return m;
    }();
    auto it = index.find(name);
    // The name must match in full, so "--r" and "--r2" are separate entries and no abbreviation is
    // accepted. A null result is an ordinary answer: parse_options uses it to tell option words
    // from stray ones.
    return it == index.end() ? nullptr : it->second;
}
