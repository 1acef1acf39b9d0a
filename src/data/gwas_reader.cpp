// Reader of the GWAS summary file: a header whose first word is SNP, then rows
// of SNP A1 A2 freq b se p n.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/field_values.h"
#include "data/name_map_fill.h"
#include "data/row_blocks.h"
#include "data/summary_io.h"

namespace {
void clear_gwas_record(GwasData& g) {
    clear_gwas_data(g);
    g.snp_bp.clear();
    g.snp_include.clear();
    g.snp_map.clear();
    g.snp_num = 0;
}

// Calls f on each column the reader fills.
template <class F>
void for_each_gwas_column(GwasData& g, F&& f) {
    // Reserving and resizing both go through this list. parse_gwas_part writes by index, so a
    // column left out here would stay unsized and be written past its end.
    f(g.snp_name);
    f(g.allele1);
    f(g.allele2);
    f(g.freq);
    f(g.beta);
    f(g.se);
    f(g.p);
    f(g.n);
    f(g.snp_include);
}

void reserve_gwas_rows(GwasData& g, size_t rows) {
    for_each_gwas_column(g, [rows](auto& column) { column.reserve(rows); });
}

std::string upper(std::string_view f) {
    std::string a(f);
    StrFunc::to_upper_in_place(a);
    return a;
}

// A field that is NA, not a number (text such as "abc") or not finite counts
// as missing: never as 0.
bool missing_number(std::string_view f, double& v) { return !field_to_number(f, v) || !std::isfinite(v); }

// Carried from row to row, and in GwasTable from block to block, so the frequency warning is
// printed once per file, while those for effect size and standard error name their row.
struct GwasRowState {
    bool freq_warned = false;
};

// The serial path: appends row i and prints its warnings at once. The three NA checks run before
// the first push_back, so a rejected row leaves the columns equally long. parse_gwas_part and
// hand_over_gwas_rows do the same work in two steps and must give the same values and messages.
void add_gwas_row(GwasData& g, const std::string_view* f, uint64_t i, GwasRowState& st, NameMapFiller& names) {
    // The header is row 1 and i starts at 0, so i = 0 is reported as row 2. Blank lines do not
    // advance i and are not counted.
    const uint64_t row_no = i + 2;
    if (field_is_na(f[0])) fail_stdout(format_text("ERROR: the SNP name is 'NA' in row %" PRIu64 ".\n", row_no));
    if (field_is_na(f[1])) fail_stdout(format_text("ERROR: allele1 is 'NA' in row %" PRIu64 ".\n", row_no));
    if (field_is_na(f[2])) fail_stdout(format_text("ERROR: allele2 is 'NA' in row %" PRIu64 ".\n", row_no));
    g.snp_name.push_back(f[0]);
    names.enter(g.snp_name.size() - 1);  // a repeat is renamed and reported on the next flush
    g.allele1.push_back_upper(f[1]);
    g.allele2.push_back_upper(f[2]);
    double freq = -9, beta = 0, se = -9, p = -9;
    if (missing_number(f[3], freq)) {
        // For a text such as "1e999" missing_number has stored infinity in freq before it returns
        // true, so the marker has to be put back; after "NA" it is still -9.
        freq = -9;
        if (!st.freq_warned) {
            // Renames still waiting belong to this row or earlier ones; printing them first keeps
            // the messages in row order.
            names.flush();
            console_printf("WARNING: frequency is 'NA' in one or more rows.\n");
        }
        st.freq_warned = true;
    }
    bool beta_missing = missing_number(f[4], beta);
    if (beta_missing) {
        names.flush();
        console_printf("WARNING: effect size is 'NA' in row %" PRIu64 ".\n", row_no);
        beta = 0;
    }
    bool se_missing = missing_number(f[5], se);
    if (se_missing) {
        names.flush();
        console_printf("WARNING: standard error is 'NA' in row %" PRIu64 ".\n", row_no);
    }
    // Without an effect the SNP can take part in no test: its SE is missing too.
    if (se_missing || beta_missing) se = -9;
    if (missing_number(f[6], p)) p = -9;
    g.freq.push_back(freq);
    g.beta.push_back(beta);
    g.se.push_back(se);
    g.p.push_back(p);
    // Takes the leading digits only and gives no warning: "100.7" becomes 100 and "NA" becomes 0.
    g.n.push_back(field_to_int(f[7]));
    g.snp_include.push_back(static_cast<int>(i));
}

// The rows of a GWAS file read on several threads (data/row_blocks.h).
enum GwasRowFlag : uint8_t { kFreqNa = 1, kBetaNa = 2, kSeNa = 4, kLongText = 8 };
// Numbered from 1 because parse_gwas_part uses 0 for a row without an error.
enum GwasRowError : int { kColumns = 1, kNameNa, kAllele1Na, kAllele2Na };

// Parses block rows [first, last) into record rows base + r. Texts that do
// not fit a cell are left to the hand-over (they go to the column's shared arena).
void parse_gwas_part(GwasData& g, RowBlock& b, size_t first, size_t last, size_t base, RowError& bad) {
    std::string_view f[9];
    for (size_t r = first; r < last; ++r) {
        int error = 0;
        if (split_row(b.row(r), f, 9) != 8)
            error = kColumns;
        else if (field_is_na(f[0]))
            error = kNameNa;
        else if (field_is_na(f[1]))
            error = kAllele1Na;
        else if (field_is_na(f[2]))
            error = kAllele2Na;
        if (error != 0) {
            // The part stops at its first bad row, so the rows after it stay unparsed. r counts
            // within the block, not within the file.
            bad = {r, error};
            return;
        }
        const size_t row = base + r;
        uint8_t flags = 0;
        // A name of 15 bytes with alleles of up to 7 is stored here. One byte more in any of them
        // leaves all three to set_long_gwas_texts, because storing a long text would touch the
        // arena the threads share.
        if (f[0].size() < 16 && f[1].size() < 8 && f[2].size() < 8) {
            g.snp_name.set(row, f[0]);
            set_upper_text(g.allele1, row, f[1]);
            set_upper_text(g.allele2, row, f[2]);
        } else {
            flags |= kLongText;
        }
        double freq = -9, beta = 0, se = -9, p = -9;
        if (missing_number(f[3], freq)) {
            freq = -9;
            flags |= kFreqNa;
        }
        const bool beta_missing = missing_number(f[4], beta);
        if (beta_missing) {
            flags |= kBetaNa;
            beta = 0;
        }
        const bool se_missing = missing_number(f[5], se);
        if (se_missing) flags |= kSeNa;
        // Beta "0.1" with SE "NA" gives 0.1 and -9; beta "NA" with SE "0.02" gives 0 and -9. The
        // flags record only the field that was itself missing, so the second row gets no warning
        // about its SE.
        if (se_missing || beta_missing) se = -9;
        if (missing_number(f[6], p)) p = -9;
        g.freq[row] = freq;
        g.beta[row] = beta;
        g.se[row] = se;
        g.p[row] = p;
        g.n[row] = field_to_int(f[7]);
        g.snp_include[row] = static_cast<int>(row);
        b.flags[r] = flags;
    }
}

void resize_gwas_rows(GwasData& g, size_t rows) {
    for_each_gwas_column(g, [rows](auto& column) { column.resize(rows); });
}

[[noreturn]] void fail_gwas_row(int error, uint64_t row_no) {
    switch (error) {
        case kColumns:
            fail_stdout(format_text("ERROR: column number is not correct in row %" PRIu64 "!\n", row_no));
        case kNameNa:
            fail_stdout(format_text("ERROR: the SNP name is 'NA' in row %" PRIu64 ".\n", row_no));
        case kAllele1Na:
            fail_stdout(format_text("ERROR: allele1 is 'NA' in row %" PRIu64 ".\n", row_no));
        default:
            fail_stdout(format_text("ERROR: allele2 is 'NA' in row %" PRIu64 ".\n", row_no));
    }
}

// Block rows [0, rows) parsed into record rows base ..: their long texts.
void set_long_gwas_texts(GwasData& g, const RowBlock& b, size_t rows, size_t base) {
    std::string_view f[9];
    for (size_t r = 0; r < rows; ++r) {
        if (!(b.flags[r] & kLongText)) continue;
        // The views of the first split were local to parse_gwas_part, so the row is split again
        // and the block must still hold its text. The count of eight words was checked there.
        split_row(b.row(r), f, 9);
        g.snp_name.set(base + r, f[0]);
        g.allele1.set(base + r, upper(f[1]));
        g.allele2.set(base + r, upper(f[2]));
    }
}

// Block rows [0, rows) parsed into record rows base ..: names and warnings in row order.
void hand_over_gwas_rows(const RowBlock& b, size_t rows, size_t base, NameMapFiller& names, GwasRowState& st) {
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t flags = b.flags[r];
        const size_t row = base + r;
        // This hashes the name found in the column, so long names must have been set before.
        // Entering rows in ascending order lets the first holder keep a name and has the later one
        // renamed.
        names.enter(row);
        if (!(flags & (kFreqNa | kBetaNa | kSeNa))) continue;
        if ((flags & kFreqNa) && !st.freq_warned) {
            names.flush();
            console_printf("WARNING: frequency is 'NA' in one or more rows.\n");
            st.freq_warned = true;
        }
        if (flags & kBetaNa) {
            names.flush();
            console_printf("WARNING: effect size is 'NA' in row %" PRIu64 ".\n", static_cast<uint64_t>(row) + 2);
        }
        if (flags & kSeNa) {
            names.flush();
            console_printf("WARNING: standard error is 'NA' in row %" PRIu64 ".\n", static_cast<uint64_t>(row) + 2);
        }
    }
}

// The GWAS record as a table of data/row_blocks.h.
struct GwasTable {
    GwasData& g;
    NameMapFiller& names;
    GwasRowState st;
    void reserve(size_t rows, int threads) {
        reserve_gwas_rows(g, rows);
        // Runs after the reservation, since it works on the storage the columns have by then.
        prefault_reserved({reserved_storage(g.snp_name), reserved_storage(g.allele1), reserved_storage(g.allele2),
                           reserved_storage(g.freq), reserved_storage(g.beta), reserved_storage(g.se),
                           reserved_storage(g.p), reserved_storage(g.n), reserved_storage(g.snp_include)},
                          threads);
    }
    void resize(size_t rows) { resize_gwas_rows(g, rows); }
    void parse(RowBlock& b, size_t first, size_t last, size_t base, RowError& bad) {
        parse_gwas_part(g, b, first, last, base, bad);
    }
    void set_long_texts(const RowBlock& b, size_t rows, size_t base) { set_long_gwas_texts(g, b, rows, base); }
    void hand_over(const RowBlock& b, size_t rows, size_t base) { hand_over_gwas_rows(b, rows, base, names, st); }
    [[noreturn]] void fail(int code, size_t row) { fail_gwas_row(code, static_cast<uint64_t>(row) + 2); }
};
}  // namespace

// With one thread add_gwas_row appends the rows; with more, read_rows_in_blocks drives a
// GwasTable. Both paths take snp_num from the length of snp_include. The record is cleared only
// once the file is open, so a failed open leaves the old one in place.
void read_gwas_summary(GwasData& g, const std::string& file, int threads) {
    LineReader reader;
    // Cleared so that an error left by an earlier call is not reported; when the open fails
    // without setting errno, the message falls back to ENOENT.
    errno = 0;
    if (!reader.open(file))
        fail_stderr(format_text("%s: Couldn't open file %s\n", file.c_str(), std::strerror(errno ? errno : ENOENT)));
    console_printf("Reading GWAS summary data from [%s].\n", file.c_str());
    clear_gwas_record(g);
    const StrFunc::FieldSeparators seps(",\t \n");
    std::vector<std::string_view> fields;
    std::string_view line;
    if (!reader.next_line(line) || line.empty())
        fail_stdout(format_text("ERROR: the first row of the file %s is empty.\n", file.c_str()));
    // Only the first header word is checked, in any letter case; the other column titles are
    // ignored, as the columns are taken by position.
    if (StrFunc::split_fields(line, seps, fields) == 0 || upper(fields[0]) != "SNP")
        fail_stdout(format_text("ERROR: %s should have headers that start with \"snp\".\n", file.c_str()));
    // With a suffix base of 1, a repeated "rs1" in record row 4 becomes "rs1_5". The constructor
    // also empties snp_map.
    NameMapFiller names(g.snp_name, g.snp_map, "WARNING: Duplicated SNP ID ", 1);
    names.delay_entries();
    if (threads > 1) {
        GwasTable table{g, names, {}};
        read_rows_in_blocks(reader, names, threads, table);
        g.snp_num = static_cast<uint32_t>(g.snp_include.size());
        console_printf("GWAS summary data of %" PRIu32 " SNPs to be included from [%s].\n", g.snp_num, file.c_str());
        return;
    }
    GwasRowState st;
    std::string_view row[9];
    uint64_t i = 0, bytes_read = 0;
    try {
        while (reader.next_line(line)) {
            if (line.empty()) continue;
            // Row indices are stored as int, in snp_include and in the name index, so the count
            // has to stay within that range.
            if (i >= static_cast<uint64_t>(INT32_MAX))
                fail_stdout("ERROR: too many SNPs in the file [" + file + "].\n");
            if (split_row(line, row, 9) != 8)
                fail_stdout(format_text("ERROR: column number is not correct in row %" PRIu64 "!\n", i + 2));
            add_gwas_row(g, row, i, st, names);
            ++i;
            bytes_read += line.size() + 1;
            if (i == NameMapFiller::kEstimateRows) {
                // Sized from the bytes the first rows took: a guess made before
                // reading costs more in the faults of its larger reservation.
                const size_t rows = NameMapFiller::estimate_rows(reader.text_size_estimate(), bytes_read, i);
                reserve_gwas_rows(g, rows);
                names.reserve(rows);
            }
        }
    } catch (...) {
        names.flush();  // the warnings of the rows read come before the error
        throw;
    }
    // The last names may still be waiting; without this they would be absent from snp_map and
    // their repeats would keep the old name.
    names.flush();
    g.snp_num = static_cast<uint32_t>(g.snp_include.size());
    console_printf("GWAS summary data of %" PRIu32 " SNPs to be included from [%s].\n", g.snp_num, file.c_str());
}
