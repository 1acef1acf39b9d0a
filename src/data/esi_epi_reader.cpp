// Strict readers of the .esi SNP table and the .epi probe table.
#include <cinttypes>
#include <cstdio>

#include "common/console.h"
#include "common/error.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/field_values.h"
#include "data/name_map_fill.h"
#include "data/row_blocks.h"
#include "data/summary_io.h"

namespace {
// A missing chromosome or position as the tables hold it in memory.
constexpr int kMissingPlace = -9;

void open_table(LineReader& reader, const std::string& file) {
    if (!reader.open(file)) throw_message("ERROR: can not open the file [" + file + "] to read.");
}

// Enters id with row in map; a repeated id becomes id_SUFFIX with a warning.
// An id that is already present (even after renaming) keeps its first row.
std::string unique_id(std::string_view id, NameMap& map, int row, uint64_t suffix, const char* warning_head) {
    std::string name(id);
    if (map.emplace(name, row).second) return name;  // one hash look-up in the common case
    console_printf("%s\"%s\" ", warning_head, name.c_str());
    name += "_" + std::to_string(suffix);
    console_printf("has been changed to \"%s\".\n", name.c_str());
    map.emplace(name, row);
    return name;
}

// Calls f on each column of the SNP table.
template <class F>
void for_each_snp_column(EqtlData& e, F&& f) {
    f(e.snp_chr);
    f(e.snp_name);
    f(e.snp_gd);
    f(e.snp_bp);
    f(e.snp_allele1);
    f(e.snp_allele2);
    f(e.snp_include);
    f(e.snp_freq);
}

void reserve_snp_table(EqtlData& e, size_t rows) {
    for_each_snp_column(e, [rows](auto& column) { column.reserve(rows); });
}

// The .esi rows: what a row's fields say, its error and its warnings.
enum EsiRowFlag : uint8_t { kAllele1Na = 1, kAllele2Na = 2, kFreqNa = 4, kLongText = 8 };
enum EsiRowError : int { kNoError = 0, kColumns, kChrNa, kNameNa, kBpNa };

struct EsiFields {
    int chr = 0, gd = 0, bp = 0;
    float freq = -9.0f;
    uint8_t flags = 0;  // kAllele1Na, kAllele2Na, kFreqNa
};

// Reads the n split fields f of one row by the rules; the error of a row the
// rules refuse, else kNoError.
int parse_esi_fields(const std::string_view* f, uint32_t n, const TableReadRules& rules, EsiFields& row) {
    if (n != 6 && n != 7) return kColumns;
    // A field is missing when the writers would write its value back as a
    // missing form: chromosome 0 (any word read as 0, "NA" among them) or -9,
    // position "NA" or -9. So every row read is written back as it was read.
    const int chr = field_to_chromosome(f[0]);
    const bool chr_na = chr == 0 || chr == kMissingPlace;
    if (chr_na && !rules.missing_positions) return kChrNa;
    if (field_is_na(f[1])) return kNameNa;
    const int bp = field_to_int(f[3]);
    const bool bp_na = field_is_na(f[3]) || bp == kMissingPlace;
    if (bp_na && !rules.missing_positions) return kBpNa;
    row.chr = chr_na ? kMissingPlace : chr;
    row.gd = field_to_int(f[2]);
    row.bp = bp_na ? kMissingPlace : bp;
    row.flags = 0;
    if (field_is_na(f[4])) row.flags |= kAllele1Na;
    if (field_is_na(f[5])) row.flags |= kAllele2Na;
    row.freq = -9.0f;
    if (n == 7 && !field_to_frequency(f[6], row.freq)) row.flags |= kFreqNa;
    if (!rules.warn_missing_values) row.flags = 0;
    return kNoError;
}

[[noreturn]] void fail_esi_row(int error, uint64_t r) {
    switch (error) {
        case kColumns:
            fail_stdout(format_text("ERROR: the number of columns is incorrect in row %" PRIu64 "!\n", r));
        case kChrNa:
            fail_stdout(format_text("ERROR: chromosome is \"NA\" in row %" PRIu64 ".\n", r));
        case kNameNa:
            fail_stdout(format_text("ERROR: the SNP name is 'NA' in row %" PRIu64 ".\n", r));
        default:
            fail_stdout(format_text("ERROR: SNP BP is 'NA' in row %" PRIu64 ".\n", r));
    }
}

// The warnings of a row's flags not given before in the file, each once; the
// names of the rows before are entered first, so that the messages keep their
// row order.
void warn_esi_row(uint8_t flags, bool warned[3], NameMapFiller& names) {
    static const char* const kWarnings[3] = {"WARNING: at least one allele1 is \"NA\".\n",
                                             "WARNING: at lease one allele2 is \"NA\".\n",
                                             "WARNING: frequency is \"NA\" in one or more rows.\n"};
    for (int k = 0; k < 3; ++k) {
        if (!(flags & (1 << k)) || warned[k]) continue;
        names.flush();
        console_printf("%s", kWarnings[k]);
        warned[k] = true;
    }
}

// One .esi row r (fields already split); ends the run on a content error.
void add_esi_row(EqtlData& e, const std::string_view* f, uint32_t fields, uint64_t r, bool warned[3],
                 NameMapFiller& names, const TableReadRules& rules) {
    EsiFields row;
    if (const int error = parse_esi_fields(f, fields, rules, row)) fail_esi_row(error, r);
    e.snp_chr.push_back(row.chr);
    e.snp_name.push_back(f[1]);
    names.enter(e.snp_name.size() - 1);  // a repeat is renamed and reported on the next flush
    e.snp_gd.push_back(row.gd);
    e.snp_bp.push_back(row.bp);
    warn_esi_row(row.flags & (kAllele1Na | kAllele2Na), warned, names);
    e.snp_allele1.push_back_upper(f[4]);
    e.snp_allele2.push_back_upper(f[5]);
    warn_esi_row(row.flags & kFreqNa, warned, names);
    e.snp_freq.push_back(row.freq);
    e.snp_include.push_back(static_cast<int>(r - 1));
}

// Parses block rows [first, last) into table rows base + r.
void parse_esi_part(EqtlData& e, RowBlock& b, size_t first, size_t last, size_t base, const TableReadRules& rules,
                    RowError& bad) {
    std::string_view f[8];
    for (size_t r = first; r < last; ++r) {
        const uint32_t n = split_row(b.row(r), f, 8);
        EsiFields row;
        if (const int error = parse_esi_fields(f, n, rules, row)) {
            bad = {r, error};
            return;
        }
        const size_t at = base + r;
        uint8_t flags = row.flags;
        e.snp_chr[at] = row.chr;
        if (f[1].size() < 16 && f[4].size() < 8 && f[5].size() < 8) {
            e.snp_name.set(at, f[1]);
            set_upper_text(e.snp_allele1, at, f[4]);
            set_upper_text(e.snp_allele2, at, f[5]);
        } else {
            flags |= kLongText;
        }
        e.snp_gd[at] = row.gd;
        e.snp_bp[at] = row.bp;
        e.snp_freq[at] = row.freq;
        e.snp_include[at] = static_cast<int>(at);
        b.flags[r] = flags;
    }
}

void resize_snp_table(EqtlData& e, size_t rows) {
    for_each_snp_column(e, [rows](auto& column) { column.resize(rows); });
}

// Block rows [0, rows) parsed into table rows base ..: their long texts.
void set_long_esi_texts(EqtlData& e, const RowBlock& b, size_t rows, size_t base) {
    std::string_view f[8];
    for (size_t r = 0; r < rows; ++r) {
        if (!(b.flags[r] & kLongText)) continue;
        split_row(b.row(r), f, 8);
        e.snp_name.set(base + r, f[1]);
        std::string a1(f[4]), a2(f[5]);
        StrFunc::to_upper_in_place(a1);
        StrFunc::to_upper_in_place(a2);
        e.snp_allele1.set(base + r, a1);
        e.snp_allele2.set(base + r, a2);
    }
}

// Block rows [0, rows) parsed into table rows base ..: names and warnings in row order.
void hand_over_esi_rows(const RowBlock& b, size_t rows, size_t base, NameMapFiller& names, bool warned[3]) {
    for (size_t r = 0; r < rows; ++r) {
        names.enter(base + r);
        warn_esi_row(b.flags[r] & (kAllele1Na | kAllele2Na | kFreqNa), warned, names);
    }
}

// The .esi SNP table as a table of data/row_blocks.h.
struct EsiTable {
    EqtlData& e;
    NameMapFiller& names;
    const TableReadRules& rules;
    bool warned[3] = {false, false, false};
    void reserve(size_t rows, int threads) {
        reserve_snp_table(e, rows);
        prefault_reserved({reserved_storage(e.snp_name), reserved_storage(e.snp_allele1),
                           reserved_storage(e.snp_allele2), reserved_storage(e.snp_chr), reserved_storage(e.snp_gd),
                           reserved_storage(e.snp_bp), reserved_storage(e.snp_include), reserved_storage(e.snp_freq)},
                          threads);
    }
    void resize(size_t rows) { resize_snp_table(e, rows); }
    void parse(RowBlock& b, size_t first, size_t last, size_t base, RowError& bad) {
        parse_esi_part(e, b, first, last, base, rules, bad);
    }
    void set_long_texts(const RowBlock& b, size_t rows, size_t base) { set_long_esi_texts(e, b, rows, base); }
    void hand_over(const RowBlock& b, size_t rows, size_t base) { hand_over_esi_rows(b, rows, base, names, warned); }
    [[noreturn]] void fail(int code, size_t row) { fail_esi_row(code, static_cast<uint64_t>(row) + 1); }
};
}  // namespace

void read_esi_file(EqtlData& e, const std::string& file, bool verbose, int threads, const TableReadRules& rules) {
    LineReader reader;
    open_table(reader, file);
    if (verbose) console_printf("Reading eQTL SNP information from [%s].\n", file.c_str());
    clear_snp_table(e);
    NameMapFiller names(e.snp_name, e.snp_map, "WARNING: Duplicated SNP ID ", 1);
    names.delay_entries();
    if (threads > 1) {
        EsiTable table{e, names, rules};
        e.snp_num = read_rows_in_blocks(reader, names, threads, table);
        if (verbose) console_printf("%" PRIu64 " SNPs to be included from [%s].\n", e.snp_num, file.c_str());
        return;
    }
    std::string_view fields[8];
    std::string_view line;
    uint64_t r = 0, bytes_read = 0;
    bool warned[3] = {false, false, false};
    try {
        while (reader.next_line(line)) {
            if (line.empty()) continue;
            ++r;
            if (r > static_cast<uint64_t>(INT32_MAX)) fail_stdout("ERROR: too many SNPs in the file [" + file + "].\n");
            const uint32_t n = split_row(line, fields, 8);
            add_esi_row(e, fields, n, r, warned, names, rules);
            bytes_read += line.size() + 1;
            if (r == NameMapFiller::kEstimateRows) {
                // Sized from the bytes the first rows took, as the GWAS reader does.
                const size_t rows = NameMapFiller::estimate_rows(reader.text_size_estimate(), bytes_read, r);
                reserve_snp_table(e, rows);
                names.reserve(rows);
            }
        }
    } catch (...) {
        names.flush();  // the warnings of the rows read come before the error
        throw;
    }
    names.flush();
    e.snp_num = r;
    if (verbose) console_printf("%" PRIu64 " SNPs to be included from [%s].\n", e.snp_num, file.c_str());
}

namespace {
bool has_word(std::string_view line, const StrFunc::FieldSeparators& seps) {
    bool any = false;
    StrFunc::for_each_field(line, seps, [&](std::string_view) { any = true; });
    return any;
}

// Rows of an .epi file: every line up to the last one holding a word (blank
// lines after it are no probes); with skip_blank_lines the lines holding a word.
uint64_t count_epi_rows(const std::string& file, const StrFunc::FieldSeparators& seps, const TableReadRules& rules) {
    LineReader reader;
    open_table(reader, file);
    std::string_view line;
    uint64_t rows = 0, last_with_words = 0;
    while (reader.next_line(line)) {
        const bool word = has_word(line, seps);
        if (word || !rules.skip_blank_lines) ++rows;
        if (word) last_with_words = rows;
    }
    return last_with_words;
}

void add_epi_row(EqtlData& e, const std::vector<std::string_view>& w, uint64_t r, const std::string& file,
                 const TableReadRules& rules) {
    if (w.size() < 6)
        fail_stdout(format_text("ERROR: row %" PRIu64 " of the file [%s] has %zu columns, "
                                "fewer than six.\n",
                                r, file.c_str(), w.size()));
    // As in the .esi: chromosome "NA" or -9, position 0 (any word read as 0,
    // "NA" among them) or -9 are missing, the values written back as such.
    const int chr = field_to_chromosome(w[0]);
    const bool chr_na = field_is_na(w[0]) || chr == kMissingPlace;
    if (chr_na && !rules.missing_positions)
        fail_stdout(format_text("ERROR: chromosome is \"NA\" in row %" PRIu64 ".\n", r));
    const int bp = field_to_int(w[3]);
    const bool bp_na = bp == 0 || bp == kMissingPlace;
    if (bp_na && !rules.missing_positions)
        fail_stdout(format_text("ERROR: probe BP is \"NA\" in row %" PRIu64 ".\n", r));
    const int row = static_cast<int>(r - 1);
    e.probe_chr.push_back(chr_na ? kMissingPlace : chr);
    e.probe_include.push_back(row);
    e.probe_name.push_back(unique_id(w[1], e.probe_map, row, r, "Warning: Duplicated probe ID "));
    e.probe_gd.push_back(field_to_int(w[2]));
    e.probe_bp.push_back(bp_na ? kMissingPlace : bp);
    e.probe_gene.emplace_back(w[4]);
    e.probe_orientation.push_back(w[5][0]);
}
}  // namespace

void read_epi_file(EqtlData& e, const std::string& file, bool verbose, const TableReadRules& rules) {
    // Words are separated by white space only; every other byte is part of a word.
    const auto seps = StrFunc::FieldSeparators::separators_only(" \t\n\v\f\r");
    LineReader reader;
    open_table(reader, file);
    if (verbose) console_printf("Reading eQTL probe information from [%s].\n", file.c_str());
    const uint64_t count = count_epi_rows(file, seps, rules);
    if (count > static_cast<uint64_t>(INT32_MAX)) fail_stdout("ERROR: too many probes in the file [" + file + "].\n");
    clear_probe_table(e);
    e.probe_num = count;
    if (verbose) console_printf("%" PRIu64 " Probes to be included from [%s].\n", count, file.c_str());
    e.probe_chr.reserve(count);
    e.probe_name.reserve(count);
    std::vector<std::string_view> words;
    std::string_view line;
    for (uint64_t r = 1; r <= count && reader.next_line(line);) {
        if (rules.skip_blank_lines && !has_word(line, seps)) continue;
        StrFunc::split_fields(line, seps, words);
        add_epi_row(e, words, r++, file, rules);
    }
    if (e.probe_name.size() != count) fail_stdout("ERROR: the file [" + file + "] changed while it was read.\n");
}
